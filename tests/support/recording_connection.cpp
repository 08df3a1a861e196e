/*
 * Stores the messages a component sends under one mutex, so a test can look them up by id while
 * another thread delivers more, and builds host messages to send the other way.
 */
#include "tests/support/recording_connection.h"

#include "plugin/message_ids.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ::test {

tresult PLUGIN_API RecordingConnection::notify(IMessage* message) {
    if (message == nullptr) return kInvalidArgument;
    std::lock_guard<std::mutex> lock(mutex_);
    // The stored smart pointer adds its own reference, so the message outlives the sender's
    // release.
    messages_.emplace_back(message);
    return kResultOk;
}

std::vector<IPtr<IMessage>> RecordingConnection::received(const std::string& id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<IPtr<IMessage>> matching;
    for (const auto& message : messages_)
        if (message->getMessageID() != nullptr && id == message->getMessageID()) matching.push_back(message);
    return matching;
}

int64 RecordingConnection::lastInt(const std::string& id, const char* attribute, int64 fallback) const {
    // received() takes the non-recursive mutex itself, so holding it here would deadlock.
    const auto matching = received(id);
    int64 value = fallback;
    if (matching.empty() || matching.back()->getAttributes() == nullptr) return fallback;
    // A last message without the attribute gives the fallback too; older messages are not
    // searched.
    if (matching.back()->getAttributes()->getInt(attribute, value) != kResultOk) return fallback;
    return value;
}

void RecordingConnection::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
}

IPtr<IMessage> makeMessage(const char* id) {
    // owned() takes over the reference that new created, without adding another.
    IPtr<IMessage> message = owned(new HostMessage);
    message->setMessageID(id);
    return message;
}

IPtr<IMessage> makeSoloBandMessage(int64 band) {
    IPtr<IMessage> message = makeMessage(kSoloBandMessage);
    message->getAttributes()->setInt("band", band);
    return message;
}

}  // namespace CorvaneEQ::test
