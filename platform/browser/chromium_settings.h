#pragma once

#include <string>

namespace CorvaneEQ::platform::browser {

// How the Chromium engine starts and ends its browsers. Copied into every
// session the engine makes, so changing the engine's copy later changes
// nothing for browsers already running.
struct ChromiumSettings {
    enum class Display { automatic, headless, window };

    // Empty: $CORVANEEQ_BROWSER when set, else "chromium" on PATH.
    std::string executable;
    // automatic: a window when $DISPLAY or $WAYLAND_DISPLAY is set,
    // headless otherwise.
    Display display = Display::automatic;
    // A browser that has not finished a set-up step by then counts as
    // gone (its creation fails); measured on the injectable clock.
    int setupTimeoutMs = 20000;
    // How long closing waits for the browser to end by itself before it
    // is killed.
    int closeTimeoutMs = 2000;
    // Closing hands the ending of the browser and the removal of its
    // profile to the background BrowserCloser, so it does not block the
    // UI thread; otherwise it waits for them.
    bool closeInBackground = false;
};

}  // namespace CorvaneEQ::platform::browser
