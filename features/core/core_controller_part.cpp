#include "features/core/core_controller_part.h"

#include "engine/instance_taps.h"
#include "feature/controller_services.h"

namespace CorvaneEQ {

void CoreControllerPart::writeControllerState(ByteWriter& writer) {
    writer.writeU32(static_cast<std::uint32_t>(featureStore.size()));
    for (const auto& [key, value] : featureStore) {
        writer.writeString(key);
        writer.writeString(value);
    }
}

void CoreControllerPart::readControllerState(ByteReader& reader, std::uint32_t) {
    featureStore.clear();
    std::uint32_t count = 0;
    if (!reader.readU32(count)) return;
    // The count is not trusted for any allocation: each entry is read only
    // when its bytes are there.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string key, value;
        if (!reader.readString(key, kMaxStoreText) || !reader.readString(value, kMaxStoreText)) return;
        featureStore[std::move(key)] = std::move(value);
    }
}

std::shared_ptr<EqInstanceTaps> CoreControllerPart::ownTaps() const {
    return EqInstanceTapsDirectory::instance().find(services_->instanceId());
}

}  // namespace CorvaneEQ
