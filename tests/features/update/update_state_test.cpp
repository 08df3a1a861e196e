// What the page is told: the rule for showing the notice, and the three
// choices the user makes about it.
#include <gtest/gtest.h>

#include "features/update/update_files.h"
#include "features/update/update_state.h"
#include "platform/fake_https_client.h"
#include "tests/features/update/update_fixture.h"
#include "tests/features/update/update_test_service.h"

namespace CorvaneEQ {
namespace {

class UpdateStateTest : public test::UpdateFixture {
protected:
    // A service that took `version` from a fresh cache, running 1.4.0.0.
    void knowRelease(const std::string& version) {
        // Has to be written before the check starts, which reads it. Fetched at kNow it has age 0,
        // so the service is Done when startUpdateCheck returns and the fake is not asked.
        saveUpdateCache({kNow, true, {version, "https://www.corvanedsp.com/r", "notes"}});
        service->setCurrentVersion("1.4.0.0");
        service->addUpdateListener();
        service->startUpdateCheck();
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(service->status().state, UpdateService::Done);
    }

    // Declared before the service, which keeps a pointer to it, and so destroyed after it.
    platform::FakeHttpsClient fake;
    test::TestUpdateService service{fake, "https://updates.invalid"};
};

// The release must be newer than both the running and the skipped version. Missing parts count as
// zero, so 1.4.0 equals 1.4.0.0. A postponement hides the notice only while 1 to 86400 seconds of
// it remain: at kNow + 86401 it is ignored, so a wildly wrong time cannot hide the notice for
// good.
TEST_F(UpdateStateTest, TheNoticeShowsForANewerReleaseNotSkippedNorPostponed) {
    struct Case {
        const char* what;
        std::string latest;
        UpdateSettings settings;
        bool show;
    };
    const Case cases[] = {
        {"newer", "1.5.0", {}, true},
        {"1.4.1 against 1.4.0.0", "1.4.1", {}, true},
        {"1.4.0 against 1.4.0.0", "1.4.0", {}, false},
        {"older", "1.3.9", {}, false},
        {"disabled", "1.5.0", {false, "", 0}, false},
        {"that version skipped", "1.5.0", {true, "1.5.0", 0}, false},
        {"an older version skipped", "1.5.0", {true, "1.4.9", 0}, true},
        {"a later version skipped", "1.5.0", {true, "1.6", 0}, false},
        {"postponed by a day", "1.5.0", {true, "", kNow + 86400}, false},
        {"postponed by a second", "1.5.0", {true, "", kNow + 1}, false},
        {"postponed until now", "1.5.0", {true, "", kNow}, true},
        {"postponed by more than a day", "1.5.0", {true, "", kNow + 86401}, true},
        {"postponed into the far future", "1.5.0", {true, "", INT64_MAX}, true},
        {"postponement in the past", "1.5.0", {true, "", kNow - 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TestUpdateService fresh(fake, "https://updates.invalid");
        // Saved before the start, because a disabled service does not even read the cache.
        saveUpdateSettings(c.settings);
        saveUpdateCache({kNow, true, {c.latest, "https://www.corvanedsp.com/r", "notes"}});
        fresh->setCurrentVersion("1.4.0.0");
        fresh->addUpdateListener();
        fresh->startUpdateCheck();
        const UpdateState state = updateStateSnapshot(*fresh);
        EXPECT_EQ(state.show, c.show);
        // Holds for the disabled case too, where the service stays idle.
        EXPECT_TRUE(state.checked);
        EXPECT_EQ(state.enabled, c.settings.enabled);
        // Known even while not shown; disabled, the service never looked.
        EXPECT_EQ(state.version, c.settings.enabled ? c.latest : "");
    }
}

TEST_F(UpdateStateTest, RemindLaterHidesTheNoticeForADay) {
    knowRelease("1.5.0");
    // The returned state already reflects the choice just saved, so the page needs no second
    // query.
    EXPECT_FALSE(remindLater(*service).show);
    EXPECT_EQ(loadUpdateSettings().remindUntil, kNow + 86400);
    // The last second of the postponement. At kNow + 86400 remindUntil equals the time and no
    // longer hides the notice. The snapshot applies the clock each time, without a new check.
    clock.setWallSeconds(kNow + 86399);
    EXPECT_FALSE(updateStateSnapshot(*service).show);
    clock.setWallSeconds(kNow + 86400);
    EXPECT_TRUE(updateStateSnapshot(*service).show);
}

TEST_F(UpdateStateTest, SkippingNeedsAKnownReleaseAndLastsUntilALaterOne) {
    service->addUpdateListener();
    saveUpdateSettings({false, "", 0});
    service->startUpdateCheck();  // disabled: stays idle, no release known
    skipVersion(*service);
    // With no release known, skippedVersion stays empty, and the saved enabled value is kept.
    EXPECT_EQ(fileText("update-settings.json"), R"({"enabled":false,"remindUntil":0,"skippedVersion":""})");
    // Takes back the listener added above, since knowRelease adds its own.
    service->removeUpdateListener();

    // Without the file the settings return to their defaults, with updates enabled; otherwise
    // knowRelease would find the service still idle.
    std::remove(folder.file("update-settings.json").c_str());
    knowRelease("1.5.0");
    EXPECT_TRUE(updateStateSnapshot(*service).show);
    EXPECT_FALSE(skipVersion(*service).show);
    EXPECT_EQ(loadUpdateSettings().skippedVersion, "1.5.0");

    // The first service is Done and keeps 1.5.0, so only a new one takes 1.5.1 from the cache. The
    // saved skip of 1.5.0 still applies but does not cover the later version.
    test::TestUpdateService later(fake, "https://updates.invalid");
    saveUpdateCache({kNow, true, {"1.5.1", "https://www.corvanedsp.com/r", ""}});
    later->setCurrentVersion("1.4.0.0");
    later->addUpdateListener();
    later->startUpdateCheck();
    EXPECT_TRUE(updateStateSnapshot(*later).show);
}

TEST_F(UpdateStateTest, SwitchingOffHidesButForgetsNothing) {
    knowRelease("1.5.0");
    const UpdateState off = setUpdateEnabled(false, *service);
    EXPECT_FALSE(off.show);
    EXPECT_TRUE(off.checked);
    EXPECT_FALSE(off.enabled);
    // The release stays in the service while updates are off, which is why switching on again
    // shows it at once.
    EXPECT_EQ(off.version, "1.5.0");
    EXPECT_TRUE(setUpdateEnabled(true, *service).show);
    EXPECT_EQ(fake.requests().size(), 0u);  // the cache still answers
}

TEST_F(UpdateStateTest, ThePageGetsEverythingAsJson) {
    // No check was started, so checked is false although updates are enabled, and current is "0"
    // until a version is set. The comparison covers the whole object: a missing or an additional
    // key fails it, the order of keys does not matter.
    EXPECT_EQ(updateStateJson(updateStateSnapshot(*service)), nlohmann::json({{"enabled", true},
                                                                              {"checked", false},
                                                                              {"show", false},
                                                                              {"version", ""},
                                                                              {"url", ""},
                                                                              {"notes", ""},
                                                                              {"current", "0"}}));
}

}  // namespace
}  // namespace CorvaneEQ
