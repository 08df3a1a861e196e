/*
 * Receives the processor's layout message, checks the arrangement and stores it twice: in an
 * atomic for the page function and in the shared map under this controller's key. Terminate and
 * the destructor both remove the map entry, so it goes even when only one of them runs.
 */
#include "features/surround/surround_controller_part.h"

#include <cstring>

#include "editor/surround_layout_map.h"
#include "engine/lane_plan.h"
#include "feature/controller_services.h"
#include "plugin/message_ids.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace CorvaneEQ::Surround {

namespace {

void eraseEntry(const CorvaneEQController* controller) {
    // Null once the map's static destructor ran (a late host unload).
    if (SurroundLayoutMap* map = SurroundLayoutMap::instance()) map->erase(controller);
}

}  // namespace

// The bindings only store this pointer here; arrangement_ is constructed after them.
ControllerPart::ControllerPart(EqControllerServices& services) : controller_(services.controller()), bindings_(this) {}

ControllerPart::~ControllerPart() { eraseEntry(controller_); }

void ControllerPart::terminate() { eraseEntry(controller_); }

bool ControllerPart::notify(Steinberg::Vst::IMessage* message) {
    if (message == nullptr) return false;
    const char* id = message->getMessageID();
    if (id == nullptr || std::strcmp(id, kSurroundLayoutMessage) != 0) return false;
    Steinberg::Vst::IAttributeList* attributes = message->getAttributes();
    Steinberg::int64 value = 0;
    if (attributes == nullptr || attributes->getInt("arrangement", value) != Steinberg::kResultOk) return true;
    // The attribute is a signed 64-bit integer; the cast brings back the unsigned bit mask.
    const auto arrangement = static_cast<std::uint64_t>(value);
    // Checked before either store, so the atomic and the map keep the last accepted arrangement.
    if (!isSupportedArrangement(arrangement)) return true;
    arrangement_.exchange(arrangement, std::memory_order_acq_rel);
    if (SurroundLayoutMap* map = SurroundLayoutMap::instance()) map->set(controller_, arrangement);
    return true;
}

}  // namespace CorvaneEQ::Surround
