// The page functions and the controller part: arguments that do not fit
// change nothing, and a controller is a listener from initialize to
// terminate.
#include <gtest/gtest.h>

#include <thread>

#include "features/update/update_bindings.h"
#include "features/update/update_controller_part.h"
#include "features/update/update_files.h"
#include "features/update/update_state.h"
#include "platform/fake_https_client.h"
#include "tests/features/update/update_fixture.h"
#include "tests/features/update/update_test_service.h"

namespace CorvaneEQ {
namespace {

using json = nlohmann::json;

// Calls the page functions as the page would, with a JSON array of arguments, and compares the
// state they return and the settings they save. SetUp stores a cached release 1.5.0 first, then
// makes the part a listener and starts the check, so the functions have a release to show,
// postpone or skip. The bindings belong to the part, and the part uses the service, so the members
// are declared in that order. The concurrency test builds its own service and counts listeners
// through the state of a check that can't end by itself.
class UpdateBindingsTest : public test::UpdateFixture {
protected:
    void SetUp() override {
        saveUpdateCache({kNow, true, {"1.5.0", "https://www.corvanedsp.com/r", "notes"}});
        part.initialize();
        service->startUpdateCheck();
    }

    platform::FakeHttpsClient fake;
    test::TestUpdateService service{fake, "https://updates.invalid"};
    UpdateControllerPart part{*service};
    UpdateBindings& bindings = part.updateBindings();
};

TEST_F(UpdateBindingsTest, SetEnabledTakesOnlyABoolean) {
    // The whole state is kept for comparison, so a change in any member shows up below.
    const json before = bindings.eqUpdateGetState(json::array());
    EXPECT_EQ(before["show"], true);
    EXPECT_EQ(before["current"], "1.4.0.0");
    // Neither a boolean wrapped in a second array, nor one under the key "0", nor a bare one
    // counts as a first argument.
    const json unfit[] = {json::array(),
                          json::array({1}),
                          json::array({"true"}),
                          json::array({nullptr}),
                          json::array({json::array({false})}),
                          json::object({{"0", false}}),
                          json(false),
                          json()};
    for (const json& params : unfit) {
        SCOPED_TRACE(params.dump());
        EXPECT_EQ(bindings.eqUpdateSetEnabled(params), before);
        // No settings file exists yet, so its absence proves that nothing was saved.
        EXPECT_FALSE(fileExists("update-settings.json"));
    }
    // Only the first argument is read; what follows a fitting one is ignored.
    const json off = bindings.eqUpdateSetEnabled(json::array({false, "ignored"}));
    EXPECT_EQ(off["enabled"], false);
    EXPECT_EQ(off["show"], false);
    EXPECT_EQ(fileText("update-settings.json"), R"({"enabled":false,"remindUntil":0,"skippedVersion":""})");
    // Switching on again brings back the release too, so the earlier state returns unchanged.
    EXPECT_EQ(bindings.eqUpdateSetEnabled(json::array({true})), before);
}

TEST_F(UpdateBindingsTest, TheOtherFunctionsIgnoreTheirArguments) {
    for (const json& params : {json::array(), json::array({1, "x"}), json()}) {
        SCOPED_TRACE(params.dump());
        EXPECT_EQ(bindings.eqUpdateGetState(params)["version"], "1.5.0");
    }
    EXPECT_EQ(bindings.eqUpdateRemindLater(json::array({false}))["show"], false);
    // 86400 seconds put the reminder exactly one day after the fixture's clock.
    EXPECT_EQ(loadUpdateSettings().remindUntil, kNow + 86400);
    // The version to skip comes from the service's release, 1.5.0, and not from the page's "1.9".
    const json skipped = bindings.eqUpdateSkipVersion(json::array({"1.9"}));
    EXPECT_EQ(skipped["show"], false);
    EXPECT_EQ(loadUpdateSettings().skippedVersion, "1.5.0");
    EXPECT_EQ(skipped.size(), 7u);
}

using UpdateControllerPartConcurrencyTest = test::UpdateFixture;

TEST_F(UpdateControllerPartConcurrencyTest, AControllerListensFromInitializeToTerminate) {
    // A server that answers only once the check is aborted, so the state
    // shows whether the last listener left.
    platform::FakeHttpsClient held([](const platform::HttpsRequest& r) {
        while (!r.abort->load()) std::this_thread::yield();
        // Reached only after the abort flag is set, so the check can't finish while a listener
        // remains.
        return platform::HttpResponse{};
    });
    test::TestUpdateService service(held, "https://updates.invalid");
    UpdateControllerPart first(*service);
    first.initialize();
    first.initialize();  // no second listener
    {
        UpdateControllerPart second(*service);
        second.initialize();
        service->startUpdateCheck();
    }  // destroyed without terminate: leaves all the same, not the last
    // The second part's destructor took away its own listener only, so the check is still held.
    EXPECT_EQ(service->status().state, UpdateService::Checking);
    first.terminate();  // the last one aborts and joins
    // Terminate has joined the check by now, so no wait is needed. Had the repeated initialize
    // counted twice, a listener would be left and the state would still be Checking.
    EXPECT_EQ(service->status().state, UpdateService::Done);
    EXPECT_EQ(service->status().current, "1.4.0.0");
    first.terminate();  // once only
    EXPECT_EQ(held.requests().size(), 1u);
}

}  // namespace
}  // namespace CorvaneEQ
