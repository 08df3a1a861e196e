#include "platform/browser/embedded_window.h"

#include <utility>

#include "platform/window/x11_window_system.h"

namespace CorvaneEQ::platform::browser {

using window::kNoWindow;
using window::WindowId;

namespace {

// How often the desktop is searched for the browser's window while it
// starts; each search is a handful of round trips per top-level window.
constexpr int kLookIntervalMs = 20;

}  // namespace

EmbeddedWindow::EmbeddedWindow(UiEventLoop& loop, window::X11WindowSystem& display, WindowId parent)
    : loop_(loop), display_(display), parent_(parent) {}

EmbeddedWindow::~EmbeddedWindow() {
    if (lookTimer_ != 0) loop_.remove(lookTimer_);
    if (window_ != kNoWindow) {
        display_.unwatchDestruction(window_);
        display_.unwatchAncestorMoves(window_);
    }
}

void EmbeddedWindow::embed(const std::string& windowClass, pid_t pid, std::function<void(bool)> done,
                           std::function<void()> gone) {
    windowClass_ = windowClass;
    pid_ = pid;
    done_ = std::move(done);
    gone_ = std::move(gone);
    const std::weak_ptr<int> alive = alive_;
    lookTimer_ = loop_.addTimer(kLookIntervalMs, [this, alive] {
        if (!alive.expired()) look();
    });
}

void EmbeddedWindow::look() {
    if (!display_.isWindow(parent_)) {
        stopLooking();
        if (auto done = std::move(done_)) done(false);
        return;
    }
    if (candidate_ == kNoWindow) {
        candidate_ = display_.findClientWindow(windowClass_, pid_);
        if (candidate_ == kNoWindow) return;
        // Withdrawn first: a window manager that still holds the window
        // when it goes into ours would take it back (or unmap it) when it
        // learns that it left.
        display_.withdraw(candidate_);
    }
    if (!display_.isWindow(candidate_)) {
        candidate_ = kNoWindow;
        return;
    }
    if (display_.managed(candidate_)) return;
    stopLooking();
    takeOver(std::exchange(candidate_, kNoWindow));
}

void EmbeddedWindow::stopLooking() {
    if (lookTimer_ != 0) loop_.remove(lookTimer_);
    lookTimer_ = 0;
}

void EmbeddedWindow::takeOver(WindowId found) {
    if (!display_.setParent(found, parent_)) {
        if (auto done = std::move(done_)) done(false);
        return;
    }
    window_ = found;
    display_.move(window_, 0, 0);
    const window::Rect parent = display_.clientRect(parent_);
    if (width_ <= 0 || height_ <= 0) {
        width_ = parent.width();
        height_ = parent.height();
    }
    display_.resize(window_, width_, height_);
    if (visible_) display_.setVisible(window_, true);
    const std::weak_ptr<int> alive = alive_;
    display_.watchDestruction(window_, [this, alive] {
        if (alive.expired()) return;
        display_.unwatchAncestorMoves(window_);
        window_ = kNoWindow;
        if (auto gone = std::move(gone_)) gone();
    });
    display_.watchAncestorMoves(window_, [this, alive] {
        if (!alive.expired()) tellPosition();
    });
    tellPosition();
    if (auto done = std::move(done_)) done(true);
}

// Embedded, the browser sees only its position inside our window; its
// popups (menus, pickers) are placed on the screen from what it was last
// told.
void EmbeddedWindow::tellPosition() {
    if (window_ != kNoWindow) display_.sendScreenPosition(window_);
}

void EmbeddedWindow::setSize(int width, int height) {
    if (width <= 0 || height <= 0) return;
    width_ = width;
    height_ = height;
    if (window_ == kNoWindow) return;
    display_.resize(window_, width, height);
    tellPosition();
}

void EmbeddedWindow::setVisible(bool visible) {
    visible_ = visible;
    if (window_ != kNoWindow) display_.setVisible(window_, visible);
}

void EmbeddedWindow::focus() {
    if (window_ != kNoWindow && visible_) display_.focus(window_);
}

}  // namespace CorvaneEQ::platform::browser
