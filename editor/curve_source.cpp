/*
 * Decides whose parameter values a curve shows and at which sample rate. A usable key in the
 * page's arguments leads through the instance directory to another instance, otherwise the
 * controller itself answers. Rates found on either path pass through plausibleCurveRate, so later
 * designs never see 0 or NaN.
 */
#include "editor/curve_source.h"

#include <cmath>
#include <memory>

#include "engine/instance_taps.h"
#include "feature/instance_directory.h"
#include "features/naturalhf/hf_sample_rate_map.h"
#include "plugin/controller.h"
#include "webview/page_arguments.h"

namespace CorvaneEQ {

namespace {

double tapsRate(std::uint64_t instanceId) {
    // Id 0 names no instance; find answers empty for it.
    const std::shared_ptr<EqInstanceTaps> taps = EqInstanceTapsDirectory::instance().find(instanceId);
    return taps ? taps->left(EqTap::Input).sampleRate() : 0.0;
}

}  // namespace

double plausibleCurveRate(double rate) { return rate >= 8000.0 && rate <= 1536000.0 ? rate : 48000.0; }

CurveSource curveSource(CorvaneEQController& controller, const webhost::Json& args, std::size_t index) {
    CurveSource source;
    std::uint64_t key = 0;
    if (webhost::positiveNumberAsUint64(webhost::argAt(args, index), key)) {
        source.remote = true;
        EqInstanceDirectory* directory = EqInstanceDirectory::instance();
        std::shared_ptr<EqInstanceDirectoryEntry> entry = directory != nullptr ? directory->find(key) : nullptr;
        if (entry && entry->connected()) {
            source.sampleRate = plausibleCurveRate(tapsRate(entry->processorId()));
            // The captured shared pointer keeps the entry alive as long as the getter. The
            // connection is tested only once, when the source is made.
            source.getter = [entry](std::uint32_t id) { return entry->publishedValue(id); };
        } else {
            source.available = false;
            // The getter stays callable, so a caller that does not look at available reads zeros
            // instead of calling an empty function.
            source.getter = [](std::uint32_t) { return 0.0; };
        }
        return source;
    }
    // Captured by reference: the source must not outlive the controller.
    source.getter = [&controller](std::uint32_t id) { return controller.getParamNormalized(id); };
    source.sampleRate = curveSampleRate(controller);
    return source;
}

double curveSampleRate(const CorvaneEQController& controller) {
    double rate = hfSampleRateOf(&controller);
    if (!(rate > 0.0)) rate = tapsRate(controller.instanceId());
    return plausibleCurveRate(rate);
}

}  // namespace CorvaneEQ
