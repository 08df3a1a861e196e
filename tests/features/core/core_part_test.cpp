// The core feature's page functions and its "GSTO" chunk.
#include "features/core/core_controller_part.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/instance_taps.h"
#include "feature/controller_services.h"
#include "platform/clock.h"
#include "tests/support/fake_features.h"

namespace CorvaneEQ {
namespace {

using Json = webhost::Json;

// Declaration order matters here: the part is built on the fake services, and core is a reference
// into the part, so services must come first and core last. A services id of 0 means that no taps
// are registered for this instance.
class CorePartTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The directory is shared by the whole process and outlives the fixture, so an entry left
        // in it would still be there for later tests.
        if (services.id != 0) EqInstanceTapsDirectory::instance().remove(services.id);
    }
    Bytes saved() {
        ByteWriter writer;
        part.writeControllerState(writer);
        return writer.take();
    }
    void load(const Bytes& bytes) {
        ByteReader reader(bytes);
        part.readControllerState(reader, 1);
    }

    test::FakeControllerServices services;
    CoreControllerPart part{services};
    CoreBindings& core = part.coreBindings();
};

TEST_F(CorePartTest, TheStoreKeepsTextsAndRefusesWhatCouldNotLoadAgain) {
    // Values come back as JSON text, not as the type that went in: the number 3 reads as "3", an
    // object as its compact dump.
    EXPECT_EQ(core.setEqFeatureStore(Json::array({"n", 3})), true);
    EXPECT_EQ(core.getEqFeatureStore(Json::array({"n"})), "3");
    EXPECT_EQ(core.setEqFeatureStore(Json::array({"o", Json::object({{"a", 1}})})), true);
    EXPECT_EQ(core.getEqFeatureStore(Json::array({"o"})), R"({"a":1})");
    // A call without a value erases the key, just as an explicit null does for "o" below, so the
    // map ends up empty.
    EXPECT_EQ(core.setEqFeatureStore(Json::array({"n"})), true);
    EXPECT_EQ(core.getEqFeatureStore(Json::array({"n"})), Json());
    EXPECT_EQ(core.setEqFeatureStore(Json::array({"o", nullptr})), true);
    EXPECT_TRUE(part.featureStore.empty());
    // A key must be a string. The refused write returns false, and reading with such a key answers
    // null.
    EXPECT_EQ(core.setEqFeatureStore(Json::array({7, "x"})), false);
    EXPECT_EQ(core.getEqFeatureStore(Json::array({7})), Json());

    // The limit is inclusive and holds for keys and values alike. One character more is refused,
    // and the refusal leaves the earlier value of "big" in place.
    const std::string limit(CoreControllerPart::kMaxStoreText, 'v');
    EXPECT_EQ(core.setEqFeatureStore(Json::array({"big", limit})), true);
    EXPECT_EQ(core.setEqFeatureStore(Json::array({"big", limit + "w"})), false);
    EXPECT_EQ(core.setEqFeatureStore(Json::array({limit + "k", "v"})), false);
    EXPECT_EQ(part.featureStore.at("big").size(), limit.size());
    // Text of the greatest accepted length must survive a save and load. The store is cleared in
    // between so that the value can only come from the bytes.
    const Bytes bytes = saved();
    part.featureStore.clear();
    load(bytes);
    EXPECT_EQ(part.featureStore.at("big"), limit);
}

TEST_F(CorePartTest, TheChunkBytesAreFixed) {
    // The entries are given out of order on purpose: the chunk lists them by key bytes, the empty
    // key first and 0xc3 after 'a'.
    part.featureStore = {{"\xc3\xa9", "e"}, {"a", ""}, {"", "empty"}};
    // Numbers are 32-bit, low byte first. Each entry is key length, key, value length, value, and
    // lengths count bytes, so "é" has length 2.
    const Bytes expected = {3, 0, 0, 0,                                             // count
                            0, 0, 0, 0, 5,    0,    0, 0, 'e', 'm', 'p', 't', 'y',  // ""
                            1, 0, 0, 0, 'a',  0,    0, 0, 0,                        // "a"
                            2, 0, 0, 0, 0xc3, 0xa9, 1, 0, 0,   0,   'e'};           // "é"
    EXPECT_EQ(saved(), expected);
    part.featureStore.clear();
    load(expected);
    EXPECT_EQ(part.featureStore.size(), 3u);
    EXPECT_EQ(part.featureStore.at(""), "empty");
}

TEST_F(CorePartTest, ADamagedChunkKeepsTheEntriesBeforeTheDamage) {
    part.featureStore = {{"a", "1"}, {"bb", "22"}, {"ccc", "333"}};
    const Bytes whole = saved();
    // Offsets where each entry's bytes end.
    const std::size_t ends[] = {4 + 4 + 1 + 4 + 1, 4 + 10 + 4 + 2 + 4 + 2, whole.size()};
    // The entries take 10, 12 and 14 bytes after the 4-byte count, so they end at 14, 26 and 40. A
    // cut at 25 keeps one entry, a cut at 26 keeps two.
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        // The old entry shows that a load replaces the store even when the bytes end before the
        // first entry or inside the count.
        part.featureStore = {{"old", "x"}};
        load(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        std::size_t kept = 0;
        for (std::size_t end : ends) kept += cut >= end ? 1 : 0;
        EXPECT_EQ(part.featureStore.size(), kept) << cut;
        EXPECT_EQ(part.featureStore.count("old"), 0u);
    }
    // A count far beyond the entries there: only what is there is read.
    Bytes huge = whole;
    huge[0] = huge[1] = huge[2] = huge[3] = 0xff;
    load(huge);
    EXPECT_EQ(part.featureStore.size(), 3u);
    // With no chunk to read, the store is emptied too, so entries of an earlier state do not
    // linger.
    part.controllerStateMissing();
    EXPECT_TRUE(part.featureStore.empty());
}

TEST_F(CorePartTest, TapReadsKeepTheTapRecordingForThreeSeconds) {
    // The manual clock stands at 5000 ms, which makes the deadlines below exact numbers.
    platform::ManualClock clock(5'000'000'000);
    platform::ScopedClock installed(clock);
    // Until an id is registered, each function has an answer that says so: unavailable, false or
    // an empty label.
    EXPECT_EQ(core.getEqTapRaw(Json::array()).dump(), R"({"available":false})");
    EXPECT_EQ(core.setEqTapSidechainBus(Json::array({3})), false);
    EXPECT_EQ(core.setEqInstanceLabel(Json::array({"x"})), false);
    EXPECT_EQ(core.getEqInstanceInfo(Json::array())["label"], "");

    auto taps = std::make_shared<EqInstanceTaps>();
    taps->setSampleRate(44100.0);
    // Left counts up and right counts down, so a value names both its position and its channel.
    for (int i = 0; i < 100; ++i) taps->write(EqTap::Output, static_cast<float>(i), static_cast<float>(-i));
    services.id = EqInstanceTapsDirectory::instance().add(taps);

    // Tap numbers outside the range are refused before anything is armed, which is why the
    // deadline checked next is still 0.
    for (const Json& tap : {Json(3), Json(-1)}) {
        EXPECT_EQ(core.getEqTapRaw(Json::array({tap})).dump(), R"({"available":false})");
    }
    EXPECT_EQ(taps->deadlineMs(EqTap::Output), 0);
    // The count 10 is raised to 64, so the answer holds frames 36 to 99 of the 100 written. The
    // read also sets the deadline to 5000 + 3000 ms.
    const Json answer = core.getEqTapRaw(Json::array({1, 10}));
    EXPECT_EQ(taps->deadlineMs(EqTap::Output), 8000);
    EXPECT_EQ(answer["sampleRate"], 44100.0);
    ASSERT_EQ(answer["left"].size(), 64u);
    EXPECT_EQ(answer["left"][63], 99.0);
    EXPECT_EQ(answer["right"][0], -36.0);
    EXPECT_EQ(core.getEqTapRaw(Json::array({1, 100000}))["left"].size(), 8192u);
    EXPECT_EQ(core.getEqTapRaw(Json::array({1, 512.9}))["left"].size(), 512u);
    // The later reads happened at the same clock time, so the deadline is still 8000. It is
    // exclusive: recording is on at 7999 and off at 8000.
    EXPECT_TRUE(taps->planBlock(clock.monotonicMs() + 2999, 0).output);
    EXPECT_FALSE(taps->planBlock(clock.monotonicMs() + 3000, 0).output);

    EXPECT_EQ(core.getEqTapRawOf(Json::array({services.id, 1, 64})), core.getEqTapRaw(Json::array({1, 64})));
    // A fraction on the id is dropped, as it is on a count.
    EXPECT_EQ(core.getEqTapRawOf(Json::array({static_cast<double>(services.id) + 0.7, 1, 64})),
              core.getEqTapRaw(Json::array({1, 64})));
    for (const Json& other : {Json(0), Json(-1.5), Json("x"), Json(1e300)})
        EXPECT_EQ(core.getEqTapRawOf(Json::array({other})).dump(), R"({"available":false})") << other;

    struct Bus {
        Json arg;
        int stored;
    } const buses[] = {{12, 7}, {-5, -1}, {nullptr, -1}, {2.9, 2}, {true, -1}};
    // Each of these arguments is accepted, but the stored bus is brought into -1 to 7: 12 becomes
    // 7, 2.9 becomes 2, and null or a boolean selects -1.
    for (const Bus& b : buses) {
        EXPECT_EQ(core.setEqTapSidechainBus(Json::array({b.arg})), true);
        EXPECT_EQ(taps->selectedSidechainBus(), b.stored) << b.arg;
    }
    EXPECT_EQ(core.setEqInstanceLabel(Json::array({"Kick"})), true);
    const Json info = core.getEqInstanceInfo(Json::array());
    EXPECT_EQ(info["label"], "Kick");
    EXPECT_EQ(info["instanceId"], services.id);
}

}  // namespace
}  // namespace CorvaneEQ
