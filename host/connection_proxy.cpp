/*
 * Notes the id and chosen integer attributes of a message in notify, then either passes it to the
 * target at once or holds it for deliverQueued. Both ways end in one entry in the recorded list,
 * which messages and clear reach under the mutex. The target, the queue flag and the held messages
 * are not covered by that mutex.
 */
#include "host/connection_proxy.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ::host {

std::vector<RecordedMessage> ConnectionProxy::messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

std::vector<RecordedMessage> ConnectionProxy::messages(const std::string& id) const {
    std::vector<RecordedMessage> matching;
    // The call returns a copy that lives as long as the loop, so moving elements out of it leaves
    // the recorded list whole.
    for (RecordedMessage& m : messages())
        if (m.id == id) matching.push_back(std::move(m));
    return matching;
}

void ConnectionProxy::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
}

tresult PLUGIN_API ConnectionProxy::connect(IConnectionPoint* other) {
    return other != nullptr ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API ConnectionProxy::disconnect(IConnectionPoint* other) {
    return other != nullptr ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API ConnectionProxy::notify(IMessage* message) {
    if (message == nullptr) return kInvalidArgument;
    RecordedMessage record;
    if (const char* id = message->getMessageID()) record.id = id;
    if (IAttributeList* attributes = message->getAttributes()) {
        for (const std::string& name : intAttributes_) {
            int64 value = 0;
            // An attribute the message lacks gets no entry, which keeps it distinct from one that
            // was sent as 0.
            if (attributes->getInt(name.c_str(), value) == kResultOk) record.ints[name] = value;
        }
    }
    if (queued_) {
        // The smart pointer takes a reference, so the message outlives the sender's own release
        // until it is delivered.
        held_.emplace_back(message);
        record.result = kResultOk;
    } else {
        record.result = target_ != nullptr ? target_->notify(message) : kResultOk;
    }
    const tresult result = record.result;
    // Locked only after the target has answered: a receiver that sends back through this proxy
    // would otherwise block on the mutex its own caller holds. Such a nested message is therefore
    // recorded before the outer one.
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(std::move(record));
    return result;
}

std::size_t ConnectionProxy::deliverQueued() {
    std::vector<IPtr<IMessage>> due;
    // A receiver may send while the loop runs, and notify then appends to held_. Swapping first
    // keeps that from invalidating the loop's iterators.
    due.swap(held_);
    for (const IPtr<IMessage>& message : due)
        if (target_ != nullptr) target_->notify(message);
    return due.size();
}

tresult PLUGIN_API ConnectionProxy::queryInterface(const TUID iid, void** obj) {
    if (FUnknownPrivate::iidEqual(iid, IConnectionPoint::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
        *obj = static_cast<IConnectionPoint*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

}  // namespace CorvaneEQ::host
