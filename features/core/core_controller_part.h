#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "feature/controller_feature.h"
#include "features/core/core_bindings.h"

// The controller side of the core feature: its page functions and the
// page's key-value store, saved in the "GSTO" chunk. User-interface thread
// only.
namespace CorvaneEQ {

class EqControllerServices;
class EqInstanceTaps;

class CoreControllerPart final : public EqControllerFeature {
public:
    // The longest key or value the chunk reader takes.
    static constexpr std::uint32_t kMaxStoreText = 16u * 1024u * 1024u;

    explicit CoreControllerPart(EqControllerServices& services) : services_(&services), bindings_(*this) {}
    ~CoreControllerPart() override = default;

    webhost::Bindings* bindings() override { return &bindings_; }
    CoreBindings& coreBindings() { return bindings_; }
    // "GSTO": a count, then per entry in key order its key and value, each
    // a 32-bit byte length and the bytes.
    void writeControllerState(ByteWriter& writer) override;
    // Replaces the store; a damaged chunk keeps the entries before the
    // damage.
    void readControllerState(ByteReader& reader, std::uint32_t chunkVersion) override;
    void controllerStateMissing() override { featureStore.clear(); }

    EqControllerServices& services() { return *services_; }
    // This instance's taps, or empty before the processor's id arrived.
    std::shared_ptr<EqInstanceTaps> ownTaps() const;

    // Keys compared bytewise.
    std::map<std::string, std::string> featureStore;

private:
    EqControllerServices* services_;
    CoreBindings bindings_;
};

}  // namespace CorvaneEQ
