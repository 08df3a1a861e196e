/*
 * Builds a registry of four fake features, so that code hosting features can be checked by
 * comparing a list of strings. makeFakeRegistry fills the descriptors, and withProcessorPart and
 * withControllerPart give them factories that make a fake part from a copied spec. The spec fixes
 * what the part answers, while the notable calls it receives are appended to the caller's log.
 * That log must outlive the registry's factories and the parts, whose destructors still write to
 * it.
 */
#pragma once

// Fake feature parts, services and descriptors for the feature host tests.
// Every part call is written to one shared log as "<feature>.<call>(args)".
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "feature/controller_feature.h"
#include "feature/controller_services.h"
#include "feature/feature_registry.h"
#include "feature/processor_feature.h"
#include "feature/processor_services.h"

namespace CorvaneEQ::test {

using Log = std::vector<std::string>;

// Both values are passed even if the format uses one or none, since surplus arguments are ignored.
// They arrive as double, so a format needs a floating-point conversion such as %g and not %d. %g
// keeps six significant digits: 48000 prints as "48000", but 1234567 as "1.23457e+06". Text beyond
// 127 characters is cut off.
inline std::string fmt(const char* format, double a = 0, double b = 0) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// The bytes left in a reader as "1;2;3;".
inline std::string bytesText(ByteReader& reader) {
    // Reads until readU8 fails, so the reader is used up afterwards. The bytes 0xA1 and 0xA2 give
    // "161;162;", and a reader with nothing left gives an empty text.
    std::string text;
    for (std::uint8_t b; reader.readU8(b);) text += fmt("%g;", b);
    return text;
}

// The defaults describe a part with no stages, no latency and no state that refuses messages, so a
// feature names only what differs. The designated initializers in makeFakeRegistry must follow the
// order of these fields, so moving a field breaks them.
struct ProcessorPartSpec {
    std::uint32_t stageMask = 0;
    std::int32_t latency = 0;
    bool acceptsMessages = false;
    Bytes stateBytes{};  // what writeComponentState appends
    // Added to the left sample at each processSample call.
    double leftOffset = 0.0;
};

// Answers from its spec and logs what the host tells it. stageMask, latencySamples and
// writeComponentState leave no entry, so a host may query them any number of times without
// changing the expected log.
class FakeProcessorPart : public EqProcessorFeature {
public:
    FakeProcessorPart(std::string name, ProcessorPartSpec spec, Log& log, EqProcessorServices& services)
        : name_(std::move(name)), spec_(std::move(spec)), log_(log), services_(services) {
        log_.push_back(name_ + ".created");
    }
    ~FakeProcessorPart() override { log_.push_back(name_ + ".destroyed"); }

    // Exposes the services the factory was given, so a test can check or use what the host passed
    // in.
    EqProcessorServices& services() const { return services_; }
    std::uint32_t stageMask() const override { return spec_.stageMask; }
    void prepare(double rate, std::int32_t block) override {
        log_.push_back(name_ + fmt(".prepare(%g,%g)", rate, block));
    }
    void setActive(bool state) override { log_.push_back(name_ + fmt(".setActive(%g)", state)); }
    std::int32_t latencySamples() const override { return spec_.latency; }
    bool notify(Steinberg::Vst::IMessage* message) override {
        // A null message is accepted and logged under its own text, so a test can tell whether the
        // host passed one on.
        log_.push_back(name_ + (message != nullptr ? ".notify(message)" : ".notify(null)"));
        return spec_.acceptsMessages;
    }
    void parameterChanged(std::uint32_t id, float value) override {
        log_.push_back(name_ + fmt(".parameterChanged(%g,%g)", id, value));
    }
    void beginBlock(const BlockContext& c) override { log_.push_back(name_ + fmt(".beginBlock(%g)", c.numSamples)); }
    // Each call adds the offset to the left sample, and the right one is left alone. The result
    // therefore counts the calls: two from alpha (1 each) and one from beta (10) turn 0 into 12.
    void processSample(std::uint32_t stage, double& left, double&, std::int32_t index) override {
        log_.push_back(name_ + fmt(".processSample(%g,%g)", stage, index));
        left += spec_.leftOffset;
    }
    void endBlock(const BlockContext& c) override { log_.push_back(name_ + fmt(".endBlock(%g)", c.numSamples)); }
    void writeComponentState(ByteWriter& writer) override { writer.writeBytes(spec_.stateBytes); }
    // Logs all the bytes the reader still holds, so a reader that reached past this feature's own
    // chunk would show in the entry. Version 3 with alpha's state gives
    // "alpha.readComponentState(v3:161;162;)".
    void readComponentState(ByteReader& reader, std::uint32_t version) override {
        log_.push_back(name_ + fmt(".readComponentState(v%g:", version) + bytesText(reader) + ")");
    }
    void componentStateMissing(std::uint32_t version) override {
        log_.push_back(name_ + fmt(".componentStateMissing(%g)", version));
    }

private:
    std::string name_;
    ProcessorPartSpec spec_;
    Log& log_;
    EqProcessorServices& services_;
};

// The defaults describe a part that takes no messages, assigns no MIDI controller and has no
// bindings or state.
struct ControllerPartSpec {
    bool acceptsMessages = false;
    // Assigns this CC (any bus and channel) to assignedId; -1 none.
    int assignsController = -1;
    std::uint32_t assignedId = 0;
    bool handlesLiveMidi = false;
    // Borrowed, and returned as it is by bindings(); the test keeps the object alive.
    webhost::Bindings* bindings = nullptr;
    Bytes controllerBytes{};  // what writeControllerState appends
};

// The controller-side counterpart of FakeProcessorPart. Here bindings() and writeControllerState
// are the calls that leave no log entry.
class FakeControllerPart : public EqControllerFeature {
public:
    FakeControllerPart(std::string name, ControllerPartSpec spec, Log& log)
        : name_(std::move(name)), spec_(std::move(spec)), log_(log) {
        log_.push_back(name_ + ".created");
    }
    ~FakeControllerPart() override { log_.push_back(name_ + ".destroyed"); }

    void initialize() override { log_.push_back(name_ + ".initialize"); }
    void terminate() override { log_.push_back(name_ + ".terminate"); }
    webhost::Bindings* bindings() override { return spec_.bindings; }
    void parameterChanged(std::uint32_t id, double value) override {
        log_.push_back(name_ + fmt(".parameterChanged(%g,%g)", id, value));
    }
    bool notify(Steinberg::Vst::IMessage*) override {
        log_.push_back(name_ + ".notify");
        return spec_.acceptsMessages;
    }
    // The id passes through double and %g, so only ids of up to six digits appear in full; tests
    // that compare the entry need small ids.
    void setInstanceId(std::uint64_t id) override {
        log_.push_back(name_ + fmt(".setInstanceId(%g)", static_cast<double>(id)));
    }
    void readComponentState(ByteReader& reader, std::uint32_t version) override {
        log_.push_back(name_ + fmt(".readComponentState(v%g:", version) + bytesText(reader) + ")");
    }
    void componentStateMissing(std::uint32_t version) override {
        log_.push_back(name_ + fmt(".componentStateMissing(%g)", version));
    }
    void writeControllerState(ByteWriter& writer) override { writer.writeBytes(spec_.controllerBytes); }
    void readControllerState(ByteReader& reader, std::uint32_t version) override {
        log_.push_back(name_ + fmt(".readControllerState(v%g:", version) + bytesText(reader) + ")");
    }
    void controllerStateMissing() override { log_.push_back(name_ + ".controllerStateMissing"); }
    // The query is logged before it is decided, so refused ones show too. Only the controller
    // number counts, and id is written only on a match: beta answers CC 7 with 7100, while for CC
    // 8 it returns false and leaves id as it was.
    bool getMidiControllerAssignment(std::int32_t, std::int16_t, std::int16_t cc, std::uint32_t& id) override {
        log_.push_back(name_ + fmt(".getMidiControllerAssignment(%g)", cc));
        if (cc != spec_.assignsController) return false;
        id = spec_.assignedId;
        return true;
    }
    // Unlike the assignment query, the answer is the same for every controller number.
    bool onLiveMIDIControllerInput(std::int32_t, std::int16_t, std::int16_t cc) override {
        log_.push_back(name_ + fmt(".onLiveMIDIControllerInput(%g)", cc));
        return spec_.handlesLiveMidi;
    }
    void setChannelName(const std::string& name) override { log_.push_back(name_ + ".setChannelName(" + name + ")"); }

private:
    std::string name_;
    ControllerPartSpec spec_;
    Log& log_;
};

// Processor services with nothing behind them: parameters read 0, the engine objects are null and
// messages are refused. A part that needs a real stage or band engine can't be tested with these.
class FakeProcessorServices : public EqProcessorServices {
public:
    float paramValue(std::uint32_t) const override { return 0.0f; }
    double sampleRate() const override { return 48000.0; }
    std::uint64_t instanceId() const override { return 1; }
    EqSpectralStage* spectralStage() override { return nullptr; }
    EqBandEngine* bandEngine() override { return nullptr; }
    void reapplyBands() override {}
    EqInstanceTaps* instanceTaps() override { return nullptr; }
    Steinberg::Vst::IMessage* allocateMessage() override { return nullptr; }
    bool sendMessage(Steinberg::Vst::IMessage*) override { return false; }
};

// Controller services with no controller, no connection and no edits:
// every parameter reads `value`, and the instance id is `id`.
class FakeControllerServices : public EqControllerServices {
public:
    double paramNormalized(std::uint32_t) override { return value; }
    void editParam(std::uint32_t, double) override {}
    std::uint64_t instanceId() const override { return id; }
    Steinberg::Vst::IMessage* allocateMessage() override { return nullptr; }
    bool sendMessage(Steinberg::Vst::IMessage*) override { return false; }
    CorvaneEQController* controller() override { return nullptr; }

    double value = 0.0;
    std::uint64_t id = 0;
};

// The name is copied at this call, so d.name must be set before it; a later change would not reach
// the log entries. The spec is copied too, and each part made gets its own copy, but the log is
// held by reference.
inline void withProcessorPart(FeatureDescriptor& d, ProcessorPartSpec spec, Log& log) {
    d.makeProcessorPart = [name = d.name, spec, &log](EqProcessorServices& services) {
        return std::make_unique<FakeProcessorPart>(name, spec, log, services);
    };
}

// Captures the same way as withProcessorPart, so the name must be set first here as well. The
// services are dropped because FakeControllerPart has no use for them.
inline void withControllerPart(FeatureDescriptor& d, ControllerPartSpec spec, Log& log) {
    d.makeControllerPart = [name = d.name, spec, &log](EqControllerServices&) {
        return std::make_unique<FakeControllerPart>(name, spec, log);
    };
}

// Four features that between them have every combination the hosts
// distinguish:
//   alpha  component and controller chunks (version 3), five parameters
//          (one notSaved, one with a legacy default), both parts, stage
//          mask 9 (before the bands and after the solo crossfade)
//   beta   component chunk, a bypass toggle, both parts, stage mask 2,
//          takes messages, assigns MIDI CC 7 to its toggle
//   gamma  component chunk and a parameter but no parts
//   delta  no component chunk, both parts, a controller chunk, takes
//          messages and also assigns CC 7 (to 9999)
inline std::unique_ptr<FeatureRegistry> makeFakeRegistry(Log& log, webhost::Bindings* betaBindings = nullptr) {
    // The registry's string callback does nothing, so what it is told never mixes with the calls
    // in the log.
    auto registry = std::make_unique<FeatureRegistry>([](const std::string&) {});

    FeatureDescriptor alpha;
    alpha.name = "alpha";
    alpha.order = 1;
    // The reserved ranges of alpha, beta and gamma don't overlap, and each feature's parameter ids
    // lie inside its own: 7000 to 7004 here.
    alpha.reservedIds = {{7000, 7099}};
    alpha.componentChunkId = fourcc("ALPH");
    alpha.controllerChunkId = fourcc("ALPC");
    alpha.chunkVersion = 3;
    alpha.declareParams = [](ParamList& l) {
        l.add(7000, "Plain", 0.25);
        // The default is on and the legacy default is 0, so the value a test finds shows which of
        // the two was applied.
        ParamDef& toggle = l.addToggle(7001, "Toggle", true);
        toggle.hasLegacyDefault = true;
        toggle.legacyDefault = 0.0;
        l.addList(7002, "List", {"a", "b", "c"}, 1);
        ParamDef& range = l.addRange(7003, "Range", "ms", -10, 10, 5, 2);
        range.latencyRelevant = true;
        ParamDef& transient = l.add(7004, "Transient", 0.5);
        transient.notSaved = true;
        transient.hidden = true;
        transient.canAutomate = false;
    };
    // The mask 9 is 8 + 1, so alpha asks for two stages, neither of them beta's (2). Latencies and
    // offsets also differ between the two, so a total shows who contributed: 3 and 5 add up to 8.
    withProcessorPart(alpha, {.stageMask = 9, .latency = 3, .stateBytes = {0xA1, 0xA2}, .leftOffset = 1.0}, log);
    withControllerPart(alpha, {.controllerBytes = {0xC1}}, log);

    FeatureDescriptor beta;
    beta.name = "beta";
    beta.order = 2;
    beta.reservedIds = {{7100, 7199}};
    beta.componentChunkId = fourcc("BETA");
    beta.declareParams = [](ParamList& l) { l.addToggle(7100, "Bypass", false).bypass = true; };
    // No stateBytes, although beta has a component chunk id: its part adds nothing when asked to
    // write its state.
    withProcessorPart(beta, {.stageMask = 2, .latency = 5, .acceptsMessages = true, .leftOffset = 10.0}, log);
    withControllerPart(beta,
                       {.acceptsMessages = true,
                        .assignsController = 7,
                        .assignedId = 7100,
                        .handlesLiveMidi = true,
                        .bindings = betaBindings},
                       log);

    // Gets no factories, so no log entry can ever carry the name gamma.
    FeatureDescriptor gamma;
    gamma.name = "gamma";
    gamma.order = 3;
    gamma.reservedIds = {{7200, 7299}};
    gamma.componentChunkId = fourcc("GAMA");
    gamma.declareParams = [](ParamList& l) { l.add(7200, "Partless", 0.75); };

    // Declares no parameters and reserves no ids; its componentChunkId keeps the default.
    FeatureDescriptor delta;
    delta.name = "delta";
    delta.order = 4;
    delta.controllerChunkId = fourcc("DELT");
    withProcessorPart(delta, {.acceptsMessages = true}, log);
    // Claims the same CC 7 as beta but with another id, so the id a host ends up with shows whose
    // answer it took: 7100 for beta, 9999 for delta.
    withControllerPart(delta,
                       {.acceptsMessages = true,
                        .assignsController = 7,
                        .assignedId = 9999,
                        .handlesLiveMidi = true,
                        .controllerBytes = {0xD1, 0xD2}},
                       log);

    // Registration order does not matter.
    registry->add(delta);
    // The features go in with the order values 4, 3, 1, 2, so a host that followed insertion order
    // would produce a visibly different log.
    registry->add(gamma);
    registry->add(alpha);
    registry->add(beta);
    return registry;
}

}  // namespace CorvaneEQ::test
