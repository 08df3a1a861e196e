#include "plugin/processor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/band_settings.h"
#include "engine/live_data_directory.h"
#include "params/value_mapping.h"
#include "plugin/band_params.h"
#include "plugin/latency_params.h"
#include "plugin/message_ids.h"
#include "plugin/plugin_ids.h"
#include "plugin/processor_services.h"
#include "plugin/surround_lane.h"
#include "plugin/value_table_setup.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "vst3/string_convert.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {

namespace {}  // namespace

CorvaneEQProcessor::CorvaneEQProcessor() : CorvaneEQProcessor(FeatureRegistry::instance()) {}

CorvaneEQProcessor::CorvaneEQProcessor(const FeatureRegistry& registry)
    : ownLiveData_(std::make_shared<EqLiveData>()),
      liveData_(*ownLiveData_),
      taps_(std::make_shared<EqInstanceTaps>()),
      meters_(liveData_),
      featureHost_(registry) {
    setControllerClass(kControllerClassId);
    engines_.bands.setLiveData(liveData_);
}

CorvaneEQProcessor::~CorvaneEQProcessor() {
    if (tapsRegistered_) {
        EqInstanceTapsDirectory::instance().remove(instanceId_);
        EqLiveDataDirectory::instance().remove(instanceId_);
    }
    lanes_.clear();
}

// --- life cycle ---

tresult PLUGIN_API CorvaneEQProcessor::initialize(FUnknown* context) {
    if (AudioEffect::initialize(context) != kResultOk) return kResultFalse;
    try {
        addAudioInput(u"Stereo In", SpeakerArr::kStereo);
        addAudioOutput(u"Stereo Out", SpeakerArr::kStereo);
        for (int n = 1; n <= kSidechainBusCount; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "Sidechain %d", n);
            addAudioInput(vst3::utf8ToUtf16(name).c_str(), SpeakerArr::kStereo, kAux, 0);
        }
        addEventInput(u"MIDI In", 16);

        // The new run, under a new id, starts with no data; without its
        // entry the editors answer as before any audio.
        restartLiveData();
        // A processor initialised again after terminate registers again,
        // under a new id: the editors find its taps only in the directory.
        if (!tapsRegistered_) {
            const std::uint64_t id = EqInstanceTapsDirectory::instance().add(taps_);
            if (id != 0) {
                instanceId_ = id;
                tapsRegistered_ = true;
                EqLiveDataDirectory::instance().add(id, ownLiveData_);
            }
        }
        if (!services_) {
            services_ = std::make_unique<FeatureServices>(*this);
            featureHost_.createProcessorParts(*services_);
            mainSurvey_ = surveyParts(featureHost_);
        }
        // The table's ids are fixed from here on.
        valueTable_.reset(valueTableIds(featureHost_.registry()));
        pending_.reset(valueTable_.size());
        setDefaultParameters(valueTable_, featureHost_);
        // A processor initialised again after terminate starts over as its
        // busses do (stereo, sidechains inactive), and its engines follow
        // the table's defaults, not the values of its previous run: the
        // latency and the saved state read the table.
        sidechainMask_.store(0, std::memory_order_relaxed);
        if (!rebuildLanes(kArrangementStereo)) return kResultFalse;
        applyPhaseMode(mapping::phaseLinear(valueTable_.get(kPhaseModeId)));
        outputGainTarget_.store(mapping::outputGainLinear(valueTable_.get(kOutputGainId)), std::memory_order_relaxed);
        for (int band = 0; band < kBandCount; ++band) applyBandValues(band);
        // The engines start from the table's FIR length, so that the
        // reported latency and every path agree from the start.
        applyFirLength(mapping::firLength(valueTable_.get(kLinearLatencyId)));
        if (!engines_.linearPhase.ready()) return kResultFalse;
    } catch (...) {
        return kResultFalse;
    }
    return kResultOk;
}

CorvaneEQProcessor::PartsSurvey CorvaneEQProcessor::surveyParts(const ProcessorFeatureHost& host) noexcept {
    PartsSurvey survey;
    for (std::size_t slot = 0; slot < host.slotCount(); ++slot) {
        const EqProcessorFeature* part = host.part(slot);
        if (part == nullptr) continue;
        const std::uint32_t mask = part->stageMask();
        survey.stageMask |= mask;
        // A part in two steps of the chain, counting the band insert and
        // the spectral stage as steps, must see every sample go through the
        // steps in order.
        const int steps = __builtin_popcount(mask) + (dynamic_cast<const EqBandInsert*>(part) != nullptr ? 1 : 0) +
                          (dynamic_cast<const EqSpectralContributor*>(part) != nullptr ? 1 : 0);
        if (steps > 1) survey.stageWise = false;
    }
    return survey;
}

tresult PLUGIN_API CorvaneEQProcessor::terminate() {
    if (tapsRegistered_) {
        try {
            EqInstanceTapsDirectory::instance().remove(instanceId_);
        } catch (...) {
        }
        EqLiveDataDirectory::instance().remove(instanceId_);
        tapsRegistered_ = false;
    }
    return AudioEffect::terminate();
}

tresult PLUGIN_API CorvaneEQProcessor::connect(IConnectionPoint* other) {
    const tresult result = AudioEffect::connect(other);
    if (result != kResultOk) return result;
    sendIntMessage(kInstanceIdMessage, "id", static_cast<std::int64_t>(instanceId_));
    announceLayout();
    return result;
}

void CorvaneEQProcessor::announceLayout() {
    sendIntMessage(kSurroundLayoutMessage, "arrangement", static_cast<std::int64_t>(plan_.arrangement));
}

void CorvaneEQProcessor::sendIntMessage(const char* messageId, const char* attribute, std::int64_t value) {
    IMessage* message = allocateMessage();
    if (message == nullptr) return;
    message->setMessageID(messageId);
    IAttributeList* attributes = message->getAttributes();
    if (attributes != nullptr && attribute != nullptr) attributes->setInt(attribute, value);
    sendMessage(message);
    message->release();
}

tresult PLUGIN_API CorvaneEQProcessor::notify(IMessage* message) {
    if (message == nullptr) return AudioEffect::notify(message);
    const char* id = message->getMessageID();
    if (id != nullptr && std::strcmp(id, kSoloBandMessage) == 0) {
        // The attribute is 64-bit: compare it whole, so that 2^32 does not
        // turn into band 0.
        int64 band = -1;
        IAttributeList* attributes = message->getAttributes();
        if (attributes == nullptr || attributes->getInt("band", band) != kResultOk) band = -1;
        soloBand_.store(band >= 0 && band < kBandCount ? static_cast<int>(band) : -1, std::memory_order_relaxed);
        return kResultOk;
    }
    if (id != nullptr && std::strcmp(id, kLatencyValueMessage) == 0) {
        takeLatencyValue(message->getAttributes());
        return kResultOk;
    }
    try {
        if (featureHost_.notifyProcessorParts(message)) {
            // The lanes' parts hear what the main path's accepted; only the
            // main path answers.
            for (auto& lane : lanes_) lane->featureHost().notifyProcessorParts(message);
            return kResultOk;
        }
    } catch (...) {
        return kResultFalse;
    }
    return AudioEffect::notify(message);
}

void CorvaneEQProcessor::takeLatencyValue(IAttributeList* attributes) {
    int64 id = 0;
    double value = 0.0;
    if (attributes == nullptr || attributes->getInt("id", id) != kResultOk ||
        attributes->getFloat("value", value) != kResultOk)
        return;
    if (id < 0 || id > INT32_MAX || !std::isfinite(value)) return;
    const auto paramId = static_cast<ParamId>(id);
    // Only what moves the latency comes this way; every value still reaches
    // the processor as the host delivers it.
    if (!isLatencyParam(featureHost_.registry(), paramId)) return;
    const auto normalized = static_cast<float>(value);
    if (sameLatencySetting(paramId, valueTable_.get(paramId), normalized)) return;
    const std::int32_t before = latencySamples();
    applyParamFromHost(paramId, normalized);
    if (latencySamples() != before) sendIntMessage(kLatencyChangedMessage, nullptr, 0);
}

bool CorvaneEQProcessor::sameLatencySetting(ParamId id, float current, float next) noexcept {
    if (id == kPhaseModeId) return mapping::phaseLinear(current) == mapping::phaseLinear(next);
    if (id == kLinearLatencyId) return mapping::firLength(current) == mapping::firLength(next);
    if (isInBandBlock(id, kSpectralBase)) return mapping::toggleOn(current) == mapping::toggleOn(next);
    return current == next;
}

tresult PLUGIN_API CorvaneEQProcessor::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
    const tresult result = AudioEffect::activateBus(type, dir, index, state);
    if (result != kResultOk || type != kAudio || dir != kInput || index < 1 || index > kSidechainBusCount)
        return result;
    const auto bit = static_cast<std::uint8_t>(1u << (index - 1));
    if (state)
        sidechainMask_.fetch_or(bit, std::memory_order_relaxed);
    else
        sidechainMask_.fetch_and(static_cast<std::uint8_t>(~bit), std::memory_order_relaxed);
    EqLiveData::instance().setSidechainActive(index - 1, state != 0);
    return result;
}

tresult PLUGIN_API CorvaneEQProcessor::setActive(TBool state) {
    const bool on = state != 0;
    try {
        featureHost_.setProcessorPartsActive(on);
        for (auto& lane : lanes_) lane->featureHost().setProcessorPartsActive(on);
    } catch (...) {
        return kResultFalse;
    }
    // A new run of audio starts without the old one's FIR history, spectral
    // frames, filter states or detector levels: the spectral stage would
    // otherwise play the last run's audio, and a dynamic band go on
    // reducing, and show it, from the level of the last run.
    if (on) {
        for (int lane = 0; lane < laneCount(); ++lane) {
            EqLaneEngines& engines = laneEngines(lane);
            engines.linearPhase.reset();
            engines.spectral.reset();
            engines.bands.reset(engines.bands.sampleRate());
            // The sections back at the gain the detector now asks for.
            for (int band = 0; band < kBandCount; ++band) engines.bands.editBand(band).updateDynamicGain();
        }
        restartLiveData();
    }
    // No process call runs now: what arrived while processing is applied
    // here, on the host's thread.
    applyPendingParams();
    active_.store(on, std::memory_order_relaxed);
    return kResultOk;
}

// --- bus arrangements and lanes ---

tresult PLUGIN_API CorvaneEQProcessor::setBusArrangements(Vst::SpeakerArrangement* inputs, int32 numIns,
                                                          Vst::SpeakerArrangement* outputs, int32 numOuts) {
    if (numOuts != 1 || outputs == nullptr || numIns < 1 || numIns > 1 + kSidechainBusCount || inputs == nullptr)
        return kResultFalse;
    // Before initialize there are no busses to take the arrangements.
    if (getAudioOutput(0) == nullptr || getAudioInput(numIns - 1) == nullptr) return kResultFalse;
    const Vst::SpeakerArrangement main = outputs[0];
    if (!isSupportedArrangement(main) || inputs[0] != main) return kResultFalse;
    for (int32 i = 1; i < numIns; ++i)
        if (inputs[i] != SpeakerArr::kStereo) return kResultFalse;
    // The host may not change the layout while processing is on.
    if (active_.load(std::memory_order_relaxed) && main != plan_.arrangement) return kResultFalse;
    if (!rebuildLanes(main)) return kResultFalse;
    getAudioOutput(0)->setArrangement(main);
    for (int32 i = 0; i < numIns; ++i) getAudioInput(i)->setArrangement(inputs[i]);
    return kResultOk;
}

tresult PLUGIN_API CorvaneEQProcessor::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultOk : kResultFalse;
}

tresult PLUGIN_API CorvaneEQProcessor::setupProcessing(ProcessSetup& setup) {
    // A rate or block size the engines cannot run at, or samples of another
    // size, are refused before anything changes.
    if (!std::isfinite(setup.sampleRate) || !(setup.sampleRate > 0.0) || setup.maxSamplesPerBlock <= 0 ||
        setup.symbolicSampleSize != kSample32)
        return kInvalidArgument;
    const tresult result = AudioEffect::setupProcessing(setup);
    sampleRate_ = setup.sampleRate;
    maxBlockSize_ = setup.maxSamplesPerBlock;
    for (int lane = 0; lane < laneCount(); ++lane) {
        EqLaneEngines& engines = laneEngines(lane);
        engines.bands.reset(sampleRate_);
        engines.linearPhase.setSampleRate(sampleRate_);
        engines.spectral.setSampleRate(sampleRate_);
    }
    for (int band = 0; band < kBandCount; ++band) applyBandValues(band);
    liveData_.outputRingLeft().setSampleRate(sampleRate_);
    liveData_.outputRingRight().setSampleRate(sampleRate_);
    meters_.setSampleRate(sampleRate_);
    restartLiveData();
    engines_.solo.prepare(sampleRate_);
    outputGain_.target = outputGainTarget_.load(std::memory_order_relaxed);
    outputGain_.prepare(sampleRate_);
    taps_->setSampleRate(sampleRate_);
    try {
        featureHost_.prepareProcessorParts(sampleRate_, maxBlockSize_);
        for (auto& lane : lanes_) {
            lane->engines().solo.prepare(sampleRate_);
            lane->featureHost().prepareProcessorParts(sampleRate_, maxBlockSize_);
        }
    } catch (...) {
        return kResultFalse;
    }
    return result;
}

uint32 PLUGIN_API CorvaneEQProcessor::getLatencySamples() {
    return static_cast<uint32>(std::max<std::int32_t>(0, latencySamples()));
}

std::int32_t CorvaneEQProcessor::latencySamples() const noexcept {
    return latencySamples(engines_.spectral.anyContributorActive());
}

std::int32_t CorvaneEQProcessor::latencySamples(bool contributorsActive) const noexcept {
    std::int32_t latency = 0;
    // From the table rather than the engines, so that a value stored while
    // processing is reported before the audio thread has applied it.
    if (mapping::phaseLinear(valueTable_.get(kPhaseModeId)))
        latency += mapping::firLength(valueTable_.get(kLinearLatencyId)) / 2 + kFirBlockSize;
    // Only the main path's parts count: the lanes run in step with it.
    latency += featureHost_.totalPartLatency();
    if (spectralWork(contributorsActive)) latency += EqSpectralStage::kLatencySamples;
    return latency;
}

bool CorvaneEQProcessor::spectralWork(bool contributorsActive) const noexcept {
    if (contributorsActive) return true;
    for (int band = 0; band < kBandCount; ++band)
        if (mapping::toggleOn(valueTable_.get(bandParamId(kSpectralBase, band, kSpectralEnabled)))) return true;
    return false;
}

uint32 PLUGIN_API CorvaneEQProcessor::getTailSamples() { return 0; }

// --- parameter values ---

void CorvaneEQProcessor::applyParam(ParamId id, float value) noexcept {
    if (!std::isfinite(value)) return;
    valueTable_.set(id, value);
    applyStoredParam(id, value);
}

void CorvaneEQProcessor::applyStoredParam(ParamId id, float value) noexcept {
    if (id == kPhaseModeId) {
        applyPhaseMode(mapping::phaseLinear(value));
    } else if (id == kLinearLatencyId) {
        applyFirLength(mapping::firLength(value));
    } else if (id == kOutputGainId) {
        outputGainTarget_.store(mapping::outputGainLinear(value), std::memory_order_relaxed);
    } else if (isInBandBlock(id, kBandBase)) {
        applyBandValues(bandOfId(id, kBandBase));
    } else if (isInBandBlock(id, kSpectralBase)) {
        if (kOfId(id, kSpectralBase) >= kSpectralParamCount) return;
        const int band = bandOfId(id, kSpectralBase);
        for (int lane = 0; lane < laneCount(); ++lane) applySpectralBand(lane, band);
    } else if (featureHost_.isFeatureParam(id)) {
        featureHost_.processorPartsParameterChanged(id, value);
        for (auto& lane : lanes_) lane->featureHost().processorPartsParameterChanged(id, value);
        // A band follows its new speaker target.
        if (plan_.channelCount >= 3 && isInBandBlock(id, kSpeakerTargetBase) && kOfId(id, kSpeakerTargetBase) == 0)
            applyBandValues(bandOfId(id, kSpeakerTargetBase));
    }
}

void CorvaneEQProcessor::applyParamFromHost(ParamId id, float value) noexcept {
    if (!std::isfinite(value)) return;
    if (!active_.load(std::memory_order_relaxed)) {
        applyParam(id, value);
        return;
    }
    if (valueTable_.set(id, value)) markPending(id);
}

void CorvaneEQProcessor::markPending(ParamId id) noexcept {
    const auto& ids = valueTable_.ids();
    const auto it = std::lower_bound(ids.begin(), ids.end(), id);
    if (it != ids.end() && *it == id) pending_.mark(static_cast<std::size_t>(it - ids.begin()));
}

void CorvaneEQProcessor::applyPendingParams() noexcept {
    const auto& ids = valueTable_.ids();
    // A state load marks all sixteen values of a band: apply each band once
    // (which applies its spectral settings too).
    std::uint32_t bands = 0;
    pending_.drain([&](std::size_t slot) {
        const ParamId id = ids[slot];
        if (isInBandBlock(id, kBandBase)) {
            bands |= 1u << bandOfId(id, kBandBase);
        } else if (isInBandBlock(id, kSpectralBase)) {
            bands |= 1u << bandOfId(id, kSpectralBase);
        } else {
            // Not stored again: another thread may have written a newer
            // value since, which is then pending once more.
            applyStoredParam(id, valueTable_.get(id));
        }
    });
    for (int band = 0; band < kBandCount; ++band)
        if (bands & (1u << band)) applyBandValues(band);
}

void CorvaneEQProcessor::restartLiveData() noexcept {
    meters_.reset();
    liveData_.reset();
}

void CorvaneEQProcessor::applyPhaseMode(bool linear) noexcept {
    for (int lane = 0; lane < laneCount(); ++lane) {
        EqEngineLinearPhase& engine = laneEngines(lane).linearPhase;
        // Entering linear phase must not replay audio the FIR heard long
        // ago.
        if (linear && !linearPhaseOn_) engine.reset();
        if (linear) engine.markDirty();
    }
    linearPhaseOn_ = linear;
}

void CorvaneEQProcessor::applyFirLength(int taps) noexcept {
    for (int lane = 0; lane < laneCount(); ++lane) laneEngines(lane).linearPhase.setFirLength(taps);
}

void CorvaneEQProcessor::applyBandValues(int band) noexcept {
    if (band < 0 || band >= kBandCount) return;
    const EqBandSettings settings = readBandSettings(tableReader(), band);
    if (plan_.channelCount == 2) {
        engines_.bands.setBand(band, settings, true, settings.channelMode);
        engines_.linearPhase.markDirty();
        applySpectralBand(0, band);
        return;
    }
    for (int lane = 0; lane < laneCount(); ++lane) {
        const BandLaneAssignment assignment = bandLaneAssignment(plan_, lane, tableReader(), band);
        EqLaneEngines& engines = laneEngines(lane);
        engines.bands.setBand(band, settings, assignment.applies, assignment.channelMode);
        engines.linearPhase.markDirty();
    }
    for (int lane = 0; lane < laneCount(); ++lane) applySpectralBand(lane, band);
}

void CorvaneEQProcessor::applySpectralBand(int lane, int band) noexcept {
    const bool on = applySpectralBandToLane(laneEngines(lane).spectral, plan_, lane, tableReader(), band);
    spectralFlags_[static_cast<std::size_t>(band)].store(on, std::memory_order_relaxed);
}

}  // namespace CorvaneEQ
