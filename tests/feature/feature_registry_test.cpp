/*
 * Exercises FeatureRegistry, which collects feature descriptors and, at the first query, sorts and
 * validates them and gathers the parameters they declare. An add after that query is recorded as
 * an error instead of taken in, so the order of add and query matters. Mistakes in descriptors do
 * not stop the build: the registry drops a parameter or disables a chunk id and notes a message
 * for errors(), the report and the log. Other tests cover the report's exact text, a declaration
 * or a log that throws, and first use from many threads.
 */
#include "feature/feature_registry.h"
#include "feature/controller_feature.h"
#include "feature/processor_feature.h"

#include <atomic>
#include <locale>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace CorvaneEQ {
namespace {

using Lines = std::vector<std::string>;

// Adds in the given order and leaves the registry unbuilt; the first query in a test does the
// work. The log callback keeps the raw pointer, so logged has to outlive the registry's queries.
std::unique_ptr<FeatureRegistry> makeRegistry(const std::vector<FeatureDescriptor>& descriptors,
                                              Lines* logged = nullptr) {
    auto registry = std::make_unique<FeatureRegistry>([logged](const std::string& line) {
        if (logged != nullptr) logged->push_back(line);
    });
    for (const FeatureDescriptor& d : descriptors) registry->add(d);
    return registry;
}

Lines splitLines(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

FeatureDescriptor feature(std::string name, int order, std::string branch = "") {
    FeatureDescriptor d;
    d.name = std::move(name);
    d.order = order;
    d.branch = std::move(branch);
    return d;
}

// One set of descriptors in registration order and what must come out: the feature order, the ids
// of the parameters that survive, and the complete errors in the order they are found.
struct RegistryCase {
    const char* name;
    std::vector<FeatureDescriptor> descriptors;
    Lines order;  // "name/branch" in registry order
    std::vector<std::uint32_t> params;
    Lines errors;
};

std::vector<RegistryCase> registryCases() {
    std::vector<RegistryCase> cases;

    // Order decides before name, hence resonance (200) before match (210). Bytes decide between
    // equal orders: Z is 0x5A and a is 0x61, so Zeta leads alpha and is no duplicate of zeta. An
    // empty or repeated name is reported, yet the feature stays.
    cases.push_back({"order, then name byte-wise; ties keep registration order",
                     {feature("zeta", 5, "first"), feature("match", 210), feature("resonance", 200),
                      feature("alpha", 5), feature("Zeta", 5), feature("zeta", 5, "second"), feature("", -3)},
                     {"/", "Zeta/", "alpha/", "zeta/first", "zeta/second", "resonance/", "match/"},
                     {},
                     {"feature name '' empty or duplicated", "feature name 'zeta' empty or duplicated"}});

    FeatureDescriptor reso = feature("reso", 1);
    // The second block overlaps the core ids: 2005 lies inside it and is dropped all the same.
    reso.reservedIds = {{1100, 1149}, {2000, 2100}};
    reso.componentChunkId = fourcc("RESO");
    // 1500 lies outside both blocks, 1100 comes twice, and 1102 is a second bypass after 1101. The
    // empty list 1103 is dropped but still uses up its id, so the next 1103 counts as declared
    // twice.
    reso.declareParams = [](ParamList& list) {
        list.add(1100, "Amount", 0.5);
        list.add(1500, "Stray", 0);
        list.add(2005, "Core clash", 0);
        list.add(1100, "Again", 0);
        list.addToggle(1101, "Bypass A", false).bypass = true;
        list.addToggle(1102, "Bypass B", false).bypass = true;
        list.addList(1103, "No entries", {}, 0);
        list.add(1103, "After the empty list", 0);
    };
    FeatureDescriptor other = feature("other", 2);
    // The block contains ids of reso, so 1101 passes the block check and fails as a duplicate.
    // Reso sorts first and therefore keeps it, although other is registered first.
    other.reservedIds = {{1000, 1199}};
    other.componentChunkId = fourcc("OTHR");
    other.declareParams = [](ParamList& list) {
        list.add(1101, "Taken", 0);
        list.add(1099, "Global block", 0);
        list.add(1150, "Own", 0);
    };
    cases.push_back(
        {"parameter validation",
         {other, reso},
         {"reso/", "other/"},
         {1100, 1101, 1150},
         {
             "feature 'reso': param 1500 ('Stray') is outside the feature's reserved ID block(s) -- dropped",
             "feature 'reso': param 2005 ('Core clash') is a shipped core ID -- dropped",
             "feature 'reso': param 1100 ('Again') is declared twice -- dropped",
             "feature 'reso': param 1102 ('Bypass B') is a second kIsBypass param -- dropped",
             "feature 'reso': param 1103 ('No entries') is a List without entries -- dropped",
             "feature 'reso': param 1103 ('After the empty list') is declared twice -- dropped",
             "feature 'other': param 1101 ('Taken') is declared twice -- dropped",
             "feature 'other': param 1099 ('Global block') is a shipped core ID -- dropped",
         }});

    FeatureDescriptor a = feature("a", 1), b = feature("b", 2), c = feature("c", 3), d = feature("d", 4);
    a.componentChunkId = fourcc("DRIV");
    a.controllerChunkId = fourcc("MIDI");
    b.componentChunkId = fourcc("DRIV");
    b.controllerChunkId = fourcc("CEQX");
    b.reservedIds = {{1700, 1749}};
    // The duplicate DRIV is disabled before this check, so b counts as having no component chunk.
    // 1700 is reported for that, 1701 is not because it is marked notSaved; both stay registered.
    b.declareParams = [](ParamList& list) {
        list.add(1700, "Saved", 0);
        list.add(1701, "Transient", 0).notSaved = true;
    };
    c.componentChunkId = fourcc("CEQX");
    c.controllerChunkId = fourcc("DRIV");  // the two kinds of chunk are checked apart
    d.reservedIds = {{1750, 1799}};
    // The message comes once per parameter, so the same text appears twice for d.
    d.declareParams = [](ParamList& list) {
        list.add(1750, "One", 0);
        list.add(1751, "Two", 0);
    };
    cases.push_back({"chunk ids and params that cannot be saved",
                     {d, c, b, a},
                     {"a/", "b/", "c/", "d/"},
                     {1700, 1701, 1750, 1751},
                     {
                         "feature 'b': component chunk DRIV reserved or duplicated -- chunk disabled",
                         "feature 'b': controller chunk CEQX reserved or duplicated -- chunk disabled",
                         "feature 'b': declares params but has no componentChunk -- they will not be saved",
                         "feature 'c': component chunk CEQX reserved or duplicated -- chunk disabled",
                         "feature 'd': declares params but has no componentChunk -- they will not be saved",
                         "feature 'd': declares params but has no componentChunk -- they will not be saved",
                     }});
    return cases;
}

TEST(FeatureRegistryTest, SortsValidatesAndReports) {
    for (const RegistryCase& c : registryCases()) {
        SCOPED_TRACE(c.name);
        Lines logged;
        auto registry = makeRegistry(c.descriptors, &logged);

        Lines order;
        for (const FeatureDescriptor& d : registry->features()) order.push_back(d.name + "/" + d.branch);
        EXPECT_EQ(order, c.order);
        std::vector<std::uint32_t> params;
        for (const ParamDef& def : registry->params()) params.push_back(def.id);
        EXPECT_EQ(params, c.params);
        EXPECT_EQ(registry->errors(), c.errors);

        Lines expectedLog;
        for (const std::string& e : c.errors) expectedLog.push_back("[CorvaneEQ feature registry] " + e + "\n");
        EXPECT_EQ(logged, expectedLog);

        const Lines report = splitLines(registry->report());
        // One summary line, then one for each feature, parameter and error. The check is fatal
        // because the indexing below counts back from the end.
        ASSERT_EQ(report.size(), 1 + c.order.size() + c.params.size() + c.errors.size());
        EXPECT_EQ(report[0], "features " + std::to_string(c.order.size()) + ", params " +
                                 std::to_string(c.params.size()) + ", errors " + std::to_string(c.errors.size()));
        for (std::size_t i = 0; i < c.errors.size(); ++i)
            EXPECT_EQ(report[report.size() - c.errors.size() + i], "error " + c.errors[i]);
    }
}

TEST(FeatureRegistryTest, DisabledChunkShowsAsDashInTheReport) {
    FeatureDescriptor first = feature("first", 1), second = feature("second", 2);
    first.componentChunkId = second.componentChunkId = fourcc("GMAB");
    // Registered in reverse; sorting puts first ahead, so it keeps GMAB and second loses it.
    auto registry = makeRegistry({second, first});
    const Lines report = splitLines(registry->report());
    ASSERT_GE(report.size(), 3u);
    EXPECT_EQ(report[1].find("feature first branch= order=1 component=GMAB "), 0u) << report[1];
    EXPECT_EQ(report[2].find("feature second branch= order=2 component=- "), 0u) << report[2];
    EXPECT_EQ(registry->features()[1].componentChunkId, 0u);
}

// The exact report of a small registry, formatted under a global locale
// that would group digits and use a decimal comma.
TEST(FeatureRegistryTest, ReportTextIsExactAndLocaleFree) {
    // With this facet a stream would print 12345 as 12.345 and 0.5 as 0,5.
    struct CommaPunct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // The locale owns the facet and deletes it. Streams take the global locale when constructed,
    // so it has to be in place while the report is made.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));

    FeatureDescriptor gm = feature("gainMatch", 900, "B");
    gm.reservedIds = {{1500, 1549}};
    gm.componentChunkId = fourcc("GMAB");
    gm.chunkVersion = 12345;
    gm.declareParams = [](ParamList& list) {
        // Plain 0 in the range -24 to 24 normalizes to (0 + 24) / 48 = 0.5.
        list.addRange(1500, "Amount", "dB", -24, 24, 0, 1);
        ParamDef& on = list.addToggle(1501, "On", true);
        on.hasLegacyDefault = true;
        on.legacyDefault = 0;
        list.add(1502, "Freq", 0.558615798817058);
    };
    gm.makeProcessorPart = [](EqProcessorServices&) -> std::unique_ptr<EqProcessorFeature> { return nullptr; };
    gm.makeControllerPart = [](EqControllerServices&) -> std::unique_ptr<EqControllerFeature> { return nullptr; };
    FeatureDescriptor core = feature("core", -1000, "foundation");
    core.controllerChunkId = fourcc("GSTO");
    core.makeControllerPart = gm.makeControllerPart;

    auto registry = makeRegistry({gm, core});
    // Freezes the registry, so that the next add is refused and gives the report its error line.
    registry->features();
    registry->add(feature("late", 1));
    const std::string report = registry->report();
    // Restored before the comparison, so that a failure message and the tests that follow run
    // under the previous locale.
    std::locale::global(previous);

    // Core comes first by its order of -1000. The legacy value equals the default unless
    // hasLegacyDefault is set, as for 1501, and 0.558615798817058 is printed with six significant
    // digits.
    EXPECT_EQ(report,
              "features 2, params 3, errors 1\n"
              "feature core branch=foundation order=-1000 component=- controller=GSTO chunkVersion=1 params=0 "
              "processor=0 controllerPart=1\n"
              "feature gainMatch branch=B order=900 component=GMAB controller=- chunkVersion=12345 params=3 "
              "processor=1 controllerPart=1\n"
              "  param 1500 'Amount' default=0.5 legacy=0.5\n"
              "  param 1501 'On' default=1 legacy=0\n"
              "  param 1502 'Freq' default=0.558616 legacy=0.558616\n"
              "error feature 'late' registered after first use -- ignored\n");
}

TEST(FeatureRegistryTest, LateRegistrationIsRecordedNotAddedNorLogged) {
    Lines logged;
    auto registry = makeRegistry({feature("early", 1)}, &logged);
    EXPECT_EQ(registry->features().size(), 1u);
    // Order 0 would sort ahead of early, so the name check below shows that the list was left
    // alone.
    registry->add(feature("late", 0));
    EXPECT_EQ(registry->features().size(), 1u);
    EXPECT_EQ(registry->features()[0].name, "early");
    // Messages are logged at the end of a build, and this one came after it.
    EXPECT_TRUE(logged.empty());
    const Lines report = splitLines(registry->report());
    EXPECT_EQ(report.back(), "error feature 'late' registered after first use -- ignored");
}

TEST(FeatureRegistryTest, QueriesByIdAndByFeature) {
    FeatureDescriptor one = feature("one", 1), two = feature("two", 2), none = feature("none", 3);
    one.reservedIds = {{4000, 4009}};
    one.componentChunkId = fourcc("ONE_");
    one.declareParams = [](ParamList& l) {
        l.add(4000, "A", 0);
        l.add(4001, "B", 0);
    };
    two.reservedIds = {{5000, 5009}};
    two.componentChunkId = fourcc("TWO_");
    two.declareParams = [](ParamList& l) { l.addList(5003, "C", {"x", "y", "z"}, 2); };
    // Registered in reverse: after sorting, one is index 0, two is 1 and none is 2.
    auto registry = makeRegistry({none, two, one});

    ASSERT_NE(registry->findParam(5003), nullptr);
    EXPECT_EQ(registry->findParam(5003)->title, "C");
    // Entry 2 of three normalizes to 2 / (3 - 1) = 1.0.
    EXPECT_EQ(registry->findParam(5003)->defaultNormalized, 1.0);
    EXPECT_EQ(registry->findParam(4002), nullptr);
    EXPECT_EQ(registry->featureIndexOfParam(4001), 0);
    EXPECT_EQ(registry->featureIndexOfParam(5003), 1);
    EXPECT_EQ(registry->featureIndexOfParam(1002), -1);
    // The indices point into params(), where the parameters of one come before those of two. A
    // feature index out of range gives an empty list.
    EXPECT_EQ(registry->paramIndicesOfFeature(0), (std::vector<int>{0, 1}));
    EXPECT_EQ(registry->paramIndicesOfFeature(1), (std::vector<int>{2}));
    EXPECT_TRUE(registry->paramIndicesOfFeature(2).empty());
    EXPECT_TRUE(registry->paramIndicesOfFeature(-1).empty());
    EXPECT_TRUE(registry->paramIndicesOfFeature(99).empty());
}

TEST(FeatureRegistryTest, ShippedCoreIdsAndReservedChunkIds) {
    struct Case {
        std::uint32_t id;
        bool core;
    };
    // The ids step over edges of the core ranges, such as 1099 to 1100, 2383 to 2384 and 3383 to
    // 3384.
    const Case cases[] = {{999, false}, {1000, true}, {1099, true},  {1100, false}, {1999, false},
                          {2000, true}, {2383, true}, {2384, false}, {2999, false}, {3000, true},
                          {3007, true}, {3383, true}, {3384, false}, {6000, false}};
    for (const Case& c : cases) EXPECT_EQ(FeatureRegistry::isShippedCoreParamId(c.id), c.core) << c.id;
    EXPECT_TRUE(FeatureRegistry::isReservedChunkId(fourcc("CEQX")));
    EXPECT_FALSE(FeatureRegistry::isReservedChunkId(fourcc("CEQ1")));
    EXPECT_FALSE(FeatureRegistry::isReservedChunkId(0));
}

TEST(FeatureRegistryTest, AFailedBuildIsTriedAgainAtTheNextQuery) {
    int attempts = 0;
    FeatureDescriptor flaky = feature("flaky", 1);
    flaky.reservedIds = {{7000, 7000}};
    flaky.componentChunkId = fourcc("FLKY");
    flaky.declareParams = [&attempts](ParamList& l) {
        if (++attempts == 1) throw std::runtime_error("not yet");
        l.add(7000, "P", 0.25);
    };
    auto registry = makeRegistry({flaky});
    EXPECT_TRUE(registry->features().empty());  // the failed build committed nothing
    registry->add(feature("late", 2));          // frozen since the first attempt
    // Runs the second attempt; the features() call after it uses the finished result, hence two
    // attempts and not three.
    EXPECT_EQ(registry->params().size(), 1u);
    EXPECT_EQ(registry->features().size(), 1u);
    EXPECT_EQ(attempts, 2);
    // The late error, recorded between the attempts, survives the rebuild, and the thrown
    // exception leaves no message.
    EXPECT_EQ(registry->errors(), (Lines{"feature 'late' registered after first use -- ignored"}));
}

// Logging is the last step of a finished build: a log that fails does not
// make later queries validate again and record every message twice.
TEST(FeatureRegistryTest, AFailingLogDoesNotRepeatTheBuild) {
    int declarations = 0;
    FeatureDescriptor noisy = feature("noisy", 1);
    noisy.reservedIds = {{7000, 7000}};
    // The missing component chunk yields one message, so that the log is called and throws.
    noisy.declareParams = [&declarations](ParamList& l) {
        ++declarations;
        l.add(7000, "Unsaved", 0);
    };
    FeatureRegistry registry([](const std::string&) { throw std::runtime_error("log closed"); });
    registry.add(noisy);
    // The log's exception does not reach this caller, and the build counts as finished; otherwise
    // features() would declare a second time.
    EXPECT_EQ(registry.params().size(), 1u);
    EXPECT_EQ(registry.features().size(), 1u);
    EXPECT_EQ(declarations, 1);
    EXPECT_EQ(registry.errors(),
              (Lines{"feature 'noisy': declares params but has no componentChunk -- they will not be saved"}));
}

// Many threads make the first query at once: one build, one declaration
// pass, everyone sees the same registry; late registrations and reports
// meanwhile do not race the readers.
TEST(FeatureRegistryConcurrencyTest, FirstUseOnManyThreadsBuildsOnce) {
    std::atomic<int> declarations{0};
    FeatureDescriptor counted = feature("counted", 1);
    counted.reservedIds = {{8000, 8099}};
    counted.componentChunkId = fourcc("CNTD");
    counted.declareParams = [&declarations](ParamList& l) {
        declarations.fetch_add(1);
        for (std::uint32_t id = 8000; id < 8100; ++id) l.add(id, "p", 0.5);
    };
    auto registry = makeRegistry({counted, feature("other", 2)});

    // Holds the threads back until all are started, so that their first queries fall close
    // together.
    std::atomic<bool> go{false};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < 50; ++i) {
                if (registry->params().size() != 100 || registry->findParam(8042) == nullptr ||
                    registry->features().size() != 2)
                    mismatches.fetch_add(1);
                // One thread owns the shared report buffer; its callers must not overlap.
                const std::string report = t == 1 ? std::string(registry->refreshReportBuffer()) : registry->report();
                // Compares the beginning alone, since the error count grows while late features
                // arrive.
                if (report.rfind("features 2, params 100, errors ", 0) != 0) mismatches.fetch_add(1);
                // Comes after this thread's own queries: by then the registry is built and refuses
                // the add. An add ahead of the first query would be accepted and make three
                // features.
                if (t % 2 == 0) registry->add(feature("late", 3));
            }
        });
    }
    go.store(true);
    // The threads use locals of this test by reference, so they must end before the checks below
    // and before the test returns.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(declarations.load(), 1);
    EXPECT_EQ(mismatches.load(), 0);
    // Threads 0, 2, 4 and 6 add 50 times each: 200 messages, none lost.
    EXPECT_EQ(registry->errors().size(), 4u * 50u);
}

}  // namespace
}  // namespace CorvaneEQ
