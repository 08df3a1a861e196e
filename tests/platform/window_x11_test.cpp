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
    explicit RawClient(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    }
    ~RawClient() { xcb_disconnect(connection_); }

    xcb_window_t root() const { return screen_->root; }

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
        const std::uint32_t values[] = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
        xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        sync();
    }
    std::vector<xcb_window_t> children(xcb_window_t window) {
        auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
        if (tree == nullptr) return {};
        const xcb_window_t* ids = xcb_query_tree_children(tree);
        std::vector<xcb_window_t> result(ids, ids + xcb_query_tree_children_length(tree));
        std::free(tree);
        return result;
    }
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
    bool mapped(xcb_window_t window) {
        auto* a = xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool result = a != nullptr && a->map_state != XCB_MAP_STATE_UNMAPPED;
        std::free(a);
        return result;
    }
    void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

private:
    xcb_connection_t* connection_;
    xcb_screen_t* screen_;
};

struct RecordingEvents final : WindowEvents {
    void onSize(int width, int height) override { sizes.push_back({width, height}); }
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
        hostWindow = host->createWindow(host->root(), 1200, 800);
    }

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
    EXPECT_EQ(host->property(child, XCB_ATOM_WM_CLASS), std::string("webview\0webview\0", 16));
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
    EXPECT_EQ(events.sizes, (std::vector<Point>{Point{1000, 700}}));

    // A top-level window reparented into the child, as the browser's is.
    const WindowId other = windows->createWindow("browser", kNoWindow, nullptr);
    EXPECT_EQ(windows->parentOf(other), windows->desktopWindow());
    ASSERT_TRUE(windows->setParent(other, child));
    EXPECT_EQ(host->children(child), std::vector<xcb_window_t>{static_cast<xcb_window_t>(other)});

    windows->destroyWindow(child);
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
    EXPECT_TRUE(loop.runUntil([&] { return events.destroyed == 1; }, 5000));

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
    windows->sync();
    loop.runOnce(10);
    EXPECT_FALSE(windows->broken());
    EXPECT_NE(windows->createWindow("webview", windows->desktopWindow(), nullptr), kNoWindow);
}

// Sizes set by others reach the owner through the loop, also when the
// event was read off the connection while a reply was awaited.
TEST_F(X11WindowSystemTest, EventsQueuedDuringARepliedRequestStillArrive) {
    RecordingEvents events;
    const WindowId child = windows->createWindow("webview", hostWindow, &events);
    host->resize(static_cast<xcb_window_t>(child), 800, 600);
    windows->sync();  // the ConfigureNotify now sits in XCB's queue, the descriptor quiet
    EXPECT_TRUE(loop.runUntil([&] { return !events.sizes.empty(); }, 5000));
    EXPECT_EQ(events.sizes, (std::vector<Point>{Point{800, 600}}));
    windows->destroyWindow(child);
}

TEST_F(X11WindowSystemTest, DestructionOfAnotherClientsWindowIsReported) {
    const xcb_window_t foreign = host->createWindow(host->root(), 300, 200);
    int gone = 0;
    ASSERT_TRUE(windows->watchDestruction(foreign, [&] { ++gone; }));
    host->destroy(foreign);
    EXPECT_TRUE(loop.runUntil([&] { return gone == 1; }, 5000));
}

TEST(X11WindowSystemConnectTest, NoDisplayNoBackend) { EXPECT_EQ(X11WindowSystem::connect(":65000", nullptr), nullptr); }

}  // namespace
}  // namespace CorvaneEQ::platform::window
