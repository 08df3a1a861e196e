#pragma once

#include <string_view>

// The two values a build fixes for the update check (CMake cache settings
// CORVANE_UPDATE_HOST and CORVANE_UPDATE_FALLBACK_PAGE). Tests point their
// own services elsewhere; nothing in the shipped module can.
namespace CorvaneEQ {

// The update server's host name; the check always speaks https on port 443.
std::string_view updateServerHost();

// An "https://" page about the latest release, shown whenever a reply
// carries no usable link.
std::string_view updateFallbackPage();

}  // namespace CorvaneEQ
