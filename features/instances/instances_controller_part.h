#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "feature/controller_feature.h"
#include "feature/instance_directory_entry.h"
#include "features/instances/instances_bindings.h"

// The controller side of the instances feature: publishes its instance in
// the process-wide instance directory (values, processor id, label),
// carries out what other instances post to it, and saves the user's label
// in the "INST" chunk. User-interface thread only, except that posts from
// other instances run on the thread that last served this instance's page.
namespace CorvaneEQ {

class EqControllerServices;

class InstancesControllerPart final : public EqControllerFeature, public EqInstanceDirectoryOwner {
public:
    // An edit gesture this instance's page began in an instance (its own
    // or another) and has not ended.
    struct OpenGesture {
        std::uint64_t key;
        std::uint32_t paramId;
        bool operator==(const OpenGesture&) const = default;
    };

    explicit InstancesControllerPart(EqControllerServices& services);
    ~InstancesControllerPart() override;

    // --- EqControllerFeature ---
    void initialize() override;
    // Ends the gestures still open (where that can be done from this
    // thread), then leaves the directory.
    void terminate() override;
    void parameterChanged(std::uint32_t id, double normalized) override;
    void setInstanceId(std::uint64_t instanceId) override;
    void writeControllerState(ByteWriter& writer) override;
    void readControllerState(ByteReader& reader, std::uint32_t chunkVersion) override;
    void controllerStateMissing() override;
    void setChannelName(const std::string& name) override;

    // --- EqInstanceDirectoryOwner ---
    void applyCommand(const InstanceCommand& command) override;
    void applyLabel(const std::string& text) override;

    webhost::Bindings* bindings() override { return &bindings_; }
    InstancesBindings& instancesBindings() { return bindings_; }
    // Empty before initialize and after terminate.
    const std::shared_ptr<EqInstanceDirectoryEntry>& ownEntry() const { return ownEntry_; }
    // The processor's id from "CorvaneEQ.InstanceId"; 0 until it arrives.
    std::uint64_t instanceId() const;
    std::string userLabel() const;
    // The user label, or the host's channel name when that is empty.
    std::string effectiveLabel() const;
    // The bindings' list; only this instance's UI thread touches it.
    std::vector<OpenGesture>& openGestures() { return openGestures_; }

private:
    void attach();
    void detach();
    void endOpenGestures();
    void setUserLabel(const std::string& text, bool fromAnotherInstance);
    void publishLabel();
    void refreshTapsLabel();

    EqControllerServices* services_;
    InstancesBindings bindings_;
    std::shared_ptr<EqInstanceDirectoryEntry> ownEntry_;
    mutable std::mutex labelMutex_;  // guards the two texts below
    std::string userLabel_;
    std::string channelName_;
    std::vector<OpenGesture> openGestures_;
};

}  // namespace CorvaneEQ
