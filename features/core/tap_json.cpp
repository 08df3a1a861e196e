/*
 * Turns an instance's recorded samples into JSON for the page. tapJson checks the request, extends
 * the tap's watch deadline, then has tapRingToJson copy each channel's ring.
 */
#include "features/core/tap_json.h"

#include <algorithm>
#include <vector>

#include "engine/instance_taps.h"
#include "platform/clock.h"
#include "webview/page_arguments.h"

namespace CorvaneEQ::core {

namespace {
// A page that polls must ask again within this time to keep the deadline ahead of the clock.
constexpr std::int64_t kWatchMs = 3000;
}  // namespace

std::int32_t argInt(const webhost::Json& params, std::size_t i, std::int32_t fallback) {
    const webhost::Json& arg = webhost::argAt(params, i);
    return arg.is_number() ? webhost::readInt32(arg) : fallback;
}

webhost::Json tapRingToJson(const EqTapRing& ring, int count) {
    // Clamped here as well, since the count sizes the buffer: -5 gives an empty array.
    std::vector<float> samples(static_cast<std::size_t>(std::clamp(count, 0, EqTapRing::kSize)));
    ring.copyNewest(samples.data(), static_cast<int>(samples.size()));
    webhost::Json out = webhost::Json::array();
    for (float x : samples) out.push_back(static_cast<double>(x));
    return out;
}

webhost::Json tapJson(EqInstanceTaps* taps, std::int32_t tap, std::int32_t count) {
    webhost::Json out = webhost::Json::object();
    if (taps == nullptr || tap < 0 || tap > 2) {
        out["available"] = false;
        return out;
    }
    const auto which = static_cast<EqTap>(tap);
    taps->setDeadlineMs(which, platform::clock().monotonicMs() + kWatchMs);
    // A request for 10 samples returns 64.
    count = std::clamp(count, 64, EqTapRing::kSize);
    out["available"] = true;
    out["sampleRate"] = taps->left(EqTap::Input).sampleRate();
    out["left"] = tapRingToJson(taps->left(which), count);
    out["right"] = tapRingToJson(taps->right(which), count);
    return out;
}

}  // namespace CorvaneEQ::core
