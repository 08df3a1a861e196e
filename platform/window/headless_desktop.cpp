/*
 * Simulates windows and monitors in memory, as records in two maps keyed by id. Calls look the id
 * up first and mostly treat an unknown one as a no-op or an empty answer. Window owners hear of
 * sizes, limits and destruction directly inside the call, with no event queue between. The DPI of
 * a window is found through screenRect, which adds up positions along the parent chain, and
 * nearestMonitor, which picks a display by overlap and then by distance.
 */
#include "platform/window/headless_desktop.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace CorvaneEQ::platform::window {

namespace {

long long overlapArea(const Rect& a, const Rect& b) {
    const long long w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const long long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    // Both sides must be positive: rectangles apart on both axes give, say, -10 and -10, whose
    // product would pass for an overlap of 100.
    return w > 0 && h > 0 ? w * h : 0;
}

// Squared gap between two rectangles along both axes (0 when they touch).
long long gapSquared(const Rect& a, const Rect& b) {
    // At most one of the two differences is positive. With a ending at x = 100 and b starting at
    // 130, dx is 30.
    const long long dx = std::max({0, b.left - a.right, a.left - b.right});
    const long long dy = std::max({0, b.top - a.bottom, a.top - b.bottom});
    return dx * dx + dy * dy;
}

}  // namespace

HeadlessDesktop::HeadlessDesktop() = default;
HeadlessDesktop::~HeadlessDesktop() = default;

MonitorId HeadlessDesktop::addMonitor(const Rect& area, const Rect& workArea, int dpi, bool primary) {
    // Ids start at 1 and are not reused, so 0 stays free for kNoMonitor and an old id cannot name
    // a newer monitor.
    const MonitorId id = nextMonitor_++;
    // At most one monitor is primary: a new primary takes the mark from the others.
    if (primary)
        for (auto& [_, m] : monitors_) m.info.primary = false;
    monitors_[id] = Monitor{MonitorInfo{area, workArea, primary}, dpi};
    return id;
}

void HeadlessDesktop::setMonitorDpi(MonitorId monitor, int dpi) {
    if (auto it = monitors_.find(monitor); it != monitors_.end()) it->second.dpi = dpi;
}

void HeadlessDesktop::setScreenPosition(WindowId window, Point topLeft) {
    if (Window* w = find(window)) w->position = topLeft;
}

void HeadlessDesktop::userResize(WindowId window, int width, int height) {
    Window* w = find(window);
    if (w == nullptr) return;
    MinMaxInfo info{};
    if (w->events != nullptr) w->events->onGetMinMaxInfo(info);
    // Limits of 0 are skipped. With a minimum of 800, a drag to 500 gives 800; the maximum is
    // applied last, so it wins if the two conflict.
    if (info.minTrackSize.x > 0) width = std::max(width, info.minTrackSize.x);
    if (info.minTrackSize.y > 0) height = std::max(height, info.minTrackSize.y);
    if (info.maxTrackSize.x > 0) width = std::min(width, info.maxTrackSize.x);
    if (info.maxTrackSize.y > 0) height = std::min(height, info.maxTrackSize.y);
    // resize looks the id up again, which matters because the handler asked above may have
    // destroyed the window.
    resize(window, width, height);
}

std::string HeadlessDesktop::title(WindowId window) const {
    const Window* w = find(window);
    return w != nullptr ? w->title : std::string();
}

Point HeadlessDesktop::position(WindowId window) const {
    const Window* w = find(window);
    return w != nullptr ? w->position : Point{};
}

WindowId HeadlessDesktop::createWindow(const std::string& className, WindowId parent, WindowEvents* events) {
    // The desktop has an id but no record in windows_, so isWindow is false for it; a top-level
    // window is requested with kNoWindow instead.
    if (parent != kNoWindow && !isWindow(parent)) return kNoWindow;
    const WindowId id = nextWindow_++;
    Window w;
    w.className = className;
    w.parent = parent != kNoWindow ? parent : kDesktop;
    w.events = events;
    windows_[id] = std::move(w);
    return id;
}

// Works in two passes. The first unhooks the handler and calls onDestroy while the record still
// exists; the second, with no handler left, destroys the children and erases the record. A parent
// therefore hears of its end before its children do.
void HeadlessDesktop::destroyWindow(WindowId window) {
    Window* w = find(window);
    // A handler that destroys its window again from onDestroy finds it
    // already unhooked from its events.
    if (w == nullptr || w->events == nullptr) {
        if (w != nullptr) {
            // The ids are collected first because each recursive call erases from windows_, the
            // map being walked.
            std::vector<WindowId> children;
            for (const auto& [id, c] : windows_)
                if (c.parent == window) children.push_back(id);
            for (WindowId c : children) destroyWindow(c);
            windows_.erase(window);
        }
        return;
    }
    WindowEvents* events = std::exchange(w->events, nullptr);
    events->onDestroy();
    destroyWindow(window);
}

bool HeadlessDesktop::isWindow(WindowId window) const { return find(window) != nullptr; }

std::string HeadlessDesktop::className(WindowId window) const {
    const Window* w = find(window);
    return w != nullptr ? w->className : std::string();
}

bool HeadlessDesktop::setParent(WindowId window, WindowId parent) {
    Window* w = find(window);
    if (w == nullptr || (parent != kNoWindow && !isWindow(parent)) || parent == window) return false;
    w->parent = parent != kNoWindow ? parent : kDesktop;
    return true;
}

WindowId HeadlessDesktop::parentOf(WindowId window) const {
    const Window* w = find(window);
    return w != nullptr ? w->parent : kNoWindow;
}

WindowId HeadlessDesktop::findChild(WindowId parent, const std::string& className) const {
    // The map is ordered by id, so among several matches the window created first is returned.
    for (const auto& [id, w] : windows_)
        if (w.parent == parent && w.className == className) return id;
    return kNoWindow;
}

void HeadlessDesktop::setTitle(WindowId window, const std::string& utf8Title) {
    if (Window* w = find(window)) w->title = utf8Title;
}

void HeadlessDesktop::move(WindowId window, int x, int y) {
    if (Window* w = find(window)) w->position = Point{x, y};
}

void HeadlessDesktop::resize(WindowId window, int width, int height) {
    Window* w = find(window);
    if (w == nullptr) return;
    w->width = std::max(width, 0);
    w->height = std::max(height, 0);
    // The new size is stored before the call, so a handler that asks for clientRect gets the size
    // it is being told.
    if (w->events != nullptr) w->events->onSize(w->width, w->height);
}

Rect HeadlessDesktop::clientRect(WindowId window) const {
    const Window* w = find(window);
    return w != nullptr ? Rect{0, 0, w->width, w->height} : Rect{};
}

void HeadlessDesktop::setResizable(WindowId window, bool resizable) {
    if (Window* w = find(window)) w->resizable = resizable;
}

bool HeadlessDesktop::isResizable(WindowId window) const {
    const Window* w = find(window);
    return w != nullptr && w->resizable;
}

void HeadlessDesktop::setVisible(WindowId window, bool visible) {
    if (Window* w = find(window)) w->visible = visible;
}

bool HeadlessDesktop::isVisible(WindowId window) const {
    const Window* w = find(window);
    return w != nullptr && w->visible;
}

MonitorId HeadlessDesktop::monitorFromPoint(Point point) const {
    // A point becomes a 1 x 1 rectangle so that it has an area to overlap. With monitors spanning
    // 0 to 1920 and 1920 to 3840, x = 1920 overlaps only the second.
    return nearestMonitor(Rect{point.x, point.y, point.x + 1, point.y + 1});
}

MonitorId HeadlessDesktop::monitorFromWindow(WindowId window) const {
    if (!isWindow(window)) return primaryMonitor();
    return nearestMonitor(screenRect(window));
}

MonitorId HeadlessDesktop::primaryMonitor() const {
    for (const auto& [id, m] : monitors_)
        if (m.info.primary) return id;
    // With no monitor marked primary, the lowest id stands in.
    return monitors_.empty() ? kNoMonitor : monitors_.begin()->first;
}

std::optional<MonitorInfo> HeadlessDesktop::monitorInfo(MonitorId monitor) const {
    const auto it = monitors_.find(monitor);
    if (monitorInfoFails_ || it == monitors_.end()) return std::nullopt;
    return it->second.info;
}

int HeadlessDesktop::monitorDpi(MonitorId monitor) const {
    const auto it = monitors_.find(monitor);
    return it != monitors_.end() ? it->second.dpi : 0;
}

int HeadlessDesktop::windowDpi(WindowId window) const {
    if (!isWindow(window)) return 0;
    return monitorDpi(monitorFromWindow(window));
}

bool HeadlessDesktop::postKeyMessage(WindowId target, const KeyMessage& message) {
    if (postingFails_ || !isWindow(target)) return false;
    posted_.push_back(PostedKey{target, message});
    return true;
}

const HeadlessDesktop::Window* HeadlessDesktop::find(WindowId window) const {
    const auto it = windows_.find(window);
    return it != windows_.end() ? &it->second : nullptr;
}

HeadlessDesktop::Window* HeadlessDesktop::find(WindowId window) {
    const auto it = windows_.find(window);
    return it != windows_.end() ? &it->second : nullptr;
}

// The window must exist, since its record is read without a check at the end. The walk stops at
// the desktop, which has no record. A 640 x 480 child at (10, 20) in a parent at (100, 50) gives
// (110, 70, 750, 550).
Rect HeadlessDesktop::screenRect(WindowId window) const {
    Point origin{};
    for (const Window* w = find(window); w != nullptr; w = find(w->parent)) {
        origin.x += w->position.x;
        origin.y += w->position.y;
    }
    const Window* w = find(window);
    return Rect{origin.x, origin.y, origin.x + w->width, origin.y + w->height};
}

MonitorId HeadlessDesktop::nearestMonitor(const Rect& rect) const {
    MonitorId best = kNoMonitor;
    long long bestOverlap = 0;
    for (const auto& [id, m] : monitors_) {
        const long long overlap = overlapArea(rect, m.info.area);
        // The strict comparison leaves a tie with the lowest id, and an overlap of 0 never counts
        // as a match.
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            best = id;
        }
    }
    if (best != kNoMonitor) return best;
    // Reached only when the rectangle lies off every monitor. Comparing squared gaps gives the
    // same order as distances; with no monitors at all the answer stays kNoMonitor.
    long long bestGap = std::numeric_limits<long long>::max();
    for (const auto& [id, m] : monitors_) {
        const long long gap = gapSquared(rect, m.info.area);
        if (gap < bestGap) {
            bestGap = gap;
            best = id;
        }
    }
    return best;
}

}  // namespace CorvaneEQ::platform::window
