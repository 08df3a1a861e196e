// The preset library on disk: the name rule, the listing, and load, save,
// delete and values through the bindings of a plug-in instance.
#include "presets/preset_bindings.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "presets/factory_presets.h"
#include "presets/preset_folder.h"
#include "presets/preset_meta.h"
#include "tests/presets/preset_fixture.h"

namespace CorvaneEQ {
namespace {

using nlohmann::json;
using Steinberg::kResultOk;
using test::contentOf;
using test::writeText;

TEST(PresetNamesTest, TheNameRule) {
    struct Case {
        std::string name;
        bool valid;
    };
    // The two names with a NUL need an explicit length, or the string would end at the NUL. The
    // second is the metadata file's name plus a NUL: 27 characters and 1. As a C path it would end
    // there and lose the preset extension. Parts of only dots and spaces are refused, yet a
    // leading dot or space is allowed. 300 letters pass because length is left to the file system.
    const Case cases[] = {
        {"", false},
        {"/a", false},
        {"a/", false},
        {"a//b", false},
        {"a\\b", false},
        {".", false},
        {"..", false},
        {"a/..", false},
        {" . .. ", false},
        {"a/ ", false},
        {std::string("a\0b", 3), false},
        {std::string(".corvaneeq-preset-meta.json\0", 28), false},
        {"a", true},
        {"a/b", true},
        {"a.b", true},
        {" a", true},
        {"a/b/c", true},
        {"Ünïcødé/пресет", true},
        {".hidden", true},
        {std::string(300, 'n'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidPresetName(c.name), c.valid);
    }
    // The extension is appended, not swapped in: the .b of a.b belongs to the name.
    EXPECT_EQ(presetFilePath("/p", "a.b").native(), "/p/a.b.corvaneeqpreset");
    EXPECT_EQ(presetFilePath("/p", "Keys/Soft Pad").native(), "/p/Keys/Soft Pad.corvaneeqpreset");
}

class PresetLibraryTest : public test::PresetFixture {
protected:
    // A library the factory installer leaves alone.
    void SetUp() override {
        PresetFixture::SetUp();
        ASSERT_TRUE(std::filesystem::create_directories(presets));
        // The marker is the file a first install leaves behind, as FreshLibraryTest shows. With it
        // in place a listing holds only what the test wrote.
        ASSERT_TRUE(writeText(file(".factory-presets-1"), ""));
    }
    std::string file(const std::string& name) const { return presets + "/" + name; }
    json listing() { return json(bindings().listPresets()); }
    // A new object for each call, so results have to come from the disk and the controller, not
    // from something kept in an earlier object.
    PresetBindings bindings() { return PresetBindings(*controller); }
};

TEST_F(PresetLibraryTest, ListsRootPresetsAsCustomThenFolderCategoriesInByteOrder) {
    // Left out of the listing are the extension in other letter case, other file types, presets
    // two folders deep, and file or folder names that are not valid UTF-8. Bass holds no preset,
    // so it gives no category.
    for (const char* name :
         {"b.corvaneeqpreset", "A.corvaneeqpreset", "a.b.corvaneeqpreset", "c.CorvaneEQPreset", "notes.txt",
          "Drums/kick.corvaneeqpreset", "Bass/notes.txt", "Custom/b.corvaneeqpreset",
          "Keys/Deep/nested.corvaneeqpreset", "Keys/Soft.corvaneeqpreset", "\xff\xfe.corvaneeqpreset",
          "Bad\xc3/x.corvaneeqpreset", "Keys/\xe2\x82.corvaneeqpreset", "Ünï/ø.corvaneeqpreset"})
        ASSERT_TRUE(writeText(file(name), "# CorvaneEQ preset\n")) << name;
    // Links are not listed, whether they dangle, point at a real preset or point at a folder with
    // presets in it. Neither are pipes, empty folders, or a folder that merely carries the
    // extension.
    ASSERT_EQ(symlink("missing.corvaneeqpreset", file("dangling.corvaneeqpreset").c_str()), 0);
    ASSERT_EQ(symlink((presets + "/A.corvaneeqpreset").c_str(), file("Drums/linked.corvaneeqpreset").c_str()), 0);
    ASSERT_EQ(symlink((presets + "/Keys").c_str(), file("Linked Keys").c_str()), 0);
    ASSERT_EQ(mkfifo(file("fifo.corvaneeqpreset").c_str(), 0600), 0);
    ASSERT_TRUE(std::filesystem::create_directories(file("Empty")));
    ASSERT_TRUE(std::filesystem::create_directories(file("Folder.corvaneeqpreset")));

    // Root presets come first under the label Custom, and a real folder named Custom stays a
    // separate entry. Sorting is by byte: A is 0x41, a is 0x61, and Ü starts with 0xC3, so it
    // follows Keys.
    EXPECT_EQ(listing(), json::parse(R"([
        {"category": "Custom", "presets": ["A", "a.b", "b"]},
        {"category": "Custom", "presets": ["b"]},
        {"category": "Drums", "presets": ["kick"]},
        {"category": "Keys", "presets": ["Soft"]},
        {"category": "Ünï", "presets": ["ø"]}
    ])"));
    // The page's JSON writer takes every name it is given.
    EXPECT_NO_THROW(listing().dump());
}

TEST_F(PresetLibraryTest, SavingCreatesTheCategoryMarksTheProjectAndOverwrites) {
    using Kind = host::HandlerCall::Kind;
    ASSERT_EQ(controller->setParamNormalized(2003, 0.75), kResultOk);
    ASSERT_TRUE(bindings().savePreset("Keys/Soft Pad"));
    const std::string path = file("Keys/Soft Pad.corvaneeqpreset");
    EXPECT_NE(contentOf(path).find("\n2003=0.75\n"), std::string::npos);
    // The full call list is checked: a save marks the project as changed and sends no parameter
    // edits.
    const std::vector<host::HandlerCall> calls = handler().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, Kind::SetDirty);
    EXPECT_EQ(calls[0].flags, 1);
    EXPECT_EQ(listing(), json::parse(R"([{"category": "Keys", "presets": ["Soft Pad"]}])"));

    ASSERT_EQ(controller->setParamNormalized(2003, 0.25), kResultOk);
    ASSERT_TRUE(bindings().savePreset("Keys/Soft Pad"));
    EXPECT_NE(contentOf(path).find("\n2003=0.25\n"), std::string::npos);
    // The second save replaced the file in place, and no temporary file is left beside it.
    EXPECT_EQ(std::set<std::string>({"Soft Pad.corvaneeqpreset"}), test::entriesOf(file("Keys")));

    // Deeper names are saved, loaded and deleted, but not listed.
    ASSERT_TRUE(bindings().savePreset("A/B/C"));
    EXPECT_TRUE(bindings().loadPreset("A/B/C"));
    // Still only Keys: A/B/C lies two folders deep, so neither it nor its top folder shows up.
    EXPECT_EQ(listing().size(), 1u);
    EXPECT_TRUE(bindings().deletePreset("A/B/C"));
}

TEST_F(PresetLibraryTest, AFailedSaveKeepsTheOldPresetAndLeavesTheProjectAlone) {
    ASSERT_TRUE(bindings().savePreset("Keep"));
    const std::string old = contentOf(file("Keep.corvaneeqpreset"));
    // Changes a value so that a write that got through would differ from the old text. The first
    // save marked the project, hence the clear after it.
    ASSERT_EQ(controller->setParamNormalized(2003, 0.9), kResultOk);
    handler().clear();
    for (const platform::AtomicWriteStage stage :
         {platform::AtomicWriteStage::Open, platform::AtomicWriteStage::Write, platform::AtomicWriteStage::Sync,
          platform::AtomicWriteStage::Rename}) {
        SCOPED_TRACE(static_cast<int>(stage));
        // Makes the atomic write fail at this stage; the fault ends with the loop body, so each
        // stage is tried alone.
        platform::ScopedAtomicWriteFault fault(stage);
        EXPECT_FALSE(bindings().savePreset("Keep"));
        EXPECT_EQ(contentOf(file("Keep.corvaneeqpreset")), old);
    }
    // Has to stand before the saves below, some of which succeed and would be recorded.
    EXPECT_TRUE(handler().calls().empty());
    // What the file system refuses: a file where the category folder
    // belongs, a name part one byte too long (255 is the limit).
    ASSERT_TRUE(writeText(file("Plain"), ""));
    EXPECT_FALSE(bindings().savePreset("Plain/x"));
    // The extension takes 16 bytes of the file name, so 239 letters make exactly 255 and 240 make
    // 256. A folder name has no extension and may use all 255 itself.
    EXPECT_TRUE(bindings().savePreset(std::string(255 - 16, 'n')));
    EXPECT_FALSE(bindings().savePreset(std::string(256 - 16, 'n')));
    EXPECT_TRUE(bindings().savePreset(std::string(255, 'f') + "/x"));
    EXPECT_FALSE(bindings().savePreset(std::string(256, 'f') + "/x"));
    EXPECT_TRUE(bindings().loadPreset(std::string(255 - 16, 'n')));
    EXPECT_FALSE(bindings().loadPreset(std::string(256 - 16, 'n')));
}

TEST_F(PresetLibraryTest, LoadingAppliesTheFileAndAnsewrsForAnyEntry) {
    ASSERT_TRUE(writeText(file("Drums/Punch.corvaneeqpreset"), "# CorvaneEQ preset\n2003=0.625\n"));
    EXPECT_TRUE(bindings().loadPreset("Drums/Punch"));
    EXPECT_EQ(controller->getParamNormalized(2003), 0.625);
    // One value in the file, so one begin, one perform and one end.
    EXPECT_EQ(edits().size(), 3u);
    handler().clear();
    // A missing file, a preset that exists only in another category, and a name that breaks the
    // name rule all answer false.
    EXPECT_FALSE(bindings().loadPreset("Drums/Missing"));
    EXPECT_FALSE(bindings().loadPreset("Custom/Punch"));
    EXPECT_FALSE(bindings().loadPreset("Drums//Punch"));
    // An entry that is no readable preset answers true and applies nothing.
    ASSERT_TRUE(std::filesystem::create_directories(file("Folder.corvaneeqpreset")));
    // Loading has to return without waiting for a writer on the pipe.
    ASSERT_EQ(mkfifo(file("Pipe.corvaneeqpreset").c_str(), 0600), 0);
    EXPECT_TRUE(bindings().loadPreset("Folder"));
    EXPECT_TRUE(bindings().loadPreset("Pipe"));
    EXPECT_TRUE(handler().calls().empty());
}

TEST_F(PresetLibraryTest, DeletingRemovesTheFileAndItsMetadataOnly) {
    ASSERT_TRUE(bindings().savePreset("Drums/Punch"));
    ASSERT_TRUE(setPresetFavoriteMeta(presets, "Drums/Punch", true));
    // A second entry, so the check after the delete can tell removing one entry from clearing the
    // file.
    ASSERT_TRUE(setPresetFavoriteMeta(presets, "Other", true));
    const std::string meta = file(".corvaneeq-preset-meta.json");
    EXPECT_FALSE(bindings().deletePreset("Drums/Missing"));
    // The name rule has to stop this before a path is built, as the path would end at the NUL and
    // name the metadata file itself.
    EXPECT_FALSE(bindings().deletePreset(std::string(".corvaneeq-preset-meta.json\0", 28)));
    EXPECT_TRUE(std::filesystem::exists(meta));

    EXPECT_TRUE(bindings().deletePreset("Drums/Punch"));
    EXPECT_FALSE(std::filesystem::exists(file("Drums/Punch.corvaneeqpreset")));
    // The favorite and the empty tag list of Other are untouched, and the entry for Drums/Punch is
    // gone although nothing asked for that separately.
    EXPECT_EQ(loadPresetMeta(presets)["presets"], json::parse(R"({"Other": {"favorite": true, "tags": []}})"));
    // An empty folder of that name goes too; a full one stays.
    ASSERT_TRUE(std::filesystem::create_directories(file("Empty.corvaneeqpreset")));
    ASSERT_TRUE(writeText(file("Full.corvaneeqpreset/x"), ""));
    EXPECT_TRUE(bindings().deletePreset("Empty"));
    EXPECT_FALSE(bindings().deletePreset("Full"));
    // A link goes itself, never what it points at.
    ASSERT_TRUE(writeText(temp.file("target"), "kept"));
    ASSERT_EQ(symlink(temp.file("target").c_str(), file("Link.corvaneeqpreset").c_str()), 0);
    EXPECT_TRUE(bindings().deletePreset("Link"));
    EXPECT_EQ(contentOf(temp.file("target")), "kept");
}

TEST_F(PresetLibraryTest, ValuesAreTheFilesFinitePairsForKnownParametersClamped) {
    ASSERT_TRUE(writeText(file("V.corvaneeqpreset"),
                          "# CorvaneEQ preset\n2002=1.7\n2003=-0.2\n9999=0.5\n2004=loud\n2005=nan\n2006=inf\n"
                          "2007=0.25\n2007=0.5\n"));
    // 1.7 and -0.2 are clamped to 1 and 0, loud reads as 0, and of the two 2007 lines the later
    // counts. 9999, NaN and infinity are dropped. applyPresetFile differs here: it sends the host
    // unknown ids and unclamped values.
    EXPECT_EQ(bindings().presetValues("V"), json::parse(R"({"2002": 1.0, "2003": 0.0, "2004": 0.0, "2007": 0.5})"));
    // Checked apart because the JSON comparison treats 1 and 1.0 as equal, so a whole value stored
    // as an integer would pass above.
    EXPECT_TRUE(bindings().presetValues("V").at("2002").is_number_float());
    EXPECT_EQ(bindings().presetValues("Missing"), json::object());
    EXPECT_EQ(bindings().presetValues("/V"), json::object());
    EXPECT_TRUE(handler().calls().empty()) << "nothing is applied";
}

class NoUserDataFolderTest : public test::PresetFixture {
protected:
    // Built after the fixture's own override and before SetUp, so it is the one in force when the
    // plug-in is created. It is destroyed first, which keeps the two overrides properly nested.
    platform::ScopedUserDataFolder none{""};
};

TEST_F(NoUserDataFolderTest, EveryOperationAnswersEmptyAndCreatesNothing) {
    PresetBindings bindings(*controller);
    EXPECT_EQ(presetsFolder(), "");
    EXPECT_TRUE(bindings.listPresets().empty());
    EXPECT_FALSE(bindings.savePreset("a"));
    EXPECT_FALSE(bindings.loadPreset("a"));
    EXPECT_FALSE(bindings.deletePreset("a"));
    EXPECT_EQ(bindings.presetValues("a"), json::object());
    EXPECT_EQ(bindings.listPresetMeta(), json::object());
    // Looks at the whole temporary folder, so a stray user folder or marker file would be noticed
    // too.
    EXPECT_TRUE(temp.entries().empty());
    EXPECT_TRUE(handler().calls().empty());
}

// Derives from the plain fixture, so there is no presets folder and no marker when a test starts.
class FreshLibraryTest : public test::PresetFixture {};

TEST_F(FreshLibraryTest, TheFirstOperationInstallsTheFactoryPresets) {
    PresetBindings bindings(*controller);
    EXPECT_EQ(json(bindings.listPresets()), json::parse(R"([
        {"category": "Bass", "presets": ["Bass Definition"]},
        {"category": "Drums", "presets": ["Kick Tighten", "Snare Body and Crack"]},
        {"category": "Guitar", "presets": ["Electric Clean-Up"]},
        {"category": "Mix Bus", "presets": ["Gentle Smile"]},
        {"category": "Utility", "presets": ["Telephone"]},
        {"category": "Vocals", "presets": ["De-Mud and Air", "Vocal Presence"]}
    ])"));
    // The install leaves this marker, the same file PresetLibraryTest writes to keep the factory
    // presets away.
    EXPECT_TRUE(std::filesystem::is_regular_file(presets + "/.factory-presets-1"));
}

TEST_F(FreshLibraryTest, AFileWherePresetsBelongsInstallsNothing) {
    // Puts a file at the path where the folder would go; writeText creates only the folders above
    // it.
    ASSERT_TRUE(writeText(presets, "not a folder"));
    PresetBindings bindings(*controller);
    EXPECT_EQ(presetsDirectory(*controller).native(), presets);
    EXPECT_TRUE(bindings.listPresets().empty());
    EXPECT_FALSE(bindings.savePreset("a"));
    EXPECT_EQ(contentOf(presets), "not a folder");
    // Nothing was put beside the file either: no marker and no folder under another name.
    EXPECT_EQ(test::entriesOf(userFolder), std::set<std::string>{"presets"});
}

}  // namespace
}  // namespace CorvaneEQ
