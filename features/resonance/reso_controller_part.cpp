/*
 * Answers the page's request for an instance's current reduction spectrum. Bind registers the page
 * function on the webview; each call then settles on an instance id, looks that id up in the meter
 * registry and copies the meter's atomic values into JSON. The registry is the only path here from
 * the controller side to what the detector writes.
 */
#include "features/resonance/reso_controller_part.h"

#include <cmath>

#include "feature/controller_services.h"
#include "features/resonance/reduction_meter.h"
#include "webview/page_arguments.h"
#include "webview/webview.h"

namespace CorvaneEQ::Reso {

namespace {

// A hundredth of a dB in single precision, as the page has always read it:
// the float product with 100 rounded half away from zero, times the float
// 0.01 (3.14159 reads 3.1399998664855957).
double toHundredth(float db) { return static_cast<double>(std::round(db * 100.0f) * 0.01f); }

}  // namespace

std::uint64_t ControllerPart::instanceId() const { return services_->instanceId(); }

void ResoBindings::Bind(webhost::Webview* webview) {
    static constexpr webhost::PageMethod<ResoBindings> kFunctions[] = {
        {"resoGetReduction", &ResoBindings::resoGetReduction}};
    webhost::bindPageMethods(webview, this, kFunctions);
}

nlohmann::json ResoBindings::resoGetReduction(const nlohmann::json& params) {
    std::uint64_t id = 0;
    if (!webhost::positiveNumberAsUint64(webhost::argAt(params, 0), id)) id = part_->instanceId();
    // The shared pointer keeps the meter alive for the rest of the call, even if the processor
    // part removes its entry meanwhile.
    const std::shared_ptr<ReductionMeter> meter = ReductionMeterRegistry::instance().find(id);
    if (!meter) return nlohmann::json{{"available", false}};

    // Read once, so the reply's flag and its array agree even if the flag changes during the copy.
    // The bins are loaded one by one, so a reply may mix two frames.
    const bool active = meter->active.load(std::memory_order_relaxed);
    nlohmann::json db = nlohmann::json::array();
    if (active) {
        db.get_ref<nlohmann::json::array_t&>().reserve(ReductionMeter::kBins);
        for (const auto& value : meter->reductionDb) db.push_back(toHundredth(value.load(std::memory_order_relaxed)));
    }
    return nlohmann::json{{"available", true},
                          {"active", active},
                          {"sampleRate", meter->sampleRate.load(std::memory_order_relaxed)},
                          {"fftSize", 1024},
                          {"db", std::move(db)}};
}

}  // namespace CorvaneEQ::Reso
