#pragma once

#include <chrono>
#include <string>

#include "platform/child_reaper.h"
#include "platform/url_opener.h"

namespace CorvaneEQ::platform {

// Starts `xdg-open` (found on PATH) with the link as its one argument, no
// shell in between, its standard streams on /dev/null and none of the
// host's other file descriptors. xdg-open may run as long as the browser it
// starts, so the UI thread never waits for it: the child is reaped in the
// background.
class XdgUrlOpener final : public UrlOpener {
public:
    // False without starting anything for an empty link, one that xdg-open
    // would take for an option (a leading "-") or one with a NUL byte.
    bool openUrl(const std::string& url) override;

    // Waits up to `timeout` until every child started so far has ended and
    // been reaped; true when they all have.
    bool waitForChildren(std::chrono::milliseconds timeout) { return reaper_.waitUntilAllReaped(timeout); }

private:
    ChildReaper reaper_;
};

}  // namespace CorvaneEQ::platform
