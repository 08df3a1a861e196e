#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plugin/processor.h"

namespace CorvaneEQ {

// What the tests read of a processor, and the value entries they drive it
// through, beyond what the plug-in interfaces show; the processor's public
// interface stays the plug-in's own.
struct ProcessorTestView {
    static void applyParam(CorvaneEQProcessor& p, ParamId id, float value) { p.applyParam(id, value); }
    static void applyParamFromHost(CorvaneEQProcessor& p, ParamId id, float value) { p.applyParamFromHost(id, value); }
    static float laneParamValue(const CorvaneEQProcessor& p, int lane, ParamId id) {
        return p.laneParamValue(lane, id);
    }
    static const LanePlan& lanePlan(const CorvaneEQProcessor& p) { return p.plan_; }
    // The surround lanes, lane 1 first.
    static const std::vector<std::unique_ptr<SurroundLane>>& lanes(const CorvaneEQProcessor& p) { return p.lanes_; }
    static const EqLaneEngines& laneEngines(const CorvaneEQProcessor& p, int lane) { return p.laneEngines(lane); }
    static const ValueTable& valueTable(const CorvaneEQProcessor& p) { return p.valueTable_; }
    static std::uint64_t instanceId(const CorvaneEQProcessor& p) { return p.instanceId_; }
    static EqInstanceTaps& instanceTaps(CorvaneEQProcessor& p) { return *p.taps_; }
    // The block of live data this processor publishes to.
    static EqLiveData& liveData(CorvaneEQProcessor& p) { return p.liveData_; }
    static const EqLevelMeters& meters(const CorvaneEQProcessor& p) { return p.meters_; }
    static int soloBand(const CorvaneEQProcessor& p) { return p.soloBand(); }
    static std::uint8_t sidechainMask(const CorvaneEQProcessor& p) {
        return p.sidechainMask_.load(std::memory_order_relaxed);
    }
    static double outputGainTarget(const CorvaneEQProcessor& p) {
        return p.outputGainTarget_.load(std::memory_order_relaxed);
    }
    static const EqBandEngine& bandEngine(const CorvaneEQProcessor& p) { return p.engines_.bands; }
    static bool linearPhaseOn(const CorvaneEQProcessor& p) { return p.linearPhaseOn_; }
    static bool spectralFlag(const CorvaneEQProcessor& p, int band) { return p.spectralFlag(band); }
};

}  // namespace CorvaneEQ
