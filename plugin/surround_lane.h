#pragma once

#include "engine/lane_engines.h"
#include "engine/lane_plan.h"
#include "feature/processor_feature_host.h"
#include "plugin/processor_services.h"

namespace CorvaneEQ {

// One lane of a mono or surround layout after the first (which the
// processor runs with its own engines and parts): a speaker pair processed
// as a stereo signal, or a single speaker. Built and destroyed on the
// host's thread while processing is inactive.
class SurroundLane {
public:
    // index: 1 and up, the lane's place in the plan. Allocates and starts a
    // builder thread; throws when it cannot (engines().linearPhase.ready()
    // tells of a thread that did not start).
    SurroundLane(CorvaneEQProcessor& processor, int index, const LaneInfo& info);
    SurroundLane(const SurroundLane&) = delete;
    SurroundLane& operator=(const SurroundLane&) = delete;

    int index() const { return index_; }
    const LaneInfo& info() const { return info_; }
    EqLaneEngines& engines() { return engines_; }
    const EqLaneEngines& engines() const { return engines_; }
    EqProcessorServices& services() { return services_; }
    ProcessorFeatureHost& featureHost() { return featureHost_; }

private:
    int index_;
    LaneInfo info_;
    // In this order, so that the parts go first, then their services, then
    // the engines (the builder thread is joined last).
    EqLaneEngines engines_;
    CorvaneEQProcessor::LaneServices services_;
    ProcessorFeatureHost featureHost_;
};

}  // namespace CorvaneEQ
