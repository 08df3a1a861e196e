/*
 * Gathers the editor's size and scales into one value for the page functions, from the live view
 * when one is attached and otherwise from the stored state.
 */
#include "features/ui/ui_size_snapshot.h"

#include "editor/editor_layout.h"
#include "editor/eq_editor_view.h"

namespace CorvaneEQ::ui {

UiSizeSnapshot sizeSnapshot(editor::ControllerKey controller) {
    auto& registry = editor::EditorStateRegistry::instance();
    UiSizeSnapshot snapshot;
    if (editor::EqEditorView* view = registry.viewOf(controller)) {
        // Comes first, so that the fit scale below uses the current work area.
        view->refreshWorkArea();
        snapshot.viewAttached = true;
        snapshot.state = view->state();
        // Outside fixed mode the state's scale is replaced by the one in effect.
        if (snapshot.state.mode != editor::kFixedMode) snapshot.state.scale = view->effectiveScale();
        snapshot.effectiveScale = view->effectiveScale();
        snapshot.autoScale = view->autoScale();
        snapshot.fitScale = editor::fitScale(editor::availableExtent(view->workAreaWidth()),
                                             editor::availableExtent(view->workAreaHeight()));
        snapshot.logicalWidth = view->logicalWidth();
        snapshot.logicalHeight = view->logicalHeight();
    } else {
        if (!registry.readState(controller, snapshot.state)) snapshot.state = {};
        snapshot.effectiveScale = snapshot.autoScale = snapshot.state.scale;
        // With no view there is no work area to measure; 2.0 is the largest preset eqGetUiSize
        // offers.
        snapshot.fitScale = 2.0;
        snapshot.logicalWidth = snapshot.state.width;
        snapshot.logicalHeight = snapshot.state.height;
    }
    // Computed last because both branches must have set effectiveScale.
    snapshot.maxLogicalWidth = editor::maxLogicalWidth(snapshot.effectiveScale);
    snapshot.maxLogicalHeight = editor::maxLogicalHeight(snapshot.effectiveScale);
    return snapshot;
}

}  // namespace CorvaneEQ::ui
