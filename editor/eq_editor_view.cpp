/*
 * Turns the wanted size and scale into a window size, negotiates it with the host and keeps page,
 * window and stored state in step. A change yields a layout, requestResize offers it to the host,
 * and onSize takes over what the host gives; when the size stays the same or there is no host
 * frame, applyLayout does that work directly. state_ holds what the user wants, while the logical
 * size and effective scale describe what is showing, so a size cut down to fit the screen does not
 * replace the wish. inResize_ lets onSize tell an answer to the view's own request from a drag by
 * the user.
 */
#include "editor/eq_editor_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "editor/editor_size_file.h"
#include "editor/editor_state_registry.h"
#include "platform/window/headless_desktop.h"
#include "platform/window/x11_window_system.h"
#include "webview/host_call.h"

namespace CorvaneEQ::editor {

using platform::window::kNoWindow;
using platform::window::WindowId;
using platform::window::WindowSystem;
using Steinberg::kInvalidArgument;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::tresult;
using Steinberg::ViewRect;

namespace {

// Smaller differences in scale count as rounding and do not start another resize.
constexpr double kScaleTolerance = 1e-9;
// Follow-up layouts after a request whose host changed something meanwhile.
// A host that clamps the size and sends its scale again inside every
// resizeView would otherwise ask for another one each time, until the stack
// runs out; after these the view keeps what the host gave.
constexpr int kMaxResizeFollowUps = 4;

}  // namespace

EqEditorView::EqEditorView(Steinberg::Vst::EditController* controller, const char* title,
                           std::vector<webhost::Bindings*> bindings, const EditorState& state, double dpiScale,
                           std::int32_t workAreaWidth, std::int32_t workAreaHeight,
                           webhost::ViewServicesFactory services)
    : WebviewPluginView(controller, title, std::move(bindings), nullptr, {}, std::move(services)),
      state_(normaliseEditorState(state)),
      autoScale_(clampAutoScale(dpiScale)),
      workAreaWidth_(workAreaWidth),
      workAreaHeight_(workAreaHeight) {
    // The initialisers above have to be complete first, since currentLayout reads the state, the
    // scale and the work area. The fields are set here rather than through applyLayout, which
    // would also write to the registry.
    const EditorLayout layout = currentLayout();
    rect = ViewRect(0, 0, layout.physicalWidth, layout.physicalHeight);
    effectiveScale_ = layout.scale;
    logicalWidth_ = layout.logicalWidth;
    logicalHeight_ = layout.logicalHeight;
    SetContentScale(effectiveScale_);
}

// Covers a view destroyed without having been removed from its window; after removedFromParent
// this finds nothing left to clear.
EqEditorView::~EqEditorView() { EditorStateRegistry::instance().detachView(key(), this); }

WindowId EqEditorView::parentWindow() const {
    const WindowSystem* desktop = windows();
    const auto parent = static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(systemWindow));
    return desktop != nullptr && parent != kNoWindow && desktop->isWindow(parent) ? parent : kNoWindow;
}

EditorLayout EqEditorView::currentLayout() const {
    // Every mode value other than kFixedMode counts as auto, here and wherever else the mode is
    // tested.
    const bool autoMode = state_.mode != kFixedMode;
    const double scale = autoMode ? clampAutoScale(autoScale_) : clampFixedScale(state_.scale);
    return computeLayout(state_.width, state_.height, scale, availableExtent(workAreaWidth_),
                         availableExtent(workAreaHeight_), autoMode);
}

void EqEditorView::attachedToParent() {
    // Set before the base attaches, so the scale is already in place when it does.
    SetContentScale(effectiveScale_);
    WebviewPluginView::attachedToParent();
    EditorStateRegistry::instance().setView(key(), this);
    const WindowId parent = parentWindow();
    // A factor from the host outranks the monitor's DPI. Otherwise 144 DPI gives 144 / 96 = 1.5,
    // and a DPI of 0 keeps the scale found at creation.
    if (parent != kNoWindow && !hostScaleSet_) {
        const int dpi = windows()->windowDpi(parent);
        if (dpi != 0) autoScale_ = clampAutoScale(dpi / kDpiOfScaleOne);
    }
    // The layout on the next line is fitted to this work area, so it has to be read first.
    refreshWorkArea();
    requestResize(currentLayout());
}

// The registry lets go of the view first, so viewOf no longer hands it out during removal. The
// state goes to the registry for this controller's next editor and to the file for controllers
// attached later; the base's own removal comes last.
void EqEditorView::removedFromParent() {
    auto& registry = EditorStateRegistry::instance();
    registry.detachView(key(), this);
    const EditorState stored = storedState();
    registry.storeState(key(), stored);
    writeEditorSizeFile(stored);
    WebviewPluginView::removedFromParent();
}

void EqEditorView::refreshWorkArea() {
    const WindowId parent = parentWindow();
    // Without a known window or a readable monitor the previous work area stays in use.
    if (parent == kNoWindow) return;
    const WindowSystem& desktop = *windows();
    if (const auto info = desktop.monitorInfo(desktop.monitorFromWindow(parent))) {
        workAreaWidth_ = info->workArea.width();
        workAreaHeight_ = info->workArea.height();
    }
}

// Takes over a layout without asking the host. The wanted size in state_ is left alone, even when
// the layout is smaller.
void EqEditorView::applyLayout(const EditorLayout& layout) {
    rect = ViewRect(0, 0, layout.physicalWidth, layout.physicalHeight);
    effectiveScale_ = layout.scale;
    SetContentScale(effectiveScale_);
    logicalWidth_ = layout.logicalWidth;
    logicalHeight_ = layout.logicalHeight;
    storeViewState();
}

bool EqEditorView::requestResize(const EditorLayout& layout, int depth) {
    // A request from inside the host's resizeView is carried out once the
    // outer one has returned.
    if (inResize_) {
        // True here means noted, not carried out: the caller keeps its changed state, and the
        // outer request works out the layout from it later.
        relayoutPending_ = true;
        return true;
    }
    if ((layout.physicalWidth == rect.getWidth() && layout.physicalHeight == rect.getHeight()) ||
        plugFrame == nullptr) {
        applyLayout(layout);
        return true;
    }
    inResize_ = true;
    sizeAppliedInResize_ = false;
    // Has to be set before resizeView, because the host may call onSize or checkSizeConstraint
    // from inside it and both then read this scale.
    pendingScale_ = layout.scale;
    ViewRect wanted(0, 0, layout.physicalWidth, layout.physicalHeight);
    const bool accepted = plugFrame->resizeView(this, &wanted) == kResultOk;
    // Hosts that resize later from their own loop (most X11 hosts) or not
    // at all answer without calling onSize; the view then takes the size
    // now, and a later onSize of the same size changes nothing.
    if (accepted && !sizeAppliedInResize_) onSize(&wanted);
    inResize_ = false;
    if (relayoutPending_) {
        relayoutPending_ = false;
        // Worked out afresh from the current state, so several requests noted meanwhile end in one
        // follow-up.
        const EditorLayout next = currentLayout();
        const bool differs = next.physicalWidth != rect.getWidth() || next.physicalHeight != rect.getHeight() ||
                             std::abs(next.scale - effectiveScale_) > kScaleTolerance;
        // Depth runs from 0 to 4, so one request leads to at most five resizeView calls in a row.
        if (differs && depth < kMaxResizeFollowUps) requestResize(next, depth + 1);
    }
    // The answer is for the size first asked for; the outcome of a follow-up is not reported.
    return accepted;
}

tresult PLUGIN_API EqEditorView::onSize(ViewRect* newSize) {
    if (newSize == nullptr) return kInvalidArgument;
    return webhost::hostCall([&] {
        const int w = newSize->getWidth();
        const int h = newSize->getHeight();
        // Compared before the base call below overwrites `rect`.
        const bool changed = w != rect.getWidth() || h != rect.getHeight();
        double scale = effectiveScale_;
        if (inResize_) {
            scale = pendingScale_;
            sizeAppliedInResize_ = true;
        }
        // The page never sees a window too small for its scale: a smaller
        // scale goes first, a larger one once the window has grown.
        const bool grows = scale > effectiveScale_;
        if (scale < effectiveScale_) {
            effectiveScale_ = scale;
            SetContentScale(scale);
        }
        // The base resizes this view's own child window (never a sibling's of
        // another editor in the same host window) and stores the rectangle.
        WebviewPluginView::onSize(newSize);
        if (grows) {
            effectiveScale_ = scale;
            SetContentScale(scale);
        }
        // An empty rectangle, as from a collapsed window, leaves the logical and wanted sizes as
        // they were.
        if (w > 0 && h > 0) {
            // Back from physical to logical pixels: 1200 at a scale of 1.5 gives 800, before the
            // limits apply.
            logicalWidth_ = std::clamp(static_cast<std::int32_t>(std::round(w / effectiveScale_)), kMinLogicalWidth,
                                       kMaxLogicalWidth);
            logicalHeight_ = std::clamp(static_cast<std::int32_t>(std::round(h / effectiveScale_)), kMinLogicalHeight,
                                        kMaxLogicalHeight);
            // Only the user's drag of the host window changes the wanted size.
            if (!inResize_ && changed) {
                // A host that confirms a size late repeats one already in `rect`; without the
                // `changed` test, a size cut to the work area would then become the wanted one.
                state_.width = logicalWidth_;
                state_.height = logicalHeight_;
            }
        }
        storeViewState();
        return kResultOk;
    });
}

tresult PLUGIN_API EqEditorView::checkSizeConstraint(ViewRect* size) {
    if (size == nullptr) return kInvalidArgument;
    std::int32_t width = size->getWidth();
    std::int32_t height = size->getHeight();
    // While a request is running the host is asking about the coming size, so the limits have to
    // follow the coming scale. The top left corner stays; only the right and bottom edges move.
    constrainPhysicalSize(width, height, inResize_ ? pendingScale_ : effectiveScale_);
    size->right = size->left + width;
    size->bottom = size->top + height;
    return kResultOk;
}

tresult PLUGIN_API EqEditorView::setContentScaleFactor(ScaleFactor factor) {
    // Infinity and NaN are refused along with zero and negative factors, before anything is
    // changed.
    if (!std::isfinite(factor) || !(factor > 0)) return kResultFalse;
    return webhost::hostCall([&] {
        // Never cleared again, so attaching later does not replace the host's factor with one
        // taken from the DPI.
        hostScaleSet_ = true;
        autoScale_ = clampAutoScale(factor);
        refreshWorkArea();
        // A fixed scale stays; auto mode takes this factor when switched to.
        if (state_.mode != kFixedMode) requestResize(currentLayout());
        return kResultOk;
    });
}

// Common course of the page's three setters. The work area is refreshed first because `change`
// computes a layout from it, and the state is copied before `change` modifies it, so that a
// refusal can put it back.
template <typename Change>
bool EqEditorView::changeState(Change change) {
    refreshWorkArea();
    const EditorState previous = state_;
    const EditorLayout layout = change();
    if (!requestResize(layout)) {
        state_ = previous;
        return false;
    }
    // Needed as well as the stores in onSize and applyLayout: a request that was only noted has
    // reached neither of them yet.
    storeViewState();
    return true;
}

bool EqEditorView::setLogicalSize(std::int32_t width, std::int32_t height) {
    return changeState([&] {
        // This is the wanted size; the layout may still come out smaller to fit the work area, and
        // the wish is kept.
        state_.width = std::clamp(width, kMinLogicalWidth, kMaxLogicalWidth);
        state_.height = std::clamp(height, kMinLogicalHeight, kMaxLogicalHeight);
        return currentLayout();
    });
}

bool EqEditorView::setAutoScaleMode() {
    return changeState([&] {
        state_.mode = kAutoMode;
        return computeLayout(state_.width, state_.height, clampAutoScale(autoScale_), availableExtent(workAreaWidth_),
                             availableExtent(workAreaHeight_), true);
    });
}

bool EqEditorView::setFixedScale(double scale) {
    return changeState([&] {
        state_.mode = kFixedMode;
        state_.scale = clampFixedScale(scale);
        return currentLayout();
    });
}

EditorState EqEditorView::storedState() const {
    EditorState stored = state_;
    // In auto mode the stored copy carries the scale now showing, while state_ keeps the last
    // fixed scale.
    if (stored.mode != kFixedMode) stored.scale = effectiveScale_;
    return stored;
}

void EqEditorView::storeViewState() { EditorStateRegistry::instance().storeState(key(), storedState()); }

EqEditorView* createEditorView(Steinberg::Vst::EditController* controller, const char* title,
                               std::vector<webhost::Bindings*> bindings, const ViewRect& /*defaultRect*/,
                               const WindowSystem& desktop, webhost::ViewServicesFactory services) {
    EditorState state;
    // A controller without an entry in the registry starts from the size file instead.
    if (!EditorStateRegistry::instance().readState(controller, state)) state = readEditorSizeFile();

    const std::optional<platform::window::Point> cursor = desktop.cursorPosition();
    const platform::window::MonitorId monitor = cursor ? desktop.monitorFromPoint(*cursor) : desktop.primaryMonitor();
    int dpi = desktop.monitorDpi(monitor);
    // A DPI of 0 means unknown: the monitor's is tried first, then the system's, and with neither
    // the scale is 1.0.
    if (dpi == 0) dpi = desktop.systemDpi();
    const double dpiScale = dpi != 0 ? clampAutoScale(dpi / kDpiOfScaleOne) : 1.0;
    std::int32_t workWidth = 0;
    std::int32_t workHeight = 0;
    if (const auto info = desktop.monitorInfo(monitor)) {
        workWidth = info->workArea.width();
        workHeight = info->workArea.height();
    }
    return new EqEditorView(controller, title, std::move(bindings), state, dpiScale, workWidth, workHeight,
                            std::move(services));
}

EqEditorView* createEditorView(Steinberg::Vst::EditController* controller, const char* title,
                               std::vector<webhost::Bindings*> bindings, const ViewRect& defaultRect) {
    // Asked once at creation, on a connection of its own: the view's own
    // windows exist only once it is attached.
    std::unique_ptr<WindowSystem> desktop = platform::window::X11WindowSystem::connect("", nullptr);
    // No connection, as on a machine without a display, still gives an editor.
    if (!desktop) desktop = std::make_unique<platform::window::HeadlessDesktop>();
    // The desktop is destroyed on return; the view was given only the scale and work area read
    // from it, not the object.
    return createEditorView(controller, title, std::move(bindings), defaultRect, *desktop);
}

}  // namespace CorvaneEQ::editor
