// The streaming read of the metadata file against the document it stands
// in for: on every file, each name's answer is what presetMetaFor gives on
// loadPresetMeta's document, names asked in order or not.
#include "presets/preset_meta_index.h"

#include "tests/presets/preset_fixture.h"

namespace CorvaneEQ {
namespace {

using nlohmann::json;

std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(PresetMetaIndexTest, AnswersAsTheDocumentDoes) {
    test::TempFolder temp;
    const std::string presets = temp.file("presets");
    const std::string file = presets + "/.corvaneeq-preset-meta.json";
    const char* const texts[] = {
        R"({"format": "corvaneeq-preset-meta", "presets": {"a": {"favorite": true, "tags": ["X", "y"]},
            "b": {"favorite": false}, "Drums/Kick Tighten": {"favorite": true}}, "version": 1})",
        // Out of order, and of a repeated name the last entry counts whole.
        R"({"presets": {"c": {"favorite": true}, "a": {"tags": ["one"]}, "c": {"tags": ["two"]}, "b": {}}})",
        // Of a repeated member the last counts, whatever it holds.
        R"({"presets": {"a": {"favorite": true, "favorite": 1, "tags": ["x"], "tags": "y"},
            "b": {"tags": "y", "tags": ["z", ["w"], {"v": "u"}, 3, "Z", "z"]},
            "c": {"tags": ["x"], "tags": [], "favorite": false, "favorite": true}}})",
        // Entries and members that are not what they should be.
        R"({"presets": {"Drums/Kick Tighten": [], "a": null, "a": {"favorite": true}, "b": [{"favorite": true}],
            "c": {"favorite": {"x": true}, "tags": {"t": ["x"]}}, "Vocals/Vocal Presence": {"tags": []}}})",
        R"({"presets": {"a": {"extra": {"favorite": true, "tags": ["x"]}, "tags": [["x"]]}}})",
        R"({"other": {"presets": {"a": {"favorite": true}}}, "presets": {"b": {"favorite": true}}})",
        // Of a repeated "presets" the last counts.
        R"({"presets": {"a": {"favorite": true}}, "presets": {"b": {"favorite": true}}})",
        R"({"presets": {"a": {"favorite": true}}, "presets": 5})",
        R"({"presets": {"a": {"favorite": true}}, "presets": []})",
        R"({"presets": [], "presets": {"a": {"favorite": true}}})",
        // Escapes in names and texts.
        R"({"presets": {"\u00c4/b": {"tags": ["\u00C4\n B", "\"q\""]}, "a\/b": {"favorite": true}}})",
        // No metadata, or no JSON.
        R"([{"presets": {"a": {"favorite": true}}}])",
        R"("presets")",
        R"({"presets": {"a": {"favorite": true},}})",
        R"({"presets": {"a": {"favorite": true}}} x)",
        R"({"presets": {"a": {"favorite": true}}})"
        "\n// note\n",
        R"({"presets": {"a": {"favorite": true)",
        "{\"presets\": {\"a\": {\"tags\": [\"\xff\"]}}}",
        "",
    };
    std::vector<std::string> cases(std::begin(texts), std::end(texts));
    // Deep inside an entry: the whole document 64 levels deep, then 65.
    cases.push_back(R"({"presets": {"a": {"favorite": true, "x": )" + nested(kPresetMetaMaxDepth - 3) + "}}}");
    cases.push_back(R"({"presets": {"a": {"favorite": true, "x": )" + nested(kPresetMetaMaxDepth - 2) + "}}}");

    const std::vector<std::string> inOrder = {
        "Drums/Kick Tighten", "Vocals/Vocal Presence", "a", "a/b", "b", "c", "missing", "\xc3\x84/b"};
    std::vector<std::string> outOfOrder(inOrder.rbegin(), inOrder.rend());
    outOfOrder.insert(outOfOrder.begin() + 3, {"c", "a", "c"});
    ASSERT_TRUE(test::writeText(file, cases.front()));
    const PresetMetaInfo plain = PresetMetaIndex(presets).metaFor("a");
    EXPECT_TRUE(plain.favorite);
    EXPECT_EQ(plain.tags, (std::vector<std::string>{"x", "y"}));

    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 100));
        ASSERT_TRUE(test::writeText(file, text));
        const json document = loadPresetMeta(presets);
        for (const auto& names : {inOrder, outOfOrder}) {
            PresetMetaIndex index(presets);
            for (const std::string& name : names) {
                SCOPED_TRACE(name);
                const PresetMetaInfo expected = presetMetaFor(document, name);
                const PresetMetaInfo info = index.metaFor(name);
                EXPECT_EQ(info.factory, expected.factory);
                EXPECT_EQ(info.favorite, expected.favorite);
                EXPECT_EQ(info.tags, expected.tags);
            }
        }
    }
}

TEST(PresetMetaIndexTest, AFileThatCannotBeReadHasNoEntries) {
    test::TempFolder temp;
    const std::string presets = temp.file("presets");
    std::filesystem::create_directories(presets + "/.corvaneeq-preset-meta.json");
    PresetMetaIndex index(presets);
    EXPECT_FALSE(index.metaFor("a").favorite);
    EXPECT_EQ(index.metaFor("Drums/Kick Tighten").tags, (std::vector<std::string>{"drums", "kick", "punch"}));
    PresetMetaIndex missing(temp.file("nothing here"));
    EXPECT_FALSE(missing.metaFor("a").favorite);
}

}  // namespace
}  // namespace CorvaneEQ
