#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace CorvaneEQ::host {

// One message that passed a connection.
struct RecordedMessage {
    std::string id;
    // The integer attributes that the recorder was told to look for and
    // that the message carried.
    std::map<std::string, std::int64_t> ints;
    // What the receiving side answered; kResultOk when there was none.
    Steinberg::tresult result = Steinberg::kResultOk;
};

// A connection point between the two halves of an instance, as hosts put
// one between processor and controller: every message that one side sends
// is recorded and handed on to the other side (when there is one), at once
// or, queued, when the host gets round to it.
class ConnectionProxy final : public Steinberg::Vst::IConnectionPoint {
public:
    explicit ConnectionProxy(std::vector<std::string> intAttributes = {"id", "band", "arrangement"})
        : intAttributes_(std::move(intAttributes)) {}
    virtual ~ConnectionProxy() = default;

    // The side that receives what passes; null records only.
    void setTarget(Steinberg::Vst::IConnectionPoint* target) { target_ = target; }

    // Queued, a message is held until deliverQueued, as a host that hands
    // messages over from its own event loop does; a queued message's
    // recorded result is the receiver's answer at delivery.
    void setQueued(bool queued) { queued_ = queued; }
    // Hands every held message on, in order; answers how many. Those that
    // the receivers send meanwhile wait for the next call.
    std::size_t deliverQueued();

    std::vector<RecordedMessage> messages() const;
    // The messages with this id, in order.
    std::vector<RecordedMessage> messages(const std::string& id) const;
    void clear();

    // IConnectionPoint: the sender connects to the recorder.
    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) SMTG_OVERRIDE;

    // FUnknown: owned by the host harness, not reference counted.
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return 1; }
    Steinberg::uint32 PLUGIN_API release() SMTG_OVERRIDE { return 1; }

private:
    std::vector<std::string> intAttributes_;
    Steinberg::Vst::IConnectionPoint* target_ = nullptr;
    bool queued_ = false;
    std::vector<Steinberg::IPtr<Steinberg::Vst::IMessage>> held_;
    mutable std::mutex mutex_;
    std::vector<RecordedMessage> messages_;
};

}  // namespace CorvaneEQ::host
