// The surround feature on the controller of the plug-in built into this
// program: its parameters, the layout messages it accepts, what
// "surroundGetLayout" answers and the layout-map entry it keeps.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "editor/surround_layout_map.h"
#include "engine/lane_plan.h"
#include "feature/param_def.h"
#include "features/surround/layout_name_table.h"
#include "features/surround/speaker_targets.h"
#include "features/surround/surround_bindings.h"
#include "features/surround/surround_params.h"
#include "host/host_context.h"
#include "params/param_ids.h"
#include "plugin/controller.h"
#include "plugin/message_ids.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/recording_connection.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

using Json = nlohmann::json;

// The ids, titles and flags are what hosts and saved projects refer to, so a change here breaks
// them. Band n sits at 6000 + 16 (n - 1), which puts band 24 at 6368.
TEST(SurroundParamsTest, AnalyzerSourceThenOneSpeakerTargetPerBand) {
    ParamList params;
    declareSurroundParams(params);
    ASSERT_EQ(params.size(), 25u);
    EXPECT_EQ(params[0].id, 1400u);
    EXPECT_EQ(params[0].title, "Analyzer Source");
    // The analyzer's source is a viewing choice: it is neither automated nor stored in presets,
    // unlike the bands' speaker targets below.
    EXPECT_FALSE(params[0].canAutomate);
    EXPECT_FALSE(params[0].presetSaved);
    for (std::size_t n = 1; n <= 24; ++n) {
        const ParamDef& def = params[n];
        EXPECT_EQ(def.id, 6000u + 16u * static_cast<std::uint32_t>(n - 1));
        EXPECT_EQ(def.title, "Band " + std::to_string(n) + " Speakers");
        EXPECT_TRUE(def.canAutomate);
        EXPECT_TRUE(def.presetSaved);
    }
    // All 25 share one list, so an index means the same speakers in each of them, and the default
    // of 0 is the list's first entry.
    for (const ParamDef& def : params) {
        EXPECT_EQ(def.kind, ParamKind::List);
        EXPECT_EQ(def.entries, speakerTargetList());
        EXPECT_EQ(def.defaultNormalized, 0.0);
    }
    ASSERT_EQ(speakerTargetList().size(), 24u);
    // Each speaker target's text is the short name of the speaker it selects.
    for (int t = 0; t < kSpeakerTargetCount; ++t) {
        // A target with no single speaker of its own gives 0 and has no row to compare with. For
        // the others the list and the speaker table must use the same name, as both reach the
        // page.
        const SpeakerBit bit = speakerBitForTarget(t);
        if (bit == 0) continue;
        const SpeakerInfo* row = findSpeaker(bit);
        ASSERT_NE(row, nullptr) << t;
        EXPECT_EQ(speakerTargetList()[static_cast<std::size_t>(t)], row->name) << t;
    }
}

// Checks the table against itself, then against the SDK's constants, and last the name given to a
// layout that has no row.
TEST(LayoutNameTableTest, RowsAreSupportedLayoutsOfTheirSpeakerCount) {
    ASSERT_EQ(LayoutNameTable::rows().size(), 40u);
    for (const LayoutName& row : LayoutNameTable::rows()) {
        // An arrangement has one bit per speaker, so the number of set bits must be the row's
        // speaker count.
        EXPECT_EQ(std::popcount(row.arrangement), row.speakers) << row.name;
        EXPECT_TRUE(isSupportedArrangement(row.arrangement)) << row.name;
    }
    // The first row that names an arrangement wins, and the common formats
    // are the SDK's arrangements of those names.
    struct Named {
        SpeakerArrangement sdk;
        const char* name;
    } const named[] = {
        {SpeakerArr::kMono, "Mono"},
        {SpeakerArr::kStereo, "Stereo"},
        {SpeakerArr::k30Cine, "3.0"},
        {SpeakerArr::k31Cine, "3.1"},
        {SpeakerArr::k40Music, "4.0"},
        {SpeakerArr::k41Music, "4.1"},
        {SpeakerArr::k40Cine, "4.0 LCRS"},
        {SpeakerArr::k41Cine, "4.1 LCRS"},
        {SpeakerArr::k50, "5.0"},
        {SpeakerArr::k51, "5.1"},
        {SpeakerArr::k60Cine, "6.0"},
        {SpeakerArr::k61Cine, "6.1"},
        {SpeakerArr::k60Music, "6.0 Music"},
        {SpeakerArr::k61Music, "6.1 Music"},
        {SpeakerArr::k70Music, "7.0"},
        {SpeakerArr::k71Music, "7.1"},
        {SpeakerArr::k70Cine, "7.0 Cine"},
        {SpeakerArr::k71Cine, "7.1 Cine"},
        {SpeakerArr::k51_4, "5.1.4"},
        {SpeakerArr::k70_2, "7.0.2"},
        {SpeakerArr::k71_2, "7.1.2"},
        {SpeakerArr::k70_4, "7.0.4"},
        {SpeakerArr::k71_4, "7.1.4"},
        {SpeakerArr::k70_6, "7.0.6"},
        {SpeakerArr::k71_6, "7.1.6"},
        {SpeakerArr::k90_4, "9.0.4"},
        {SpeakerArr::k91_4, "9.1.4"},
        {SpeakerArr::k90_6, "9.0.6"},
        {SpeakerArr::k91_6, "9.1.6"},
    };
    for (const Named& n : named) EXPECT_EQ(LayoutNameTable::nameOf(n.sdk), n.name) << n.name;
    // Two arrangements of ten speakers share this name. They differ only in the top pair, bits 24
    // and 25 here and bits 12 and 14 in the next line.
    EXPECT_EQ(LayoutNameTable::nameOf(0x300063F), "7.1.2");
    EXPECT_EQ(LayoutNameTable::nameOf(0x563F), "7.1.2");
    // Without a row the name is the speaker count: 0x47 has bits 0, 1, 2 and 6 set, so it reads "4
    // ch", and 0x7FF has eleven.
    EXPECT_EQ(LayoutNameTable::nameOf(0x47), "4 ch");
    EXPECT_EQ(LayoutNameTable::nameOf(0x7FF), "11 ch");
}

// Runs a controller without a processor. The tests play the processor's part by sending layout
// messages and then read the answer the page would get.
class SurroundControllerTest : public ::testing::Test {
protected:
    // The controller is initialised before it is connected, and the bindings are made last.
    // owned() takes over the reference that new returns, so the pointer's release is the last one
    // the test holds.
    void SetUp() override {
        controller = owned(new CorvaneEQController());
        ASSERT_EQ(controller->initialize(&context), kResultOk);
        ASSERT_EQ(controller->connect(&peer), kResultOk);
        ASSERT_TRUE(controller->makeEditorBindings());
    }
    void TearDown() override {
        // A test that ends the controller itself sets the flag; otherwise this would terminate it
        // a second time or call through a null pointer.
        if (!terminated) {
            controller->disconnect(&peer);
            controller->terminate();
        }
    }

    // Searched by type, so the order of the bindings does not matter. It returns a reference and
    // so has no null to give back; the exception makes the test fail instead.
    SurroundBindings& surround() {
        for (webhost::Bindings* b : controller->editorBindings())
            if (auto* found = dynamic_cast<SurroundBindings*>(b)) return *found;
        throw std::runtime_error("no SurroundBindings");
    }
    Json layout() { return surround().surroundGetLayout(Json::array()); }
    // Hands the message straight to notify(), as if the processor had sent it. Without the
    // attribute only the message id is set, which tests a message that lacks its content.
    void report(std::int64_t arrangement, bool withAttribute = true) {
        IPtr<IMessage> m = owned(allocateMessage(&context));
        m->setMessageID(kSurroundLayoutMessage);
        if (withAttribute) m->getAttributes()->setInt("arrangement", arrangement);
        controller->notify(m);
    }
    // The "available" flags run parallel to the target list, so position t stands for the list's
    // entry t. The names come out in list order, which the expected lists must follow.
    static std::vector<std::string> availableTargets(const Json& answer) {
        std::vector<std::string> out;
        for (std::size_t t = 0; t < 24; ++t)
            if (answer["available"][t].get<bool>()) out.push_back(speakerTargetList()[t]);
        return out;
    }
    // The map is keyed by the controller's address and answers stereo when it has no entry for it.
    std::uint64_t mapped() { return SurroundLayoutMap::instance()->controllerArrangement(controller.get()); }

    // Declared before the controller and therefore destroyed after it, so the context and the peer
    // outlive the controller that was given them.
    host::HostContext context;
    test::RecordingConnection peer;
    IPtr<CorvaneEQController> controller;
    bool terminated = false;
};

// Two channels offer no choice of speakers, so the answer still lists all 24 targets but marks
// none of them available.
TEST_F(SurroundControllerTest, StereoUntilTheProcessorReports) {
    const Json answer = layout();
    EXPECT_EQ(answer["channels"], 2);
    EXPECT_EQ(answer["name"], "Stereo");
    EXPECT_EQ(answer["mono"], false);
    EXPECT_EQ(answer["multichannel"], false);
    EXPECT_EQ(answer["speakers"], Json::array({"L", "R"}));
    EXPECT_EQ(answer["targets"].get<std::vector<std::string>>(), speakerTargetList());
    EXPECT_EQ(answer["available"].size(), 24u);
    EXPECT_TRUE(availableTargets(answer).empty());
}

TEST_F(SurroundControllerTest, ReportedLayouts) {
    using Targets = std::vector<std::string>;
    // The arrangement sent, and what the page must then be told: the speakers in channel order and
    // the targets that have a speaker in this layout.
    struct Case {
        std::uint64_t arrangement;
        int channels;
        const char* name;
        std::vector<std::string> speakers;
        Targets available;
    } const cases[] = {
        {0x3F,
         6,
         "5.1",
         {"L", "R", "C", "LFE", "Ls", "Rs"},
         {"All", "L/R", "C", "LFE", "Surrounds", "L", "R", "Ls", "Rs"}},
        {0x80000, 1, "Mono", {"M"}, {}},
        {0x47, 4, "4 ch", {"L", "R", "C", "Lc"}, {"All", "L/R", "C", "L", "R", "Lc"}},
        // The second LFE is a speaker of its own, in the LFE group.
        {0x4000B, 4, "4 ch", {"L", "R", "LFE", "LFE2"}, {"All", "L/R", "LFE", "L", "R"}},
        {0x180000000002D63F,
         14,
         "9.1.4",
         {"L", "R", "C", "LFE", "Ls", "Rs", "Sl", "Sr", "Tfl", "Tfr", "Trl", "Trr", "Lw", "Rw"},
         {"All", "L/R", "C", "LFE", "Surrounds", "Heights", "L", "R", "Ls", "Rs", "Sl", "Sr", "Tfl", "Tfr", "Trl",
          "Trr", "Lw", "Rw"}},
    };
    // One controller takes the layouts one after another, so each report must fully replace the
    // answer left by the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Message attributes are signed 64-bit integers. The highest bit used here is bit 60, for
        // the last of the wide speakers, so the value stays positive.
        report(static_cast<std::int64_t>(c.arrangement));
        const Json answer = layout();
        EXPECT_EQ(answer["channels"], c.channels);
        EXPECT_EQ(answer["name"], c.name);
        EXPECT_EQ(answer["mono"], c.channels == 1);
        // Mono and stereo both count as not multichannel; it takes three channels or more.
        EXPECT_EQ(answer["multichannel"], c.channels > 2);
        EXPECT_EQ(answer["speakers"].get<std::vector<std::string>>(), c.speakers);
        EXPECT_EQ(availableTargets(answer), c.available);
        // The map must hold the arrangement itself and not just its name, as two of these cases
        // are both called "4 ch".
        EXPECT_EQ(mapped(), c.arrangement);
    }
}

TEST_F(SurroundControllerTest, LayoutsTheProcessorWouldNotRunAreIgnored) {
    // Starts from 5.1 and not from the stereo default, so a refused report that fell back to
    // stereo would be noticed.
    report(0x3F);
    // Ls and Rs only; L alone; a speaker outside the table; 17 speakers;
    // no attribute at all.
    for (std::int64_t refused :
         {std::int64_t{0x30}, std::int64_t{0x1}, std::int64_t{0x40000003}, std::int64_t{0x302D6FF | 0x100}}) {
        // Neither the answer nor the map entry may change. The last value is the 16-speaker layout
        // accepted below with bit 8 added, one speaker too many.
        report(refused);
        EXPECT_EQ(layout()["name"], "5.1") << refused;
        EXPECT_EQ(mapped(), 0x3Fu) << refused;
    }
    report(0, false);
    EXPECT_EQ(layout()["channels"], 6);
    // Sixteen speakers are the most a layout may have.
    report(0x302D6FF);
    EXPECT_EQ(layout()["channels"], 16);
    EXPECT_EQ(layout()["name"], "9.1.6");
}

// Carries a valid arrangement under another id, so the layout stays stereo only if the id is
// checked before the attribute is used.
TEST_F(SurroundControllerTest, OtherMessagesAreLeftToOtherParts) {
    IPtr<IMessage> m = owned(allocateMessage(&context));
    m->setMessageID("CorvaneEQ.SomethingElse");
    m->getAttributes()->setInt("arrangement", 0x3F);
    controller->notify(m);
    EXPECT_EQ(layout()["channels"], 2);
}

// Reports 5.1 first, because stereo is also the answer for a missing entry and would prove nothing
// on its own.
TEST_F(SurroundControllerTest, TerminateRemovesTheMapEntry) {
    report(0x3F);
    ASSERT_EQ(mapped(), 0x3Fu);
    controller->disconnect(&peer);
    controller->terminate();
    terminated = true;
    EXPECT_EQ(mapped(), kArrangementStereo);
}

TEST_F(SurroundControllerTest, ReleasingTheControllerRemovesTheMapEntry) {
    report(0x3F);
    // Kept as a plain address because the pointer is cleared below. After the release the test
    // uses it only as a key to look up.
    const CorvaneEQController* key = controller.get();
    controller->disconnect(&peer);
    controller = nullptr;  // released without terminate, as some hosts do
    terminated = true;
    // An entry left behind could be taken for that of a later controller created at the same
    // address.
    EXPECT_EQ(SurroundLayoutMap::instance()->controllerArrangement(key), kArrangementStereo);
}

}  // namespace
}  // namespace CorvaneEQ
