// The preset text file: its exact text at the defaults and its numbers, the
// lenient reader, and applying a file as host edits on the plug-in.
#include "presets/preset_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>

#include "feature/feature_registry.h"
#include "host/parameter_changes.h"
#include "plugin/processor_state.h"
#include "public.sdk/source/common/memorystream.h"
#include "tests/platform/child_process.h"
#include "tests/presets/preset_fixture.h"
#include "tests/support/processor_test_view.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

using test::contentOf;
using test::writeText;

// Two features registered out of order; one parameter of each kind of
// exclusion from presets.
std::unique_ptr<FeatureRegistry> presetRegistry() {
    auto registry = std::make_unique<FeatureRegistry>([](const std::string&) {});
    // late is added first but has the higher order, 20 against 10, so the expected text tells
    // order from registration: 7002 and 7003 must come before 7150.
    FeatureDescriptor late;
    late.name = "late";
    late.order = 20;
    late.reservedIds = {{7100, 7199}};
    late.declareParams = [](ParamList& l) { l.add(7150, "Kept", 0.125); };
    FeatureDescriptor early;
    early.name = "early";
    early.order = 10;
    early.reservedIds = {{7000, 7099}};
    // Two of the four stay out of the file, 7001 through presetSaved and 7000 through notSaved, so
    // code that lists saved parameters has to test both flags.
    early.declareParams = [](ParamList& l) {
        l.add(7002, "Saved", 0.25);
        l.add(7001, "Not in presets", 0.5).presetSaved = false;
        l.add(7000, "Not saved", 0.5).notSaved = true;
        l.addToggle(7003, "Also saved", true);
    };
    registry->add(late);
    registry->add(early);
    return registry;
}

// The file the defaults give, from the defaults the core parameters declare,
// written out by hand.
std::string defaultCoreText() {
    // Indexed by the offset within a band: band[2] is the text for 2002, 2018, 2034 and so on.
    const char* band[16] = {"0", "0",         "0.558616", "0.5",      "0.453004", "0", "0", "0",
                            "1", "0.0526316", "0.370512", "0.511115", "0",        "0", "0", "0"};
    const char* spectral[7] = {"0", "0.666667", "0.157895", "0.370512", "0.434588", "0.6", "0"};
    std::string text = "# CorvaneEQ preset\n1002=0\n1003=0\n";
    // 24 bands of 16 ids leave no gap, 2000 to 2383. The second loop keeps the step of 16 but
    // fills only 7 ids of each, so 3006 is followed by 3016.
    for (int b = 0; b < 24; ++b)
        for (int k = 0; k < 16; ++k) text += std::to_string(2000 + 16 * b + k) + "=" + band[k] + "\n";
    for (int b = 0; b < 24; ++b)
        for (int k = 0; k < 7; ++k) text += std::to_string(3000 + 16 * b + k) + "=" + spectral[k] + "\n";
    // 1004 closes the core part although its id is lower than the band ids: the file has a fixed
    // order, not a sorted one, and feature values follow it.
    return text + "1004=0.5\n";
}

class PresetFileTest : public test::PresetFixture {};

TEST_F(PresetFileTest, WritesTheDefaultsWithTheFeatureParametersSavedInPresets) {
    auto registry = presetRegistry();
    host::HostContext context;
    // A second controller on the local registry makes the feature lines known in advance. It is
    // initialized before the write and terminated before the pointer releases it.
    IPtr<CorvaneEQController> own = owned(new CorvaneEQController(*registry));
    ASSERT_EQ(own->initialize(&context), kResultOk);
    const std::string path = temp.file("defaults.corvaneeqpreset");
    ASSERT_TRUE(writePresetFile(*own, path));
    EXPECT_EQ(contentOf(path), defaultCoreText() + "7002=0.25\n7003=1\n7150=0.125\n");
    own->terminate();

    // The module's own registry, whatever features it holds by then.
    ASSERT_TRUE(writePresetFile(*controller, path));
    std::size_t saved = 0;
    for (const ParamDef& def : FeatureRegistry::instance().params()) saved += def.presetSaved && !def.notSaved;
    const std::string text = contentOf(path);
    EXPECT_EQ(text.substr(0, defaultCoreText().size()), defaultCoreText());
    // One header line, 2 + 24 * 16 + 24 * 7 + 1 = 555 core values, then the feature values, each
    // line ending in a newline.
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), 1 + 555 + saved);
}

TEST_F(PresetFileTest, ValuesTakeSixDigitsWhenSavedAndNineInFactoryFiles) {
    struct Case {
        double value;
        const char* six;
        const char* nine;
    };
    // Covers the switch to an exponent for small numbers, whole values without a point, and a
    // value with more digits than either format holds.
    const Case cases[] = {
        {0.5, "0.5", "0.5"},
        {1.0, "1", "1"},
        {0.0, "0", "0"},
        {0.000012345, "1.2345e-05", "1.2345e-05"},
        {std::log(4.0) / std::log(1100.0), "0.197955", "0.197955362"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.six);
        EXPECT_EQ(presetFileText({{2002, c.value}}, kSavedPresetDigits),
                  std::string("# CorvaneEQ preset\n2002=") + c.six + "\n");
        EXPECT_EQ(presetFileText({{2002, c.value}}, kFactoryPresetDigits),
                  std::string("# CorvaneEQ preset\n2002=") + c.nine + "\n");
        // The saver goes through the same formatter.
        ASSERT_EQ(controller->setParamNormalized(2002, c.value), kResultOk);
        ASSERT_TRUE(writePresetFile(*controller, temp.file("p")));
        // The newlines on both sides tie the match to a whole line, so 2002=0.55 would not pass
        // for 2002=0.5.
        EXPECT_NE(contentOf(temp.file("p")).find(std::string("\n2002=") + c.six + "\n"), std::string::npos);
    }
}

// A host running in a locale with a decimal comma writes the same bytes.
TEST_F(PresetFileTest, ADecimalCommaLocaleWritesTheSameBytes) {
    ASSERT_EQ(controller->setParamNormalized(2002, 0.197955362), kResultOk);
    ASSERT_TRUE(writePresetFile(*controller, temp.file("c.corvaneeqpreset")));

    // The locale is compiled here from a short source that copies the numeric rules of de_DE.
    // LOCPATH tells setlocale where to look, and a failed localedef shows up there as a null
    // result.
    test::TempFolder locales;
    const std::string source = locales.file("comma.src");
    ASSERT_TRUE(writeText(source, "LC_NUMERIC\ncopy \"de_DE\"\nEND LC_NUMERIC\n"));
    test::runProgram({"localedef", "-c", "-i", source, "-f", "UTF-8", locales.file("comma.UTF-8")});
    setenv("LOCPATH", locales.path().c_str(), 1);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "comma.UTF-8"), nullptr) << "localedef and the locales package are needed";
    // Proves that C formatting really uses the comma; otherwise the comparison below could pass
    // with no comma in play.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%g", 0.5);
    ASSERT_STREQ(probe, "0,5");
    // Writing and reading both run under the comma locale. It is put back before their results are
    // asserted, so a failure there does not leave it set for later tests.
    const bool written = writePresetFile(*controller, temp.file("comma.corvaneeqpreset"));
    const PresetValues read = readPresetFile(temp.file("c.corvaneeqpreset"));
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");

    ASSERT_TRUE(written);
    EXPECT_EQ(contentOf(temp.file("comma.corvaneeqpreset")), contentOf(temp.file("c.corvaneeqpreset")));
    ASSERT_GT(read.size(), 2u);
    // 1002 and 1003 come first, so index 2 is id 2000 and index 4 is 2002. Number parsing that
    // followed the locale would stop at the point and give 0.
    EXPECT_EQ(read[2].id, 2000u);
    EXPECT_EQ(read[4].value, 0.197955);
}

TEST(PresetTextTest, ReadsLinesLeniently) {
    struct Case {
        const char* text;
        PresetValues expected;
    };
    // Expected when the digits overflow 64 bits: the number sticks at its maximum, whose low 32
    // bits are all set.
    const std::uint32_t all = 0xFFFFFFFFu;
    // Ids are cut to their low 32 bits: 4294967298 is 2^32 + 2 and gives 2, and -5 wraps to
    // 4294967291. Text without digits reads as 0. A # marks a comment only in the first column;
    // after a space the line is a value with id 0. Lines without = give nothing, and a value ends
    // at a second =. Repeats and values above 1 are kept for the caller to deal with.
    const Case cases[] = {
        {"2002=0.25\n", {{2002, 0.25}}},
        {"   2002=0.25\n", {{2002, 0.25}}},
        {"#2002=0.25\n", {}},
        {" #2002=0.25\n", {{0, 0.25}}},
        {" \n", {}},
        {"\n\n", {}},
        {"2002=0.25=0.5\n", {{2002, 0.25}}},
        {"=0.75\n", {{0, 0.75}}},
        {"abc=def\n", {{0, 0.0}}},
        {"2002=0.25", {{2002, 0.25}}},
        {"# CorvaneEQ preset\r\n2002=0.25\r\n\r\n2003=1\r\n", {{2002, 0.25}, {2003, 1.0}}},
        {"2002=0.25\r", {{2002, 0.25}}},
        {"-5=0.5\n", {{static_cast<std::uint32_t>(-5), 0.5}}},
        {"4294967298=0.5\n", {{2, 0.5}}},
        {"12345678901234567890=0.5\n", {{3944680146u, 0.5}}},
        {"99999999999999999999=0.5\n", {{all, 0.5}}},
        {"2002=0.1\n2002=0.2\n9999=7\n", {{2002, 0.1}, {2002, 0.2}, {9999, 7.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const PresetValues read = parsePresetText(c.text);
        ASSERT_EQ(read.size(), c.expected.size());
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].id, c.expected[i].id);
            EXPECT_EQ(read[i].value, c.expected[i].value);
        }
    }
    // NaN is unequal to itself, so it cannot go through the table's comparison. The parser passes
    // it on; dropping it is left to the code that applies the values.
    const PresetValues nan = parsePresetText("2002=nan\n");
    ASSERT_EQ(nan.size(), 1u);
    EXPECT_TRUE(std::isnan(nan[0].value));
}

TEST(PresetTextTest, OnlyRegularFilesWithinTheCapAreRead) {
    test::TempFolder folder;
    ASSERT_TRUE(writeText(folder.file("ok"), "2002=0.25"));
    EXPECT_EQ(readPresetFile(folder.file("ok")).size(), 1u);
    // A pipe with no writer would block the UI thread in a blocking open.
    ASSERT_EQ(mkfifo(folder.file("fifo").c_str(), 0600), 0);
    EXPECT_TRUE(readPresetFile(folder.file("fifo")).empty());
    EXPECT_TRUE(readPresetFile("/dev/zero").empty());
    EXPECT_TRUE(readPresetFile(folder.path()).empty());
    EXPECT_TRUE(readPresetFile(folder.file("missing")).empty());
    // One value padded with newlines to a byte over the cap, then cut back to the cap exactly.
    // Blank lines give no values, so only the size differs: over the cap the whole file is
    // refused, not read in part.
    std::string big = "2002=0.25\n";
    big.resize(kPresetFileMaxBytes + 1, '\n');
    ASSERT_TRUE(writeText(folder.file("big"), big));
    EXPECT_TRUE(readPresetFile(folder.file("big")).empty());
    big.resize(kPresetFileMaxBytes);
    ASSERT_TRUE(writeText(folder.file("big"), big));
    EXPECT_EQ(readPresetFile(folder.file("big")).size(), 1u);
}

class ApplyPresetTest : public test::PresetFixture {};

TEST_F(ApplyPresetTest, EachValueIsOneCompleteEditAndTheLaterOfTwoWins) {
    using Kind = host::HandlerCall::Kind;
    ASSERT_TRUE(writeText(temp.file("p"),
                          "# CorvaneEQ preset\n2002=0.25\n2003=1.5\n2002=0.75\n2004=nan\n2005=inf\n9999=0.5\n"));
    const double qBefore = controller->getParamNormalized(2004);
    controller->applyPresetFile(temp.file("p"));
    const std::vector<host::HandlerCall> calls = edits();
    struct Expected {
        Kind kind;
        ParamID id;
        double value;
    };
    // Four of the six values survive, at three calls each, in file order. 2003 goes to the host as
    // the 1.5 that was read, while the controller ends up holding 1. The 0 in the begin and end
    // rows is filler that the loop does not compare.
    const Expected expected[] = {
        {Kind::BeginEdit, 2002, 0},
        {Kind::PerformEdit, 2002, 0.25},
        {Kind::EndEdit, 2002, 0},
        {Kind::BeginEdit, 2003, 0},
        {Kind::PerformEdit, 2003, 1.5},
        {Kind::EndEdit, 2003, 0},
        {Kind::BeginEdit, 2002, 0},
        {Kind::PerformEdit, 2002, 0.75},
        {Kind::EndEdit, 2002, 0},
        // An id the controller lacks still reaches the host, as read.
        {Kind::BeginEdit, 9999, 0},
        {Kind::PerformEdit, 9999, 0.5},
        {Kind::EndEdit, 9999, 0},
    };
    ASSERT_EQ(calls.size(), std::size(expected));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].kind, expected[i].kind);
        EXPECT_EQ(calls[i].id, expected[i].id);
        if (calls[i].kind == Kind::PerformEdit) {
            EXPECT_EQ(calls[i].value, expected[i].value);
        }
    }
    EXPECT_EQ(controller->getParamNormalized(2002), 0.75);
    EXPECT_EQ(controller->getParamNormalized(2003), 1.0);
    // Neither non-finite value reached the controller.
    EXPECT_EQ(controller->getParamNormalized(2004), qBefore);
    // 0 is the default here, as at offset 5 in defaultCoreText, so an infinity clamped to 1 would
    // show.
    EXPECT_EQ(controller->getParamNormalized(2005), 0.0);
    EXPECT_EQ(handler().calls().size(), calls.size()) << "no group edit, restart or dirty flag";
}

TEST_F(ApplyPresetTest, AFileWithoutValuesSendsNothing) {
    ASSERT_TRUE(writeText(temp.file("header"), "# CorvaneEQ preset\n"));
    ASSERT_TRUE(writeText(temp.file("nan"), "# CorvaneEQ preset\n2002=nan\n2003=-nan\n"));
    ASSERT_EQ(mkfifo(temp.file("fifo").c_str(), 0600), 0);
    const double before = controller->getParamNormalized(2002);
    // No lines, only dropped lines, a pipe that must not be waited on, and no file at all. The
    // handler's full list is checked rather than edits(), so a group edit or restart would count
    // too.
    for (const char* name : {"header", "nan", "fifo", "missing"}) {
        SCOPED_TRACE(name);
        controller->applyPresetFile(temp.file(name));
        EXPECT_TRUE(handler().calls().empty());
        EXPECT_EQ(controller->getParamNormalized(2002), before);
    }
}

// Random values saved, the controller set back to its defaults, and the
// file loaded: the controller holds the file's values, and the edits the
// host recorded give the processor the same ones.
TEST_F(ApplyPresetTest, SavedValuesComeBackInTheControllerAndTheProcessor) {
    std::mt19937 random(26);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Core ids, then the feature ids that pass both flags: the same set the saver writes, which
    // the size check after loading relies on.
    std::vector<ParamId> saved = corePresetIds();
    for (const ParamDef& def : controller->featureHost().registry().params())
        if (def.presetSaved && !def.notSaved) saved.push_back(def.id);
    for (const ParamId id : saved) ASSERT_EQ(controller->setParamNormalized(id, unit(random)), kResultOk);
    const std::string path = temp.file("random.corvaneeqpreset");
    ASSERT_TRUE(writePresetFile(*controller, path));
    // Without this reset a load that did nothing would pass, as the controller would still hold
    // the random values.
    for (const ParamId id : saved)
        controller->setParamNormalized(id, controller->getParameterObject(id)->getInfo().defaultNormalizedValue);
    handler().clear();

    controller->applyPresetFile(path);
    // The expected values come from the file, not the generator, because saving rounds to six
    // digits: 0.123456789 comes back as 0.123457.
    const PresetValues file = readPresetFile(path);
    ASSERT_EQ(file.size(), saved.size());
    for (const PresetValue& pair : file) {
        EXPECT_EQ(controller->getParamNormalized(pair.id), pair.value) << pair.id;
    }

    host::PluginInstance& instance = plugin.instance;
    ASSERT_EQ(instance.setupProcessing(48000.0, 64), kResultOk);
    ASSERT_TRUE(instance.start());
    // The recorded edits reach the processor as parameter changes with one block, the way a host
    // would deliver them. Only the perform calls carry a value.
    host::ParameterChanges changes;
    for (const host::HandlerCall& call : handler().calls())
        if (call.kind == host::HandlerCall::Kind::PerformEdit) changes.add(call.id, call.value);
    ASSERT_EQ(instance.process(64, &changes), kResultOk);
    instance.stop();
    std::vector<std::uint8_t> state;
    ASSERT_TRUE(instance.getComponentState(state));
    MemoryStream stream(state.data(), static_cast<TSize>(state.size()));
    std::map<ParamId, float> stored;
    LoadedProcessorState loaded;
    ASSERT_TRUE(readProcessorState(
        &stream, [&](ParamId id, float value) { stored[id] = value; }, loaded));
    // Core values travel in the state's value list, feature values in its
    // chunks: those are read from the processor's table.
    const ValueTable& table = ProcessorTestView::valueTable(*plugin.processor);
    for (const PresetValue& pair : file) {
        // count is asked first because stored[] would insert a 0 for an id that is missing.
        const float processorValue = stored.count(pair.id) != 0 ? stored[pair.id] : table.get(pair.id);
        // The processor's values are floats, so the file's double is narrowed the same way before
        // the exact comparison.
        EXPECT_EQ(processorValue, static_cast<float>(pair.value)) << pair.id;
    }
}

}  // namespace
}  // namespace CorvaneEQ
