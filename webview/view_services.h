#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/browser/ui_event_loop.h"
#include "platform/browser/web_view.h"
#include "platform/window/window_system.h"

namespace Steinberg {
class IPlugFrame;
}

namespace CorvaneEQ::webhost {

// What one attached editor view runs its browser on: the host's run loop,
// the windows of the display and one browser engine on that loop. Members
// go in reverse order: the engine, then the windows, then the loop.
struct ViewServices {
    std::unique_ptr<platform::browser::UiEventLoop> loop;
    std::unique_ptr<platform::window::WindowSystem> windows;
    std::unique_ptr<platform::browser::BrowserEngine> engine;
};

// Makes the services for an attach to a window of the host that gave
// `frame`; none when they cannot be made.
using ViewServicesFactory = std::function<std::optional<ViewServices>(Steinberg::IPlugFrame* frame)>;

// The real ones: the frame's run loop (none without one, so no thread of
// ours ever touches the host's UI), the X display on a connection of its own
// with a browser embedded in the host's window, or, without a display, a
// headless desktop with a headless browser.
std::optional<ViewServices> makeViewServices(Steinberg::IPlugFrame* frame);

}  // namespace CorvaneEQ::webhost
