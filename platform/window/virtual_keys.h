#pragma once

#include <cstdint>

namespace CorvaneEQ::platform::window {

// The keyboard scan code (PC/AT set 1, US layout, without the E0 prefix of
// extended keys) of a virtual key code, as the host's key handling expects
// it in a key message; 0 for a key without one.
std::uint32_t scanCodeForVirtualKey(std::uint32_t virtualKey);

}  // namespace CorvaneEQ::platform::window
