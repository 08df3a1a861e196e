/*
 * Brings editor states into normal form and converts scales to whole percents. The mode is settled
 * before the scale, because it chooses the scale's upper limit.
 */
#include "editor/editor_state.h"

#include <algorithm>
#include <cmath>

namespace CorvaneEQ::editor {
namespace {

double clampScale(double x, double high) {
    if (!std::isfinite(x) || !(x > 0)) return 1.0;
    // Rounding comes before the clamp: 1.256 becomes 1.26, and 0.2 is raised to 0.75.
    return std::clamp(std::round(x * 100.0) * 0.01, kMinScale, high);
}

}  // namespace

double clampAutoScale(double x) { return clampScale(x, kMaxAutoScale); }

double clampFixedScale(double x) { return clampScale(x, kMaxFixedScale); }

EditorState normaliseEditorState(EditorState state) {
    if (state.mode != kFixedMode) state.mode = kAutoMode;
    state.scale = state.mode == kFixedMode ? clampFixedScale(state.scale) : clampAutoScale(state.scale);
    state.width = std::clamp(state.width, kMinLogicalWidth, kMaxLogicalWidth);
    state.height = std::clamp(state.height, kMinLogicalHeight, kMaxLogicalHeight);
    return state;
}

std::uint32_t scalePercent(double scale) {
    // Only normal-form scales reach here (0.75..3.75), so the cast is safe;
    // anything else counts as 1.0.
    if (!std::isfinite(scale) || !(scale > 0) || scale > kMaxStoredValue) return 100;
    // A scale such as 1.15 has no exact double, so its product can fall just below 115; a bare
    // cast would then store 114.
    return static_cast<std::uint32_t>(std::round(scale * 100.0));
}

}  // namespace CorvaneEQ::editor
