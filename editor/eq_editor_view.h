#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "editor/editor_layout.h"
#include "editor/editor_state.h"
#include "editor/editor_state_registry.h"
#include "platform/window/window_system.h"
#include "webview/view_services.h"
#include "webview/webview_plugin_view.h"

// The editor the controller hands the host: the page's view with a size and
// scale model. The page is laid out in logical pixels; the window and the
// size the host sees are physical pixels, logical times the effective
// scale. In auto mode the scale follows the host's content scale factor (or
// the monitor's DPI) and gives way to the work area; in fixed mode the
// page's chosen scale stays and only the logical size gives way. The view
// starts from its controller's remembered state and keeps it up to date in
// the process-wide registry; removed from its window, it also writes the
// editor size file. Host UI thread only.
namespace CorvaneEQ::editor {

class EqEditorView final : public webhost::WebviewPluginView {
public:
    // `state` is brought into normal form; `dpiScale` is the monitor's DPI
    // over 96; the work area 0 x 0 when unknown.
    EqEditorView(Steinberg::Vst::EditController* controller, const char* title,
                 std::vector<webhost::Bindings*> bindings, const EditorState& state, double dpiScale,
                 std::int32_t workAreaWidth, std::int32_t workAreaHeight,
                 webhost::ViewServicesFactory services = webhost::makeViewServices);
    ~EqEditorView() override;

    // CPluginView
    void attachedToParent() override;
    void removedFromParent() override;

    // IPlugView
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API canResize() override { return Steinberg::kResultTrue; }
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;
    // Keys reach the host through the page's key forwarding.
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16, Steinberg::int16, Steinberg::int16) override {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16, Steinberg::int16, Steinberg::int16) override {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API onWheel(float) override { return Steinberg::kResultFalse; }

    // IPlugViewContentScaleSupport: kResultFalse for a factor that is not
    // finite or not above 0.
    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

    // For the page: each answers whether the host took the new size; on a
    // refusal the previous state is back.
    bool setLogicalSize(std::int32_t width, std::int32_t height);
    bool setAutoScaleMode();
    bool setFixedScale(double scale);

    // The work area of the monitor nearest to the host's window, when the
    // window is known and the monitor can be read.
    void refreshWorkArea();

    const EditorState& state() const { return state_; }
    double effectiveScale() const { return effectiveScale_; }
    double autoScale() const { return autoScale_; }
    std::int32_t workAreaWidth() const { return workAreaWidth_; }
    std::int32_t workAreaHeight() const { return workAreaHeight_; }
    std::int32_t logicalWidth() const { return logicalWidth_; }
    std::int32_t logicalHeight() const { return logicalHeight_; }
    // The host's window while attached to one this view's windows know.
    platform::window::WindowId parentWindow() const;

private:
    EditorLayout currentLayout() const;
    bool requestResize(const EditorLayout& layout, int depth = 0);
    void applyLayout(const EditorLayout& layout);
    EditorState storedState() const;
    void storeViewState();
    template <typename Change>
    bool changeState(Change change);

    ControllerKey key() const { return controller; }

    EditorState state_;
    double autoScale_;
    bool hostScaleSet_ = false;
    std::int32_t workAreaWidth_;
    std::int32_t workAreaHeight_;
    double effectiveScale_ = 1.0;
    std::int32_t logicalWidth_ = kDefaultLogicalWidth;
    std::int32_t logicalHeight_ = kDefaultLogicalHeight;
    bool inResize_ = false;
    bool sizeAppliedInResize_ = false;
    bool relayoutPending_ = false;
    double pendingScale_ = 1.0;
};

// The editor for `controller` at its remembered size and scale, on the
// monitor under the pointer (else the primary one), with the DPI and work
// area `desktop` reports. The host's default rectangle is not used: the size
// comes from the state.
EqEditorView* createEditorView(Steinberg::Vst::EditController* controller, const char* title,
                               std::vector<webhost::Bindings*> bindings, const Steinberg::ViewRect& defaultRect,
                               const platform::window::WindowSystem& desktop,
                               webhost::ViewServicesFactory services = webhost::makeViewServices);
// The same on this machine's display (a desktop without one answers no
// monitors and the system DPI of 96).
EqEditorView* createEditorView(Steinberg::Vst::EditController* controller, const char* title,
                               std::vector<webhost::Bindings*> bindings, const Steinberg::ViewRect& defaultRect);

}  // namespace CorvaneEQ::editor
