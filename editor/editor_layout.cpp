/*
 * Converts between logical and physical editor sizes within the monitor's area and the physical
 * maximum. computeLayout settles the scale first, because the room in logical pixels is the area
 * divided by it, and derives the physical size from the logical one last. Scales are used as
 * divisors, so callers must pass one above 0.
 */
#include "editor/editor_layout.h"

#include <algorithm>
#include <cmath>

#include "editor/editor_state.h"

namespace CorvaneEQ::editor {
namespace {

// Products like 1800 / 1.5 must land on 1200, not 1199.9999.
constexpr double kTolerance = 1e-9;

// The 0 that availableExtent returns for an unknown work area ends up here as the largest extent,
// so it sets no tighter limit.
std::int32_t extentOrLargest(std::int32_t extent, std::int32_t largest) {
    return extent >= 1 && extent <= largest ? extent : largest;
}

std::int32_t floorToInt(double x) { return static_cast<std::int32_t>(std::floor(x + kTolerance)); }

}  // namespace

std::int32_t availableExtent(std::int32_t workAreaExtent) {
    // A work area of 100 gives 1 and not -20, which would later be taken for an unknown area and
    // so for the largest.
    return workAreaExtent > 0 ? std::max(workAreaExtent - kWorkAreaMargin, 1) : 0;
}

double fitScale(std::int32_t availWidth, std::int32_t availHeight) {
    const double aw = extentOrLargest(availWidth, kMaxPhysicalWidth);
    const double ah = extentOrLargest(availHeight, kMaxPhysicalHeight);
    const double fit = std::min(aw / kMinLogicalWidth, ah / kMinLogicalHeight);
    // For 1500 x 900 the ratios are 1.5 and 1.40625; the smaller one, cut to hundredths, gives
    // 1.40.
    return std::floor(fit * 100.0 + kTolerance) * 0.01;
}

EditorLayout computeLayout(std::int32_t width, std::int32_t height, double scale, std::int32_t availWidth,
                           std::int32_t availHeight, bool autoMode) {
    const std::int32_t aw = extentOrLargest(availWidth, kMaxPhysicalWidth);
    const std::int32_t ah = extentOrLargest(availHeight, kMaxPhysicalHeight);
    if (autoMode) {
        const double fit =
            std::min(aw / static_cast<double>(kMinLogicalWidth), ah / static_cast<double>(kMinLogicalHeight));
        if (scale > fit) scale = std::max(std::floor(fit * 100.0 + kTolerance) * 0.01, kMinScale);
    }
    EditorLayout layout;
    layout.scale = scale;
    // Width 1400 at scale 1.5 in an area of 1800 becomes 1200 logical and 1800 physical. The outer
    // max comes last so that the minimum wins over the area: 900 available at scale 1.0 still
    // gives 1000.
    layout.logicalWidth = std::max(
        std::min(std::clamp(width, kMinLogicalWidth, kMaxLogicalWidth), floorToInt(aw / scale)), kMinLogicalWidth);
    layout.logicalHeight = std::max(
        std::min(std::clamp(height, kMinLogicalHeight, kMaxLogicalHeight), floorToInt(ah / scale)), kMinLogicalHeight);
    layout.physicalWidth =
        std::min(static_cast<std::int32_t>(std::round(layout.logicalWidth * scale)), kMaxPhysicalWidth);
    layout.physicalHeight =
        std::min(static_cast<std::int32_t>(std::round(layout.logicalHeight * scale)), kMaxPhysicalHeight);
    return layout;
}

void constrainPhysicalSize(std::int32_t& width, std::int32_t& height, double scale) {
    const auto limit = [scale](std::int32_t& extent, std::int32_t minLogical, std::int32_t maxLogical,
                               std::int32_t maxPhysical) {
        // Rounded up so that the window never falls below the minimum logical size; the tolerance
        // keeps a product a hair above a whole number from gaining a pixel.
        const auto low = static_cast<std::int32_t>(std::ceil(minLogical * scale - kTolerance));
        const std::int32_t high = std::min(floorToInt(maxLogical * scale), maxPhysical);
        // At scale 3.75 the height has low and high both at 2400. At larger scales low can pass
        // high and then wins, so the range never inverts.
        extent = extent < low ? low : std::min(extent, std::max(low, high));
    };
    limit(width, kMinLogicalWidth, kMaxLogicalWidth, kMaxPhysicalWidth);
    limit(height, kMinLogicalHeight, kMaxLogicalHeight, kMaxPhysicalHeight);
}

// At scale 2.0 this gives 1920; at 1.0 and below the logical maximum decides.
std::int32_t maxLogicalWidth(double scale) { return std::min(floorToInt(kMaxPhysicalWidth / scale), kMaxLogicalWidth); }

std::int32_t maxLogicalHeight(double scale) {
    return std::min(floorToInt(kMaxPhysicalHeight / scale), kMaxLogicalHeight);
}

}  // namespace CorvaneEQ::editor
