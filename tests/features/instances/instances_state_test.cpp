// The "INST" chunk of the instances part, and the part at process exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "feature/byte_codec.h"
#include "feature/controller_services.h"
#include "feature/instance_directory.h"
#include "features/instances/instances_controller_part.h"
#include "tests/features/instances/instances_support.h"
#include "tests/support/fake_features.h"
#include "tests/support/module_instance.h"

namespace CorvaneEQ {
namespace {

// Every parameter at 0.25, so that a part's published values are seen.
struct QuietServices : test::FakeControllerServices {
    // Set in the body because a constructor's initializer list cannot name a member of the base
    // class.
    QuietServices() { value = 0.25; }
};

// Returns the bytes the part writes for its own chunk, without the rest of the controller state
// around them.
Bytes savedChunk(InstancesControllerPart& part) {
    ByteWriter writer;
    part.writeControllerState(writer);
    return writer.take();
}

void loadChunk(InstancesControllerPart& part, const Bytes& bytes) {
    ByteReader reader(bytes);
    part.readControllerState(reader, 1);
}

// The length is given separately from the text so that the two can disagree: labelChunk(10, "abc")
// announces ten bytes and supplies three.
Bytes labelChunk(std::uint32_t length, const std::string& text) {
    ByteWriter writer;
    writer.writeU32(length);
    writer.writeBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return writer.take();
}

TEST(InstancesChunkTest, HoldsTheUserLabelAsOneString) {
    QuietServices services;
    InstancesControllerPart part(services);
    // A part without a label still writes a string, one of length zero.
    EXPECT_EQ(savedChunk(part), (Bytes{0, 0, 0, 0}));
    // Seven bytes: a space, the five letters and a line feed. Loading cleans the label, so the
    // part saves it below with length 5, lowest byte first.
    loadChunk(part, labelChunk(7, " Drums\n"));
    EXPECT_EQ(part.userLabel(), "Drums");
    EXPECT_EQ(savedChunk(part), (Bytes{5, 0, 0, 0, 'D', 'r', 'u', 'm', 's'}));
}

TEST(InstancesChunkTest, ALabelTooLongCutShortOrMissingLoadsAsEmpty) {
    // The stored length may be up to 4096; such a label is read and then cleaned to 64 bytes. From
    // 4097 on it is not shortened but discarded. Bytes{5, 0} ends within the four-byte length.
    struct Case {
        const char* what;
        Bytes chunk;
        bool missing;
        std::string label;
    } const cases[] = {
        {"4096 bytes, cleaned to 64", labelChunk(4096, std::string(4096, 'a')), false, std::string(64, 'a')},
        {"4097 bytes", labelChunk(4097, std::string(4097, 'a')), false, ""},
        {"cut short", labelChunk(10, "abc"), false, ""},
        {"no length", Bytes{5, 0}, false, ""},
        {"an empty string", labelChunk(0, ""), false, ""},
        {"no chunk at all", {}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuietServices services;
        InstancesControllerPart part(services);
        // Starts from a label that is not empty, so an empty result proves that the load replaced
        // it and did not merely skip it.
        loadChunk(part, labelChunk(4, "Keys"));
        if (c.missing) {
            // A state without this chunk takes a path of its own, which has to reset the label as
            // well.
            part.controllerStateMissing();
        } else {
            loadChunk(part, c.chunk);
        }
        EXPECT_EQ(part.userLabel(), c.label);
    }
}

TEST(InstancesChunkTest, RoundTripsThroughTheLoadedModulesControllerStateWithoutMarkingItModified) {
    test::LinkedInstance inProcess;
    ASSERT_TRUE(inProcess.create());
    ASSERT_EQ(inProcess.page().instSetLabel(nlohmann::json{inProcess.key(), "Drums"})["result"], "applied");
    std::vector<std::uint8_t> state;
    ASSERT_TRUE(inProcess.plugin.instance.getControllerState(state));
    const Bytes label{5, 0, 0, 0, 'D', 'r', 'u', 'm', 's'};
    // The label is searched for because the controller state holds more than this one chunk.
    EXPECT_NE(std::search(state.begin(), state.end(), label.begin(), label.end()), state.end());

    // Declared before the instance so that it is destroyed after it: the instance's code lives in
    // the module.
    host::LoadedModule module;
    host::PluginInstance loaded;
    ASSERT_TRUE(test::startModuleInstance(module, loaded, 48000.0, 512));
    // Only calls made while the state is loaded should count, not those from starting up.
    loaded.handler().clear();
    ASSERT_EQ(loaded.setControllerState(state), Steinberg::kResultOk);
    std::vector<std::uint8_t> again;
    ASSERT_TRUE(loaded.getControllerState(again));
    // Byte for byte the same, so the loaded module reads and writes the state exactly as the build
    // inside the test does.
    EXPECT_EQ(again, state);
    for (const auto& call : loaded.handler().calls()) EXPECT_NE(call.kind, host::HandlerCall::Kind::SetDirty);
    loaded.destroy();
}

// Checks inside a child process, which can only report through its exit
// status and standard error.
#define CHILD_CHECK(condition)                                            \
    do {                                                                  \
        if (!(condition)) {                                               \
            std::fprintf(stderr, "child check failed: %s\n", #condition); \
            std::_Exit(1);                                                \
        }                                                                 \
    } while (0)

// These are globals because an atexit function takes no arguments. They are set up before main, so
// their destructors run after the function registered in the test, which still needs them.
QuietServices exitServices;
InstancesControllerPart* partAtExit = nullptr;
std::shared_ptr<EqInstanceDirectoryEntry> entryAtExit;
std::uint64_t revisionBeforeExit = 0;

// Registered before the directory's first use, so it runs after the
// directory's destructor, as a host that releases a controller late does.
void releaseThePartLate() {
    // Once destroyed, the directory answers null, and a part released this late has to cope with
    // that.
    CHILD_CHECK(EqInstanceDirectory::instance() == nullptr);
    CHILD_CHECK(!entryAtExit->connected());
    // The end of the directory disconnected the entry and raised its revision. The check after
    // terminate() allows just one step in total, so if the revision was 7, it is 8 both here and
    // there.
    CHILD_CHECK(entryAtExit->revision() > revisionBeforeExit);
    partAtExit->terminate();
    CHILD_CHECK(!partAtExit->ownEntry());
    CHILD_CHECK(entryAtExit->revision() == revisionBeforeExit + 1);
    // An initialize now registers nothing.
    partAtExit->initialize();
    CHILD_CHECK(!partAtExit->ownEntry());
    delete partAtExit;
    // Lets go of the last reference held here; until now it kept the entry readable after the
    // directory had gone.
    entryAtExit.reset();
}

TEST(InstancesPartAtExitTest, DetachesIntoNothingOnceTheDirectoryIsGone) {
    // In this style the child runs the test program afresh for this one test, so no earlier test
    // has used the directory before the atexit call below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit functions run in reverse order of registration, hence atexit comes before the first
    // initialize(). A failed check ends the child with status 1, which the expected status 0 turns
    // into a test failure.
    EXPECT_EXIT(
        {
            std::atexit(releaseThePartLate);
            partAtExit = new InstancesControllerPart(exitServices);
            partAtExit->initialize();
            entryAtExit = partAtExit->ownEntry();
            CHILD_CHECK(entryAtExit && entryAtExit->connected());
            CHILD_CHECK(entryAtExit->publishedValue(2002) == 0.25);
            revisionBeforeExit = entryAtExit->revision();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace CorvaneEQ
