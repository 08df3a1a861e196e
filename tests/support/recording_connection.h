#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/source/fobject.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstmessage.h"

// A connection peer for a component under test: keeps every message the
// component sends, and builds messages to send it.
namespace CorvaneEQ::test {

class RecordingConnection final : public Steinberg::FObject, public Steinberg::Vst::IConnectionPoint {
public:
    RecordingConnection() = default;

    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint*) SMTG_OVERRIDE {
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint*) SMTG_OVERRIDE {
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) SMTG_OVERRIDE;

    // The messages received so far with this id, oldest first.
    std::vector<Steinberg::IPtr<Steinberg::Vst::IMessage>> received(const std::string& id) const;
    // The integer attribute of the last message with this id; `fallback`
    // when there is none.
    Steinberg::int64 lastInt(const std::string& id, const char* attribute, Steinberg::int64 fallback = -999) const;
    void clear();

    OBJ_METHODS(RecordingConnection, Steinberg::FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(Steinberg::Vst::IConnectionPoint)
    END_DEFINE_INTERFACES(Steinberg::FObject)
    REFCOUNT_METHODS(Steinberg::FObject)

private:
    mutable std::mutex mutex_;
    std::vector<Steinberg::IPtr<Steinberg::Vst::IMessage>> messages_;
};

// A message of the host's kind with the given id.
Steinberg::IPtr<Steinberg::Vst::IMessage> makeMessage(const char* id);

// "CorvaneEQ.SoloBand" with its "band" attribute, as the editor sends it.
Steinberg::IPtr<Steinberg::Vst::IMessage> makeSoloBandMessage(Steinberg::int64 band);

}  // namespace CorvaneEQ::test
