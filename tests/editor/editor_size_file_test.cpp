/*
 * Checks how the editor's size, mode and scale survive as one line of text on disk and as an entry
 * per controller in memory. The first tests cover the pure steps: clamping a scale, parsing a
 * line, formatting one. The later ones run the same line through real files under a temporary
 * folder that stands in for the user's, including failed writes and files that cannot be used. The
 * last shows a controller's entry starting from the file and then living apart from it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "editor/editor_size_file.h"
#include "editor/editor_state.h"
#include "editor/editor_state_registry.h"
#include "platform/atomic_file.h"
#include "platform/user_data_folder.h"
#include "tests/platform/temp_folder.h"

namespace CorvaneEQ::editor {
namespace {

// A default state is auto mode at 1.0 with 1400 x 900, as the format table below spells out; every
// unusable file must lead back to it.
const EditorState kDefault{};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(EditorStateTest, ScaleClampsRoundToHundredthsAndRefuseNonsense) {
    struct Case {
        double x;
        double autoScale;
        double fixedScale;
    };
    // Positive finite values go to the nearest limit, but zero, negative, NaN and infinite ones
    // carry no usable scale and become 1.0. Infinity is therefore not read as a very large scale.
    // The two clamps differ only in their upper limit, 3.75 against 2.0.
    const Case cases[] = {
        {4.0, 3.75, 2.0},
        {0.5, 0.75, 0.75},
        {0.0, 1.0, 1.0},
        {-1.0, 1.0, 1.0},
        {std::numeric_limits<double>::quiet_NaN(), 1.0, 1.0},
        {std::numeric_limits<double>::infinity(), 1.0, 1.0},
        {2.5, 2.5, 2.0},
        {1.254, 1.25, 1.25},
        {1.005, 1.0, 1.0},  // 100.49999... hundredths: the product as the double has it
        {0.745, 0.75, 0.75},
        {0.93, 0.93, 0.93},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(clampAutoScale(c.x), c.autoScale, 1e-12) << c.x;
        EXPECT_NEAR(clampFixedScale(c.x), c.fixedScale, 1e-12) << c.x;
    }
}

TEST(EditorSizeFileTest, LinesParseToTheirNormalForm) {
    struct Case {
        const char* line;
        bool parses;
        EditorState state;
    };
    // The length is given because a plain literal would end at the NUL. It stays out of the table
    // for the same reason: as a const char* it would shrink to "1400", which fails anyway for lack
    // of a height.
    const std::string nulInToken = std::string("1400\0 900", 9);
    // The two sizes decide whether a line parses at all; a bad mode or percentage only costs the
    // scale. So "Fixed 150" keeps 1600 x 1000 but falls back to auto at 1.0, whereas "900.0"
    // refuses the whole line. Numbers up to 100000 are read and then clamped, as 100000 becomes
    // 3840, and 100001 is refused.
    const Case cases[] = {
        {"1400 900", true, {kAutoMode, 1.0, 1400, 900}},
        {"1400 900 fixed", true, {kAutoMode, 1.0, 1400, 900}},
        {"1600 1000 fixed 150", true, {kFixedMode, 1.5, 1600, 1000}},
        {"1600\t1000   fixed\t\t150\r", true, {kFixedMode, 1.5, 1600, 1000}},
        {"1600 1000 Fixed 150", true, {kAutoMode, 1.0, 1600, 1000}},
        {"1600 1000 large 150", true, {kAutoMode, 1.0, 1600, 1000}},
        {"0 900", false, {}},
        {"14a0 900", false, {}},
        {"1400 900.0", false, {}},
        {"500 300 fixed 300", true, {kFixedMode, 2.0, 1000, 640}},
        {"+1600 900", true, {kAutoMode, 1.0, 1600, 900}},
        {"1600.0 900", false, {}},
        {"12345678901234567890 900", false, {}},
        {"100001 900", false, {}},
        {"100000 900", true, {kAutoMode, 1.0, 3840, 900}},
        {"-1400 900", false, {}},
        {"1400", false, {}},
        {"", false, {}},
        {"1400 900 auto 0", true, {kAutoMode, 1.0, 1400, 900}},
        {"1400 900 auto 400", true, {kAutoMode, 3.75, 1400, 900}},
        {"1400 900 fixed 100001", true, {kAutoMode, 1.0, 1400, 900}},
    };
    for (const Case& c : cases) {
        // Filled with values that no row expects, so that a refused line which still wrote
        // something, or a good line which left a field unset, shows up.
        EditorState out{kFixedMode, 1.75, 1234, 777};
        const EditorState untouched = out;
        EXPECT_EQ(parseEditorSizeLine(c.line, out), c.parses) << c.line;
        EXPECT_EQ(out, c.parses ? c.state : untouched) << c.line;
    }
    EditorState out;
    EXPECT_FALSE(parseEditorSizeLine(nulInToken, out));
}

TEST(EditorSizeFileTest, FormatWritesTheNormalFormAndParsesBack) {
    struct Case {
        EditorState state;
        const char* line;
    };
    // Formatting normalises first: the unknown mode 7 becomes auto, 100 x 99999 becomes 1000 x
    // 2400, and a fixed 3.0 is written as 200 percent. The text thus never holds a value that
    // parsing would have to correct.
    const Case cases[] = {
        {{kFixedMode, 1.25, 1600, 1000}, "1600 1000 fixed 125\n"},
        {{kAutoMode, 0.93, 1247, 645}, "1247 645 auto 93\n"},
        {kDefault, "1400 900 auto 100\n"},
        {{7, 3.0, 100, 99999}, "1000 2400 auto 300\n"},
        {{kFixedMode, 3.0, 5000, 100}, "3840 640 fixed 200\n"},
        {{kAutoMode, std::numeric_limits<double>::quiet_NaN(), 1400, 900}, "1400 900 auto 100\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatEditorSizeLine(c.state), c.line);
        EditorState back;
        ASSERT_TRUE(parseEditorSizeLine(formatEditorSizeLine(c.state), back));
        // The comparison is with the normalised state, since a row such as 5000 x 100 cannot come
        // back as it went in.
        EXPECT_EQ(back, normaliseEditorState(c.state));
    }
}

// Redirects the user data folder into a fresh temporary one for each test. The folder itself is
// not created, so a test that writes the file directly must make it first.
class EditorSizeFileFolderTest : public ::testing::Test {
protected:
    std::string folder() const { return temp.path() + "/Documents/CorvaneEQ"; }
    std::string file() const { return folder() + "/editor-size.txt"; }

    // Declared before userData, whose initialiser reads its path; members are built in this order
    // and destroyed in reverse.
    test::TempFolder temp;
    platform::ScopedUserDataFolder userData{temp.path() + "/Documents/CorvaneEQ"};
};

TEST_F(EditorSizeFileFolderTest, WritingMakesTheFolderAndReadingGivesTheStateBack) {
    ASSERT_FALSE(std::filesystem::exists(folder()));
    writeEditorSizeFile({kFixedMode, 1.5, 1600, 1000});
    EXPECT_EQ(readAll(file()), "1600 1000 fixed 150\n");
    EXPECT_EQ(readEditorSizeFile(), (EditorState{kFixedMode, 1.5, 1600, 1000}));
    // Only the file: no temporary is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 1);
}

TEST_F(EditorSizeFileFolderTest, AFailedWriteKeepsTheOldFileAndReportsNothing) {
    writeEditorSizeFile({kFixedMode, 1.5, 1600, 1000});
    for (const auto stage : {platform::AtomicWriteStage::Open, platform::AtomicWriteStage::Write,
                             platform::AtomicWriteStage::Sync, platform::AtomicWriteStage::Rename}) {
        // Lives for one pass of the loop, so each stage fails alone and the first write above
        // stays unaffected.
        const platform::ScopedAtomicWriteFault fault(stage);
        writeEditorSizeFile({kAutoMode, 1.0, 1200, 700});
        EXPECT_EQ(readAll(file()), "1600 1000 fixed 150\n") << static_cast<int>(stage);
    }
    // Counted once after all four failures: a temporary left by any stage would add an entry.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 1);
}

TEST_F(EditorSizeFileFolderTest, AFileWhereTheFolderBelongsStopsTheWrite) {
    std::filesystem::create_directories(temp.path() + "/Documents");
    // A plain file takes the folder's name, so the folder cannot be created and no path below it
    // can be opened.
    writeAll(folder(), "not a folder");
    writeEditorSizeFile({kFixedMode, 1.5, 1600, 1000});
    EXPECT_EQ(readAll(folder()), "not a folder");
    EXPECT_EQ(readEditorSizeFile(), kDefault);
}

TEST_F(EditorSizeFileFolderTest, UnusableFilesGiveTheDefault) {
    std::filesystem::create_directories(folder());
    struct Case {
        std::string bytes;
        EditorState state;
    };
    const Case cases[] = {
        {"", kDefault},
        {"\n1600 1000 fixed 150\n", kDefault},                                 // only the first line counts
        {"1600 1000 fixed 150\r\n1200 700\n", {kFixedMode, 1.5, 1600, 1000}},  // a second line is ignored
        {"1400 900.0\n", kDefault},
        {"1600 1000 fixed 150" + std::string(8192, ' '), kDefault},  // larger than the file ever is
    };
    for (const Case& c : cases) {
        writeAll(file(), c.bytes);
        EXPECT_EQ(readEditorSizeFile(), c.state) << c.bytes.substr(0, 40);
    }
}

TEST_F(EditorSizeFileFolderTest, AFifoGivesTheDefaultWithoutBlocking) {
    std::filesystem::create_directories(folder());
    // The owner may read the pipe, so it is its kind and not its permissions that must turn the
    // reader away.
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    // No writer ever opens the pipe: a reader that opened it would wait
    // for one forever.
    EXPECT_EQ(readEditorSizeFile(), kDefault);
}

TEST(EditorSizeFileNoFolderTest, WithoutAUserDataFolderNothingIsTouched) {
    test::TempFolder temp;
    const platform::ScopedUserDataFolder none("");
    EXPECT_EQ(editorSizePath(), "");
    const auto cwd = std::filesystem::current_path();
    // With no folder to build a path from, a careless write would land in the current directory.
    // Moving that into the empty temporary folder makes such a file visible. The setting belongs
    // to the whole process, so it is put back at the end.
    std::filesystem::current_path(temp.path());
    writeEditorSizeFile({kFixedMode, 1.5, 1600, 1000});
    EXPECT_EQ(readEditorSizeFile(), kDefault);
    EXPECT_TRUE(temp.entries().empty());
    std::filesystem::current_path(cwd);
}

// Controllers by identity; the objects are never used.
const Steinberg::Vst::EditController* fakeController(std::uintptr_t n) {
    // Multiples of 64 give distinct, non-null addresses for n from 1 up. The registry may compare
    // these pointers but must not follow them.
    return reinterpret_cast<const Steinberg::Vst::EditController*>(n * 64);
}

TEST_F(EditorSizeFileFolderTest, ANewControllerStartsFromTheFileAndAnOlderKeepsItsEntry) {
    auto& registry = EditorStateRegistry::instance();
    const auto first = fakeController(1);
    const auto second = fakeController(2);
    // Attached while no file exists, so this entry starts from the default; the second controller
    // comes after the write and takes the file's state.
    registry.attachController(first);
    writeEditorSizeFile({kFixedMode, 1.5, 1600, 1000});
    registry.attachController(second);
    registry.attachController(first);  // an existing entry stays as it is

    EditorState state;
    ASSERT_TRUE(registry.readState(second, state));
    EXPECT_EQ(state, (EditorState{kFixedMode, 1.5, 1600, 1000}));
    ASSERT_TRUE(registry.readState(first, state));
    EXPECT_EQ(state, kDefault);

    // Storing normalises as well: 2.5 is over the fixed limit and 500 x 300 under the minimum
    // size.
    registry.storeState(first, {kFixedMode, 2.5, 500, 300});
    ASSERT_TRUE(registry.readState(first, state));
    EXPECT_EQ(state, (EditorState{kFixedMode, 2.0, 1000, 640}));

    // The registry is shared by the whole process, so entries left here would reach other tests.
    registry.eraseController(first);
    registry.eraseController(second);
    EXPECT_FALSE(registry.readState(first, state));
    registry.storeState(first, kDefault);  // without an entry: nothing
    EXPECT_FALSE(registry.readState(first, state));
}

}  // namespace
}  // namespace CorvaneEQ::editor
