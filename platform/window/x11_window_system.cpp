/*
 * Drives windows on an X server through one xcb connection. Queries send a request and block for
 * the reply; xcb may read events off the socket meanwhile, so afterReply moves them to pending_
 * and dispatch delivers them later, in arrival order. own_ holds the windows made here with their
 * owners' handlers, while many calls also accept other clients' windows. An owner's size handler
 * runs from resize or a ConfigureNotify, its destroy handler from destroyWindow or a
 * DestroyNotify; updating or erasing the own_ entry first keeps one change from being reported
 * twice.
 */
#include "platform/window/x11_window_system.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/window/virtual_keys.h"
#include "platform/window/x11_keysyms.h"

namespace CorvaneEQ::platform::window {

namespace {

// xcb allocates replies with malloc, so they are released with std::free rather than delete.
template <typename T>
using Reply = std::unique_ptr<T, void (*)(void*)>;

// The error by reference: it is read here, after the reply call beside it
// in the argument list has filled it in, whichever argument runs first.
template <typename T>
Reply<T> reply(T* raw, xcb_generic_error_t*& error) {
    // Error details are dropped: callers recognise a failed request by the null reply alone.
    std::free(error);
    error = nullptr;
    return Reply<T>(raw, std::free);
}

// A void request sent checked: its error, if any, comes back here rather
// than as an event.
bool succeeded(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
    // This waits until the server has processed the request, during which xcb can also read
    // events. That is why callers follow up with afterReply.
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    std::free(error);
    return error == nullptr;
}

// X11 sizes are 16-bit and never 0.
std::uint32_t side(int pixels) { return static_cast<std::uint32_t>(std::clamp(pixels, 1, 32767)); }

// WM_NORMAL_HINTS as ICCCM lays it out: flags, then the pairs.
struct SizeHints {
    // All fields are 32 bits wide and 18 in number, so the struct has no padding and can be sent
    // as it is, as 18 items of format 32.
    std::uint32_t flags = 0;
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    std::int32_t minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    std::int32_t widthInc = 0, heightInc = 0;
    std::int32_t minAspectNum = 0, minAspectDen = 0, maxAspectNum = 0, maxAspectDen = 0;
    std::int32_t baseWidth = 0, baseHeight = 0;
    std::uint32_t gravity = 0;
};
// The server and window manager look only at fields whose flag is set; the other fields may stay
// 0.
constexpr std::uint32_t kMinSizeHint = 1u << 4;
constexpr std::uint32_t kMaxSizeHint = 1u << 5;

}  // namespace

std::unique_ptr<X11WindowSystem> X11WindowSystem::connect(const std::string& display, browser::UiEventLoop* loop) {
    // An empty argument means the DISPLAY variable. When that is unset or empty too, there is
    // nothing to connect to.
    const char* name = display.empty() ? std::getenv("DISPLAY") : display.c_str();
    if (name == nullptr || name[0] == '\0') return nullptr;
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(name, &screen);
    // xcb_connect answers a connection object even on failure, so the error state is what tells,
    // and the failed object must be disconnected as well.
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11WindowSystem>(new X11WindowSystem(connection, screen, loop));
}

X11WindowSystem::X11WindowSystem(xcb_connection_t* connection, int screen, browser::UiEventLoop* loop)
    : connection_(connection), screen_(nullptr), loop_(loop) {
    // xcb_connect reported the screen as an index, while the setup data offers only an iterator,
    // hence the stepping.
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; roots.rem > 0 && i < screen; ++i) xcb_screen_next(&roots);
    screen_ = roots.data;
    if (loop_ != nullptr)
        watch_ = loop_->watchReadable(xcb_get_file_descriptor(connection_), [this] { processEvents(); });
}

X11WindowSystem::~X11WindowSystem() {
    if (loop_ != nullptr) {
        if (watch_ != 0) loop_->remove(watch_);
        if (pendingTimer_ != 0) loop_->remove(pendingTimer_);
    }
    // Our windows go with the connection; their owners are told first.
    std::vector<WindowId> windows;
    // The ids are copied because destroyWindow erases from own_, including entries of child
    // windows. An id already gone by its turn only causes an X error, which the checked request
    // absorbs.
    for (const auto& [id, _] : own_) windows.push_back(id);
    for (WindowId id : windows) destroyWindow(id);
    pending_.clear();
    xcb_disconnect(connection_);
}

// An xcb connection does not recover from an error, so once this is true it stays true.
bool X11WindowSystem::broken() const { return xcb_connection_has_error(connection_) != 0; }

std::uint32_t X11WindowSystem::atom(const char* name) const {
    // An atom keeps its number as long as the server runs, so one round trip per name is enough.
    // Failures are not cached and are asked again next time.
    if (const auto found = atoms_.find(name); found != atoms_.end()) return found->second;
    xcb_generic_error_t* error = nullptr;
    auto answer = reply(
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), &error), error);
    afterReply();
    if (!answer) return XCB_ATOM_NONE;
    atoms_[name] = answer->atom;
    return answer->atom;
}

// Must follow calls that wait for the server. Events read along with a reply sit in xcb's own
// queue, where the socket no longer shows as readable and the loop's watch would not fire for
// them. They are only queued here, so no handler runs in the middle of a query.
void X11WindowSystem::afterReply() const {
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) pending_.emplace_back(event, std::free);
    // One timer is enough for however many events gather before it fires.
    if (pending_.empty() || loop_ == nullptr || pendingTimer_ != 0) return;
    auto* self = const_cast<X11WindowSystem*>(this);
    pendingTimer_ = loop_->addTimer(1, [self] {
        // The timer is removed on its first tick and its id cleared before dispatch, so queries
        // made by handlers can arm a new one.
        self->loop_->remove(self->pendingTimer_);
        self->pendingTimer_ = 0;
        self->dispatch();
    });
}

// Runs when the socket is readable. Unlike the poll in afterReply, this one also reads from the
// socket; new events go behind those already pending, which keeps their order.
void X11WindowSystem::processEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) pending_.emplace_back(event, std::free);
    dispatch();
}

void X11WindowSystem::dispatch() {
    // A handler may run a nested event loop or otherwise get back here. The inner call returns at
    // once, and the outer loop delivers whatever was added, because it tests pending_ anew each
    // round.
    if (dispatching_) return;
    dispatching_ = true;
    while (!pending_.empty()) {
        // The event leaves the queue before it is handled, so handlers can add to pending_ while
        // this event stays alive.
        auto event = std::move(pending_.front());
        pending_.pop_front();
        handle(event.get());
    }
    dispatching_ = false;
}

void X11WindowSystem::handle(void* raw) {
    const auto* event = static_cast<const xcb_generic_event_t*>(raw);
    // Ancestor watches come first. A true answer means the event concerned a watched ancestor that
    // is not one of our windows, so nothing is left to do with it.
    if (!moveWatches_.empty() && handleAncestorEvent(event)) return;
    // The top bit marks events sent by another client; masking it off treats those like the
    // server's own.
    switch (event->response_type & 0x7f) {
        case XCB_CONFIGURE_NOTIFY: {
            const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            const auto found = own_.find(configure->window);
            // Only the report a window gets about itself counts. One delivered through its parent
            // would name the same window a second time.
            if (found == own_.end() || configure->event != configure->window) return;
            OwnWindow& own = found->second;
            // Moves arrive as the same event type, and resize has already stored its size, so an
            // unchanged size is not passed on.
            if (own.width == configure->width && own.height == configure->height) return;
            own.width = configure->width;
            own.height = configure->height;
            if (own.events != nullptr) own.events->onSize(own.width, own.height);
            return;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
            if (destroyed->event != destroyed->window) return;
            // Destroyed by someone else, with its parent: the owner learns
            // it afterwards, the only time X11 tells.
            if (const auto found = own_.find(destroyed->window); found != own_.end()) {
                // The handler pointer is taken out and the entry erased before the call, since the
                // handler may itself change own_. A window that destroyWindow took down is no
                // longer listed here, so its owner is not told again.
                WindowEvents* events = found->second.events;
                own_.erase(found);
                if (events != nullptr) events->onDestroy();
            }
            if (const auto found = destructionWatches_.find(destroyed->window); found != destructionWatches_.end()) {
                // The callback is moved out first so that it can watch or unwatch windows without
                // disturbing the entry it came from.
                auto onGone = std::move(found->second);
                destructionWatches_.erase(found);
                if (onGone) onGone();
            }
            return;
        }
        default:
            // Errors of unchecked requests land here; each caller has had
            // its answer already.
            return;
    }
}

WindowId X11WindowSystem::createWindow(const std::string& className, WindowId parent, WindowEvents* events) {
    const xcb_window_t parentWindow = parent != kNoWindow ? static_cast<xcb_window_t>(parent) : screen_->root;
    // The id is made up on the client side and names a window only once the create request below
    // succeeds; hence the checked request.
    const xcb_window_t window = xcb_generate_id(connection_);
    // No background: the area stays as it was until the page draws, rather
    // than flashing a colour of its own.
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    const auto created = xcb_create_window_checked(connection_, XCB_COPY_FROM_PARENT, window, parentWindow, 0, 0, 640,
                                                   480, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                                                   XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
    const bool ok = succeeded(connection_, created);
    afterReply();
    if (!ok) return kNoWindow;
    // WM_CLASS holds instance and class name, each with its terminator.
    std::string wmClass = className + '\0' + className + '\0';
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        wmClass.size(), wmClass.data());
    // Together with the class name, the process id is what findClientWindow matches on.
    const auto pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                        &pid);
    own_[window] = OwnWindow{className, events};
    xcb_flush(connection_);
    return window;
}

void X11WindowSystem::destroyWindow(WindowId window) {
    // Children first learn that they go, then their parent, while all of
    // them still exist.
    for (WindowId child : children(window))
        if (own_.count(child) != 0) destroyWindow(child);
    if (const auto found = own_.find(window); found != own_.end()) {
        WindowEvents* events = found->second.events;
        // The entry goes before onDestroy runs, so a handler that destroys the same window again
        // is not called twice. The X window itself is destroyed only after the handler returns.
        own_.erase(found);
        if (events != nullptr) events->onDestroy();
    }
    // Also reached for windows not in own_. If the window is already gone, the error is collected
    // here and ignored.
    succeeded(connection_, xcb_destroy_window_checked(connection_, static_cast<xcb_window_t>(window)));
    afterReply();
}

bool X11WindowSystem::isWindow(WindowId window) const {
    if (window == kNoWindow) return false;
    xcb_generic_error_t* error = nullptr;
    // Asking for the geometry is the existence test: the server answers with an error for an id
    // that names no window. The result can be outdated as soon as it arrives when another client
    // owns the window.
    auto answer = reply(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), &error), error);
    afterReply();
    return answer != nullptr;
}

std::string X11WindowSystem::className(WindowId window) const {
    // Our own windows are answered from memory, without a round trip.
    if (const auto found = own_.find(window); found != own_.end()) return found->second.className;
    xcb_generic_error_t* error = nullptr;
    auto answer = reply(
        xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), &error),
        error);
    afterReply();
    if (!answer || answer->format != 8) return {};
    const auto* text = static_cast<const char*>(xcb_get_property_value(answer.get()));
    const std::string both(text, static_cast<std::size_t>(xcb_get_property_value_length(answer.get())));
    // The class is the second of the two names.
    const auto end = both.find('\0');
    if (end == std::string::npos) return {};
    // For "eq", zero, "Eq", zero the first terminator is at 2 and the text from 3 on is "Eq". If
    // nothing follows the first name, the string's own terminator makes this empty.
    return std::string(both.c_str() + end + 1);
}

bool X11WindowSystem::setParent(WindowId window, WindowId parent) {
    const xcb_window_t parentWindow = parent != kNoWindow ? static_cast<xcb_window_t>(parent) : screen_->root;
    xcb_generic_error_t* error = nullptr;
    // Reparenting needs a position in the new parent, so the current one is read and passed on
    // unchanged.
    auto geometry = reply(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), &error), error);
    if (!geometry) {
        afterReply();
        return false;
    }
    const bool ok = succeeded(connection_,
                              xcb_reparent_window_checked(connection_, window, parentWindow, geometry->x, geometry->y));
    afterReply();
    return ok;
}

std::vector<WindowId> X11WindowSystem::children(WindowId window) const {
    xcb_generic_error_t* error = nullptr;
    auto tree = reply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), &error), error);
    afterReply();
    if (!tree) return {};
    const xcb_window_t* ids = xcb_query_tree_children(tree.get());
    // The ids lie inside the reply, which is freed on return, so they are copied. The server lists
    // children from the bottom of the stacking order to the top.
    return std::vector<WindowId>(ids, ids + xcb_query_tree_children_length(tree.get()));
}

WindowId X11WindowSystem::parentOf(WindowId window) const {
    if (window == kNoWindow) return kNoWindow;
    xcb_generic_error_t* error = nullptr;
    auto tree = reply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), &error), error);
    afterReply();
    // The root window has no parent, which ends walks up the tree with kNoWindow.
    if (!tree || tree->parent == XCB_WINDOW_NONE) return kNoWindow;
    return tree->parent;
}

WindowId X11WindowSystem::desktopWindow() const { return screen_->root; }

WindowId X11WindowSystem::findChild(WindowId parent, const std::string& className) const {
    // Costs a round trip for the child list and one for each child that is not our own. Among
    // several matches the lowest in the stacking order wins.
    for (WindowId child : children(parent))
        if (this->className(child) == className) return child;
    return kNoWindow;
}

void X11WindowSystem::setTitle(WindowId window, const std::string& utf8Title) {
    // The title is written twice: window managers that follow EWMH read _NET_WM_NAME, others only
    // WM_NAME.
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        utf8Title.size(), utf8Title.data());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        utf8Title.size(), utf8Title.data());
    xcb_flush(connection_);
}

void X11WindowSystem::move(WindowId window, int x, int y) {
    // Negative positions survive the cast: -10 becomes 0xFFFFFFF6, whose low 16 bits the server
    // reads as -10 again.
    const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(connection_);
}

void X11WindowSystem::resize(WindowId window, int width, int height) {
    // The clamped sizes are also what is stored and reported below, so a request for 0 x 300
    // reaches the owner as 1 x 300.
    const std::uint32_t values[] = {side(width), side(height)};
    const bool ok = succeeded(
        connection_,
        xcb_configure_window_checked(connection_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values));
    afterReply();
    const auto found = own_.find(window);
    // Another client's window is resized too, but it has no owner here to tell.
    if (!ok || found == own_.end()) return;
    // A fixed window has its minimum and maximum pinned to the old size; they must move along, or
    // a window manager could hold it there.
    if (!found->second.resizable) setSizeHints(window, static_cast<int>(values[0]), static_cast<int>(values[1]), true);
    // The window model tells the owner at once; the ConfigureNotify that
    // follows then finds the size known.
    found->second.width = static_cast<int>(values[0]);
    found->second.height = static_cast<int>(values[1]);
    if (found->second.events != nullptr) found->second.events->onSize(found->second.width, found->second.height);
}

Rect X11WindowSystem::clientRect(WindowId window) const {
    // Asking about id 0 would only cost a round trip to get an error.
    if (window == kNoWindow) return {};
    xcb_generic_error_t* error = nullptr;
    auto geometry = reply(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), &error), error);
    afterReply();
    if (!geometry) return {};
    return Rect{0, 0, geometry->width, geometry->height};
}

void X11WindowSystem::setSizeHints(WindowId window, int width, int height, bool fixed) {
    // When not fixed, the flags stay 0; writing that replaces earlier hints and so lifts the
    // limits.
    SizeHints hints;
    if (fixed) {
        hints.flags = kMinSizeHint | kMaxSizeHint;
        hints.minWidth = hints.maxWidth = width;
        hints.minHeight = hints.maxHeight = height;
    }
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                        32, sizeof(hints) / 4, &hints);
    xcb_flush(connection_);
}

void X11WindowSystem::setResizable(WindowId window, bool resizable) {
    const auto found = own_.find(window);
    if (found == own_.end()) return;
    found->second.resizable = resizable;
    // A window manager offers no sizing border for a window whose minimum
    // and maximum sizes agree.
    const Rect client = clientRect(window);
    setSizeHints(window, client.width(), client.height(), !resizable);
}

bool X11WindowSystem::isResizable(WindowId window) const {
    const auto found = own_.find(window);
    return found != own_.end() && found->second.resizable;
}

void X11WindowSystem::setVisible(WindowId window, bool visible) {
    if (visible)
        xcb_map_window(connection_, window);
    else
        xcb_unmap_window(connection_, window);
    xcb_flush(connection_);
}

bool X11WindowSystem::isVisible(WindowId window) const {
    if (window == kNoWindow) return false;
    xcb_generic_error_t* error = nullptr;
    auto attributes = reply(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), &error), error);
    afterReply();
    // A mapped window inside an unmapped parent is reported as unviewable and counts as visible
    // here, since it was itself shown.
    return attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
}

std::optional<Point> X11WindowSystem::cursorPosition() const {
    xcb_generic_error_t* error = nullptr;
    auto pointer =
        reply(xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, screen_->root), &error), error);
    afterReply();
    // With several X screens the pointer may be on another one, where coordinates relative to our
    // root mean nothing.
    if (!pointer || pointer->same_screen == 0) return std::nullopt;
    return Point{pointer->root_x, pointer->root_y};
}

pid_t X11WindowSystem::windowPid(WindowId window) const {
    xcb_generic_error_t* error = nullptr;
    auto answer =
        reply(xcb_get_property_reply(
                  connection_, xcb_get_property(connection_, 0, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1),
                  &error),
              error);
    afterReply();
    // A window without the property answers with format 0 and no data, which gives 0, no process
    // id. A format 32 item takes 4 bytes.
    if (!answer || answer->format != 32 || xcb_get_property_value_length(answer.get()) < 4) return 0;
    return static_cast<pid_t>(*static_cast<const std::uint32_t*>(xcb_get_property_value(answer.get())));
}

std::optional<Point> X11WindowSystem::rootPosition(WindowId window) const {
    xcb_generic_error_t* error = nullptr;
    // The window's own corner (0, 0), translated to the root, accounts for every parent between,
    // frames included.
    auto answer = reply(xcb_translate_coordinates_reply(
                            connection_, xcb_translate_coordinates(connection_, window, screen_->root, 0, 0), &error),
                        error);
    afterReply();
    if (!answer) return std::nullopt;
    return Point{answer->dst_x, answer->dst_y};
}

// A real ConfigureNotify gives a position relative to the parent, so an embedded client cannot
// tell from it where it is on screen. ICCCM lets a synthetic one carry root coordinates, which is
// what is sent here, to whoever selected structure events on the window.
void X11WindowSystem::sendScreenPosition(WindowId window) {
    const auto position = rootPosition(window);
    const Rect client = clientRect(window);
    // X windows are never 0 wide, so a width of 0 means the geometry could not be read.
    if (!position || client.width() == 0) return;
    xcb_configure_notify_event_t event{};
    event.response_type = XCB_CONFIGURE_NOTIFY;
    event.event = static_cast<xcb_window_t>(window);
    event.window = static_cast<xcb_window_t>(window);
    event.above_sibling = XCB_WINDOW_NONE;
    event.x = static_cast<std::int16_t>(position->x);
    event.y = static_cast<std::int16_t>(position->y);
    event.width = static_cast<std::uint16_t>(client.width());
    event.height = static_cast<std::uint16_t>(client.height());
    // xcb_send_event copies exactly 32 bytes.
    char raw[32] = {};
    std::memcpy(raw, &event, sizeof(event));
    xcb_send_event(connection_, 0, static_cast<xcb_window_t>(window), XCB_EVENT_MASK_STRUCTURE_NOTIFY, raw);
    xcb_flush(connection_);
}

bool X11WindowSystem::focus(WindowId window) {
    // Focus goes back to the parent if this window stops being viewable. The server refuses a
    // window that is not viewable at the time of the call, and the answer is then false.
    const bool ok =
        succeeded(connection_, xcb_set_input_focus_checked(connection_, XCB_INPUT_FOCUS_PARENT,
                                                           static_cast<xcb_window_t>(window), XCB_CURRENT_TIME));
    afterReply();
    return ok;
}

bool X11WindowSystem::watchDestruction(WindowId window, std::function<void()> onGone) {
    // Another client's window: only add to the events we select, since a
    // window's event mask is per client.
    const std::uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    const bool ok = succeeded(
        connection_,
        xcb_change_window_attributes_checked(connection_, static_cast<xcb_window_t>(window), XCB_CW_EVENT_MASK, mask));
    afterReply();
    if (!ok) return false;
    // There is one callback per window: watching again replaces the earlier one. handle runs it
    // once and drops it.
    destructionWatches_[window] = std::move(onGone);
    return true;
}

// The events stay selected on the server; a later DestroyNotify just finds no callback.
void X11WindowSystem::unwatchDestruction(WindowId window) { destructionWatches_.erase(window); }

// The reply itself is of no interest. The server handles a client's requests in order, so once it
// answers this one, those sent before have been processed.
void X11WindowSystem::sync() {
    xcb_generic_error_t* error = nullptr;
    reply(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), &error), error);
    afterReply();
}

WindowId X11WindowSystem::findClientWindow(const std::string& windowClass, pid_t pid) const {
    // A client another's toolkit made can have unmapped helper windows of
    // the same class and process (a group leader): only a mapped one counts.
    const auto matches = [&](WindowId window) {
        // The class is compared first, so that most windows are dropped before the further round
        // trips for process id and visibility.
        return className(window) == windowClass && windowPid(window) == pid && isVisible(window);
    };
    for (WindowId top : children(screen_->root)) {
        if (matches(top)) return top;
        // Under a window manager the client sits inside its frame.
        for (WindowId inner : children(top))
            if (matches(inner)) return inner;
    }
    return kNoWindow;
}

// Records the chain from the parent up to, but not including, the root. It is rebuilt from scratch
// because a reparented window can have entirely different ancestors.
void X11WindowSystem::selectAncestors(WindowId window) {
    MoveWatch& watch = moveWatches_[window];
    watch.ancestors.clear();
    // Our own windows report their configuration already; selecting the
    // structure of the others adds to what this connection hears, per
    // client, and changes nothing for their owners.
    const std::uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    for (WindowId above = parentOf(window); above != kNoWindow && above != screen_->root; above = parentOf(above)) {
        watch.ancestors.push_back(above);
        if (own_.count(above) == 0)
            xcb_change_window_attributes(connection_, static_cast<xcb_window_t>(above), XCB_CW_EVENT_MASK, mask);
    }
    xcb_flush(connection_);
}

// A window embedded in a host gets no event of its own when the host's window or its frame moves,
// since its position in its parent stays the same. Listening to the ancestors fills that gap.
void X11WindowSystem::watchAncestorMoves(WindowId window, std::function<void()> onMoved) {
    moveWatches_[window].onMoved = std::move(onMoved);
    selectAncestors(window);
}

void X11WindowSystem::unwatchAncestorMoves(WindowId window) { moveWatches_.erase(window); }

bool X11WindowSystem::handleAncestorEvent(const void* raw) {
    const auto* event = static_cast<const xcb_generic_event_t*>(raw);
    const int type = event->response_type & 0x7f;
    xcb_window_t changed = XCB_WINDOW_NONE;
    if (type == XCB_CONFIGURE_NOTIFY) {
        const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        // Both event types also reach clients that listen on the parent; only the window's own
        // copy is used, so one move gives one call.
        if (configure->event == configure->window) changed = configure->window;
    } else if (type == XCB_REPARENT_NOTIFY) {
        const auto* reparent = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        if (reparent->event == reparent->window) changed = reparent->window;
    }
    if (changed == XCB_WINDOW_NONE) return false;
    // The affected windows are gathered before any callback runs, since callbacks may add or
    // remove watches.
    std::vector<WindowId> moved;
    for (const auto& [window, watch] : moveWatches_)
        if (std::find(watch.ancestors.begin(), watch.ancestors.end(), changed) != watch.ancestors.end())
            moved.push_back(window);
    for (WindowId window : moved) {
        // A window manager that frames the host's window changes the chain.
        if (type == XCB_REPARENT_NOTIFY) selectAncestors(window);
        const auto found = moveWatches_.find(window);
        if (found == moveWatches_.end()) continue;
        // Called through a copy, so the callback may unwatch its own window while it runs.
        auto onMoved = found->second.onMoved;
        if (onMoved) onMoved();
    }
    // Our own windows still need their configuration handled.
    return own_.count(changed) == 0 && !moved.empty();
}

// Takes a top-level window back from the window manager. The manager acts in its own time, so the
// window may still be managed when this returns; managed tells.
void X11WindowSystem::withdraw(WindowId window) {
    xcb_unmap_window(connection_, static_cast<xcb_window_t>(window));
    // ICCCM 4.1.4: the synthetic UnmapNotify to the root tells the window
    // manager even when the window was already unmapped.
    xcb_unmap_notify_event_t event{};
    event.response_type = XCB_UNMAP_NOTIFY;
    event.event = screen_->root;
    event.window = static_cast<xcb_window_t>(window);
    char raw[32] = {};
    std::memcpy(raw, &event, sizeof(event));
    // Window managers select these two event masks on the root, so the message reaches them there.
    xcb_send_event(connection_, 0, screen_->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, raw);
    xcb_flush(connection_);
}

bool X11WindowSystem::managed(WindowId window) const {
    // A parent other than the root is taken as the window manager's frame. Managers that do not
    // add frames leave the window under the root, and WM_STATE decides.
    if (parentOf(window) != screen_->root) return true;
    const std::uint32_t wmState = atom("WM_STATE");
    xcb_generic_error_t* error = nullptr;
    auto answer = reply(
        xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, wmState, wmState, 0, 1), &error),
        error);
    afterReply();
    // No WM_STATE means that no window manager has taken the window up.
    if (!answer || answer->format != 32 || xcb_get_property_value_length(answer.get()) < 4) return false;
    // 0 is withdrawn; 1 normal and 3 iconic.
    const std::uint32_t state = *static_cast<const std::uint32_t*>(xcb_get_property_value(answer.get()));
    return state != 0;
}

MonitorId X11WindowSystem::monitorFromWindow(WindowId window) const {
    // The whole X screen is treated as a single monitor, so any existing window is on it.
    return isWindow(window) ? kRootMonitor : kNoMonitor;
}

std::optional<MonitorInfo> X11WindowSystem::monitorInfo(MonitorId monitor) const {
    if (monitor != kRootMonitor) return std::nullopt;
    MonitorInfo info;
    info.area = Rect{0, 0, screen_->width_in_pixels, screen_->height_in_pixels};
    // The full area is the fallback when the window manager publishes no usable work area.
    info.workArea = info.area;
    info.primary = true;
    xcb_generic_error_t* error = nullptr;
    auto answer = reply(
        xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, screen_->root, atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 0, 4), &error),
        error);
    afterReply();
    // The first desktop's x, y, width and height.
    if (answer && answer->format == 32 && xcb_get_property_value_length(answer.get()) >= 16) {
        const auto* area = static_cast<const std::uint32_t*>(xcb_get_property_value(answer.get()));
        // Turns position and size into edges: 0, 32, 1920, 1048 becomes (0, 32, 1920, 1080).
        const Rect work{static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[0] + area[2]),
                        static_cast<int>(area[1] + area[3])};
        if (work.width() > 0 && work.height() > 0) info.workArea = work;
    }
    return info;
}

int X11WindowSystem::systemDpi() const {
    constexpr int kDefaultDpi = 96;
    xcb_generic_error_t* error = nullptr;
    // The resource database is a text property of the root window, one
    // "name:\tvalue" a line.
    auto answer = reply(xcb_get_property_reply(connection_,
                                               xcb_get_property(connection_, 0, screen_->root,
                                                                XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 16384),
                                               &error),
                        error);
    afterReply();
    if (!answer || answer->format != 8) return kDefaultDpi;
    const std::string_view text(static_cast<const char*>(xcb_get_property_value(answer.get())),
                                static_cast<std::size_t>(xcb_get_property_value_length(answer.get())));
    constexpr std::string_view kName = "Xft.dpi:";
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        if (line.substr(0, kName.size()) == kName) {
            // strtod needs a terminated string, and the line is only a view into a larger buffer.
            const std::string value(line.substr(kName.size()));
            char* parsed = nullptr;
            const double dpi = std::strtod(value.c_str(), &parsed);
            // A value that does not parse or is out of range is passed over and the search goes on
            // with the next line. "Xft.dpi:\t143.6" gives 144, as strtod skips the tab.
            if (parsed != value.c_str() && std::isfinite(dpi) && dpi >= 1 && dpi <= 10000)
                return static_cast<int>(std::lround(dpi));
        }
        at = end + 1;
    }
    return kDefaultDpi;
}

int X11WindowSystem::monitorDpi(MonitorId monitor) const { return monitor == kRootMonitor ? systemDpi() : 0; }

int X11WindowSystem::windowDpi(WindowId window) const { return monitorDpi(monitorFromWindow(window)); }

std::uint8_t X11WindowSystem::keycodeForKeysym(std::uint32_t keysym) const {
    if (keysym == 0) return 0;
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const auto first = setup->min_keycode;
    // Keycodes lie between 8 and 255, so the count is at most 248 and fits in 8 bits.
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    xcb_generic_error_t* error = nullptr;
    auto map =
        reply(xcb_get_keyboard_mapping_reply(connection_, xcb_get_keyboard_mapping(connection_, first, count), &error),
              error);
    afterReply();
    if (!map || map->keysyms_per_keycode == 0) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int total = xcb_get_keyboard_mapping_keysyms_length(map.get());
    // The first keycode listing it in any column.
    for (int i = 0; i < total; ++i)
        if (syms[i] == keysym) return static_cast<std::uint8_t>(first + i / map->keysyms_per_keycode);
    return 0;
}

bool X11WindowSystem::postKeyMessage(WindowId target, const KeyMessage& message) {
    const bool down = message.message == kKeyDown || message.message == kSysKeyDown;
    if (!down && message.message != kKeyUp && message.message != kSysKeyUp) return false;
    const auto virtualKey = static_cast<std::uint32_t>(message.wParam);
    // The server's keymap is asked first, as it reflects the real keyboard; the scan code below
    // only steps in when the keysym is not mapped.
    std::uint8_t keycode = keycodeForKeysym(keysymForVirtualKey(virtualKey));
    // X servers number keys as the set-1 scan code plus 8 (evdev and kbd
    // alike for the main block).
    const std::uint32_t scanCode = scanCodeForVirtualKey(virtualKey);
    // Scan code 30, the A key, gives keycode 38. Sums above 255 would not fit a keycode.
    if (keycode == 0 && scanCode != 0 && scanCode + 8 <= 255) keycode = static_cast<std::uint8_t>(scanCode + 8);
    if (keycode == 0) return false;

    std::uint16_t state = 0;
    if (message.ctrl) state |= XCB_MOD_MASK_CONTROL;
    if (message.alt) state |= XCB_MOD_MASK_1;
    xcb_generic_error_t* error = nullptr;
    auto pointer =
        reply(xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, screen_->root), &error), error);
    afterReply();
    // The message has no field for Shift or Caps Lock, so their present state is read from the
    // server. If that query fails, the event goes out without them.
    if (pointer) state |= pointer->mask & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK);

    xcb_key_press_event_t event{};
    event.response_type = down ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    event.detail = keycode;
    event.time = XCB_CURRENT_TIME;
    event.root = screen_->root;
    event.event = static_cast<xcb_window_t>(target);
    event.child = XCB_NONE;
    event.state = state;
    event.same_screen = 1;
    char bytes[32] = {};
    static_assert(sizeof(event) == sizeof(bytes));
    std::memcpy(bytes, &event, sizeof(event));
    const bool sent = succeeded(
        connection_, xcb_send_event_checked(connection_, 1, static_cast<xcb_window_t>(target),
                                            down ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE, bytes));
    afterReply();
    return sent;
}

}  // namespace CorvaneEQ::platform::window
