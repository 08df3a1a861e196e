#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "features/instances/instances_controller_part.h"
#include "host/host_context.h"
#include "plugin/controller.h"
#include "tests/support/in_process_plugin.h"

// Instances of the plug-in built into the test program, several in one
// process, with their instances part and its page functions at hand.
namespace CorvaneEQ::test {

struct LinkedInstance {
    ::testing::AssertionResult create(bool connect = true) {
        auto created = plugin.create(connect);
        if (!created) return created;
        controller = dynamic_cast<CorvaneEQController*>(plugin.instance.controller());
        if (controller == nullptr) return ::testing::AssertionFailure() << "not a CorvaneEQController";
        ControllerFeatureHost& host = controller->featureHost();
        for (std::size_t slot = 0; slot < host.slotCount() && part == nullptr; ++slot)
            part = dynamic_cast<InstancesControllerPart*>(host.part(slot));
        if (part == nullptr) return ::testing::AssertionFailure() << "no instances part";
        return ::testing::AssertionSuccess();
    }

    InstancesBindings& page() { return part->instancesBindings(); }
    std::uint64_t key() const { return part->ownEntry() ? part->ownEntry()->key() : 0; }
    host::RecordingComponentHandler& handler() { return plugin.instance.handler(); }
    // What the controller reported to its host, edits and dirty flags only.
    std::vector<host::HandlerCall> edits() {
        std::vector<host::HandlerCall> calls;
        for (const auto& call : handler().calls())
            if (call.kind != host::HandlerCall::Kind::Restart) calls.push_back(call);
        return calls;
    }

    InProcessPlugin plugin;
    CorvaneEQController* controller = nullptr;
    InstancesControllerPart* part = nullptr;
};

}  // namespace CorvaneEQ::test
