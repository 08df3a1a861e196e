/*
 * Holds the parameter changes for one process call as nested lists: ParameterChanges owns a vector
 * of ParamValueQueue, and each queue owns its points. Both implement the SDK's interfaces, so a
 * plug-in can read them directly. The pointers they hand out refer to storage inside the container
 * and give the receiver no ownership.
 */
#pragma once

#include <vector>

#include "pluginterfaces/vst/ivstparameterchanges.h"

namespace CorvaneEQ::host {

// One parameter's automation points within a block.
class ParamValueQueue final : public Steinberg::Vst::IParamValueQueue {
public:
    // A new queue has an id but no points, so getPointCount answers 0 until addPoint is called.
    explicit ParamValueQueue(Steinberg::Vst::ParamID id) : id_(id) {}
    virtual ~ParamValueQueue() = default;

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() SMTG_OVERRIDE { return id_; }
    Steinberg::int32 PLUGIN_API getPointCount() SMTG_OVERRIDE { return static_cast<Steinberg::int32>(points_.size()); }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) SMTG_OVERRIDE;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE;
    // The constant answers mean that release never destroys the queue; it lives as long as the
    // vector element that holds it.
    Steinberg::uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return 1; }
    Steinberg::uint32 PLUGIN_API release() SMTG_OVERRIDE { return 1; }

private:
    struct Point {
        Steinberg::int32 offset;
        Steinberg::Vst::ParamValue value;
    };
    Steinberg::Vst::ParamID id_;
    // Sorted by offset with no offset twice, which holds because addPoint is the one place that
    // writes here.
    std::vector<Point> points_;
};

// The changes of one block: one queue per parameter, points in offset
// order, as hosts deliver them.
class ParameterChanges final : public Steinberg::Vst::IParameterChanges {
public:
    ParameterChanges() = default;
    virtual ~ParameterChanges() = default;

    // Appends a point to the parameter's queue (creating the queue).
    void add(Steinberg::Vst::ParamID id, double value, Steinberg::int32 sampleOffset = 0);
    // Destroys the queues, so pointers from getParameterData or addParameterData end here.
    void clear() { queues_.clear(); }
    // Counts queues, not points: after addParameterData alone this is already false, though
    // nothing has been set.
    bool empty() const { return queues_.empty(); }

    Steinberg::int32 PLUGIN_API getParameterCount() SMTG_OVERRIDE {
        return static_cast<Steinberg::int32>(queues_.size());
    }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) SMTG_OVERRIDE;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) SMTG_OVERRIDE;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE;
    // Because release does not delete, the object can be a local variable; it must then outlive
    // the process call that reads it.
    Steinberg::uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return 1; }
    Steinberg::uint32 PLUGIN_API release() SMTG_OVERRIDE { return 1; }

private:
    // Held by value, one queue for each id, in order of first use. That position is the index the
    // interface methods take.
    std::vector<ParamValueQueue> queues_;
};

}  // namespace CorvaneEQ::host
