#pragma once

#include <cstdint>

namespace CorvaneEQ::platform::window {

// The X11 keysym a virtual key stands for on a US layout (letters as their
// lower-case keysym, which the server's keymap lists first); 0 for a key
// without one. The keysym, not a fixed keycode, is what stays right across
// keyboards and servers.
std::uint32_t keysymForVirtualKey(std::uint32_t virtualKey);

}  // namespace CorvaneEQ::platform::window
