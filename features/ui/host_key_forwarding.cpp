/*
 * Passes keys typed in the page to the window that hosts the editor. The page's six values become
 * a PageKey, buildKeyMessage turns that into a Windows-style key message, and the bound function
 * posts it to the web view's parent. Every step that cannot go on answers false to the page.
 */
#include "features/ui/host_key_forwarding.h"

#include "platform/window/virtual_keys.h"
#include "webview/page_arguments.h"
#include "webview/webview.h"

namespace CorvaneEQ::ui {

using platform::window::KeyMessage;
using platform::window::kNoWindow;
using platform::window::WindowId;

namespace {

constexpr std::uint32_t kF10 = 0x79;
constexpr std::size_t kKeyValues = 6;

// Booleans as 0 and 1, numbers saturating at the int32 range; any other
// type names no key rather than failing the call.
std::int32_t keyValue(const webhost::Json& value) {
    if (value.is_boolean() || value.is_number()) return webhost::readInt32(value);
    return 0;
}

}  // namespace

std::optional<KeyMessage> buildKeyMessage(const PageKey& key) {
    if (key.virtualKey < 1 || key.virtualKey > 254) return std::nullopt;
    const auto virtualKey = static_cast<std::uint32_t>(key.virtualKey);
    const bool down = key.down != 0;
    // Releasing a plain key gives bits 0, 30 and 31, that is 0xC0000001, with the scan code added
    // in bits 16 to 23.
    std::uint64_t lParam = 1;  // repeat count
    lParam |= static_cast<std::uint64_t>(platform::window::scanCodeForVirtualKey(virtualKey) & 0xFFu) << 16;
    if (key.extended != 0) lParam |= 1u << 24;
    if (key.alt != 0) lParam |= 1u << 29;
    // A key being released was down before, so the bit is set on every release as well as on
    // repeats.
    if (!down || key.repeat != 0) lParam |= 1u << 30;  // previous key state
    // The literal must be unsigned: a negative int would fill the upper 32 bits when widened to
    // 64.
    if (!down) lParam |= 1u << 31;                     // transition
    // Ctrl with Alt, which is how AltGr is reported, stays an ordinary key. F10 is a system key
    // whatever the modifiers.
    const bool system = (key.alt != 0 && key.ctrl == 0) || virtualKey == kF10;
    KeyMessage message;
    if (system)
        message.message = down ? platform::window::kSysKeyDown : platform::window::kSysKeyUp;
    else
        message.message = down ? platform::window::kKeyDown : platform::window::kKeyUp;
    message.wParam = virtualKey;
    message.lParam = static_cast<std::int64_t>(lParam);
    message.ctrl = key.ctrl != 0;
    message.alt = key.alt != 0;
    return message;
}

void bindHostKeyForwarding(webhost::Webview* webview, std::function<platform::window::WindowSystem*()> windows) {
    webview->BindFunction("forwardKeyToHost",
                          [windows = std::move(windows)](webhost::Webview* view, std::int32_t, const std::string&,
                                                         const webhost::Json& params) {
                              const WindowId window = view->GetWindowHandle();
                              // Asked on each call rather than at binding, because the editor's
                              // desktop can change or go; an empty function counts as no desktop.
                              platform::window::WindowSystem* desktop = windows ? windows() : nullptr;
                              if (window == kNoWindow || desktop == nullptr) return webhost::Json(false);
                              // Must precede the indexing below. Values past the sixth are
                              // ignored.
                              if (!params.is_array() || params.size() < kKeyValues) return webhost::Json(false);
                              const PageKey key{keyValue(params[0]), keyValue(params[1]), keyValue(params[2]),
                                                keyValue(params[3]), keyValue(params[4]), keyValue(params[5])};
                              const std::optional<KeyMessage> message = buildKeyMessage(key);
                              if (!message) return webhost::Json(false);
                              const WindowId target = desktop->parentOf(window);
                              // A parent equal to the desktop means no host window encloses the
                              // view, so there is nothing to post to.
                              if (target == kNoWindow || target == desktop->desktopWindow())
                                  return webhost::Json(false);
                              return webhost::Json(desktop->postKeyMessage(target, *message));
                          });
}

}  // namespace CorvaneEQ::ui
