#pragma once

#include "editor/editor_state_registry.h"
#include "webview/bindings.h"

// The page's control over the editor's size and scale, and its key
// forwarding to the host. Each function takes the call's argument array;
// the setters answer false for arguments they cannot use and while no
// editor of this controller is attached. Host UI thread.
namespace CorvaneEQ::ui {

class UiBindings final : public webhost::Bindings {
public:
    explicit UiBindings(editor::ControllerKey controller) : controller_(controller) {}

    // "eqGetEditorSize", "eqSetEditorSize", "eqGetUiSize", "eqSetUiScale",
    // then "forwardKeyToHost".
    void Bind(webhost::Webview* webview) override;

    // {"width", "height", "minWidth", "minHeight", "maxWidth", "maxHeight",
    // "resizable"}: the logical size now shown.
    webhost::Json eqGetEditorSize(const webhost::Json& params);
    // [width, height], logical pixels, each a number in (0, 100000].
    webhost::Json eqSetEditorSize(const webhost::Json& params);
    // The size, the scales, their presets and the limits, for the page's
    // size menu.
    webhost::Json eqGetUiSize(const webhost::Json& params);
    // ["auto"] or [scale]; a fixed scale is held to 0.75..2.0.
    webhost::Json eqSetUiScale(const webhost::Json& params);

private:
    editor::ControllerKey controller_;
};

}  // namespace CorvaneEQ::ui
