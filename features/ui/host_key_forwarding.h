#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/window/window_system.h"

namespace CorvaneEQ::webhost {
class Webview;
}

// Keys typed while the page has the focus go on to the host's window, so the
// host's own shortcuts (transport, undo, its menus) keep working over the
// editor.
namespace CorvaneEQ::ui {

// The page's six values, each read as an integer.
struct PageKey {
    std::int32_t down = 0;
    std::int32_t virtualKey = 0;
    std::int32_t extended = 0;
    std::int32_t repeat = 0;
    std::int32_t alt = 0;
    std::int32_t ctrl = 0;
};

// The key message the host's key handling expects for that key; none for a
// virtual key outside 1..254. Alt without ctrl, and F10, make the system
// pair, as the desktop reports menu keys.
std::optional<platform::window::KeyMessage> buildKeyMessage(const PageKey& key);

// Registers "forwardKeyToHost" on `webview`: [down, virtualKey, extended,
// repeat, alt, ctrl] posted to the parent of the web view's window, without
// waiting. False without a window, with fewer than six values, for a key
// without a message, for a window at the top level, and when the post
// fails. `windows` answers the desktop the web view's window lives on at
// call time (null: none).
void bindHostKeyForwarding(webhost::Webview* webview, std::function<platform::window::WindowSystem*()> windows);

}  // namespace CorvaneEQ::ui
