/*
 * Lets the page read and change the editor's size and scale. The getters build their answer from
 * one size snapshot and so work with or without an attached editor. The setters check their
 * arguments, look up the attached view and hand the change to it, returning its answer. The view
 * is looked up anew on each call and never kept, since it can be closed while the bindings live
 * on.
 */
#include "features/ui/ui_bindings.h"

#include <cmath>

#include "editor/editor_layout.h"
#include "editor/eq_editor_view.h"
#include "features/ui/host_key_forwarding.h"
#include "features/ui/ui_size_snapshot.h"
#include "webview/page_arguments.h"
#include "webview/webview.h"

namespace CorvaneEQ::ui {

using webhost::Json;

namespace {

// Far below the int32 limit, so the casts after rounding in eqSetEditorSize cannot overflow.
constexpr double kMaxPageSize = 100000.0;

// The output may be written even when the answer is false, so callers use it only after true.
bool readPageSize(const Json& value, double& out) {
    if (!value.is_number()) return false;
    out = webhost::readDouble(value);
    return std::isfinite(out) && out > 0 && out <= kMaxPageSize;
}

}  // namespace

void UiBindings::Bind(webhost::Webview* webview) {
    static constexpr webhost::PageMethod<UiBindings> kFunctions[] = {
        {"eqGetEditorSize", &UiBindings::eqGetEditorSize},
        {"eqSetEditorSize", &UiBindings::eqSetEditorSize},
        {"eqGetUiSize", &UiBindings::eqGetUiSize},
        {"eqSetUiScale", &UiBindings::eqSetUiScale},
    };
    webhost::bindPageMethods(webview, this, kFunctions);
    // The lambda copies the controller key instead of capturing this, and finds the view when a
    // key arrives. No view gives null, which the forwarding answers with false.
    bindHostKeyForwarding(webview, [controller = controller_]() -> platform::window::WindowSystem* {
        editor::EqEditorView* view = editor::EditorStateRegistry::instance().viewOf(controller);
        return view != nullptr ? view->windows() : nullptr;
    });
}

Json UiBindings::eqGetEditorSize(const Json& /*params*/) {
    // A single snapshot keeps the limits in step with the size, as both come from the same scale.
    const UiSizeSnapshot snapshot = sizeSnapshot(controller_);
    return {{"width", snapshot.logicalWidth},       {"height", snapshot.logicalHeight},
            {"minWidth", editor::kMinLogicalWidth}, {"minHeight", editor::kMinLogicalHeight},
            {"maxWidth", snapshot.maxLogicalWidth}, {"maxHeight", snapshot.maxLogicalHeight},
            {"resizable", snapshot.viewAttached}};
}

Json UiBindings::eqSetEditorSize(const Json& params) {
    double width = 0;
    double height = 0;
    // The order matters: the array and its length are checked before an element is indexed. Both
    // sizes must pass before the view is touched, so a bad height leaves the width unchanged too.
    if (!params.is_array() || params.size() < 2 || !readPageSize(params[0], width) || !readPageSize(params[1], height))
        return false;
    editor::EqEditorView* view = editor::EditorStateRegistry::instance().viewOf(controller_);
    if (view == nullptr) return false;
    // Halves round away from zero: 800.5 by 600.4 asks for 801 by 600.
    return view->setLogicalSize(static_cast<std::int32_t>(std::round(width)),
                                static_cast<std::int32_t>(std::round(height)));
}

Json UiBindings::eqGetUiSize(const Json& /*params*/) {
    const UiSizeSnapshot snapshot = sizeSnapshot(controller_);
    return {{"kind", "reflow"},
            {"mode", snapshot.state.mode == editor::kFixedMode ? "fixed" : "auto"},
            {"scale", snapshot.effectiveScale},
            {"autoScale", snapshot.autoScale},
            {"fitScale", snapshot.fitScale},
            {"presets", {0.75, 1.0, 1.25, 1.5, 1.75, 2.0}},
            {"scalable", true},
            {"minWidth", editor::kMinLogicalWidth},
            {"minHeight", editor::kMinLogicalHeight},
            {"maxWidth", snapshot.maxLogicalWidth},
            {"maxHeight", snapshot.maxLogicalHeight},
            {"width", snapshot.logicalWidth},
            {"height", snapshot.logicalHeight},
            {"defaultWidth", editor::kDefaultLogicalWidth},
            {"defaultHeight", editor::kDefaultLogicalHeight},
            {"resizable", snapshot.viewAttached}};
}

Json UiBindings::eqSetUiScale(const Json& params) {
    // Comes before the indexing below, since reading element 0 of an empty constant array is
    // undefined.
    if (params.is_null() || params.empty()) return false;
    editor::EqEditorView* view = editor::EditorStateRegistry::instance().viewOf(controller_);
    if (view == nullptr) return false;
    // An object or a text where the array belongs rejects the call with
    // the library's own error.
    const Json& first = params[0];
    // The type test must come first, as get_ref throws on a value that is not a string. Only the
    // exact text "auto" is accepted; other texts fail the number test below.
    if (first.is_string() && first.get_ref<const std::string&>() == "auto") return view->setAutoScaleMode();
    if (!first.is_number()) return false;
    const double scale = webhost::readDouble(first);
    // Zero, negative and non-finite scales are refused here and do not reach the view.
    if (!std::isfinite(scale) || !(scale > 0)) return false;
    return view->setFixedScale(scale);
}

}  // namespace CorvaneEQ::ui
