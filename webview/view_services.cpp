/*
 * Assembles the run loop, window system and browser engine for one attached editor. The loop comes
 * first because the other parts are built on it, and the outcome of the display connection decides
 * both the window system and the engine's display mode.
 */
#include "webview/view_services.h"

#include "platform/browser/chromium_engine.h"
#include "platform/run_loop_event_loop.h"
#include "platform/window/headless_desktop.h"
#include "platform/window/x11_window_system.h"
#include "pluginterfaces/gui/iplugview.h"

namespace CorvaneEQ::webhost {

using platform::browser::ChromiumEngine;
using platform::browser::ChromiumSettings;

std::optional<ViewServices> makeViewServices(Steinberg::IPlugFrame* frame) {
    auto loop = std::make_unique<platform::RunLoopEventLoop>(frame);
    // Leaves before a display connection or an engine is made.
    if (!loop->hasRunLoop()) return std::nullopt;
    ViewServices services;
    ChromiumSettings settings;
    // Closing an editor must not stall the host's UI.
    settings.closeInBackground = true;
    platform::window::X11WindowSystem* embedIn = nullptr;
    if (auto display = platform::window::X11WindowSystem::connect("", loop.get())) {
        // Taken before the move: the object stays where it is when its ownership passes to
        // services. Stays null in the headless case.
        embedIn = display.get();
        services.windows = std::move(display);
        settings.display = ChromiumSettings::Display::window;
    } else {
        services.windows = std::make_unique<platform::window::HeadlessDesktop>();
        settings.display = ChromiumSettings::Display::headless;
    }
    services.engine = std::make_unique<ChromiumEngine>(*loop, settings, embedIn);
    // Moved last, since the engine's construction still uses loop; the object keeps its address,
    // so references to it remain good.
    services.loop = std::move(loop);
    return services;
}

}  // namespace CorvaneEQ::webhost
