#pragma once

#include <cstdint>

// How a wanted logical size, a scale and the monitor's work area become the
// size the editor shows: logical pixels for the page, physical pixels
// (logical times the scale) for the window and the host.
namespace CorvaneEQ::editor {

inline constexpr std::int32_t kMaxPhysicalWidth = 3840;
inline constexpr std::int32_t kMaxPhysicalHeight = 2400;
// Kept free of the work area for the host's own window decoration.
inline constexpr std::int32_t kWorkAreaMargin = 120;
inline constexpr double kDpiOfScaleOne = 96.0;

struct EditorLayout {
    double scale = 1.0;
    std::int32_t logicalWidth = 0;
    std::int32_t logicalHeight = 0;
    std::int32_t physicalWidth = 0;
    std::int32_t physicalHeight = 0;
    friend bool operator==(const EditorLayout&, const EditorLayout&) = default;
};

// The area the editor may fill on a monitor whose work area is that size:
// the margin off each side, at least 1; 0 (no work area known) stays 0.
std::int32_t availableExtent(std::int32_t workAreaExtent);

// An available extent outside 1..3840 (or 1..2400) counts as the largest.
// In auto mode a scale at which the minimum logical size would not fit is
// lowered to the largest hundredth that fits (never below 0.75); fixed mode
// keeps its scale and lets the window outgrow the area. The logical size
// never drops below 1000 x 640.
EditorLayout computeLayout(std::int32_t width, std::int32_t height, double scale, std::int32_t availWidth,
                           std::int32_t availHeight, bool autoMode);

// The largest hundredth of a scale at which 1000 x 640 fits the available
// area (not clamped to the scale range).
double fitScale(std::int32_t availWidth, std::int32_t availHeight);

// The physical size a host may give the editor at `scale`: at least the
// minimum logical size, at most the maximum, each times the scale and
// capped at 3840 x 2400.
void constrainPhysicalSize(std::int32_t& width, std::int32_t& height, double scale);

// The largest logical extent that fits 3840 x 2400 at `scale`.
std::int32_t maxLogicalWidth(double scale);
std::int32_t maxLogicalHeight(double scale);

}  // namespace CorvaneEQ::editor
