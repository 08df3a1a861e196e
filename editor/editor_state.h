#pragma once

#include <cstdint>

// The remembered size and scale of one controller's editor, and the limits
// every stored, read or restored state is held to. Sizes are logical
// pixels; scales are rounded to hundredths.
namespace CorvaneEQ::editor {

inline constexpr std::int32_t kMinLogicalWidth = 1000;
inline constexpr std::int32_t kMaxLogicalWidth = 3840;
inline constexpr std::int32_t kDefaultLogicalWidth = 1400;
inline constexpr std::int32_t kMinLogicalHeight = 640;
inline constexpr std::int32_t kMaxLogicalHeight = 2400;
inline constexpr std::int32_t kDefaultLogicalHeight = 900;
inline constexpr double kMinScale = 0.75;
inline constexpr double kMaxAutoScale = 3.75;
inline constexpr double kMaxFixedScale = 2.0;
// Widths, heights and percents a file or a project chunk may carry; above
// it the value is taken for damage, not for a size.
inline constexpr std::uint32_t kMaxStoredValue = 100000;

inline constexpr std::int32_t kAutoMode = 0;
inline constexpr std::int32_t kFixedMode = 1;

struct EditorState {
    std::int32_t mode = kAutoMode;
    // Fixed mode: the chosen scale. Auto mode: the effective scale at the
    // last store, shown to the page while no editor is open.
    double scale = 1.0;
    std::int32_t width = kDefaultLogicalWidth;
    std::int32_t height = kDefaultLogicalHeight;
    friend bool operator==(const EditorState&, const EditorState&) = default;
};

// Not finite or not above 0: 1.0. Otherwise rounded to hundredths (halves
// away from zero) and held to 0.75..3.75, or 0.75..2.0 for a fixed scale.
double clampAutoScale(double x);
double clampFixedScale(double x);

// Any mode but fixed is auto; the scale through its mode's clamp; the size
// held to 1000..3840 x 640..2400.
EditorState normaliseEditorState(EditorState state);

// round(scale x 100), halves away from zero, as files and chunks store it.
std::uint32_t scalePercent(double scale);

}  // namespace CorvaneEQ::editor
