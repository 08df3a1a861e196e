// The factory presets: their rows written as files through the core
// mappings, the tag map, and the marker that makes the installer run once.
#include "presets/factory_presets.h"

#include <sys/stat.h>

#include <cmath>
#include <set>

#include "params/value_mapping.h"
#include "presets/preset_tags.h"
#include "tests/presets/preset_fixture.h"

namespace CorvaneEQ {
namespace {

using test::contentOf;
using test::writeText;
using Entries = std::set<std::string>;

// A set, so the order in which the file system lists the files does not matter.
const Entries kFactoryFiles = {
    "Bass/Bass Definition.corvaneeqpreset",       "Drums/Kick Tighten.corvaneeqpreset",
    "Drums/Snare Body and Crack.corvaneeqpreset", "Guitar/Electric Clean-Up.corvaneeqpreset",
    "Mix Bus/Gentle Smile.corvaneeqpreset",       "Utility/Telephone.corvaneeqpreset",
    "Vocals/De-Mud and Air.corvaneeqpreset",      "Vocals/Vocal Presence.corvaneeqpreset",
};

// Every file below `folder`, as "category/name", hidden ones included.
Entries filesBelow(const std::string& folder) {
    // Only regular files are listed, so an empty folder, or a folder that carries a preset's name,
    // does not appear. With the error code a missing start folder gives an empty set instead of an
    // exception.
    Entries files;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored))
        if (entry.is_regular_file()) files.insert(std::filesystem::relative(entry.path(), folder).string());
    return files;
}

class FactoryPresetsTest : public test::PresetFixture {
protected:
    // The base class goes first, because the presets path and the controller are inherited from
    // it. The folder is then created empty, so each test decides itself when to install.
    void SetUp() override {
        PresetFixture::SetUp();
        ASSERT_TRUE(std::filesystem::create_directories(presets));
    }
    void install() { installFactoryPresets(*controller, presets); }
    std::string file(const std::string& name) const { return presets + "/" + name; }
};

TEST_F(FactoryPresetsTest, AFreshFolderGetsTheEightPresetsAndTheMarker) {
    install();
    Entries expected = kFactoryFiles;
    expected.insert(".factory-presets-1");
    EXPECT_EQ(filesBelow(presets), expected);
    EXPECT_EQ(contentOf(file(".factory-presets-1")),
              "Factory presets written by CorvaneEQ 1.2.0.0. Delete this file to have them written again.\n");
}

TEST_F(FactoryPresetsTest, TheFirstBandOfVocalPresenceReadsAsWritten) {
    install();
    const std::string text = contentOf(file("Vocals/Vocal Presence.corvaneeqpreset"));
    // The file starts with the header and the first core values; rfind at position 0 tests just
    // that start.
    EXPECT_EQ(text.rfind("# CorvaneEQ preset\n1002=0\n1003=0\n", 0), 0u);
    // The first band's values in id order. 2001=0.375 is shape 3 of the nine (3/8) and 2005=0.25
    // is slope 1 of the five (1/4).
    EXPECT_NE(text.find("\n2000=1\n2001=0.375\n2002=0.197955362\n2003=0.5\n2004=0.453004074\n2005=0.25\n2006=0\n"),
              std::string::npos);
    // Band 5 onwards and everything after the bands keep the defaults: the
    // last band and the output gain at 9 digits.
    EXPECT_NE(text.find("\n2064=0\n2065=0\n2066=0.558615799\n2067=0.5\n"), std::string::npos);
    EXPECT_NE(text.find("\n3374=0\n1004=0.5\n"), std::string::npos);
    // "1004=0.5" and its newline are 9 characters, so the output gain is the last line and nothing
    // follows it.
    EXPECT_EQ(text.size(), text.rfind("1004=0.5\n") + 9);
}

// Each row's file, read back through the core mappings, gives the table's
// band settings; every other value is the controller's default.
TEST_F(FactoryPresetsTest, EveryRowMapsBackThroughTheCoreMappings) {
    install();
    // Serves twice: it gives the order of ids each file must follow, and the values expected
    // wherever the table says nothing.
    const PresetValues defaults = corePresetDefaults(*controller);
    for (const FactoryPreset& preset : factoryPresetTable()) {
        SCOPED_TRACE(preset.name);
        const PresetValues values = readPresetFile(file(preset.category + "/" + preset.name + ".corvaneeqpreset"));
        // Fatal, since the loop below reads defaults at the same index as values.
        ASSERT_EQ(values.size(), 555u);
        std::map<ParamId, double> byId;
        for (std::size_t i = 0; i < values.size(); ++i) {
            ASSERT_EQ(values[i].id, defaults[i].id);
            byId[values[i].id] = values[i].value;
        }
        // Collects the ids that the table's bands decide. Everything outside this set must equal
        // the default, including the channel mode of the preset's own bands.
        std::set<ParamId> set;
        for (std::size_t b = 0; b < preset.bands.size(); ++b) {
            const BandSpec& band = preset.bands[b];
            const auto id = [b](int k) { return bandParamId(kBandBase, static_cast<int>(b), k); };
            EXPECT_EQ(byId[id(kBandEnabled)], 1.0);
            EXPECT_EQ(mapping::listIndex(byId[id(kBandShape)], 9), band.shape);
            // Files hold 9 significant digits, so values come back slightly rounded. Frequency and
            // Q are compared relative to their size, for example within 0.00001 Hz at 1000 Hz, and
            // gain within a fixed 1e-7 dB.
            EXPECT_NEAR(mapping::frequencyHz(byId[id(kBandFreq)]), band.frequencyHz, band.frequencyHz * 1e-8);
            EXPECT_NEAR(mapping::gainDb(byId[id(kBandGain)]), band.gainDb, 1e-7);
            EXPECT_NEAR(mapping::q(byId[id(kBandQ)]), band.q, band.q * 1e-8);
            EXPECT_EQ(mapping::listIndex(byId[id(kBandSlope)], 5), band.slope);
            for (int k : {kBandEnabled, kBandShape, kBandFreq, kBandGain, kBandQ, kBandSlope}) set.insert(id(k));
        }
        for (const PresetValue& pair : defaults) {
            if (set.count(pair.id) == 0) {
                EXPECT_NEAR(byId[pair.id], pair.value, 5e-9) << pair.id;
            }
        }
    }
    // The table's cut bands carry no gain and the slopes it names.
    const FactoryPreset kick = factoryPresetTable()[2];
    EXPECT_EQ(kick.name, "Kick Tighten");
    EXPECT_EQ(kick.bands[0].shape, 3);
    EXPECT_EQ(kick.bands[0].slope, 2);
    for (std::size_t b = 1; b < kick.bands.size(); ++b) EXPECT_EQ(kick.bands[b].shape, 0);
}

TEST(FactoryTagsTest, EachPresetsTagsUnderCategoryAndName) {
    const auto& map = factoryTagMap();
    ASSERT_EQ(map.size(), 8u);
    EXPECT_EQ(map.at("Vocals/Vocal Presence"), (std::vector<std::string>{"vocal", "presence", "bright"}));
    EXPECT_EQ(map.at("Bass/Bass Definition"), (std::vector<std::string>{"bass", "low end", "clarity"}));
    EXPECT_EQ(map.at("Utility/Telephone"), (std::vector<std::string>{"utility", "fx", "lo-fi"}));
    // The bare name is no key; a lookup needs the category in front, as in "Drums/Kick Tighten".
    EXPECT_EQ(map.count("Kick Tighten"), 0u);
    // Both calls return the same object, so the map is not rebuilt for each caller.
    EXPECT_EQ(&map, &factoryTagMap());
}

TEST_F(FactoryPresetsTest, TheMarkerDecidesWhetherAnythingIsWritten) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing; each gets
        // the marker's path.
        void (*prepare)(const std::string& marker);
        bool installs;
    };
    // Whatever sits at the marker's path stops the install, not only a regular file. The dangling
    // link is the special case: a test that follows links would call it absent, so the link itself
    // has to count.
    const Case cases[] = {
        {"absent", [](const std::string&) {}, true},
        {"a file", [](const std::string& marker) { writeText(marker, ""); }, false},
        {"a folder", [](const std::string& marker) { mkdir(marker.c_str(), 0755); }, false},
        {"a dangling link", [](const std::string& marker) { symlink("nowhere", marker.c_str()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Wipes what the previous case left, marker and presets alike, so the check below sees
        // only this case's install.
        std::filesystem::remove_all(presets);
        std::filesystem::create_directories(presets);
        c.prepare(file(".factory-presets-1"));
        install();
        // One preset stands for all eight: the first case installs and must give 1, the other
        // three must give 0.
        EXPECT_EQ(filesBelow(presets).count("Drums/Kick Tighten.corvaneeqpreset"), c.installs ? 1u : 0u);
    }
}

// The marker switches the installer off as a whole; without it, each preset is written only where
// no file exists. A user's edited preset therefore survives a second install, and a deleted one
// returns.
TEST_F(FactoryPresetsTest, ADeletedMarkerBringsBackMissingPresetsOnly) {
    install();
    const std::string telephone = file("Utility/Telephone.corvaneeqpreset");
    const std::string smile = file("Mix Bus/Gentle Smile.corvaneeqpreset");
    const std::string original = contentOf(telephone);
    ASSERT_TRUE(std::filesystem::remove(telephone));
    ASSERT_TRUE(writeText(smile, "# CorvaneEQ preset\n2000=1\n"));
    install();
    // The marker from the first install is still there, so the deleted preset stays deleted.
    EXPECT_FALSE(std::filesystem::exists(telephone));

    ASSERT_TRUE(std::filesystem::remove(file(".factory-presets-1")));
    install();
    // The restored file matches the first one byte for byte, while the edited one keeps its two
    // lines.
    EXPECT_EQ(contentOf(telephone), original);
    EXPECT_EQ(contentOf(smile), "# CorvaneEQ preset\n2000=1\n");
    EXPECT_TRUE(std::filesystem::exists(file(".factory-presets-1")));
}

TEST_F(FactoryPresetsTest, APresetThatCannotBeWrittenIsSkippedAndTheMarkerStillWritten) {
    // A file where the category folder belongs, and a folder where a preset
    // file belongs.
    ASSERT_TRUE(writeText(file("Drums"), "not a folder"));
    ASSERT_TRUE(std::filesystem::create_directories(file("Bass/Bass Definition.corvaneeqpreset")));
    install();
    // The blocked category loses both its presets and the blocked file name loses one; the other
    // five are still written. "Drums" is listed because it is now a regular file, while the folder
    // named like the bass preset is not.
    Entries expected = kFactoryFiles;
    expected.erase("Drums/Kick Tighten.corvaneeqpreset");
    expected.erase("Drums/Snare Body and Crack.corvaneeqpreset");
    expected.erase("Bass/Bass Definition.corvaneeqpreset");
    expected.insert({".factory-presets-1", "Drums"});
    EXPECT_EQ(filesBelow(presets), expected);
}

}  // namespace
}  // namespace CorvaneEQ
