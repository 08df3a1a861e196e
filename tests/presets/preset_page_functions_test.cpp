// The preset page functions as the page calls them: messages through the
// bridge of a recording web view, bound by the controller of the plug-in
// built into the test program, on a fresh user data folder. The answers are
// read back from the recorded answer scripts, the effects from the disk,
// the host's handler and a recording link opener.
#include "presets/preset_bindings.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/recording_url_opener.h"
#include "presets/preset_meta.h"
#include "public.sdk/source/common/memorystream.h"
#include "tests/presets/preset_fixture.h"
#include "tests/support/recording_webview.h"
#include "webview/page_scripts.h"

namespace CorvaneEQ {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::writeText;

// Every entry under a folder with its type and, for files, its bytes.
std::map<std::string, std::string> treeOf(const std::string& root) {
    std::map<std::string, std::string> tree;
    std::error_code error;
    // The error_code forms keep a missing or unreadable folder from throwing; the walk then ends
    // with what it has found so far.
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        // The path is the key, so two trees compare equal only when paths, types and file bytes
        // all agree. Timestamps are not recorded: a file rewritten with the same bytes looks
        // unchanged.
        tree[path.native()] = it->is_directory() ? "<folder>" : test::contentOf(path.native());
    }
    return tree;
}

// An answer that did not come in the expected form stays unresolved with a null value. The script
// is kept for the failure message.
struct Answer {
    bool resolved = false;
    json value;
    std::string script;
};

class PresetPageFunctionsTest : public test::PresetFixture {
protected:
    void SetUp() override {
        // The base class has to run first, because the next lines use its controller. If the
        // bindings cannot be made, the fatal failure here keeps the test body from running.
        PresetFixture::SetUp();
        ASSERT_TRUE(controller->makeEditorBindings());
        bindEditor(view);
    }

    void bindEditor(test::RecordingWebview& webview) {
        // The bindings belong to the controller and are only attached to the web view given here,
        // so a second view can be bound to the same ones.
        for (webhost::Bindings* bindings : controller->editorBindings()) bindings->Bind(&webview);
    }

    // `params` is the message's JSON text as the page would post it.
    Answer call(test::RecordingWebview& webview, const std::string& method, const std::string& params) {
        // A new number for each call, also across web views, so an answer to an earlier message
        // cannot pass for this one.
        const int seq = ++lastSeq;
        const std::size_t before = webview.evaluations().size();
        webview.receive("{\"id\":" + std::to_string(seq) + ",\"method\":\"" + method + "\",\"params\":" + params + "}");
        webview.drain();
        const std::vector<std::string> scripts = webview.evaluatedScripts();
        Answer answer;
        // Exactly one new script counts as an answer. None, or more than one, leaves the default
        // result, which the callers report as unresolved.
        if (scripts.size() != before + 1) return answer;
        answer.script = scripts.back();
        const std::string entry = "window._rpc[" + std::to_string(seq) + "]";
        const std::string head = entry + ".resolve(";
        const std::string tail = "); delete " + entry;
        const std::string& s = answer.script;
        // For message 7 the script should read window._rpc[7].resolve(true); delete
        // window._rpc[7]. A rejected call has another start and stops here. The length check keeps
        // the subtraction in the slice below from wrapping around.
        if (s.rfind(head, 0) != 0 || s.size() < head.size() + tail.size()) return answer;
        answer.resolved = true;
        // What lies between head and tail must be JSON by itself, "true" in the example for
        // message 7. Anything else makes the parser throw, which fails the test.
        answer.value = json::parse(s.substr(head.size(), s.size() - head.size() - tail.size()));
        return answer;
    }
    json answerOf(const std::string& method, const std::string& params) {
        const Answer answer = call(view, method, params);
        // An EXPECT, because the ASSERT forms return without a value and do not compile in a
        // function that returns one. After a failure the caller gets null.
        EXPECT_TRUE(answer.resolved) << method << params << ": " << answer.script;
        return answer.value;
    }
    // Reads the entry back from the disk, not through the page functions, so the check does not
    // lean on the code it tests.
    json metaEntry(const std::string& name) { return loadPresetMeta(presets)["presets"][name]; }

    test::RecordingWebview view;
    platform::RecordingUrlOpener opener;
    // Stands after the opener it refers to, so it is made later and destroyed earlier; the
    // reference never outlives its target.
    platform::ScopedUrlOpener scopedOpener{opener};
    int lastSeq = 0;
};

// One page message and what it must do. Unless a row says otherwise, it
// leaves every file under the temporary root as it was, tells the host
// nothing and opens no link.
struct Row {
    const char* method;
    std::string params;
    std::optional<json> answer = std::nullopt;  // compared when given
    // Only lifts the check that the tree is unchanged; it does not demand a change. The same goes
    // for the host flag below.
    bool writes = false;
    bool tellsHost = false;
    const char* opens = nullptr;  // the link handed to the opener
    // The opener still records the link when it is told to fail, so such a row also names the link
    // it expects.
    bool openerFails = false;
    // Runs last in a row, after the disk, the host and the opener have been compared. Calls a
    // check makes itself are therefore not held against the row.
    std::function<void(const Answer&)> check = nullptr;
};

// Names whose files the paths would place outside the library, on another
// file, or cut at a NUL.
const char* const kHostileNames[] = {
    R"("/etc/passwd")", R"("../x")",    R"("a/../b")",
    R"("a\\b")",        R"(".")",       R"("..")",
    R"("a//b")",        R"("x\u0000")", R"(".corvaneeq-preset-meta.json\u0000")",
};

// The rows run in order on one controller and one folder, and many lean on those before them: a
// preset must be saved before it is loaded, and a refused call is often followed by a read that
// shows the old value. Moving or removing a row can change what later ones should answer.
TEST_F(PresetPageFunctionsTest, EveryFunctionAnswersAndActsAsThePageExpects) {
    // The library example beside the factory presets, which the first call
    // installs.
    for (const char* name : {"b.corvaneeqpreset", "A.corvaneeqpreset", "Drums/kick.corvaneeqpreset", "Bass/notes.txt"})
        ASSERT_TRUE(writeText(presets + "/" + name, "# CorvaneEQ preset\n")) << name;
    // Set before any preset is saved, so the saved files carry it. The row that reads the values
    // of "Keys/Soft Pad" expects 0.75 for 2003.
    ASSERT_EQ(controller->setParamNormalized(2003, 0.75), Steinberg::kResultOk);
    handler().clear();

    // Custom comes first and holds the files without a folder; the other categories follow in byte
    // order. Byte order also puts "kick" after "Snare Body and Crack", since capitals sort before
    // small letters. The text file in Bass is left out because it is no preset.
    const json listing = json::parse(R"([
        {"category": "Custom", "presets": ["A", "b"]},
        {"category": "Bass", "presets": ["Bass Definition"]},
        {"category": "Drums", "presets": ["Kick Tighten", "Snare Body and Crack", "kick"]},
        {"category": "Guitar", "presets": ["Electric Clean-Up"]},
        {"category": "Mix Bus", "presets": ["Gentle Smile"]},
        {"category": "Utility", "presets": ["Telephone"]},
        {"category": "Vocals", "presets": ["De-Mud and Air", "Vocal Presence"]}
    ])");
    // The listing once the three new names are saved. The rows that save them come before the one
    // that compares it, and the rows that delete them come after.
    json withNewNames = listing;
    // The control character does not move the name: it still starts with a small a, so it sorts
    // between "A" and "b".
    withNewNames[0]["presets"] = json::parse(R"(["A", "a\u0001b", "b"])");
    // Index 4 lies behind Custom, Bass, Drums and Guitar and before Mix Bus, where Keys belongs by
    // its name.
    withNewNames.insert(withNewNames.begin() + 4, json::parse(R"({"category": "Keys", "presets": ["Soft Pad"]})"));
    // Goes to the end because the first byte of Ü in UTF-8 is greater than any ASCII letter.
    withNewNames.push_back(json::parse(R"({"category": "Ünï", "presets": ["ø"]})"));
    // The longest text the slot takes, 262144 - 1 bytes. The next constant is one byte longer and
    // must be refused, leaving this one in place.
    const std::string slot262143(262143, 's');
    const std::string slot262144(262144, 's');
    // Carries the slot text through the controller's saved state and back, then asks for it
    // through the page. It is used on a text that is not JSON and on the longest one allowed.
    const auto slotTextSurvivesTheState = [this](const Answer&) {
        const std::string text = controller->abInactiveSlotJson();
        Steinberg::MemoryStream stream;
        ASSERT_EQ(controller->getState(&stream), Steinberg::kResultOk);
        // Without this the old text would still be there after setState, and a state that had lost
        // it would go unnoticed.
        controller->setAbInactiveSlotJson("replaced");
        // Writing left the stream at its end, so it has to go back to the start before the state
        // can be read.
        stream.seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
        ASSERT_EQ(controller->setState(&stream), Steinberg::kResultOk);
        EXPECT_EQ(answerOf("getAbInactiveSlotJson", "[]"), json(text));
    };

    // The first row may write because that call installs the factory presets; the second expects
    // the same listing without a write. Loading and saving may tell the host, deleting may not.
    // getPresetValues reports a failure as an empty object, the others as false. For tags, null
    // clears but a missing second argument is refused.
    std::vector<Row> rows = {
        // --- listPresetsByCategory: arguments are ignored
        {.method = "listPresetsByCategory", .params = "[]", .answer = listing, .writes = true},
        {.method = "listPresetsByCategory", .params = R"([1, "x"])", .answer = listing},

        // --- arguments that do not fit the name functions
        {.method = "loadPresetByName", .params = "[]", .answer = false},
        {.method = "loadPresetByName", .params = "[5]", .answer = false},
        {.method = "loadPresetByName", .params = "[null]", .answer = false},
        {.method = "savePresetByName", .params = "[]", .answer = false},
        {.method = "savePresetByName", .params = "[5]", .answer = false},
        {.method = "savePresetByName", .params = "[null]", .answer = false},
        {.method = "deletePresetByName", .params = "[]", .answer = false},
        {.method = "deletePresetByName", .params = "[5]", .answer = false},
        {.method = "deletePresetByName", .params = "[null]", .answer = false},
        {.method = "getPresetValues", .params = "[]", .answer = json::object()},
        {.method = "getPresetValues", .params = "[5]", .answer = json::object()},
        {.method = "getPresetValues", .params = "[null]", .answer = json::object()},

        // --- names with a control character, outside ASCII, in a category
        {.method = "savePresetByName", .params = R"(["a\u0001b"])", .answer = true, .writes = true, .tellsHost = true},
        {.method = "savePresetByName", .params = R"(["Ünï/ø"])", .answer = true, .writes = true, .tellsHost = true},
        {.method = "savePresetByName",
         .params = R"(["Keys/Soft Pad"])",
         .answer = true,
         .writes = true,
         .tellsHost = true},
        {.method = "listPresetsByCategory",
         .params = "[]",
         .answer = withNewNames,
         .check = [](const Answer& a) { EXPECT_NE(a.script.find(R"("a\u0001b")"), std::string::npos); }},
        {.method = "loadPresetByName", .params = R"(["a\u0001b"])", .answer = true, .tellsHost = true},
        {.method = "loadPresetByName", .params = R"(["Ünï/ø"])", .answer = true, .tellsHost = true},
        {.method = "getPresetValues",
         .params = R"(["Keys/Soft Pad"])",
         .check = [](const Answer& a) { EXPECT_EQ(a.value.at("2003"), 0.75); }},
        {.method = "deletePresetByName", .params = R"(["a\u0001b"])", .answer = true, .writes = true},
        {.method = "deletePresetByName", .params = R"(["Ünï/ø"])", .answer = true, .writes = true},
        {.method = "deletePresetByName", .params = R"(["Keys/Soft Pad"])", .answer = true, .writes = true},

        // --- setPresetFavorite: a JSON boolean, a valid name
        {.method = "setPresetFavorite",
         .params = R"(["A", true])",
         .answer = true,
         .writes = true,
         .check =
             [this](const Answer&) { EXPECT_EQ(metaEntry("A"), json::parse(R"({"favorite": true, "tags": []})")); }},
        {.method = "setPresetFavorite", .params = R"(["A", 1])", .answer = false},
        {.method = "setPresetFavorite", .params = R"(["A"])", .answer = false},
        {.method = "setPresetFavorite", .params = R"(["../x", true])", .answer = false},

        // --- setPresetTags: a text is split, an array gives its texts,
        // anything else clears
        {.method = "setPresetTags",
         .params = R"(["b", "Warm, Bright"])",
         .answer = true,
         .writes = true,
         .check = [this](const Answer&) { EXPECT_EQ(metaEntry("b")["tags"], json::parse(R"(["warm", "bright"])")); }},
        {.method = "setPresetTags",
         .params = R"(["b", null])",
         .answer = true,
         .writes = true,
         .check = [this](const Answer&) { EXPECT_EQ(metaEntry("b")["tags"], json::array()); }},
        {.method = "setPresetTags",
         .params = R"(["b", ["a", 3, "B"]])",
         .answer = true,
         .writes = true,
         .check = [this](const Answer&) { EXPECT_EQ(metaEntry("b")["tags"], json::parse(R"(["a", "b"])")); }},
        {.method = "setPresetTags", .params = R"(["b"])", .answer = false},
    };

    // --- hostile names, and names the file system refuses, reach nothing
    // (the metadata file written above stays byte for byte)
    for (const char* name : kHostileNames) {
        const std::string one = std::string("[") + name + "]";
        rows.push_back({.method = "loadPresetByName", .params = one, .answer = false});
        rows.push_back({.method = "savePresetByName", .params = one, .answer = false});
        rows.push_back({.method = "deletePresetByName", .params = one, .answer = false});
        rows.push_back({.method = "getPresetValues", .params = one, .answer = json::object()});
        rows.push_back({.method = "setPresetFavorite", .params = std::string("[") + name + ", true]", .answer = false});
        // The tags are valid here, as is the flag in the row before, so the name alone is the
        // reason for the refusal.
        rows.push_back({.method = "setPresetTags", .params = std::string("[") + name + ", \"x\"]", .answer = false});
    }
    std::string deep;
    // Sixty parts of 100 bytes with 59 slashes make 6059 bytes. Each part is a permitted file name
    // by itself; only the whole path is too long for the system.
    for (int part = 0; part < 60; ++part) deep += (part == 0 ? "" : "/") + std::string(100, 'd');
    // 256 bytes exceed the usual limit of 255 for one file name, even before the extension is
    // added. The name passes as text, so the refusal has to come from the failed write and must
    // leave nothing behind.
    rows.push_back(
        {.method = "savePresetByName", .params = json::array({std::string(256, 'n')}).dump(), .answer = false});
    rows.push_back({.method = "savePresetByName", .params = json::array({deep}).dump(), .answer = false});

    // Kept apart so that it can follow the hostile names added by the loop. Its first row lists
    // eleven presets, the eight factory ones with "A", "b" and "Drums/kick", and so shows that no
    // refused name got in. For the A/B slot, 4294967295 has all low 32 bits set and reads as -1,
    // while 9223372036854775808 has none of them set and reads as 0.
    const std::vector<Row> after = {
        // --- getPresetMeta after those rows
        {.method = "getPresetMeta", .params = "[]", .answer = json::parse(R"({
            "A": {"factory": false, "favorite": true, "tags": []},
            "Bass/Bass Definition": {"factory": true, "favorite": false, "tags": ["bass", "low end", "clarity"]},
            "Drums/Kick Tighten": {"factory": true, "favorite": false, "tags": ["drums", "kick", "punch"]},
            "Drums/Snare Body and Crack": {"factory": true, "favorite": false, "tags": ["drums", "snare", "punch"]},
            "Drums/kick": {"factory": false, "favorite": false, "tags": []},
            "Guitar/Electric Clean-Up": {"factory": true, "favorite": false, "tags": ["guitar", "clean-up"]},
            "Mix Bus/Gentle Smile": {"factory": true, "favorite": false, "tags": ["mix bus", "mastering", "wide"]},
            "Utility/Telephone": {"factory": true, "favorite": false, "tags": ["utility", "fx", "lo-fi"]},
            "Vocals/De-Mud and Air": {"factory": true, "favorite": false, "tags": ["vocal", "clean-up", "air"]},
            "Vocals/Vocal Presence": {"factory": true, "favorite": false, "tags": ["vocal", "presence", "bright"]},
            "b": {"factory": false, "favorite": false, "tags": ["a", "b"]}
        })")},

        // --- the A/B slot: any JSON integer, its low 32 bits
        {.method = "getAbActiveSlot", .params = "[]", .answer = 0},
        {.method = "setAbActiveSlot", .params = "[1]", .answer = true},
        {.method = "getAbActiveSlot", .params = "[]", .answer = 1},
        {.method = "setAbActiveSlot", .params = "[-5]", .answer = true},
        {.method = "getAbActiveSlot", .params = "[]", .answer = -5},
        {.method = "setAbActiveSlot", .params = "[4294967295]", .answer = true},
        {.method = "getAbActiveSlot", .params = "[]", .answer = -1},
        {.method = "setAbActiveSlot", .params = "[9223372036854775808]", .answer = true},
        {.method = "getAbActiveSlot", .params = "[]", .answer = 0},
        {.method = "setAbActiveSlot", .params = "[1, 2]", .answer = true},
        {.method = "setAbActiveSlot", .params = "[1.0]", .answer = false},
        {.method = "setAbActiveSlot", .params = R"(["1"])", .answer = false},
        {.method = "setAbActiveSlot", .params = "[true]", .answer = false},
        {.method = "setAbActiveSlot", .params = "[[]]", .answer = false},
        {.method = "setAbActiveSlot", .params = "[1e30]", .answer = false},
        {.method = "setAbActiveSlot", .params = "[]", .answer = false},
        {.method = "getAbActiveSlot", .params = "[]", .answer = 1},

        // --- the inactive slot's text: any text the controller chunk keeps
        {.method = "getAbInactiveSlotJson", .params = "[]", .answer = ""},
        {.method = "setAbInactiveSlotJson", .params = R"(["not json"])", .answer = true},
        {.method = "getAbInactiveSlotJson", .params = "[]", .answer = "not json", .check = slotTextSurvivesTheState},
        {.method = "setAbInactiveSlotJson", .params = json::array({slot262143}).dump(), .answer = true},
        {.method = "getAbInactiveSlotJson", .params = "[]", .answer = slot262143, .check = slotTextSurvivesTheState},
        {.method = "setAbInactiveSlotJson", .params = "[5]", .answer = false},
        {.method = "setAbInactiveSlotJson", .params = json::array({slot262144}).dump(), .answer = false},
        {.method = "setAbInactiveSlotJson", .params = R"(["a\u0000b"])", .answer = false},
        {.method = "setAbInactiveSlotJson", .params = "[]", .answer = false},
        {.method = "getAbInactiveSlotJson", .params = "[]", .answer = slot262143},

        // --- the history text lives with the controller, across web views
        {.method = "getHistoryState", .params = "[]", .answer = ""},
        {.method = "setHistoryState", .params = R"(["{\"undo\":[1]}"])", .answer = true},
        {.method = "getHistoryState",
         .params = "[]",
         .answer = "{\"undo\":[1]}",
         .check =
             [this](const Answer&) {
                 // A new web view stands for an editor that was closed and opened again. It was
                 // never sent the text, so finding it there shows that the controller side holds
                 // it.
                 test::RecordingWebview second;
                 bindEditor(second);
                 const Answer again = call(second, "getHistoryState", "[]");
                 EXPECT_TRUE(again.resolved);
                 EXPECT_EQ(again.value, "{\"undo\":[1]}");
             }},
        {.method = "setHistoryState", .params = "[5]", .answer = false},
        {.method = "getHistoryState", .params = "[]", .answer = "{\"undo\":[1]}"},

        // --- openExternalUrl: web links only, exactly as given
        {.method = "openExternalUrl",
         .params = R"(["https://example.org/a?b=1"])",
         .answer = true,
         .opens = "https://example.org/a?b=1"},
        {.method = "openExternalUrl", .params = R"(["http://x"])", .answer = true, .opens = "http://x"},
        {.method = "openExternalUrl", .params = R"(["HTTPS://x"])", .answer = false},
        {.method = "openExternalUrl", .params = R"(["mailto:a@b"])", .answer = false},
        {.method = "openExternalUrl", .params = R"(["javascript:1"])", .answer = false},
        {.method = "openExternalUrl", .params = R"(["file:///etc/passwd"])", .answer = false},
        {.method = "openExternalUrl", .params = R"(["http:/x"])", .answer = false},
        {.method = "openExternalUrl", .params = R"(["https://a b"])", .answer = false},
        {.method = "openExternalUrl", .params = R"(["https://a\n"])", .answer = false},
        {.method = "openExternalUrl", .params = R"(["https://a\u007f"])", .answer = false},
        {.method = "openExternalUrl", .params = R"(["https://a\u0000"])", .answer = false},
        {.method = "openExternalUrl", .params = R"([""])", .answer = false},
        {.method = "openExternalUrl", .params = "[5]", .answer = false},
        {.method = "openExternalUrl", .params = "[]", .answer = false},
        {.method = "openExternalUrl",
         .params = R"(["https://example.org/"])",
         .answer = false,
         .opens = "https://example.org/",
         .openerFails = true},

        // --- getPluginVersion: the class infos' version, whatever it is given
        {.method = "getPluginVersion", .params = "[1, 2]", .answer = "1.4.0.0"},
        {.method = "getPluginVersion", .params = "[]", .answer = "1.4.0.0"},
    };
    // Appended only now, behind the hostile names, because these rows expect the state that those
    // have left.
    rows.insert(rows.end(), after.begin(), after.end());

    for (const Row& row : rows) {
        // Cut to 80 characters, since some rows carry a text of a quarter of a megabyte.
        SCOPED_TRACE(std::string(row.method) + " " + row.params.substr(0, 80));
        // Taken anew for each row, so a row is compared only with the state just before it and not
        // charged with earlier writes.
        const std::map<std::string, std::string> before = treeOf(temp.path());
        // The list of links is not cleared between rows; its length marks where this row's own
        // links begin.
        const std::size_t opened = opener.urls.size();
        handler().clear();
        opener.answer = !row.openerFails;

        const Answer answer = call(view, row.method, row.params);
        // Stops the whole test, because the later rows build on this one. The comparisons after it
        // only report and go on.
        ASSERT_TRUE(answer.resolved) << answer.script;
        if (row.answer) {
            // Compared as JSON values, so neither the key order of an object nor the spacing in
            // the script matters.
            EXPECT_EQ(answer.value, *row.answer);
        }
        if (!row.writes) {
            EXPECT_EQ(treeOf(temp.path()), before);
        }
        if (!row.tellsHost) {
            EXPECT_TRUE(handler().calls().empty());
        }
        const std::vector<std::string> asked(opener.urls.begin() + static_cast<std::ptrdiff_t>(opened),
                                             opener.urls.end());
        // Compares the whole list, so a link opened twice, changed on the way or opened by a
        // refusing row fails. When the opener fails, the link still has to be here although the
        // answer is false.
        EXPECT_EQ(asked, row.opens != nullptr ? std::vector<std::string>{row.opens} : std::vector<std::string>{});
        if (row.check) row.check(answer);
    }

    // Nothing came into being outside the presets folder: every entry is
    // the folder, one of its parents or inside it.
    const fs::path library(presets);
    for (const auto& [path, content] : treeOf(temp.path())) {
        const fs::path entry(path);
        // Walks both paths part by part up to the first difference. With the library at
        // /t/presets, /t/presets/A uses up the library path and /t uses up the entry path, so both
        // pass. For /t/x neither is used up, and the entry lies outside.
        const auto [libraryEnd, entryEnd] = std::mismatch(library.begin(), library.end(), entry.begin(), entry.end());
        EXPECT_TRUE(libraryEnd == library.end() || entryEnd == entry.end()) << path;
    }
}

// The order is part of what is tested, first for the preset bindings alone and then for their
// place among all bindings of the controller.
TEST_F(PresetPageFunctionsTest, BindRegistersTheSixteenFunctionsInOrderAfterTheParameterFunctions) {
    const std::vector<std::string> names = {
        "listPresetsByCategory", "loadPresetByName",      "savePresetByName",      "deletePresetByName",
        "getPresetValues",       "getPluginVersion",      "openExternalUrl",       "getAbActiveSlot",
        "setAbActiveSlot",       "getAbInactiveSlotJson", "setAbInactiveSlotJson", "getPresetMeta",
        "setPresetFavorite",     "setPresetTags",         "getHistoryState",       "setHistoryState",
    };
    // Each bound function leaves one stub script in the web view, so the list of stubs shows which
    // functions were registered and in what order.
    std::vector<std::string> stubs;
    for (const std::string& name : names) stubs.push_back(webhost::stubScript(name));

    test::RecordingWebview alone;
    PresetBindings bindings(*controller);
    bindings.Bind(&alone);
    // Equality of the whole lists also rules out a function beyond the sixteen.
    EXPECT_EQ(alone.initScripts(), stubs);

    // The controller's own, made once: after the parameter functions,
    // before those of the feature parts.
    const std::vector<webhost::Bindings*> first = controller->editorBindings();
    // SetUp has already made the bindings. A second call must succeed and keep the same objects,
    // as the web view is bound to those; new ones would start without the state they hold.
    ASSERT_TRUE(controller->makeEditorBindings());
    EXPECT_EQ(controller->editorBindings(), first);
    const std::vector<std::string> scripts = view.initScripts();
    // Looks for all sixteen stubs as one unbroken run, so a foreign function registered between
    // them fails here.
    const auto run = std::search(scripts.begin(), scripts.end(), stubs.begin(), stubs.end());
    ASSERT_NE(run, scripts.end());
    // Gives the position of a function's stub among all scripts, in the same counting as the start
    // of the run.
    const auto at = [&](const char* name) {
        return std::find(scripts.begin(), scripts.end(), webhost::stubScript(name)) - scripts.begin();
    };
    const auto start = run - scripts.begin();
    EXPECT_LT(at("getParameterObject"), start);
    EXPECT_LT(at("sendMessage"), start);
    // The run takes the positions start to start + 15, so anything greater lies behind the last
    // preset function.
    EXPECT_GT(at("resoGetReduction"), start + 15);
    EXPECT_GT(at("instList"), start + 15);
}

}  // namespace
}  // namespace CorvaneEQ
