#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/module_loader.h"
#include "host/plug_frame.h"
#include "host/plugin_instance.h"
#include "platform/browser/chromium_engine.h"
#include "platform/browser/ui_event_loop.h"
#include "pluginterfaces/gui/iplugview.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/test_paths.h"

namespace CorvaneEQ {
namespace {

using host::HandlerCall;
using Steinberg::kResultOk;

// The page answers getParameterCount through an edit the host sees, so the
// whole route (host frame, run loop, browser, bridge, controller) is in it.
constexpr const char* kRoundTripPage = R"(<!doctype html>
<html><body style="margin:0;background:#2080c0">
<script>
getParameterCount().then(n => { beginEdit(2002); performEdit(2002, n / 100000); endEdit(2002); });
</script></body></html>)";

// Restores an environment variable when the test ends.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            ::setenv(name_.c_str(), old_.c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

class EditorViewModule : public ::testing::Test {
protected:
    void SetUp() override {
        platform::browser::PollEventLoop probeLoop;
        if (platform::browser::ChromiumEngine(probeLoop).browserExecutable().empty())
            GTEST_SKIP() << "no chromium installed";
        // Characters that must be percent-encoded in the page's URL.
        bundle = folder.path() + "/a b#%/CorvaneEQ.vst3";
        std::filesystem::create_directories(folder.path() + "/a b#%");
        std::filesystem::copy(test::bundleDir(), bundle, std::filesystem::copy_options::recursive);
        std::ofstream(bundle + "/Contents/Resources/index.html", std::ios::trunc) << kRoundTripPage;
        std::string error;
        ASSERT_TRUE(module.load(bundle, &error)) << error;
        ASSERT_TRUE(instance.create(module.factory(), &error)) << error;
    }

    bool answered() {
        for (const HandlerCall& call : instance.handler().calls())
            if (call.kind == HandlerCall::Kind::PerformEdit && call.id == 2002) return true;
        return false;
    }
    double answer() {
        for (const HandlerCall& call : instance.handler().calls())
            if (call.kind == HandlerCall::Kind::PerformEdit && call.id == 2002) return call.value;
        return -1;
    }

    test::TempFolder folder;
    std::string bundle;
    ScopedEnv dataHome{"XDG_DATA_HOME", nullptr};
    host::LoadedModule module;
    host::PluginInstance instance;
};

TEST_F(EditorViewModule, withoutADisplayTheViewRunsItsPageHeadlessOnTheHostsLoop) {
    ScopedEnv noDisplay("DISPLAY", nullptr);
    ScopedEnv noWayland("WAYLAND_DISPLAY", nullptr);
    ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
    host::PlugFrame frame;
    {
        auto view = Steinberg::owned(instance.controller()->createView("editor"));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->isPlatformTypeSupported(Steinberg::kPlatformTypeX11EmbedWindowID), Steinberg::kResultTrue);
        EXPECT_NE(view->isPlatformTypeSupported(Steinberg::kPlatformTypeHWND), Steinberg::kResultTrue);
        ASSERT_EQ(view->setFrame(&frame), kResultOk);
        const auto attachedAt = std::chrono::steady_clock::now();
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t{0x200001}),
                                 Steinberg::kPlatformTypeX11EmbedWindowID),
                  kResultOk);
        EXPECT_GT(frame.registrations(), 0u);
        ASSERT_TRUE(frame.runUntil([&] { return answered(); }, std::chrono::seconds(30)));
        const auto answeredAt = std::chrono::steady_clock::now();
        EXPECT_DOUBLE_EQ(answer(), instance.controller()->getParameterCount() / 100000.0);

        ASSERT_EQ(view->removed(), kResultOk);
        ASSERT_EQ(view->setFrame(nullptr), kResultOk);
        view = nullptr;
        const auto releasedAt = std::chrono::steady_clock::now();
        // Figures for the record, never asserted.
        using std::chrono::duration_cast;
        using std::chrono::milliseconds;
        RecordProperty("attachToAnswerMs", duration_cast<milliseconds>(answeredAt - attachedAt).count());
        RecordProperty("removeAndReleaseMs", duration_cast<milliseconds>(releasedAt - answeredAt).count());
    }
    // Nothing of the view stays on the host's loop, and the browser's
    // profile goes once its processes have ended, off the UI thread.
    EXPECT_EQ(frame.registrations(), 0u);
    const std::filesystem::path profiles = folder.path() + "/webhost";
    const auto profileLeft = [&] {
        std::error_code ignored;
        for (const auto& module : std::filesystem::directory_iterator(profiles, ignored))
            for (const auto& entry : std::filesystem::directory_iterator(module.path(), ignored))
                if (entry.path().filename().string().rfind("browser-", 0) == 0) return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (profileLeft() && std::chrono::steady_clock::now() < deadline) frame.runOnce(20);
    EXPECT_FALSE(profileLeft());
}

}  // namespace
}  // namespace CorvaneEQ
