/*
 * Stores a block's parameter changes and serves them through the SDK interfaces. add finds or
 * creates the parameter's queue with addParameterData, then places the point with addPoint. A
 * reader goes the other way, by index through getParameterData and then getPoint.
 */
#include "host/parameter_changes.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ::host {

tresult PLUGIN_API ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
    // A bad index leaves both outputs untouched.
    if (index < 0 || index >= getPointCount()) return kInvalidArgument;
    sampleOffset = points_[static_cast<std::size_t>(index)].offset;
    value = points_[static_cast<std::size_t>(index)].value;
    return kResultOk;
}

tresult PLUGIN_API ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    // Keep offset order; a point at an existing offset replaces it.
    std::size_t at = 0;
    while (at < points_.size() && points_[at].offset < sampleOffset) ++at;
    // With points at 0 and 64, adding 32 stops at position 1 and inserts there, moving 64 to
    // position 2. Adding 64 instead overwrites the value at position 1, and the count stays 2.
    if (at < points_.size() && points_[at].offset == sampleOffset) {
        points_[at].value = value;
    } else {
        points_.insert(points_.begin() + static_cast<std::ptrdiff_t>(at), Point{sampleOffset, value});
    }
    index = static_cast<int32>(at);
    return kResultOk;
}

tresult PLUGIN_API ParamValueQueue::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    // No reference is added, since these objects do not count them.
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IParamValueQueue::iid)) {
        *obj = static_cast<IParamValueQueue*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

void ParameterChanges::add(ParamID id, double value, int32 sampleOffset) {
    int32 index = 0;
    if (IParamValueQueue* queue = addParameterData(id, index)) {
        int32 pointIndex = 0;
        queue->addPoint(sampleOffset, value, pointIndex);
    }
}

IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index) {
    if (index < 0 || index >= getParameterCount()) return nullptr;
    return &queues_[static_cast<std::size_t>(index)];
}

IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const ParamID& id, int32& index) {
    // The search keeps to one queue per id. The index follows the order in which parameters were
    // first added, not their ids.
    for (std::size_t i = 0; i < queues_.size(); ++i) {
        if (queues_[i].getParameterId() == id) {
            index = static_cast<int32>(i);
            return &queues_[i];
        }
    }
    // Growing the vector may move the queues, so a queue pointer obtained earlier must not be used
    // after a new parameter is added.
    queues_.emplace_back(id);
    index = static_cast<int32>(queues_.size() - 1);
    return &queues_.back();
}

tresult PLUGIN_API ParameterChanges::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IParameterChanges::iid)) {
        *obj = static_cast<IParameterChanges*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

}  // namespace CorvaneEQ::host
