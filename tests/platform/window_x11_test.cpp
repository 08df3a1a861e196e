/*
 * Runs the X11 window system against a virtual display and checks its work from a second,
 * independent connection. RawClient plays the host: it owns the outer window, changes the tree,
 * and reads back geometry, properties and map state from the server. Changes made by the host
 * reach the code under test as X events, delivered to its callbacks when the PollEventLoop runs.
 * The two connections have no common order, so a test must sync the side that acted before it
 * relies on the other seeing the result.
 */
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/ui_event_loop.h"
#include "platform/window/x11_window_system.h"
#include "tests/support/x_display.h"

namespace CorvaneEQ::platform::window {
namespace {

using browser::PollEventLoop;

// Another client on the same display, speaking XCB directly: the host, and
// the oracle that reads the server's own view of the tree.
class RawClient {
public:
    // The screen data belongs to the connection and stays valid until the disconnect, so it is
    // never freed here.
    explicit RawClient(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    }
    ~RawClient() { xcb_disconnect(connection_); }

    xcb_window_t root() const { return screen_->root; }

    // Unlike the window system's own createWindow, this one maps the window at once. It returns
    // after a round trip, so the id can be handed to the other connection straight away.
    xcb_window_t createWindow(xcb_window_t parent, int width, int height) {
        const xcb_window_t id = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id, parent, 0, 0, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(connection_, id);
        sync();
        return id;
    }
    void destroy(xcb_window_t window) {
        xcb_destroy_window(connection_, window);
        sync();
    }
    void resize(xcb_window_t window, int width, int height) {
        // X reads the values in the order of the mask bits, width before height, whatever order
        // the mask is written in.
        const std::uint32_t values[] = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
        xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        sync();
    }
    // The ids live inside the reply, so they are copied before it is freed. A window that is gone
    // gives an empty list, the same as one without children.
    std::vector<xcb_window_t> children(xcb_window_t window) {
        auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
        if (tree == nullptr) return {};
        const xcb_window_t* ids = xcb_query_tree_children(tree);
        std::vector<xcb_window_t> result(ids, ids + xcb_query_tree_children_length(tree));
        std::free(tree);
        return result;
    }
    // The exists flag tells a destroyed window from one whose numbers happen to be zero.
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
        bool exists = false;
    };
    Geometry geometry(xcb_window_t window) {
        auto* g = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        if (g == nullptr) return {};
        Geometry result{g->x, g->y, g->width, g->height, true};
        std::free(g);
        return result;
    }
    // The 1024 counts 32-bit units, so up to 4096 bytes are read. The value has no terminator and
    // may contain NULs, as WM_CLASS does, so the string is built from pointer and length.
    std::string property(xcb_window_t window, xcb_atom_t property) {
        auto* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr);
        if (reply == nullptr) return {};
        std::string value(static_cast<const char*>(xcb_get_property_value(reply)),
                          static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
        return value;
    }
    // Says whether the window itself is mapped, not whether it can be seen: a mapped child of an
    // unmapped parent still counts.
    bool mapped(xcb_window_t window) {
        auto* a = xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool result = a != nullptr && a->map_state != XCB_MAP_STATE_UNMAPPED;
        std::free(a);
        return result;
    }
    // Waits for an answer from the server, which proves that the earlier requests on this
    // connection have been processed.
    void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    // What a browser puts on its windows: WM_CLASS (instance and class) and
    // _NET_WM_PID; and what a window manager keeps on them, WM_STATE.
    void label(xcb_window_t window, const std::string& windowClass, std::uint32_t pid) {
        // Each of the two strings needs its own NUL. They are added as characters because a "\0"
        // literal would be read as an empty C string. For Browser-1 this makes 8 + 1 + 9 + 1 = 19
        // bytes.
        const std::string both = "instance" + std::string(1, '\0') + windowClass + '\0';
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            both.size(), both.data());
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                            &pid);
        sync();
    }
    void setWmState(xcb_window_t window, std::uint32_t state) {
        // WM_STATE is a pair, the state and an icon window, and uses its own atom as the type.
        const std::uint32_t values[] = {state, XCB_WINDOW_NONE};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("WM_STATE"), atom("WM_STATE"), 32, 2,
                            values);
        sync();
    }
    void unmap(xcb_window_t window) {
        xcb_unmap_window(connection_, window);
        sync();
    }
    void reparent(xcb_window_t window, xcb_window_t parent) {
        // The window lands at 0,0 of its new parent, whatever its place was before.
        xcb_reparent_window(connection_, window, parent, 0, 0);
        sync();
    }
    void move(xcb_window_t window, int x, int y) {
        const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
        xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        sync();
    }

private:
    xcb_atom_t atom(const char* name) {
        auto* reply =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }

    xcb_connection_t* connection_;
    xcb_screen_t* screen_;
};

struct RecordingEvents final : WindowEvents {
    void onSize(int width, int height) override { sizes.push_back({width, height}); }
    // Sets no limits, so the sizes recorded are those that were asked for.
    void onGetMinMaxInfo(MinMaxInfo&) override {}
    void onDestroy() override { ++destroyed; }
    std::vector<Point> sizes;
    int destroyed = 0;
};

class X11WindowSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
        windows = X11WindowSystem::connect(display.name(), &loop);
        ASSERT_NE(windows, nullptr);
        host = std::make_unique<RawClient>(display.name());
        // The host window belongs to the raw connection, so the window system has to create its
        // children inside a window it does not own.
        hostWindow = host->createWindow(host->root(), 1200, 800);
    }

    // Declaration order matters on the way down: host and windows go first, then the loop that
    // windows points to, and the display last.
    test::XDisplay display;
    PollEventLoop loop;
    std::unique_ptr<X11WindowSystem> windows;
    std::unique_ptr<RawClient> host;
    xcb_window_t hostWindow = 0;
};

TEST_F(X11WindowSystemTest, ChildWindowsAsTheServerSeesThem) {
    RecordingEvents events;
    const WindowId child = windows->createWindow("webview", hostWindow, &events);
    ASSERT_NE(child, kNoWindow);
    EXPECT_EQ(host->children(hostWindow), std::vector<xcb_window_t>{static_cast<xcb_window_t>(child)});
    const auto geometry = host->geometry(child);
    EXPECT_EQ((std::vector<int>{geometry.x, geometry.y, geometry.width, geometry.height}),
              (std::vector<int>{0, 0, 640, 480}));
    // The length is given because the literal contains NULs: 7 letters and a NUL, twice, make 16.
    // Without it the string would end after the first webview.
    EXPECT_EQ(host->property(child, XCB_ATOM_WM_CLASS), std::string("webview\0webview\0", 16));
    // New windows start hidden until setVisible is called.
    EXPECT_FALSE(host->mapped(child));

    EXPECT_EQ(windows->parentOf(child), hostWindow);
    EXPECT_EQ(windows->parentOf(hostWindow), windows->desktopWindow());
    EXPECT_EQ(windows->findChild(hostWindow, "webview"), child);
    EXPECT_EQ(windows->findChild(hostWindow, "other"), kNoWindow);

    // Requests on two connections are not ordered: the window system's own
    // round trip is what makes its map visible to the host's queries.
    windows->setVisible(child, true);
    windows->sync();
    EXPECT_TRUE(host->mapped(child));
    EXPECT_TRUE(windows->isVisible(child));
    windows->setTitle(child, "CorvaneEQ \xc3\xa9");
    windows->move(child, 10, 20);
    windows->resize(child, 1000, 700);
    windows->sync();
    const auto moved = host->geometry(child);
    EXPECT_EQ((std::vector<int>{moved.x, moved.y, moved.width, moved.height}), (std::vector<int>{10, 20, 1000, 700}));
    EXPECT_EQ(windows->clientRect(child), (Rect{0, 0, 1000, 700}));
    EXPECT_EQ(host->property(child, XCB_ATOM_WM_NAME), "CorvaneEQ \xc3\xa9");
    // The move changes no size and adds no entry, so the resize is the only one recorded.
    EXPECT_EQ(events.sizes, (std::vector<Point>{Point{1000, 700}}));

    // A top-level window reparented into the child, as the browser's is.
    const WindowId other = windows->createWindow("browser", kNoWindow, nullptr);
    EXPECT_EQ(windows->parentOf(other), windows->desktopWindow());
    ASSERT_TRUE(windows->setParent(other, child));
    EXPECT_EQ(host->children(child), std::vector<xcb_window_t>{static_cast<xcb_window_t>(other)});

    windows->destroyWindow(child);
    // The loop has not run since destroyWindow, so the owner has to be told within that call.
    EXPECT_EQ(events.destroyed, 1);
    EXPECT_FALSE(host->geometry(child).exists);
    EXPECT_FALSE(host->geometry(other).exists);  // children go with their parent
}

// The host may destroy its window whenever it likes; nothing of ours may
// then end the process, and every answer about the window is "none".
TEST_F(X11WindowSystemTest, AWindowThatIsGoneAnswersNothingAndTheProcessLives) {
    RecordingEvents events;
    const WindowId child = windows->createWindow("webview", hostWindow, &events);
    ASSERT_NE(child, kNoWindow);
    host->destroy(hostWindow);
    // This time the child dies with its parent on the server, so the news arrives as an event and
    // needs the loop.
    EXPECT_TRUE(loop.runUntil([&] { return events.destroyed == 1; }, 5000));

    // The first id was valid until just now and the second names no window; both must be refused
    // the same way.
    EXPECT_EQ(windows->createWindow("webview", hostWindow, nullptr), kNoWindow);
    EXPECT_EQ(windows->createWindow("webview", 0x7ffffff, nullptr), kNoWindow);
    EXPECT_FALSE(windows->isWindow(child));
    EXPECT_EQ(windows->parentOf(child), kNoWindow);
    EXPECT_EQ(windows->clientRect(child), (Rect{}));
    EXPECT_EQ(windows->className(child), "");
    EXPECT_EQ(windows->findChild(hostWindow, "webview"), kNoWindow);
    EXPECT_FALSE(windows->setParent(child, windows->desktopWindow()));
    EXPECT_FALSE(windows->isVisible(child));
    EXPECT_FALSE(windows->focus(child));
    EXPECT_FALSE(windows->watchDestruction(child, [] {}));
    EXPECT_EQ(windows->windowPid(child), 0);
    // Requests sent unchecked to the window report their errors as events,
    // which are dropped.
    windows->setTitle(child, "gone");
    windows->move(child, 1, 1);
    windows->resize(child, 10, 10);
    windows->setVisible(child, true);
    windows->destroyWindow(child);
    // The round trip brings in the errors of the five requests above, and the loop then gets a
    // turn to handle them before the connection is judged.
    windows->sync();
    loop.runOnce(10);
    EXPECT_FALSE(windows->broken());
    // A working connection is shown by using it: a new window under the root must still succeed.
    EXPECT_NE(windows->createWindow("webview", windows->desktopWindow(), nullptr), kNoWindow);
}

// Sizes set by others reach the owner through the loop, also when the
// event was read off the connection while a reply was awaited.
TEST_F(X11WindowSystemTest, EventsQueuedDuringARepliedRequestStillArrive) {
    RecordingEvents events;
    const WindowId child = windows->createWindow("webview", hostWindow, &events);
    host->resize(static_cast<xcb_window_t>(child), 800, 600);
    windows->sync();  // the ConfigureNotify now sits in XCB's queue, the descriptor quiet
    // Waiting for the descriptor alone would time out here, since the event has already been read;
    // the loop must also look at what is queued.
    EXPECT_TRUE(loop.runUntil([&] { return !events.sizes.empty(); }, 5000));
    EXPECT_EQ(events.sizes, (std::vector<Point>{Point{800, 600}}));
    windows->destroyWindow(child);
}

TEST_F(X11WindowSystemTest, DestructionOfAnotherClientsWindowIsReported) {
    const xcb_window_t foreign = host->createWindow(host->root(), 300, 200);
    int gone = 0;
    // Watching works for windows made by other clients. True means the watch is in place; the
    // earlier test gets false for a window that is gone.
    ASSERT_TRUE(windows->watchDestruction(foreign, [&] { ++gone; }));
    host->destroy(foreign);
    EXPECT_TRUE(loop.runUntil([&] { return gone == 1; }, 5000));
}

// The browser's window among every other: only a mapped one of its class
// and process counts, also when a window manager holds it in a frame, and
// the window manager has let go of it once it is back on the root and
// withdrawn.
TEST_F(X11WindowSystemTest, AClientsWindowIsFoundByClassAndProcessAndItsManagerSeen) {
    constexpr std::uint32_t kPid = 4242;
    // Each decoy differs from the wanted window in one point only: map state, process or class. A
    // search that skipped one of the three checks would return a decoy.
    struct Decoy {
        const char* what;
        const char* windowClass;
        std::uint32_t pid;
        bool mapped;
    };
    for (const Decoy decoy :
         {Decoy{"unmapped leader", "Browser-1", kPid, false}, Decoy{"another process", "Browser-1", kPid + 1, true},
          Decoy{"another class", "Browser-2", kPid, true}}) {
        SCOPED_TRACE(decoy.what);
        const xcb_window_t window = host->createWindow(host->root(), 10, 10);
        host->label(window, decoy.windowClass, decoy.pid);
        if (!decoy.mapped) host->unmap(window);
    }
    EXPECT_EQ(windows->findClientWindow("Browser-1", kPid), kNoWindow);

    const xcb_window_t frame = host->createWindow(host->root(), 400, 300);
    // The client is a grandchild of the root, so looking through the root's direct children would
    // miss it.
    const xcb_window_t client = host->createWindow(frame, 380, 280);
    host->label(client, "Browser-1", kPid);
    EXPECT_EQ(windows->findClientWindow("Browser-1", kPid), client);
    // No WM_STATE has been set yet: having a parent other than the root is enough to count as
    // managed.
    EXPECT_TRUE(windows->managed(client));

    host->reparent(client, host->root());
    struct State {
        std::uint32_t wmState;
        bool managed;
    };
    // With the client back on the root, WM_STATE decides: 1 (normal) and 3 (iconic) mean a manager
    // still holds it, 0 (withdrawn) means it has let go.
    for (const State state : {State{1, true}, State{3, true}, State{0, false}}) {
        host->setWmState(client, state.wmState);
        EXPECT_EQ(windows->managed(client), state.managed) << state.wmState;
    }
}

// The embedded window's screen position changes with every window above
// it; each move is reported, and a window that gains a frame above it is
// followed there too.
TEST_F(X11WindowSystemTest, MovesOfTheWindowsAboveAreReported) {
    const WindowId child = windows->createWindow("webview", hostWindow, nullptr);
    const xcb_window_t embedded = host->createWindow(static_cast<xcb_window_t>(child), 100, 100);
    int moves = 0;
    windows->watchAncestorMoves(embedded, [&] { ++moves; });
    // The watch must be in place on the server before the host moves its window, or that move
    // would go unreported.
    windows->sync();
    host->move(hostWindow, 30, 40);
    EXPECT_TRUE(loop.runUntil([&] { return moves == 1; }, 5000));

    const xcb_window_t frame = host->createWindow(host->root(), 1300, 900);
    // Being put into a frame counts as one move in itself and takes the count from 1 to 2.
    host->reparent(hostWindow, frame);
    EXPECT_TRUE(loop.runUntil([&] { return moves == 2; }, 5000));
    windows->sync();  // the frame is watched before the host moves it
    // The host window keeps its place within the frame, so the move can be noticed only by
    // watching the frame itself.
    host->move(frame, 5, 5);
    EXPECT_TRUE(loop.runUntil([&] { return moves == 3; }, 5000));

    windows->unwatchAncestorMoves(embedded);
    host->move(frame, 50, 50);
    // The sync and the turn of the loop give a stray report the chance to arrive; without them the
    // count would be 3 even if the watch were still on.
    windows->sync();
    loop.runOnce(10);
    EXPECT_EQ(moves, 3);
}

TEST(X11WindowSystemConnectTest, NoDisplayNoBackend) {
    // A failed connection must come back as null, not as an object that is already broken. The
    // loop can be null because the attempt ends before one is needed.
    EXPECT_EQ(X11WindowSystem::connect(":65000", nullptr), nullptr);
}

}  // namespace
}  // namespace CorvaneEQ::platform::window
