#pragma once

#include "platform/browser/chromium_engine.h"

namespace CorvaneEQ::test {

// Whether the browser the editor runs in is on this machine; the set-up
// installs it, so only a hand-made machine lacks it.
inline bool chromiumInstalled() {
    platform::browser::PollEventLoop probe;
    return !platform::browser::ChromiumEngine(probe).browserExecutable().empty();
}

}  // namespace CorvaneEQ::test
