/*
 * Learns which MIDI controller drives a parameter, and keeps the table from controllers to
 * parameters. While learning, the host is given probe parameters in place of the table. The first
 * probe hit narrows the moved controller to one remainder modulo kBaseProbeCount; the second,
 * after the host has asked for its assignments again, names it exactly. Hits arrive through
 * parameterChanged or through the mailbox that tick reads, and a live controller event skips the
 * probes altogether. Whatever changes the answers of getMidiControllerAssignment has to be
 * followed by restartMapping, or the host goes on using the old ones.
 */
#include "features/midilearn/midi_learn_controller_part.h"

#include "platform/clock.h"
#include "plugin/controller.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "vst3/string_convert.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ::midilearn {
namespace {

// Both limits are in nanoseconds: 120 s for a whole learn, 3 s without a sign of life from the
// page.
constexpr std::int64_t kLearnWindowNs = 120'000'000'000;
constexpr std::int64_t kKeepAliveLimitNs = 3'000'000'000;
constexpr std::uint32_t kTimerPeriodMs = 100;
// A chunk holds at most this many pairs, whatever its count says.
constexpr std::uint32_t kMaxChunkPairs = 4096;
// Despite the name, these flags rule a parameter out: any one of them makes it unlearnable.
constexpr std::uint32_t kLearnableMask =
    ParameterInfo::kIsReadOnly | ParameterInfo::kIsHidden | ParameterInfo::kIsProgramChange;

std::int64_t now() { return platform::clock().monotonicNs(); }

}  // namespace

MidiLearnControllerPart::MidiLearnControllerPart(EqControllerServices& services)
    : services_(services), bindings_(*this) {
    // -1 marks a controller without a mapping.
    table_.fill(-1);
}

MidiLearnControllerPart::~MidiLearnControllerPart() {
    // The timer's callback holds this object's pointer, so the timer goes first.
    releaseTimer();
    mailbox_.reset();
}

void MidiLearnControllerPart::terminate() {
    // No notification: the controller is shutting down and the host need not ask for assignments
    // again.
    if (learning()) disarm(false);
}

void MidiLearnControllerPart::parameterChanged(std::uint32_t id, double /*normalized*/) {
    const std::int32_t index = probeIndexOf(id);
    if (index >= 0 && learning()) probeHit(index);
}

void MidiLearnControllerPart::setInstanceId(std::uint64_t instanceId) {
    mailbox_ = instanceId != 0 ? ProbeMailboxRegistry::instance().getOrCreate(instanceId) : nullptr;
    // Starting from the present sequence keeps hits already in the mailbox from counting as new.
    lastSeenSequence_ = mailbox_ ? mailbox_->sequence.load(std::memory_order_acquire) : 0;
}

bool MidiLearnControllerPart::isLearnable(std::uint32_t paramId) const {
    // Probes are excluded first, since a mapping onto one would be mistaken for a learning hit.
    if (probeIndexOf(paramId) >= 0) return false;
    CorvaneEQController* controller = services_.controller();
    if (controller == nullptr) return false;
    Parameter* parameter = controller->getParameterObject(paramId);
    if (parameter == nullptr) return false;
    const int32 flags = parameter->getInfo().flags;
    return (flags & ParameterInfo::kCanAutomate) != 0 && (flags & kLearnableMask) == 0;
}

std::string MidiLearnControllerPart::parameterName(std::uint32_t paramId) const {
    CorvaneEQController* controller = services_.controller();
    Parameter* parameter = controller != nullptr ? controller->getParameterObject(paramId) : nullptr;
    if (parameter == nullptr) return {};
    const ParameterInfo& info = parameter->getInfo();
    return vst3::utf16BufferToUtf8(info.title, static_cast<int>(std::size(info.title)));
}

std::int32_t MidiLearnControllerPart::mappedParameter(std::int32_t controller) const {
    if (controller < 0 || controller >= kControllerCount) return -1;
    return table_[static_cast<std::size_t>(controller)];
}

bool MidiLearnControllerPart::startLearning(std::uint32_t paramId) {
    if (!isLearnable(paramId)) return false;
    // Quiet, because the restartMapping at the end covers both the old learn and the new.
    if (learning()) disarm(false);
    armedParameter_ = static_cast<std::int32_t>(paramId);
    base_ = -1;
    phase_ = 1;
    timedOut_ = false;
    // Skips hits from before this learn, which would otherwise choose a base at the first tick.
    lastSeenSequence_ = mailbox_ ? mailbox_->sequence.load(std::memory_order_acquire) : 0;
    const std::int64_t t = now();
    startTime_ = t;
    keepAliveTime_ = t;
    deadline_.store(t + kLearnWindowNs);
    // Without a timer source (no editor view attached) only the page's
    // status calls tick.
    if (!timer_) {
        if (platform::UiTimerSource* source = services_.uiTimerSource())
            timer_ = source->startTimer(kTimerPeriodMs, [this] { tick(); });
    }
    // Comes last: the host may ask for assignments from within this call and must find the learn
    // fully set up.
    restartMapping();
    return true;
}

// Does nothing when no learn is armed. Callers pass false when they restart the mapping themselves
// or want no restart.
void MidiLearnControllerPart::disarm(bool notify) {
    if (phase_ == 0) return;
    phase_ = 0;
    base_ = -1;
    armedParameter_ = -1;
    deadline_.exchange(0);
    // Safe inside the timer's own tick: it finishes and never runs again.
    releaseTimer();
    if (notify) restartMapping();
}

bool MidiLearnControllerPart::getMidiControllerAssignment(std::int32_t busIndex, std::int16_t /*channel*/,
                                                          std::int16_t controllerNumber, std::uint32_t& id) {
    // One assignment serves all sixteen channels.
    if (busIndex != 0 || controllerNumber < 0 || controllerNumber >= kControllerCount) return false;
    const std::int32_t c = controllerNumber;
    // Past the deadline the table answers again, even if no tick has come to disarm the learn.
    if (phase_ != 0 && now() < deadline_.load()) {
        if (phase_ == 1) {
            // Several controllers share a probe here. With a kBaseProbeCount of 16, say,
            // controller 74 gets base probe 74 % 16 = 10, as do 10, 26 and 42.
            id = kFirstProbeId + static_cast<std::uint32_t>(c % kBaseProbeCount);
            return true;
        }
        if (base_ >= 0 && c >= base_) {
            const std::int32_t d = c - base_;
            // Only controllers with the base's remainder get a probe now, one each. In the same
            // example d = 74 - 10 = 64, which gives index 16 + 64 / 16 = 20. The rest fall through
            // to their normal mappings.
            if (d % kBaseProbeCount == 0 && d < kBaseProbeCount * kOffsetProbeCount) {
                id = kFirstProbeId + static_cast<std::uint32_t>(kBaseProbeCount + d / kBaseProbeCount);
                return true;
            }
        }
    }
    const std::int32_t mapped = table_[static_cast<std::size_t>(c)];
    if (mapped == -1) return false;
    id = static_cast<std::uint32_t>(mapped);
    return true;
}

bool MidiLearnControllerPart::onLiveMIDIControllerInput(std::int32_t /*busIndex*/, std::int16_t /*channel*/,
                                                        std::int16_t controllerNumber) {
    // The event names the controller itself, so one is enough in either phase.
    if (!learning() || controllerNumber < 0 || controllerNumber >= kControllerCount) return false;
    completeLearning(controllerNumber);
    return true;
}

void MidiLearnControllerPart::probeHit(std::int32_t index) {
    if (index < 0 || index >= kProbeCount || phase_ == 0) return;
    if (index < kBaseProbeCount) {
        // The same knob moving on.
        if (phase_ == 2 && index == base_) return;
        // A different base probe in phase 2 means another knob was moved, so the narrowing starts
        // over from that one.
        base_ = index;
        phase_ = 2;
        restartMapping();
        return;
    }
    // An offset probe means nothing without a base.
    if (phase_ != 2) return;
    // The inverse of the assignment: base 10 and index 20, with 16 base probes, give 10 + 16 * (20
    // - 16) = 74. A result beyond the last controller is ignored and the learn stays armed.
    const std::int32_t controller = base_ + kBaseProbeCount * (index - kBaseProbeCount);
    if (controller >= 0 && controller < kControllerCount) completeLearning(controller);
}

void MidiLearnControllerPart::completeLearning(std::int32_t controller) {
    // Taken before disarm, which clears armedParameter_.
    const std::int32_t p = armedParameter_;
    disarm(false);
    if (controller < 0 || controller >= kControllerCount || p == -1) {
        restartMapping();
        return;
    }
    // A parameter keeps one controller at most, so its old entry goes first. Whatever the new
    // controller was mapped to is overwritten.
    removeFromTable(p);
    table_[static_cast<std::size_t>(controller)] = p;
    ++completedCount_;
    lastCompletedController_ = controller;
    lastCompletedParameter_ = p;
    announceMappingChange();
}

void MidiLearnControllerPart::tick() {
    if (phase_ == 0) return;
    if (mailbox_) {
        const std::int32_t sequence = mailbox_->sequence.load(std::memory_order_acquire);
        if (sequence != lastSeenSequence_) {
            lastSeenSequence_ = sequence;
            // Only the newest hit counts, however many came since the last
            // tick.
            probeHit(mailbox_->lastProbeIndex.load(std::memory_order_relaxed));
            // The hit may have completed the learn, and then the limits below no longer apply.
            if (phase_ == 0) return;
        }
    }
    const std::int64_t t = now();
    // Either limit ends the learn: a page that stopped polling, or one that polls on while no
    // controller moves.
    if (t - keepAliveTime_ > kKeepAliveLimitNs || t - startTime_ > kLearnWindowNs) {
        timedOut_ = true;
        disarm(true);
    }
}

MidiLearnControllerPart::AssignResult MidiLearnControllerPart::assignMapping(std::uint32_t paramId,
                                                                             std::int32_t controller) {
    if (!isLearnable(paramId)) return AssignResult::NotLearnable;
    // The cast turns a negative number into a huge one (-1 becomes 4294967295), so a single
    // comparison refuses both ends.
    if (static_cast<std::uint32_t>(controller) >= static_cast<std::uint32_t>(kControllerCount))
        return AssignResult::BadController;
    const auto p = static_cast<std::int32_t>(paramId);
    // Assigning the armed parameter by hand settles its learn. A learn for another parameter goes
    // on.
    if (learning() && armedParameter_ == p) disarm(false);
    removeFromTable(p);
    table_[static_cast<std::size_t>(controller)] = p;
    announceMappingChange();
    return AssignResult::Ok;
}

void MidiLearnControllerPart::forgetParameter(std::uint32_t paramId) {
    // All ones (a missing argument) is never in the table: nothing learnable
    // has that id.
    if (removeFromTable(static_cast<std::int32_t>(paramId))) announceMappingChange();
}

void MidiLearnControllerPart::forgetAll() {
    bool any = false;
    for (std::int32_t& entry : table_) {
        any = any || entry != -1;
        entry = -1;
    }
    // Clearing an empty table is no change, so the project is not marked as modified.
    if (any) announceMappingChange();
}

void MidiLearnControllerPart::announceMappingChange() {
    ++mappingVersion_;
    restartMapping();
    CorvaneEQController* controller = services_.controller();
    IComponentHandler* handler = controller != nullptr ? controller->getComponentHandler() : nullptr;
    if (handler == nullptr) return;
    // IComponentHandler2 is an optional interface; with a host that lacks it, the mapping still
    // changes but no dirty mark is set.
    FUnknownPtr<IComponentHandler2> handler2(handler);
    if (handler2) handler2->setDirty(true);
}

void MidiLearnControllerPart::keepAlive() { keepAliveTime_ = now(); }

void MidiLearnControllerPart::restartMapping() {
    CorvaneEQController* controller = services_.controller();
    IComponentHandler* handler = controller != nullptr ? controller->getComponentHandler() : nullptr;
    if (handler != nullptr) handler->restartComponent(kMidiCCAssignmentChanged);
}

bool MidiLearnControllerPart::removeFromTable(std::int32_t paramId) {
    // -1 is the empty mark, so searching for it would match the free entries and report a removal
    // that never happened.
    if (paramId == -1) return false;
    bool removed = false;
    for (std::int32_t& entry : table_) {
        if (entry != paramId) continue;
        entry = -1;
        removed = true;
    }
    return removed;
}

// --- the "MIDI" chunk: a count, then (controller, parameter id) pairs in
// ascending controller order, all unsigned 32-bit little-endian ---

void MidiLearnControllerPart::writeControllerState(ByteWriter& writer) {
    // Counted first because the reader needs the number of pairs ahead of them.
    std::uint32_t count = 0;
    for (std::int32_t entry : table_) count += entry != -1 ? 1 : 0;
    writer.writeU32(count);
    for (std::int32_t c = 0; c < kControllerCount; ++c) {
        const std::int32_t entry = table_[static_cast<std::size_t>(c)];
        if (entry == -1) continue;
        writer.writeU32(static_cast<std::uint32_t>(c));
        writer.writeU32(static_cast<std::uint32_t>(entry));
    }
}

void MidiLearnControllerPart::readControllerState(ByteReader& reader, std::uint32_t /*chunkVersion*/) {
    // Quiet, as the restart at the end of the load serves for this too.
    if (learning()) disarm(false);
    table_.fill(-1);
    std::uint32_t count = 0;
    // An unreadable count leaves the table empty; the earlier mappings are already gone.
    if (!reader.readU32(count)) count = 0;
    for (std::uint32_t i = 0; i < count && i < kMaxChunkPairs; ++i) {
        std::uint32_t controller = 0;
        std::uint32_t paramId = 0;
        // A chunk cut short keeps the complete pairs read so far.
        if (!reader.readU32(controller) || !reader.readU32(paramId)) break;
        // A project saved with other features keeps the mappings that still
        // fit this controller; all ones and probe ids are never learnable.
        if (controller >= static_cast<std::uint32_t>(kControllerCount) || !isLearnable(paramId)) continue;
        // A later pair for the same parameter wins.
        removeFromTable(static_cast<std::int32_t>(paramId));
        // When two pairs name the same controller, the later one overwrites the earlier.
        table_[controller] = static_cast<std::int32_t>(paramId);
    }
    // A load is not an edit: the project is not marked as modified.
    ++mappingVersion_;
    restartMapping();
}

// State without this chunk clears the table, so mappings from the project loaded before do not
// carry over. Like a load, this does not mark the project as modified.
void MidiLearnControllerPart::controllerStateMissing() {
    if (learning()) disarm(false);
    bool any = false;
    for (std::int32_t& entry : table_) {
        any = any || entry != -1;
        entry = -1;
    }
    if (any) restartMapping();
    ++mappingVersion_;
}

}  // namespace CorvaneEQ::midilearn
