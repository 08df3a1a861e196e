#include "features/midilearn/probe_mailbox.h"

namespace CorvaneEQ::midilearn {

ProbeMailboxRegistry& ProbeMailboxRegistry::instance() {
    // A static of the module, so that a host that unloads the module gets
    // its memory back; the parts that hold mailboxes die before that.
    static ProbeMailboxRegistry registry;
    return registry;
}

std::shared_ptr<ProbeMailbox> ProbeMailboxRegistry::getOrCreate(std::uint64_t instanceId) {
    std::lock_guard lock(mutex_);
    std::erase_if(mailboxes_, [](const auto& entry) { return entry.second.expired(); });
    if (auto it = mailboxes_.find(instanceId); it != mailboxes_.end())
        if (auto live = it->second.lock()) return live;
    auto mailbox = std::make_shared<ProbeMailbox>();
    mailboxes_[instanceId] = mailbox;
    return mailbox;
}

}  // namespace CorvaneEQ::midilearn
