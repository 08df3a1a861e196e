// The update feature inside real controllers, against the process-wide
// service. A program of its own: that service runs its one check per
// process, so a second test here would find it already done.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "features/update/update_build_settings.h"
#include "features/update/update_controller_part.h"
#include "features/update/update_service.h"
#include "host/host_context.h"
#include "platform/clock.h"
#include "platform/fake_https_client.h"
#include "platform/user_data_folder.h"
#include "plugin/controller.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/recording_webview.h"

namespace CorvaneEQ {
namespace {

using json = nlohmann::json;
using namespace Steinberg;

UpdateControllerPart* updatePartOf(CorvaneEQController& controller) {
    ControllerFeatureHost& host = controller.featureHost();
    for (std::size_t slot = 0; slot < host.slotCount(); ++slot)
        if (auto* part = dynamic_cast<UpdateControllerPart*>(host.part(slot))) return part;
    return nullptr;
}

TEST(UpdateWiringConcurrencyTest, TwoControllersShareOneCheckThatTheLastTerminateJoins) {
    test::TempFolder folder;
    platform::ScopedUserDataFolder data(folder.path());
    platform::ManualClock clock(0, 1700000000);
    platform::ScopedClock useClock(clock);

    // The server holds its answer until the test lets it go; it never
    // leaves the process.
    std::mutex mutex;
    std::condition_variable changed;
    bool arrived = false, released = false;
    platform::FakeHttpsClient fake([&](const platform::HttpsRequest&) {
        std::unique_lock lock(mutex);
        arrived = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        return platform::HttpResponse{true, 200, R"({"version":"1.5.0","notes":"faster"})"};
    });
    platform::ScopedHttpsClient installed(fake);

    host::HostContext context;
    IPtr<CorvaneEQController> first = owned(new CorvaneEQController());
    IPtr<CorvaneEQController> second = owned(new CorvaneEQController());
    ASSERT_EQ(first->initialize(&context), kResultOk);
    ASSERT_EQ(second->initialize(&context), kResultOk);
    UpdateControllerPart* part = updatePartOf(*first);
    ASSERT_NE(part, nullptr);
    ASSERT_NE(updatePartOf(*second), nullptr);
    UpdateBindings& bindings = part->updateBindings();

    // An editor opening binds the page functions, which starts the check.
    test::RecordingWebview webview;
    bindings.Bind(&webview);
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return arrived; });
    }
    // The page asks while the worker runs.
    const json running = bindings.eqUpdateGetState(json::array());
    EXPECT_EQ(running["checked"], false);
    EXPECT_EQ(running["current"], "1.4.0.0");
    EXPECT_EQ(bindings.eqUpdateSetEnabled(json::array({42})), running);
    EXPECT_EQ(bindings.eqUpdateSkipVersion(json::array())["checked"], false);
    updatePartOf(*second)->updateBindings().eqUpdateSetEnabled(json::array({true}));  // no second request

    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    // The worker ends by itself once answered (waiting here, rather than
    // in terminate, keeps the answer from being aborted).
    while (updateService().status().state == UpdateService::Checking) std::this_thread::yield();
    const json done = bindings.eqUpdateGetState(json::array());
    EXPECT_EQ(done["checked"], true);
    EXPECT_EQ(done["show"], true);
    EXPECT_EQ(done["version"], "1.5.0");
    EXPECT_EQ(done["url"], std::string(updateFallbackPage()));
    EXPECT_EQ(done["notes"], "faster");
    EXPECT_EQ(bindings.eqUpdateRemindLater(json::array())["show"], false);
    EXPECT_EQ(bindings.eqUpdateSkipVersion(json::array())["show"], false);
    EXPECT_EQ(bindings.eqUpdateSetEnabled(json::array({false}))["enabled"], false);

    ASSERT_EQ(first->terminate(), kResultOk);   // not the last
    ASSERT_EQ(second->terminate(), kResultOk);  // the last: joins the worker

    EXPECT_EQ(updateService().status().state, UpdateService::Done);
    EXPECT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.requests()[0].url, "https://" + std::string(updateServerHost()) + "/api/version?product=corvaneeq");
}

}  // namespace
}  // namespace CorvaneEQ
