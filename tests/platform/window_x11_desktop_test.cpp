// The X11 backend's desktop: key messages posted to the host's window as
// synthetic key events, the root monitor's work area, and the desktop DPI.
#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/browser/ui_event_loop.h"
#include "platform/window/x11_window_system.h"
#include "tests/support/x_display.h"

namespace CorvaneEQ::platform::window {
namespace {

// The host: another client that listens for keys on its window and reads
// the server's keymap as the oracle of what a keycode means.
class KeyHost {
public:
    // The window asks for key events and its child asks for none, which sets up the propagation
    // case. The connection is separate from the one under test, so events really pass through the
    // server.
    explicit KeyHost(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window = create(screen_->root, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE);
        child = create(window, 0);
    }
    ~KeyHost() { xcb_disconnect(connection_); }

    // The mask is the single value that XCB_CW_EVENT_MASK calls for, hence the address of the
    // parameter. The round trip at the end makes sure the window exists before its id is used on
    // another connection.
    xcb_window_t create(xcb_window_t parent, std::uint32_t events) {
        const xcb_window_t id = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id, parent, 0, 0, 400, 300, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        xcb_map_window(connection_, id);
        sync();
        return id;
    }
    // The server handles one connection's requests in order, so once this reply is in, the earlier
    // requests have been carried out. The reply is heap memory owned by the caller; freeing null
    // after a failure is harmless.
    void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    // The next key event, or none within five seconds.
    std::optional<xcb_key_press_event_t> nextKey() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            // Drain what XCB has before sleeping: events it has already read no longer make the
            // descriptor readable. Events other than keys are dropped here.
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                // The top bit marks an event sent by a client. It is masked for the comparison but
                // stays in the returned copy, where the tests look at it.
                const std::uint8_t type = event->response_type & 0x7F;
                std::optional<xcb_key_press_event_t> key;
                if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                    key.emplace();
                    // Press and release events share one layout, so a single type serves both. The
                    // copy must be made before the event is freed.
                    std::memcpy(&*key, event, sizeof(*key));
                }
                std::free(event);
                if (key) return key;
            }
            pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&fd, 1, 50);
        }
        return std::nullopt;
    }
    // Reads the first column of the keymap, the symbol without Shift, so the A key answers XK_a
    // and not XK_A. A missing mapping answers 0.
    xcb_keysym_t keysymOf(std::uint8_t keycode) {
        auto* map =
            xcb_get_keyboard_mapping_reply(connection_, xcb_get_keyboard_mapping(connection_, keycode, 1), nullptr);
        if (map == nullptr) return 0;
        const xcb_keysym_t sym =
            xcb_get_keyboard_mapping_keysyms_length(map) > 0 ? xcb_get_keyboard_mapping_keysyms(map)[0] : 0;
        std::free(map);
        return sym;
    }
    std::uint8_t keycodeOf(xcb_keysym_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        // Both ends are inclusive: keycodes 8 to 255 make 248.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* map = xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr);
        std::uint8_t found = 0;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        // The reply is one flat array with keysyms_per_keycode entries for each keycode. With 7
        // per keycode, index 15 belongs to min_keycode + 2. The first match in any column wins,
        // and 0 means not found, as X keycodes start at 8.
        for (int i = 0; found == 0 && i < xcb_get_keyboard_mapping_keysyms_length(map); ++i)
            if (syms[i] == keysym) found = static_cast<std::uint8_t>(setup->min_keycode + i / map->keysyms_per_keycode);
        std::free(map);
        return found;
    }
    // A real key held down, as the user's keyboard does.
    void fakeKey(std::uint8_t type, std::uint8_t keycode) {
        // XTEST input changes the server's own modifier state, which a sent event would not. The
        // key stays down until a matching release is faked.
        xcb_test_fake_input(connection_, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }
    // The length is counted in units of the format: 4 for four 32-bit values, but the number of
    // bytes for a string.
    void setRootProperty(xcb_atom_t property, xcb_atom_t type, std::uint8_t format, const void* data,
                         std::uint32_t units) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, screen_->root, property, type, format, units, data);
        sync();
    }
    // The 0 asks the server to create the name if it is new, so the atom is valid even when no
    // other client has used it yet.
    xcb_atom_t atom(const char* name) {
        auto* answer =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t id = answer != nullptr ? answer->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(answer);
        return id;
    }
    void destroy(xcb_window_t id) {
        xcb_destroy_window(connection_, id);
        sync();
    }

    xcb_window_t window = 0;
    xcb_window_t child = 0;

private:
    xcb_connection_t* connection_;
    xcb_screen_t* screen_;
};

class X11DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use windows
        // and host without checking them.
        ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
        windows = X11WindowSystem::connect(display.name(), &loop);
        ASSERT_NE(windows, nullptr);
        host = std::make_unique<KeyHost>(display.name());
    }

    // Members are destroyed in reverse order, so keep the display first: both clients disconnect
    // before it goes, and the loop outlives the window system that was given its address.
    test::XDisplay display{"1920x1080x24"};
    browser::PollEventLoop loop;
    std::unique_ptr<X11WindowSystem> windows;
    std::unique_ptr<KeyHost> host;
};

TEST_F(X11DesktopTest, PostedKeysArriveAsSyntheticKeyEventsOfTheirKeysym) {
    struct Case {
        const char* what;
        // In 0x390001 the low 16 bits are a repeat count of 1 and 0x39 is the scan code;
        // 0xC0390001 adds the two top bits of a release. The two flags that may follow are Ctrl
        // and Alt.
        KeyMessage message;
        bool toChild;  // posted to a child that does not listen: it propagates
        std::uint8_t type;
        xcb_keysym_t keysym;
        std::uint16_t modifiers;
    };
    const Case cases[] = {
        {"space down", {kKeyDown, 0x20, 0x390001}, false, XCB_KEY_PRESS, XK_space, 0},
        {"space up", {kKeyUp, 0x20, 0xC0390001}, false, XCB_KEY_RELEASE, XK_space, 0},
        {"ctrl+a", {kKeyDown, 'A', 0x1E0001, true, false}, false, XCB_KEY_PRESS, XK_a, XCB_MOD_MASK_CONTROL},
        {"alt+a", {kSysKeyDown, 'A', 0x201E0001, false, true}, false, XCB_KEY_PRESS, XK_a, XCB_MOD_MASK_1},
        {"ctrl+alt+a up",
         {kKeyUp, 'A', 0xE01E0001, true, true},
         false,
         XCB_KEY_RELEASE,
         XK_a,
         XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1},
        {"F10", {kSysKeyDown, 0x79, 0x440001}, false, XCB_KEY_PRESS, XK_F10, 0},
        {"Up, extended", {kKeyDown, 0x26, 0x1480001}, false, XCB_KEY_PRESS, XK_Up, 0},
        {"through a child", {kKeyDown, 0x20, 0x390001}, true, XCB_KEY_PRESS, XK_space, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(windows->postKeyMessage(c.toChild ? host->child : host->window, c.message));
        // Each round takes its own event off the queue, so the next case can't be checked against
        // this one's.
        const auto key = host->nextKey();
        ASSERT_TRUE(key);
        EXPECT_NE(key->response_type & 0x80, 0);  // sent, not typed
        EXPECT_EQ(key->response_type & 0x7F, c.type);
        // The keycode is translated through the server's keymap because its number depends on the
        // keyboard layout loaded there.
        EXPECT_EQ(host->keysymOf(key->detail), c.keysym);
        EXPECT_EQ(key->state, c.modifiers);
        // A sent event arrives as it was sent, also where it propagated to.
        EXPECT_EQ(key->event, c.toChild ? host->child : host->window);
    }
}

TEST_F(X11DesktopTest, ShiftHeldOnTheKeyboardGoesWithThePost) {
    const std::uint8_t shift = host->keycodeOf(XK_Shift_L);
    ASSERT_NE(shift, 0);
    host->fakeKey(XCB_KEY_PRESS, shift);
    const bool posted = windows->postKeyMessage(host->window, {kKeyDown, 'A', 0x1E0001, true, false});
    // Released before the first assertion about the post, so a failure there can't leave Shift
    // held.
    host->fakeKey(XCB_KEY_RELEASE, shift);
    ASSERT_TRUE(posted);
    const auto key = host->nextKey();
    ASSERT_TRUE(key);
    // Shift comes from the keyboard state and Control from the message's flag; the post must
    // combine them.
    EXPECT_EQ(key->state, XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL);
}

TEST_F(X11DesktopTest, AGoneTargetOrAMessageThatIsNoKeyAnswersFalse) {
    const xcb_window_t gone = host->window;
    host->destroy(gone);
    EXPECT_FALSE(windows->postKeyMessage(gone, {kKeyDown, 0x20, 0x390001}));
    EXPECT_FALSE(windows->postKeyMessage(host->child, {kKeyDown, 0x20, 0x390001}));  // gone with its parent
    // The root window exists, so it is the message, which is none of the key messages, that makes
    // this false.
    EXPECT_FALSE(windows->postKeyMessage(windows->desktopWindow(), {0x200, 0x20, 0x390001}));
    // A refused post must not be taken for a lost connection.
    EXPECT_FALSE(windows->broken());
}

TEST_F(X11DesktopTest, TheRootIsTheMonitorWithTheDesktopsDpiAndWorkArea) {
    EXPECT_EQ(windows->monitorFromWindow(host->window), windows->primaryMonitor());
    // The point lies far outside the 1920x1080 screen and still gets the one monitor there is.
    EXPECT_EQ(windows->monitorFromPoint({5000, 5000}), windows->primaryMonitor());
    auto info = windows->monitorInfo(windows->primaryMonitor());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->area, (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(info->workArea, (Rect{0, 0, 1920, 1080}));
    EXPECT_TRUE(info->primary);
    // Without a desktop setting: 96, whatever the server says of its size
    // in millimetres (a virtual server says 100).
    EXPECT_EQ(windows->systemDpi(), 96);

    // The property holds x, y, width and height, while Rect holds edges: the bottom becomes 32 +
    // 1000 = 1032.
    const std::uint32_t workArea[] = {0, 32, 1920, 1000};
    host->setRootProperty(host->atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 32, workArea, 4);
    // The DPI line sits between two others, so it has to be found by its name. Both properties are
    // set after the first answers were given, so the window system must not hold on to what it saw
    // on connecting.
    const std::string resources = "Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n";
    host->setRootProperty(XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8, resources.data(),
                          static_cast<std::uint32_t>(resources.size()));
    info = windows->monitorInfo(windows->primaryMonitor());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->workArea, (Rect{0, 32, 1920, 1032}));
    EXPECT_EQ(windows->systemDpi(), 144);
    EXPECT_EQ(windows->monitorDpi(windows->primaryMonitor()), 144);
    EXPECT_EQ(windows->windowDpi(host->window), 144);
    // An id without a window answers 0, not the desktop's 144.
    EXPECT_EQ(windows->windowDpi(0x7fffffff), 0);
    EXPECT_FALSE(windows->monitorInfo(kNoMonitor));
}

}  // namespace
}  // namespace CorvaneEQ::platform::window
