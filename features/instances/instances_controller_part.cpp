/*
 * Keeps this instance's directory entry current and carries out the commands and renames posted to
 * it. Attaching registers the entry and publishes all linkable values, the label and the processor
 * id; later callbacks publish only what changed, until terminate ends the open gestures and
 * unregisters. Both label texts are guarded by labelMutex_, and the text to show is copied out
 * before it is published, so no call into the directory, the taps or the controller is made with
 * the mutex held.
 */
#include "features/instances/instances_controller_part.h"

#include <algorithm>
#include <cmath>

#include "engine/instance_taps.h"
#include "feature/controller_services.h"
#include "feature/instance_directory.h"
#include "features/instances/label_text.h"
#include "plugin/controller.h"

namespace CorvaneEQ {

namespace {

// The longest "INST" label a state may carry; a longer one loads as empty.
constexpr std::uint32_t kMaxStoredLabelBytes = 4096;

// std::clamp would return NaN as it is, so NaN becomes 0 first; infinities end up at 0 or 1.
double clampedNormalized(double value) {
    if (std::isnan(value)) return 0.0;
    return std::clamp(value, 0.0, 1.0);
}

}  // namespace

InstancesControllerPart::InstancesControllerPart(EqControllerServices& services)
    : services_(&services), bindings_(*this) {}

// Covers a part destroyed without terminate; after terminate there is no entry left and this does
// nothing.
InstancesControllerPart::~InstancesControllerPart() { detach(); }

void InstancesControllerPart::initialize() { attach(); }

void InstancesControllerPart::terminate() {
    // Has to come before detach: the page may hold a gesture in this very instance, whose entry
    // must still be in the directory to be found.
    endOpenGestures();
    detach();
}

void InstancesControllerPart::attach() {
    EqInstanceDirectory* directory = EqInstanceDirectory::instance();
    // With an entry already held, a second initialize does not register again.
    if (ownEntry_ || directory == nullptr) return;
    ownEntry_ = directory->registerOwner(this);
    // Fills in every linkable value now, because parameterChanged later publishes only the one
    // that changed.
    for (const std::uint32_t id : ownEntry_->linkable().ids())
        ownEntry_->publishValue(id, services_->paramNormalized(id));
    ownEntry_->publishLabel(effectiveLabel());
    ownEntry_->setProcessorId(services_->instanceId());
}

void InstancesControllerPart::detach() {
    if (!ownEntry_) return;
    // Null once the module's static destructors ran; the teardown then
    // already disconnected the entry.
    if (EqInstanceDirectory* directory = EqInstanceDirectory::instance()) directory->unregister(ownEntry_);
    ownEntry_.reset();
}

void InstancesControllerPart::endOpenGestures() {
    std::vector<OpenGesture> open;
    // Empties the member before posting, so the loop runs over a list that nothing else can change
    // and a second call posts no end twice.
    open.swap(openGestures_);
    EqInstanceDirectory* directory = EqInstanceDirectory::instance();
    if (directory == nullptr) return;
    // Best effort: gestures in instances that have gone, or whose page
    // another thread serves, stay open on their side.
    for (const OpenGesture& gesture : open)
        if (auto entry = directory->find(gesture.key)) entry->post(InstanceCommand{2, gesture.paramId, 0.0});
}

void InstancesControllerPart::parameterChanged(std::uint32_t id, double /*normalized*/) {
    // Before attach there is nowhere to publish, and parameters that are not linkable are not
    // shared with other instances.
    if (!ownEntry_ || ownEntry_->linkable().indexOf(id) < 0) return;
    // What the controller stored (clamped to 0..1), which is what this
    // instance shows and saves, not what the caller passed.
    ownEntry_->publishValue(id, services_->paramNormalized(id));
}

void InstancesControllerPart::setInstanceId(std::uint64_t instanceId) {
    if (ownEntry_) ownEntry_->setProcessorId(instanceId);
    // Taps are looked up by processor id, so those of the new id have to be given the label even
    // though it has not changed.
    refreshTapsLabel();
}

// Saves the user label alone, not the channel name shown in its place, so an unnamed instance
// still follows the host's name after loading.
void InstancesControllerPart::writeControllerState(ByteWriter& writer) { writer.writeString(userLabel()); }

void InstancesControllerPart::readControllerState(ByteReader& reader, std::uint32_t /*chunkVersion*/) {
    std::string label;
    // Whatever a failed read left in the text is dropped, and the instance falls back to its
    // channel name.
    if (!reader.readString(label, kMaxStoredLabelBytes)) label.clear();
    setUserLabel(label, false);
}

// Without this, the label from before the load would survive a state that has none.
void InstancesControllerPart::controllerStateMissing() { setUserLabel({}, false); }

void InstancesControllerPart::setChannelName(const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(labelMutex_);
        // Stored even while a user label hides it, so that clearing the user label brings it back
        // at once.
        channelName_ = cleanLabel(name);
    }
    publishLabel();
    refreshTapsLabel();
}

// Kinds 0, 1 and 2 begin, perform and end a gesture, and 3 is a whole edit in one command; the
// bindings post these same numbers, so both sides have to change together. Unknown kinds are
// ignored.
void InstancesControllerPart::applyCommand(const InstanceCommand& command) {
    const double value = clampedNormalized(command.value);
    CorvaneEQController* controller = services_->controller();
    switch (command.kind) {
        case 0:
            if (controller != nullptr) controller->beginEdit(command.paramId);
            break;
        case 1:
            if (controller != nullptr) {
                // Set first, so the controller already holds the value when performEdit reports
                // it.
                controller->setParamNormalized(command.paramId, value);
                controller->performEdit(command.paramId, value);
            }
            break;
        case 2:
            if (controller != nullptr) controller->endEdit(command.paramId);
            break;
        case 3: services_->editParam(command.paramId, value); break;
        default: break;
    }
}

void InstancesControllerPart::applyLabel(const std::string& text) { setUserLabel(text, true); }

std::uint64_t InstancesControllerPart::instanceId() const { return services_->instanceId(); }

std::string InstancesControllerPart::userLabel() const {
    std::lock_guard<std::mutex> lock(labelMutex_);
    return userLabel_;
}

std::string InstancesControllerPart::effectiveLabel() const {
    std::lock_guard<std::mutex> lock(labelMutex_);
    return userLabel_.empty() ? channelName_ : userLabel_;
}

void InstancesControllerPart::setUserLabel(const std::string& text, bool fromAnotherInstance) {
    std::string cleaned = cleanLabel(text);
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(labelMutex_);
        // Compared after cleaning, so a text that cleans to the current label does not count as a
        // change to save.
        changed = cleaned != userLabel_;
        userLabel_ = std::move(cleaned);
    }
    publishLabel();
    refreshTapsLabel();
    // A rename from another instance is a change the host must save; a
    // loaded state is what the host already has.
    if (changed && fromAnotherInstance)
        if (CorvaneEQController* controller = services_->controller()) controller->setDirty(true);
}

void InstancesControllerPart::publishLabel() {
    if (ownEntry_) ownEntry_->publishLabel(effectiveLabel());
}

void InstancesControllerPart::refreshTapsLabel() {
    const std::uint64_t id = services_->instanceId();
    if (id == 0) return;
    // No taps are found when the processor runs in another process; the label then reaches only
    // the directory entry.
    if (auto taps = EqInstanceTapsDirectory::instance().find(id)) taps->setLabel(effectiveLabel());
}

}  // namespace CorvaneEQ
