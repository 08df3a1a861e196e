/*
 * Stores one rate per controller address behind a mutex, written by the controller part and read
 * through hfSampleRateOf.
 */
#include "features/naturalhf/hf_sample_rate_map.h"

namespace CorvaneEQ {

HfSampleRateMap& HfSampleRateMap::instance() {
    static HfSampleRateMap map;
    return map;
}

void HfSampleRateMap::set(const CorvaneEQController* controller, double sampleRate) {
    const std::lock_guard<std::mutex> lock(mutex_);
    rates_[controller] = sampleRate;
}

void HfSampleRateMap::erase(const CorvaneEQController* controller) {
    const std::lock_guard<std::mutex> lock(mutex_);
    rates_.erase(controller);
}

bool HfSampleRateMap::lookup(const CorvaneEQController* controller, double& sampleRate) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = rates_.find(controller);
    // An absent controller leaves the caller's variable untouched.
    if (it == rates_.end()) return false;
    sampleRate = it->second;
    return true;
}

double hfSampleRateOf(const CorvaneEQController* controller) {
    double rate = 0.0;
    // An absent controller and one still waiting for its first rate both give 0.0 here; only
    // lookup's result tells them apart.
    return HfSampleRateMap::instance().lookup(controller, rate) ? rate : 0.0;
}

}  // namespace CorvaneEQ
