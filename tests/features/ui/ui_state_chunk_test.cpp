// The "UIST" controller chunk of the ui part.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "editor/editor_state_registry.h"
#include "feature/byte_codec.h"
#include "features/ui/ui_controller_part.h"
#include "platform/user_data_folder.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/fake_features.h"

namespace CorvaneEQ::ui {
namespace {

using editor::EditorState;
using editor::kAutoMode;
using editor::kFixedMode;

// Checks how the ui part writes its controller chunk and how it reads one back, with the shared
// EditorStateRegistry as the place where the result shows. A test stores an entry for the null
// controller, saves or loads a chunk through the part, and compares bytes or the entry. Chunks are
// built with the same ByteWriter the part gets, so one test also spells its bytes out by hand. The
// part must exist while its entry is used, because destroying it removes the entry.
Bytes words(std::initializer_list<std::uint32_t> values) {
    ByteWriter writer;
    for (const std::uint32_t v : values) writer.writeU32(v);
    return writer.take();
}

// The part keys its entry by its controller; the fake services have none,
// so the entry is the null controller's.
class UiStateChunkTest : public ::testing::Test {
protected:
    EditorState entry() const {
        EditorState state;
        EXPECT_TRUE(editor::EditorStateRegistry::instance().readState(nullptr, state));
        return state;
    }
    Bytes saved() {
        ByteWriter writer;
        part->writeControllerState(writer);
        return writer.take();
    }
    void load(const Bytes& bytes, std::uint32_t version) {
        ByteReader reader(bytes);
        part->readControllerState(reader, version);
    }

    test::TempFolder temp;
    platform::ScopedUserDataFolder userData{temp.path()};
    test::FakeControllerServices services;
    // Declared last, so it is built after the folder and the services and destroyed before them.
    // The optional lets a test end the part early and build another one.
    std::optional<UiControllerPart> part{std::in_place, services};
};

TEST_F(UiStateChunkTest, SavesSizeModeAndPercentInSixteenBytes) {
    EXPECT_EQ(saved(), words({1400, 900, 0, 100}));
    editor::EditorStateRegistry::instance().storeState(nullptr, {kFixedMode, 1.25, 1600, 1000});
    // Bytes written out by hand pin the low-byte-first order: 0x0640 is 1600, 0x03E8 is 1000, then
    // mode 1 and 1.25 * 100 = 125.
    EXPECT_EQ(saved(), (Bytes{0x40, 0x06, 0, 0, 0xE8, 0x03, 0, 0, 1, 0, 0, 0, 125, 0, 0, 0}));
    editor::EditorStateRegistry::instance().storeState(nullptr, {kAutoMode, 3.75, 3840, 2400});
    EXPECT_EQ(saved(), words({3840, 2400, 0, 375}));
}

TEST_F(UiStateChunkTest, ReadsEveryVersionAndIgnoresBadSizes) {
    const EditorState before{kFixedMode, 1.5, 1200, 700};
    struct Case {
        const char* what;
        Bytes chunk;
        std::uint32_t version;
        EditorState state;
    };
    // An incomplete or out-of-range size leaves the entry alone. A good size with a missing or bad
    // mode or percent is kept, with auto mode and 1.0. Values that are only out of bounds are
    // clamped: 500 x 5000 at 300 percent becomes 1000 x 2400 at 2.0.
    const Case cases[] = {
        {"version 2", words({1600, 1000, 1, 125}), 2, {kFixedMode, 1.25, 1600, 1000}},
        {"version 3 reads as 2", words({1600, 1000, 1, 125, 77}), 3, {kFixedMode, 1.25, 1600, 1000}},
        {"version 1: size only", words({1600, 1000}), 1, {kAutoMode, 1.0, 1600, 1000}},
        {"version 1 ignores mode and percent", words({1600, 1000, 1, 125}), 1, {kAutoMode, 1.0, 1600, 1000}},
        {"version 0: nothing", words({1600, 1000, 1, 125}), 0, before},
        {"width 0", words({0, 1000, 1, 125}), 2, before},
        {"height above 100000", words({1600, 100001, 1, 125}), 2, before},
        {"cut in the size", Bytes{0x40, 0x06, 0, 0, 0xE8, 0x03}, 2, before},
        {"cut after the size", words({1600, 1000, 1}), 2, {kAutoMode, 1.0, 1600, 1000}},
        {"mode 2", words({1600, 1000, 2, 125}), 2, {kAutoMode, 1.0, 1600, 1000}},
        {"percent 0", words({1600, 1000, 1, 0}), 2, {kAutoMode, 1.0, 1600, 1000}},
        {"out of range, normalised", words({500, 5000, 1, 300}), 2, {kFixedMode, 2.0, 1000, 2400}},
        {"empty", Bytes{}, 2, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from the same entry, so a chunk that is ignored can't pass on the
        // previous row's result.
        editor::EditorStateRegistry::instance().storeState(nullptr, before);
        load(c.chunk, c.version);
        EXPECT_EQ(entry(), c.state);
    }
}

TEST_F(UiStateChunkTest, AMissingChunkKeepsTheFileStateAndThePartOwnsTheEntry) {
    part.reset();
    EditorState state;
    EXPECT_FALSE(editor::EditorStateRegistry::instance().readState(nullptr, state));
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // new part is built.
    std::ofstream(temp.file("editor-size.txt")) << "1600 1000 fixed 150\n";
    part.emplace(services);
    part->controllerStateMissing();
    EXPECT_EQ(entry(), (EditorState{kFixedMode, 1.5, 1600, 1000}));
}

}  // namespace
}  // namespace CorvaneEQ::ui
