// Favourites and tags: tag normalisation, the metadata file's exact text,
// factory defaults under entries, and what a file that cannot be read or
// parsed does to a change.
#include "presets/preset_meta.h"

#include <sys/stat.h>

#include "presets/preset_bindings.h"
#include "presets/preset_tags.h"
#include "tests/presets/preset_fixture.h"

namespace CorvaneEQ {
namespace {

using nlohmann::json;
using test::contentOf;
using test::writeText;
using Tags = std::vector<std::string>;

// splitTags takes one text and cuts it at commas, while normalizeTags takes a list that is already
// separate. Both are expected to trim, fold runs of blanks and tabs to one blank, lower ASCII
// letters, and drop empty and repeated tags. Order of first appearance is kept.
TEST(PresetTagsTest, SplitAndNormalised) {
    struct Case {
        std::string text;
        Tags tags;
    };
    // The bytes are written out because the limit counts bytes, not characters: 30 + 3 = 33 passes
    // the limit of 32, so the character goes, while 29 + 3 = 32 just fits and only the z behind it
    // is lost.
    const std::string euro = "\xe2\x82\xac";  // three bytes
    // Trimming comes before the cut and is not repeated after it: 31 x, a blank and four y are 36
    // bytes, and the first 32 end in the blank, which stays in the tag. Letters outside ASCII keep
    // their case, as the last row shows.
    const Case cases[] = {
        {"  Drums , \t KICK,,Punch  ", {"drums", "kick", "punch"}},
        {"low   end", {"low end"}},
        {"a,A", {"a"}},
        {"\n", {}},
        {std::string(40, 'x'), {std::string(32, 'x')}},
        {std::string(31, 'x') + " yyyy", {std::string(31, 'x') + " "}},
        // A character across the cut goes whole; one ending at byte 32 stays.
        {std::string(30, 'x') + euro, {std::string(30, 'x')}},
        {std::string(29, 'x') + euro + "z", {std::string(29, 'x') + euro}},
        {"ÄÖ Ü", {"ÄÖ Ü"}},
    };
    for (const Case& c : cases) {
        // The checks in this loop do not stop it, so the trace tells which text a failure belongs
        // to.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(splitTags(c.text), c.tags);
    }
    Tags twenty, first;
    // Twenty different tags, 0t to 19t, so that none falls away as a duplicate. Only the count
    // limit can shorten the list: the first twelve, 0t to 11t, stay.
    for (int i = 0; i < 20; ++i) {
        twenty.push_back(std::to_string(i) + "t");
        if (i < 12) first.push_back(twenty.back());
    }
    EXPECT_EQ(normalizeTags(twenty), first);
    // Duplicates are judged after normalising: "A  b" becomes "a b" and so swallows the second
    // element. The lone comma leaves no tag at all.
    EXPECT_EQ(normalizeTags({"A  b", "a b", ",", "C"}), (Tags{"a b", "c"}));
}

class PresetMetaTest : public ::testing::Test {
protected:
    std::string metaFile() const { return presets + "/.corvaneeq-preset-meta.json"; }
    // Has to stand before the folder path below, whose initialiser calls it; members are
    // initialised in the order of their declaration.
    test::TempFolder temp;
    std::string presets = temp.file("presets");
};

// Compares every byte, so a change of indent, key order or final newline fails here. Object keys
// come out sorted by bytes whatever the order of the calls: "Bare" was added last and is first,
// and "Ünï" is last because its first byte lies above ASCII.
TEST_F(PresetMetaTest, TheFileIsTheDocumentIndentedByTwoBlanks) {
    // Only the favourite is set, yet the entry written below also holds drums, kick and punch: a
    // new entry for a factory preset starts with its default tags, since an entry's own tags later
    // take the place of the defaults.
    ASSERT_TRUE(setPresetFavoriteMeta(presets, "Drums/Kick Tighten", true));
    // Unlike object keys, tags are not sorted: "wärm" stays before "b". The W is lowered and the ä
    // passes through unchanged.
    ASSERT_TRUE(setPresetTagsMeta(presets, "Ünï", {"Wärm", "b"}));
    // An empty list still makes an entry, stored with an empty array rather than left out.
    ASSERT_TRUE(setPresetTagsMeta(presets, "Bare", {}));
    EXPECT_EQ(contentOf(metaFile()),
              "{\n"
              "  \"format\": \"corvaneeq-preset-meta\",\n"
              "  \"presets\": {\n"
              "    \"Bare\": {\n"
              "      \"favorite\": false,\n"
              "      \"tags\": []\n"
              "    },\n"
              "    \"Drums/Kick Tighten\": {\n"
              "      \"favorite\": true,\n"
              "      \"tags\": [\n"
              "        \"drums\",\n"
              "        \"kick\",\n"
              "        \"punch\"\n"
              "      ]\n"
              "    },\n"
              "    \"Ünï\": {\n"
              "      \"favorite\": false,\n"
              "      \"tags\": [\n"
              "        \"wärm\",\n"
              "        \"b\"\n"
              "      ]\n"
              "    }\n"
              "  },\n"
              "  \"version\": 1\n"
              "}");
    // The metadata file must be the only entry in the folder afterwards, so a leftover temporary
    // file would fail here.
    EXPECT_EQ(test::entriesOf(presets), std::set<std::string>{".corvaneeq-preset-meta.json"});
}

TEST_F(PresetMetaTest, EntriesOverlayTheFactoryDefaults) {
    // A document without entries, so what the next checks find comes from the factory defaults
    // alone.
    const json empty = defaultPresetMeta();
    PresetMetaInfo info = presetMetaFor(empty, "Vocals/Vocal Presence");
    EXPECT_TRUE(info.factory);
    EXPECT_FALSE(info.favorite);
    EXPECT_EQ(info.tags, (Tags{"vocal", "presence", "bright"}));
    // The defaults are found by the full key with its category. A preset of the same name without
    // the category is an ordinary one.
    EXPECT_FALSE(presetMetaFor(empty, "Vocal Presence").factory);

    ASSERT_TRUE(setPresetFavoriteMeta(presets, "Vocals/Vocal Presence", true));
    EXPECT_EQ(loadPresetMeta(presets)["presets"]["Vocals/Vocal Presence"],
              json::parse(R"({"favorite": true, "tags": ["vocal", "presence", "bright"]})"));
    // An empty array is a choice of the user and must hide the three default tags. If it were
    // taken for "no tags given", they would come back at the next load. The favourite set before
    // has to survive this change.
    ASSERT_TRUE(setPresetTagsMeta(presets, "Vocals/Vocal Presence", {}));
    info = presetMetaFor(loadPresetMeta(presets), "Vocals/Vocal Presence");
    EXPECT_TRUE(info.factory);
    EXPECT_TRUE(info.favorite);
    EXPECT_TRUE(info.tags.empty());

    // Members of other types are ignored; only texts count as tags.
    json document = defaultPresetMeta();
    // The number 1 is not a boolean and does not make a favourite. From the array, 3 and null are
    // skipped while "X" and "y" stay, normalised to x and y.
    document["presets"]["a"] = json::parse(R"({"favorite": 1, "tags": ["X", 3, null, "y"], "extra": 1})");
    document["presets"]["b"] = json::parse(R"({"favorite": true, "tags": "x"})");
    // An entry that is not an object counts as no entry, so the factory tags show through. That
    // differs from an object with empty tags, which hides them.
    document["presets"]["Drums/Kick Tighten"] = json::array();
    EXPECT_FALSE(presetMetaFor(document, "a").favorite);
    EXPECT_EQ(presetMetaFor(document, "a").tags, (Tags{"x", "y"}));
    EXPECT_TRUE(presetMetaFor(document, "b").favorite);
    EXPECT_TRUE(presetMetaFor(document, "b").tags.empty());
    EXPECT_EQ(presetMetaFor(document, "Drums/Kick Tighten").tags, (Tags{"drums", "kick", "punch"}));
}

// Each text is loaded first and then changed. A refused document is replaced by the default one
// plus the new entry; an accepted one keeps its other members, even where "format" and "version"
// are absent.
TEST_F(PresetMetaTest, AFileThatIsNoMetadataReadsAsTheDefault) {
    // Inside the document's own level: 64 levels in all, and one more.
    json deepest = json::object();
    // Starts with one object and wraps it for levels 2 to 63, which gives 63 levels; the document
    // around it is the 64th and last one allowed.
    for (int level = 2; level < kPresetMetaMaxDepth; ++level) deepest = json{{"x", deepest}};
    // 64 nested arrays inside the document make 65 levels, one too many. The same brackets inside
    // a quoted text nest nothing, so that row is accepted.
    const std::string tooDeep = std::string(kPresetMetaMaxDepth, '[') + std::string(kPresetMetaMaxDepth, ']');
    struct Case {
        std::string text;
        bool isDefault;
    };
    const Case cases[] = {
        {"[]", true},
        {R"({"presets": []})", true},
        {R"({"format": "x"})", true},
        {"{\"presets\": {}", true},
        {"// comment\n{\"presets\": {}}", true},
        {"{\"presets\": {}, \"deep\": " + tooDeep + "}", true},
        {"{\"presets\": {}, \"deep\": \"" + tooDeep + "\"}", false},
        {R"({"presets": {}, "deep": )" + deepest.dump() + "}", false},
        {R"({"presets": {}, "other": 5})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        ASSERT_TRUE(writeText(metaFile(), c.text));
        const json loaded = loadPresetMeta(presets);
        EXPECT_EQ(loaded == defaultPresetMeta(), c.isDefault);
        // A change then writes the default members and the new entry, or
        // keeps what the document held.
        ASSERT_TRUE(setPresetFavoriteMeta(presets, "n", true));
        // Parsed straight from the disk rather than through loadPresetMeta, which would answer
        // with the default for a broken file and hide a bad write.
        const json saved = json::parse(contentOf(metaFile()));
        EXPECT_EQ(saved["presets"], json::parse(R"({"n": {"favorite": true, "tags": []}})"));
        EXPECT_EQ(saved.contains("other"), c.text.find("other") != std::string::npos);
    }
}

// Here a change has to fail, unlike with text that can be read but not parsed, which a change
// replaces. The user's entries may still be in there, so all three changing functions return false
// and leave what stands at the path.
TEST_F(PresetMetaTest, AFileThatCannotBeReadIsNeverOverwritten) {
    std::filesystem::create_directories(presets);
    // The padding alone is as long as the cap, so the text around it carries the file over. It is
    // otherwise an acceptable document, which leaves the size as the only reason to refuse it.
    const std::string big = "{\"presets\": {}, \"pad\": \"" + std::string(platform::kSmallFileMaxBytes, ' ') + "\"}";
    struct Case {
        const char* name;
        // A plain function pointer takes only lambdas without captures, so the large text is
        // passed in as an argument.
        void (*prepare)(const std::string& path, const std::string& big);
    };
    const Case cases[] = {
        {"over the cap", [](const std::string& path, const std::string& text) { writeText(path, text); }},
        {"a folder", [](const std::string& path, const std::string&) { mkdir(path.c_str(), 0755); }},
        {"a pipe", [](const std::string& path, const std::string&) { mkfifo(path.c_str(), 0600); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left its file or folder at this path, and mkdir and mkfifo fail when the
        // name is taken.
        std::filesystem::remove_all(metaFile());
        c.prepare(metaFile(), big);
        // status tells the type without opening the entry. The type shows whether a folder or pipe
        // was replaced by a file, the bytes whether a file was rewritten.
        const auto before = std::filesystem::status(metaFile()).type();
        const std::string bytes = contentOf(metaFile());
        EXPECT_FALSE(setPresetFavoriteMeta(presets, "a", true));
        EXPECT_FALSE(setPresetTagsMeta(presets, "a", {"t"}));
        EXPECT_FALSE(removePresetMetaEntry(presets, "a"));
        EXPECT_EQ(std::filesystem::status(metaFile()).type(), before);
        EXPECT_EQ(contentOf(metaFile()), bytes);
        // Loading has no way to report the failure: it answers with the default document, just as
        // for text that does not parse.
        EXPECT_EQ(loadPresetMeta(presets), defaultPresetMeta());
    }
}

TEST_F(PresetMetaTest, RemovingAnEntryTouchesOnlyThatEntry) {
    ASSERT_TRUE(setPresetFavoriteMeta(presets, "a", true));
    ASSERT_TRUE(setPresetFavoriteMeta(presets, "b", true));
    struct stat before {};
    // The inode number identifies the file itself. It changes when a new file is renamed over the
    // old one, even if the bytes are the same.
    ASSERT_EQ(stat(metaFile().c_str(), &before), 0);
    // Removing a name without an entry is a success, since the wanted state is already there.
    EXPECT_TRUE(removePresetMetaEntry(presets, "missing"));
    struct stat after {};
    ASSERT_EQ(stat(metaFile().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "nothing was written";
    EXPECT_TRUE(removePresetMetaEntry(presets, "a"));
    EXPECT_EQ(loadPresetMeta(presets)["presets"], json::parse(R"({"b": {"favorite": true, "tags": []}})"));
    // No metadata file at all: nothing to remove, nothing written.
    test::TempFolder other;
    EXPECT_TRUE(removePresetMetaEntry(other.path(), "a"));
    EXPECT_TRUE(other.entries().empty());
}

class PresetMetaListingTest : public test::PresetFixture {};

// The keys of the answer come from the listed presets, and the metadata is looked up for each. The
// count is the eight factory presets plus "Vocal Presence" and "Other".
TEST_F(PresetMetaListingTest, ListsTheMetadataOfEveryListedPreset) {
    PresetBindings bindings(*controller);
    ASSERT_TRUE(bindings.savePreset("Vocal Presence"));
    // Shares the key "Vocal Presence" with the preset saved before it: files without a category
    // are listed under Custom, so the two count as one.
    ASSERT_TRUE(bindings.savePreset("Custom/Vocal Presence"));
    ASSERT_TRUE(bindings.savePreset("Custom/Other"));
    ASSERT_TRUE(setPresetFavoriteMeta(presets, "Vocal Presence", true));
    ASSERT_TRUE(setPresetTagsMeta(presets, "Drums/Kick Tighten", {"Mine"}));
    // An entry whose preset does not exist stays in the file but must not appear in the listing.
    ASSERT_TRUE(setPresetFavoriteMeta(presets, "Gone/Not There", true));
    const json meta = bindings.listPresetMeta();
    EXPECT_EQ(meta.size(), 10u);
    EXPECT_EQ(meta["Vocal Presence"], json::parse(R"({"factory": false, "favorite": true, "tags": []})"));
    EXPECT_EQ(meta["Other"], json::parse(R"({"factory": false, "favorite": false, "tags": []})"));
    // Own tags replace the default ones, but the preset still counts as a factory one.
    EXPECT_EQ(meta["Drums/Kick Tighten"], json::parse(R"({"factory": true, "favorite": false, "tags": ["mine"]})"));
    EXPECT_EQ(meta["Utility/Telephone"],
              json::parse(R"({"factory": true, "favorite": false, "tags": ["utility", "fx", "lo-fi"]})"));
    EXPECT_FALSE(meta.contains("Gone/Not There"));
}

// As categories "A" precedes "A B", but as keys "A B/x" precedes "A/x". A lookup that walks both
// lists side by side and expects one order would miss one of the two entries, so each gets a mark
// of its own.
TEST_F(PresetMetaListingTest, ListsCategoriesThatSortApartFromTheirKeysAndAFolderNamedCustom) {
    PresetBindings bindings(*controller);
    // Category "A" comes before "A B", its keys after: ' ' sorts before '/'.
    for (const char* name : {"A/x", "A B/x", "x", "Custom/x", "Custom/y"}) ASSERT_TRUE(bindings.savePreset(name));
    ASSERT_TRUE(setPresetFavoriteMeta(presets, "A/x", true));
    ASSERT_TRUE(setPresetTagsMeta(presets, "A B/x", {"Wide"}));
    // The preset lies at Custom/y, yet its metadata key is the bare "y", the same as for a file
    // beside the category folders.
    ASSERT_TRUE(setPresetTagsMeta(presets, "y", {"Folder"}));
    const json meta = bindings.listPresetMeta();
    // Five saves give four keys, because "x" and "Custom/x" share one; the other eight are the
    // factory presets.
    EXPECT_EQ(meta.size(), 8u + 4u);
    EXPECT_EQ(meta["A/x"], json::parse(R"({"factory": false, "favorite": true, "tags": []})"));
    EXPECT_EQ(meta["A B/x"], json::parse(R"({"factory": false, "favorite": false, "tags": ["wide"]})"));
    EXPECT_EQ(meta["x"], json::parse(R"({"factory": false, "favorite": false, "tags": []})"));
    EXPECT_EQ(meta["y"], json::parse(R"({"factory": false, "favorite": false, "tags": ["folder"]})"));
    EXPECT_FALSE(meta.contains("Custom/x"));
}

}  // namespace
}  // namespace CorvaneEQ
