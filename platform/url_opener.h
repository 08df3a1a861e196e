#pragma once

#include <string>

#include "platform/service_slot.h"

// Opening a web link in the user's default browser.
namespace CorvaneEQ::platform {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Hands `url` to the desktop; true when that could be started (not
    // whether a browser showed it). Deciding which links to open is the
    // caller's business.
    virtual bool openUrl(const std::string& url) = 0;
};

// The installed opener, else the process's xdg-open opener.
UrlOpener& urlOpener();

using ScopedUrlOpener = ScopedService<UrlOpener>;

}  // namespace CorvaneEQ::platform
