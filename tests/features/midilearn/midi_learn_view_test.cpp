// MIDI learn on the real UI timer: the editor view, attached to the test
// host's plug frame, hands the controller a timer source over the frame's
// run loop, so a learn fed through the processor completes as the host runs
// its loop, and a learn left running when the view goes still times out.
// Without a display the view's browser runs headless.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "host/midi_mapping_host.h"
#include "host/plug_frame.h"
#include "platform/browser/chromium_engine.h"
#include "platform/browser/ui_event_loop.h"
#include "pluginterfaces/gui/iplugview.h"
#include "tests/features/midilearn/midi_learn_session.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/chromium_installed.h"
#include "tests/support/scoped_env.h"

using namespace Steinberg;
using nlohmann::json;

namespace CorvaneEQ::test {
namespace {

constexpr Vst::ParamID kLearned = 2002;  // band 1's frequency
constexpr int kKnob = 7;

// The host's frame, passing every registration on to it, with each timer
// handler wrapped so that the test can tell the timers apart and count
// their ticks.
class WatchedFrame final : public IPlugFrame, public Linux::IRunLoop {
public:
    explicit WatchedFrame(host::PlugFrame& frame) : frame_(frame) {}

    struct Timer final : public Linux::ITimerHandler {
        explicit Timer(Linux::ITimerHandler* inner) : inner(inner) {}
        void PLUGIN_API onTimer() override {
            ++ticks;
            inner->onTimer();
        }
        tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
            QUERY_INTERFACE(iid, obj, FUnknown::iid, Linux::ITimerHandler)
            QUERY_INTERFACE(iid, obj, Linux::ITimerHandler::iid, Linux::ITimerHandler)
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return ++references; }
        uint32 PLUGIN_API release() override {
            const uint32 left = --references;
            if (left == 0) delete this;
            return left;
        }
        IPtr<Linux::ITimerHandler> inner;
        int ticks = 0;
        std::atomic<uint32> references{1};
    };

    // The timers registered now, by the handler the plug-in registered.
    std::size_t timerCount() const { return timers_.size(); }
    // The one timer registered while `step` ran; null when none or more.
    // Held, so that its ticks can be read after the host let it go.
    IPtr<Timer> timerRegisteredBy(const std::function<void()>& step) {
        const std::map<Linux::ITimerHandler*, IPtr<Timer>> before = timers_;
        step();
        IPtr<Timer> found;
        for (const auto& [handler, timer] : timers_) {
            if (before.count(handler) != 0) continue;
            if (found) return nullptr;
            found = timer;
        }
        return found;
    }
    bool registered(const Timer* timer) const {
        for (const auto& entry : timers_)
            if (entry.second.get() == timer) return true;
        return false;
    }
    int intervalOf(const Timer* timer) const {
        for (const auto& [handler, entry] : timers_)
            if (entry.get() == timer) return intervals_.at(handler);
        return 0;
    }

    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) override {
        return frame_.resizeView(view, newSize);
    }
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override {
        return frame_.registerEventHandler(handler, fd);
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override {
        return frame_.unregisterEventHandler(handler);
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override {
        if (handler == nullptr || timers_.count(handler) != 0) return kResultFalse;
        IPtr<Timer> timer = owned(new Timer(handler));
        const tresult result = frame_.registerTimer(timer, milliseconds);
        if (result != kResultOk) return result;
        timers_[handler] = timer;
        intervals_[handler] = static_cast<int>(milliseconds);
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override {
        const auto found = timers_.find(handler);
        if (found == timers_.end()) return kResultFalse;
        const tresult result = frame_.unregisterTimer(found->second);
        timers_.erase(found);
        intervals_.erase(handler);
        return result;
    }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        QUERY_INTERFACE(iid, obj, FUnknown::iid, IPlugFrame)
        QUERY_INTERFACE(iid, obj, IPlugFrame::iid, IPlugFrame)
        QUERY_INTERFACE(iid, obj, Linux::IRunLoop::iid, Linux::IRunLoop)
        *obj = nullptr;
        return kNoInterface;
    }
    // Lives on the test's stack, as the frame it wraps.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    host::PlugFrame& frame_;
    std::map<Linux::ITimerHandler*, IPtr<Timer>> timers_;
    std::map<Linux::ITimerHandler*, int> intervals_;
};

class MidiLearnViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::chromiumInstalled()) GTEST_SKIP() << "no chromium installed";
        // The real timer source, never the manual one.
        ASSERT_TRUE(s.start(/*withTimers=*/false));
        ASSERT_EQ(s.controller->uiTimerSource(), nullptr);
        view = owned(s.controller->createView("editor"));
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->setFrame(&watched), kResultOk);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t{0x200001}), kPlatformTypeX11EmbedWindowID),
                  kResultOk);
        ASSERT_NE(s.controller->uiTimerSource(), nullptr);
    }
    void TearDown() override {
        if (view) {
            view->removed();
            view->setFrame(nullptr);
            view = nullptr;
        }
        // The browser's profile goes once its processes have ended; the
        // host keeps running its loop meanwhile.
        EXPECT_TRUE(frame.runUntil([&] { return !profileLeft(); }, std::chrono::seconds(10)));
    }

    // Any number stands for the host's window: without a display the
    // browser runs on a window of the headless desktop.
    static tresult attach(IPlugView& v) {
        return v.attached(reinterpret_cast<void*>(std::uintptr_t{0x200001}), kPlatformTypeX11EmbedWindowID);
    }
    bool profileLeft() const {
        std::error_code ignored;
        for (const auto& module : std::filesystem::directory_iterator(folder.path() + "/webhost", ignored))
            for (const auto& entry : std::filesystem::directory_iterator(module.path(), ignored))
                if (entry.path().filename().string().rfind("browser-", 0) == 0) return true;
        return false;
    }
    // The learn started from the page, with the timer it put on the loop.
    IPtr<WatchedFrame::Timer> startLearn() {
        return watched.timerRegisteredBy([&] {
            EXPECT_EQ(s.part->pageFunctions().midiLearnStart(json::array({kLearned})),
                      json({{"ok", true}, {"name", "Band 1 Freq"}}));
        });
    }
    // Runs the host's loop until the learn timer has ticked once more. The
    // page's status call would tick the learn itself, so it is not asked.
    bool runOneTick(const WatchedFrame::Timer* timer) {
        const int ticks = timer->ticks;
        return frame.runUntil([&] { return timer->ticks > ticks; }, std::chrono::seconds(10));
    }

    test::TempFolder folder;
    ScopedEnv dataHome{"XDG_DATA_HOME", folder.path().c_str()};
    ScopedEnv noDisplay{"DISPLAY", nullptr};
    ScopedEnv noWayland{"WAYLAND_DISPLAY", nullptr};
    // The frame outlives the plug-in, whose timers unregister from it.
    host::PlugFrame frame;
    WatchedFrame watched{frame};
    MidiLearnSession s;
    IPtr<IPlugView> view;
};

TEST_F(MidiLearnViewTest, AProcessorRoadLearnCompletesOnTheHostsLoop) {
    host::MidiMappingHost mappingHost(s.plugin.instance, host::MidiMappingHost::Requery::InsideRestart);
    const IPtr<WatchedFrame::Timer> timer = startLearn();
    ASSERT_TRUE(timer);
    EXPECT_EQ(watched.intervalOf(timer), 100);
    // The probe changes reach the controller only through the processor's
    // mailbox, which nothing but the loop's timer reads.
    ASSERT_TRUE(mappingHost.moveKnob(kKnob, 0.75, host::MidiMappingHost::Road::Processor));
    ASSERT_TRUE(frame.runUntil([&] { return s.part->phase() == 2; }, std::chrono::seconds(10)));
    ASSERT_TRUE(mappingHost.moveKnob(kKnob, 0.25, host::MidiMappingHost::Road::Processor));
    ASSERT_TRUE(frame.runUntil([&] { return !s.part->learning(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(s.part->timedOut());
    EXPECT_FALSE(s.part->timerRunning());
    EXPECT_FALSE(watched.registered(timer));
    // The host asked again inside the completion's restart.
    EXPECT_EQ(mappingHost.assignment(0, kKnob), kLearned);
    for (int c = 0; c < host::MidiMappingHost::kControllerCount; ++c)
        EXPECT_EQ(s.assigned(0, 0, c), c == kKnob ? std::int64_t{kLearned} : -1) << c;
    ASSERT_EQ(view->removed(), kResultOk);
    ASSERT_EQ(view->setFrame(nullptr), kResultOk);
    view = nullptr;
    EXPECT_EQ(s.controller->uiTimerSource(), nullptr);
}

TEST_F(MidiLearnViewTest, ALearnLeftRunningWhenTheViewGoesTimesOutOnItsTimer) {
    const IPtr<WatchedFrame::Timer> timer = startLearn();
    ASSERT_TRUE(timer);
    ASSERT_EQ(view->removed(), kResultOk);
    ASSERT_EQ(view->setFrame(nullptr), kResultOk);
    view = nullptr;
    EXPECT_EQ(s.controller->uiTimerSource(), nullptr);
    // The timer holds the loop it runs on and keeps ticking.
    ASSERT_TRUE(watched.registered(timer));
    s.clock.advanceNs(3 * kSecondNs);
    ASSERT_TRUE(runOneTick(timer));
    EXPECT_TRUE(s.part->learning()) << "3 s without a keep-alive is not yet too long";
    s.clock.advanceNs(1);
    ASSERT_TRUE(runOneTick(timer));
    EXPECT_FALSE(s.part->learning());
    EXPECT_TRUE(s.part->timedOut());
    EXPECT_FALSE(s.part->timerRunning());
    EXPECT_FALSE(watched.registered(timer));
    EXPECT_EQ(s.status(false)["timedOut"], true);
}

TEST_F(MidiLearnViewTest, AViewThatGoesTakesBackOnlyTheSourceItSet) {
    // A host may open a second editor before it closes the first.
    platform::UiTimerSource* first = s.controller->uiTimerSource();
    IPtr<IPlugView> second = owned(s.controller->createView("editor"));
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->setFrame(&watched), kResultOk);
    ASSERT_EQ(attach(*second), kResultOk);
    platform::UiTimerSource* secondSource = s.controller->uiTimerSource();
    ASSERT_NE(secondSource, nullptr);
    EXPECT_NE(secondSource, first);
    ASSERT_EQ(view->removed(), kResultOk);
    ASSERT_EQ(view->setFrame(nullptr), kResultOk);
    view = nullptr;
    EXPECT_EQ(s.controller->uiTimerSource(), secondSource);
    ASSERT_EQ(second->removed(), kResultOk);
    ASSERT_EQ(second->setFrame(nullptr), kResultOk);
    EXPECT_EQ(s.controller->uiTimerSource(), nullptr);
}

}  // namespace
}  // namespace CorvaneEQ::test
