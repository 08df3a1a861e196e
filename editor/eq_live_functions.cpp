// The live-data and solo functions of EqBindings.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "editor/eq_bindings.h"
#include "editor/live_data_source.h"
#include "engine/live_data.h"
#include "engine/tap_ring.h"
#include "plugin/controller.h"
#include "webview/page_arguments.h"

namespace CorvaneEQ {

namespace {

// A requested count is clamped to this range, so asking for 10 samples gives 64. The default
// serves a call whose first argument is missing or not a number.
constexpr int kWaveformDefault = 2048, kWaveformMin = 64, kWaveformMax = EqTapRing::kSize;

// count must not be negative: cast to size_t it would become a huge length. The clamp in
// getEqWaveformRaw keeps it at 64 or more.
webhost::Json newestSamples(const EqTapRing& ring, int count) {
    std::vector<float> samples(static_cast<std::size_t>(count));
    ring.copyNewest(samples.data(), count);
    webhost::Json out = webhost::Json::array();
    for (float x : samples) out.push_back(static_cast<double>(x));
    return out;
}

// Each value is loaded on its own with relaxed order, so the array is not a snapshot of one
// moment. Positions follow the source array.
template <std::size_t N>
webhost::Json numbers(const std::array<std::atomic<float>, N>& values) {
    webhost::Json out = webhost::Json::array();
    for (const std::atomic<float>& v : values) out.push_back(static_cast<double>(v.load(std::memory_order_relaxed)));
    return out;
}

}  // namespace

webhost::Json EqBindings::getEqWaveformRaw(const webhost::Json& params) {
    const webhost::Json& first = webhost::argAt(params, 0);
    int count = kWaveformDefault;
    if (first.is_number()) count = std::clamp(webhost::readInt32(first), kWaveformMin, kWaveformMax);
    // held owns a share of the block that live refers to, so it has to stay in scope until the
    // last ring is read.
    const EditorLiveData held = editorLiveData(*controller_);
    EqLiveData& live = held.data();
    webhost::Json out = webhost::Json::object();
    out["sampleRate"] = live.outputRingLeft().sampleRate();
    out["left"] = newestSamples(live.outputRingLeft(), count);
    out["right"] = newestSamples(live.outputRingRight(), count);
    return out;
}

webhost::Json EqBindings::setEqSoloBand(const webhost::Json& params) {
    const webhost::Json& first = webhost::argAt(params, 0);
    // A value not stored as an integer returns false before anything is sent, so the solo state is
    // not touched.
    if (!first.is_number_integer()) return false;
    std::int64_t band = -1;
    // An unsigned value past the signed range is no band: it clears, as
    // every other value outside 0..23 does.
    if (first.is_number_unsigned()) {
        // Compared while still unsigned: converted first, 2^63 would wrap to a negative number.
        // Here it simply leaves band at -1.
        const auto u = first.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            band = static_cast<std::int64_t>(u);
    } else {
        band = first.get<std::int64_t>();
    }
    // No range check here, the value goes on as it is. The true below means that a request was
    // sent, not that a band is now soloed.
    controller_->sendSoloBand(band);
    return true;
}

webhost::Json EqBindings::getEqGainReduction(const webhost::Json&) {
    const EditorLiveData held = editorLiveData(*controller_);
    return numbers(held.data().bandGainReductions());
}

webhost::Json EqBindings::getEqAutoThresholdRef(const webhost::Json&) {
    const EditorLiveData held = editorLiveData(*controller_);
    return numbers(held.data().bandReferenceLevels());
}

webhost::Json EqBindings::getEqLevels(const webhost::Json&) {
    const EditorLiveData held = editorLiveData(*controller_);
    const auto& meters = held.data().levelMeters();
    const auto meter = [&meters](int i) {
        return static_cast<double>(meters[static_cast<std::size_t>(i)].load(std::memory_order_relaxed));
    };
    // Loaded once, so that all eight active flags come from the same mask value.
    const std::uint8_t mask = held.sidechainActiveMask();
    webhost::Json out = webhost::Json::object();
    out["mainInL"] = meter(EqLiveData::kMeterInputLeft);
    out["mainInR"] = meter(EqLiveData::kMeterInputRight);
    out["mainOutL"] = meter(EqLiveData::kMeterOutputLeft);
    out["mainOutR"] = meter(EqLiveData::kMeterOutputRight);
    webhost::Json sidechains = webhost::Json::array();
    // Bit k belongs to sidechain k: a mask of 5 marks entries 0 and 2 active. Inactive entries
    // still carry their meter values, so the array keeps its length and order.
    for (int k = 0; k < 8; ++k) {
        webhost::Json entry = webhost::Json::object();
        entry["active"] = ((mask >> k) & 1u) != 0;
        entry["l"] = meter(EqLiveData::sidechainMeterLeft(k));
        entry["r"] = meter(EqLiveData::sidechainMeterRight(k));
        sidechains.push_back(std::move(entry));
    }
    out["sidechain"] = std::move(sidechains);
    return out;
}

}  // namespace CorvaneEQ
