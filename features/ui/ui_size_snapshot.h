#pragma once

#include <cstdint>

#include "editor/editor_state.h"
#include "editor/editor_state_registry.h"

namespace CorvaneEQ::ui {

// What the page is told of the editor's size and scale: the attached
// editor's own values (its work area read afresh), or, with no editor
// open, the controller's remembered state.
struct UiSizeSnapshot {
    editor::EditorState state;
    double effectiveScale = 1.0;
    double autoScale = 1.0;
    // The largest hundredth at which the minimum size fits the work area,
    // not clamped to the scale range.
    double fitScale = 2.0;
    std::int32_t logicalWidth = editor::kDefaultLogicalWidth;
    std::int32_t logicalHeight = editor::kDefaultLogicalHeight;
    std::int32_t maxLogicalWidth = editor::kMaxLogicalWidth;
    std::int32_t maxLogicalHeight = editor::kMaxLogicalHeight;
    bool viewAttached = false;
};

UiSizeSnapshot sizeSnapshot(editor::ControllerKey controller);

}  // namespace CorvaneEQ::ui
