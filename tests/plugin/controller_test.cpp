// The edit controller in process, over a registry of fake features whose
// parts log every call: messages, latency restarts, MIDI and channel
// forwarding, the view, its own state chunk and the mirror of processor
// states.
#include "plugin/controller.h"

#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "feature/byte_codec.h"
#include "feature/processor_feature_host.h"
#include "host/host_context.h"
#include "host/plugin_instance.h"
#include "plugin/controller_services.h"
#include "plugin/core_parameters.h"
#include "plugin/message_ids.h"
#include "plugin/processor.h"
#include "plugin/processor_state.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "tests/support/fake_features.h"
#include "tests/support/faulty_stream.h"
#include "tests/support/recording_connection.h"
#include "vst3/string_convert.h"
#include "tests/support/processor_test_view.h"

extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

using test::Log;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes bytesOf(std::initializer_list<std::uint32_t> words, const Bytes& tail = {}) {
    ByteWriter writer;
    for (std::uint32_t w : words) writer.writeU32(w);
    writer.writeBytes(tail);
    return writer.take();
}

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        registry = test::makeFakeRegistry(log);
        controller = owned(new CorvaneEQController(*registry));
        ASSERT_EQ(controller->initialize(&context), kResultOk);
        controller->setComponentHandler(&handler);
        ASSERT_EQ(controller->connect(&peer), kResultOk);
        log.clear();
    }
    void TearDown() override {
        controller->disconnect(&peer);
        controller->setComponentHandler(nullptr);
        controller->terminate();
    }

    IPtr<IMessage> message(const char* id) {
        IPtr<IMessage> m = owned(allocateMessage(&context));
        m->setMessageID(id);
        return m;
    }
    int restarts() const {
        int n = 0;
        for (const host::HandlerCall& call : handler.calls())
            if (call.kind == host::HandlerCall::Kind::Restart && call.flags == kLatencyChanged) ++n;
        return n;
    }
    tresult loadComponentState(const Bytes& bytes) {
        test::FaultyStream stream(bytes);
        return controller->setComponentState(&stream);
    }
    tresult loadControllerState(const Bytes& bytes) {
        test::FaultyStream stream(bytes);
        return controller->setState(&stream);
    }
    Bytes savedControllerState() {
        test::FaultyStream stream;
        EXPECT_EQ(controller->getState(&stream), kResultOk);
        return stream.data;
    }

    Log log;  // outlives the parts that write to it
    std::unique_ptr<FeatureRegistry> registry;
    host::HostContext context;
    host::RecordingComponentHandler handler;
    test::RecordingConnection peer;
    IPtr<CorvaneEQController> controller;
};

TEST(ControllerLifecycleTest, PartsAreMadeOnceAndInitialisedAtEveryInitialisation) {
    Log log;
    std::unique_ptr<FeatureRegistry> registry = test::makeFakeRegistry(log);
    host::HostContext context;
    {
        IPtr<CorvaneEQController> controller = owned(new CorvaneEQController(*registry));
        const int32 expectedCount = static_cast<int32>(coreParameters().size() + registry->params().size());
        EXPECT_EQ(controller->initialize(&context), kResultOk);
        EXPECT_EQ(controller->getParameterCount(), expectedCount);
        EXPECT_EQ(log, (Log{"alpha.created", "beta.created", "delta.created", "alpha.initialize", "beta.initialize",
                            "delta.initialize"}));

        log.clear();
        EXPECT_NE(controller->initialize(&context), kResultOk);  // already initialised
        EXPECT_EQ(controller->getParameterCount(), expectedCount);
        EXPECT_TRUE(log.empty());

        // Initialised again after terminate: the same parts, every parameter
        // declared once more.
        EXPECT_EQ(controller->terminate(), kResultOk);
        EXPECT_EQ(log, (Log{"alpha.terminate", "beta.terminate", "delta.terminate"}));
        EXPECT_EQ(controller->getParameterCount(), 0);
        log.clear();
        EXPECT_EQ(controller->initialize(&context), kResultOk);
        EXPECT_EQ(controller->getParameterCount(), expectedCount);
        EXPECT_EQ(log, (Log{"alpha.initialize", "beta.initialize", "delta.initialize"}));
        controller->terminate();
        log.clear();
    }
    EXPECT_EQ(log, (Log{"alpha.destroyed", "beta.destroyed", "delta.destroyed"}));
}

TEST_F(ControllerTest, OnlyTheEditorNameCouldHaveAView) {
    for (const char* name : {"", "editorX", "edito", "Editor", "editor"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(controller->createView(name), nullptr);
    }
    EXPECT_EQ(controller->createView(nullptr), nullptr);
}

TEST_F(ControllerTest, InstanceIdMessageStoresPositiveIdsAndTellsEveryPart) {
    struct Case {
        bool hasId;
        int64 sent;
        std::uint64_t stored;
    };
    for (const Case& c : {Case{true, 5, 5}, Case{true, -5, 0}, Case{true, 0, 0}, Case{true, 1, 1}, Case{false, 9, 0}}) {
        SCOPED_TRACE(c.sent);
        IPtr<IMessage> m = message(kInstanceIdMessage);
        if (c.hasId) m->getAttributes()->setInt("id", c.sent);
        log.clear();
        EXPECT_EQ(controller->notify(m), kResultOk);
        EXPECT_EQ(controller->instanceId(), c.stored);
        const std::string call = test::fmt(".setInstanceId(%g)", static_cast<double>(c.stored));
        EXPECT_EQ(log, (Log{"alpha" + call, "beta" + call, "delta" + call}));
    }
}

TEST(ControllerPairTest, AConnectedControllerHoldsItsOwnProcessorsId) {
    IPtr<IPluginFactory> factory = owned(GetPluginFactory());
    host::PluginInstance first, second;
    std::string error;
    ASSERT_TRUE(first.create(factory, &error)) << error;
    ASSERT_TRUE(second.create(factory, &error)) << error;
    for (host::PluginInstance* instance : {&first, &second}) {
        auto* processor = dynamic_cast<CorvaneEQProcessor*>(instance->component());
        auto* controller = dynamic_cast<CorvaneEQController*>(instance->controller());
        ASSERT_NE(processor, nullptr);
        ASSERT_NE(controller, nullptr);
        EXPECT_GE(ProcessorTestView::instanceId(*processor), 1u);
        EXPECT_EQ(controller->instanceId(), ProcessorTestView::instanceId(*processor));
    }
    EXPECT_NE(dynamic_cast<CorvaneEQController*>(first.controller())->instanceId(),
              dynamic_cast<CorvaneEQController*>(second.controller())->instanceId());
}

TEST_F(ControllerTest, OtherMessagesGoToThePartsUntilOneTakesIt) {
    EXPECT_EQ(controller->notify(nullptr), kInvalidArgument);
    EXPECT_EQ(controller->notify(message("CorvaneEQ.Whatever")), kResultOk);
    EXPECT_EQ(log, (Log{"alpha.notify", "beta.notify"}));

    // Without a part that takes it, the SDK's own handling answers.
    host::HostContext otherContext;
    FeatureRegistry empty([](const std::string&) {});
    IPtr<CorvaneEQController> plain = owned(new CorvaneEQController(empty));
    ASSERT_EQ(plain->initialize(&otherContext), kResultOk);
    EXPECT_EQ(plain->notify(message("CorvaneEQ.Whatever")), kResultFalse);
    plain->terminate();
}

TEST_F(ControllerTest, LatencyRelevantParametersAskForARestartEveryTime) {
    struct Case {
        ParamID id;
        bool restarts;
    };
    const Case cases[] = {
        {1002, true},  {1003, true},  {1004, false}, {2000, false}, {3000, true}, {3016, true},
        {3017, false}, {3368, true},  {3374, false}, {7003, true},  {7000, false}, {7100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        for (int repeat = 0; repeat < 2; ++repeat) {  // also when the value does not change
            handler.clear();
            log.clear();
            EXPECT_EQ(controller->setParamNormalized(c.id, 1.0), kResultOk);
            EXPECT_EQ(restarts(), c.restarts ? 1 : 0);
            EXPECT_EQ(controller->getParamNormalized(c.id), 1.0);
            const std::string call = test::fmt(".parameterChanged(%g,%g)", c.id, 1.0);
            EXPECT_EQ(log, (Log{"alpha" + call, "beta" + call, "delta" + call}));
        }
    }
    // An id without a parameter changes nothing and reaches no part.
    handler.clear();
    log.clear();
    EXPECT_NE(controller->setParamNormalized(3007, 1.0), kResultOk);
    EXPECT_NE(controller->setParamNormalized(9999, 1.0), kResultOk);
    EXPECT_EQ(restarts(), 0);
    EXPECT_TRUE(log.empty());

    // Without a component handler there is nobody to ask.
    controller->setComponentHandler(nullptr);
    EXPECT_EQ(controller->setParamNormalized(1002, 0.0), kResultOk);
    EXPECT_EQ(controller->getParamNormalized(1002), 0.0);
}

TEST_F(ControllerTest, NonFiniteValuesChangeNothingAndReachNoPart) {
    for (ParamID id : {ParamID{1002}, ParamID{3016}, ParamID{7000}}) {
        ASSERT_EQ(controller->setParamNormalized(id, 0.25), kResultOk);
        for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
            SCOPED_TRACE(testing::Message() << id << " " << bad);
            handler.clear();
            log.clear();
            EXPECT_NE(controller->setParamNormalized(id, bad), kResultOk);
            EXPECT_EQ(controller->getParamNormalized(id), 0.25);
            EXPECT_EQ(restarts(), 0);
            EXPECT_TRUE(log.empty());
        }
    }
}

// What a host reads back as a normalised value stays in 0..1, and the
// SDK's empty unit list answers instead of throwing.
TEST_F(ControllerTest, HostConversionsAnswerInsideTheNormalisedRange) {
    struct TextCase {
        ParamID id;
        const char16_t* text;
        bool ok;
        double value;
    };
    const TextCase texts[] = {
        {2002, u"0.5", true, 0.5},  // a plain parameter's text is its normalised value
        {2002, u"5", true, 1.0},
        {2002, u"-3", true, 0.0},
        {2002, u"nan", false, -1.0},
        {1004, u"12", true, 0.75},
        {1004, u"nan", false, -1.0},
        {2001, u"Allpass", true, 1.0},
        {2001, u"Nothing", false, -1.0},
    };
    for (const TextCase& c : texts) {
        SCOPED_TRACE(testing::Message() << c.id << " " << vst3::utf16ToUtf8(c.text));
        std::u16string text(c.text);
        ParamValue value = -1.0;
        EXPECT_EQ(controller->getParamValueByString(c.id, text.data(), value) == kResultOk, c.ok);
        EXPECT_EQ(value, c.value);
    }

    struct PlainCase {
        ParamID id;
        double plain;
        double normalized;
    };
    const PlainCase plains[] = {
        {1004, 12.0, 0.75}, {1004, 48.0, 1.0}, {1004, -100.0, 0.0}, {1004, std::nan(""), 0.0}, {2001, 20.0, 1.0},
    };
    for (const PlainCase& c : plains) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.plain);
        EXPECT_EQ(controller->plainParamToNormalized(c.id, c.plain), c.normalized);
    }

    UnitInfo unit{};
    EXPECT_EQ(controller->getUnitCount(), 0);
    for (int32 index : {0, 1, -1}) EXPECT_EQ(controller->getUnitInfo(index, unit), kResultFalse);
}

// A host's value field takes back the text it showed: every parameter, of
// every kind (plain, range, list, toggle), at both ends and halfway.
TEST_F(ControllerTest, EveryShownTextParsesBackToWhatItShowed) {
    for (int32 index = 0; index < controller->getParameterCount(); ++index) {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(index, info), kResultOk);
        for (double shown : {0.0, 0.5, 1.0}) {
            String128 text{};
            ASSERT_EQ(controller->getParamStringByValue(info.id, shown, text), kResultOk);
            SCOPED_TRACE(testing::Message() << info.id << " " << shown << " " << vst3::utf16ToUtf8(text));
            ParamValue parsed = -1.0;
            ASSERT_EQ(controller->getParamValueByString(info.id, text, parsed), kResultOk);
            String128 again{};
            ASSERT_EQ(controller->getParamStringByValue(info.id, parsed, again), kResultOk);
            EXPECT_EQ(vst3::utf16ToUtf8(again), vst3::utf16ToUtf8(text));
            // A list or a toggle names an entry, which is one value; continuous
            // parameters show these three values exactly.
            if (info.stepCount == 0) {
                EXPECT_NEAR(parsed, shown, 1e-9);
            }
        }
    }
}

TEST_F(ControllerTest, ServicesEditAsOneGestureOnlyWhenTheHostListens) {
    CorvaneEQController::FeatureServices services(*controller);
    EXPECT_EQ(services.controller(), controller.get());

    handler.clear();
    log.clear();
    services.editParam(1002, 1.0);
    EXPECT_EQ(services.paramNormalized(1002), 1.0);
    EXPECT_EQ(log, (Log{"alpha.parameterChanged(1002,1)", "beta.parameterChanged(1002,1)",
                        "delta.parameterChanged(1002,1)"}));
    using Kind = host::HandlerCall::Kind;
    std::vector<std::pair<Kind, double>> calls;
    for (const host::HandlerCall& call : handler.calls())
        if (call.kind != Kind::Restart) calls.emplace_back(call.kind, call.value);
    EXPECT_EQ(calls, (std::vector<std::pair<Kind, double>>{{Kind::BeginEdit, 0.0}, {Kind::PerformEdit, 1.0},
                                                             {Kind::EndEdit, 0.0}}));
    EXPECT_EQ(restarts(), 1);

    // A value the controller refuses is not reported either.
    handler.clear();
    services.editParam(1002, std::nan(""));
    EXPECT_TRUE(handler.calls().empty());
    EXPECT_EQ(services.paramNormalized(1002), 1.0);

    // Without a component handler only the controller's value changes.
    controller->setComponentHandler(nullptr);
    services.editParam(1004, 0.25);
    EXPECT_EQ(services.paramNormalized(1004), 0.25);
    EXPECT_TRUE(handler.calls().empty());

    IPtr<IMessage> m = owned(services.allocateMessage());
    ASSERT_TRUE(m);
    m->setMessageID("CorvaneEQ.Probe");
    EXPECT_TRUE(services.sendMessage(m));
    EXPECT_EQ(peer.received("CorvaneEQ.Probe").size(), 1u);
    EXPECT_FALSE(services.sendMessage(nullptr));
    controller->disconnect(&peer);
    EXPECT_FALSE(services.sendMessage(m));

    EXPECT_EQ(services.instanceId(), 0u);
    IPtr<IMessage> id = message(kInstanceIdMessage);
    id->getAttributes()->setInt("id", 4);
    controller->notify(id);
    EXPECT_EQ(services.instanceId(), 4u);
}

TEST_F(ControllerTest, MidiAndChannelCallsReachTheParts) {
    ParamID id = 0;
    EXPECT_EQ(controller->getMidiControllerAssignment(0, 0, 7, id), kResultOk);
    EXPECT_EQ(id, 7100u);
    id = 123;
    EXPECT_EQ(controller->getMidiControllerAssignment(0, 0, 8, id), kResultFalse);
    EXPECT_EQ(id, 123u);
    EXPECT_EQ(controller->onLiveMIDIControllerInput(0, 0, 9), kResultOk);
    log.clear();

    struct Case {
        const char16_t* name;  // null: the list has none
        std::string given;
    };
    const std::u16string longName(200, u'x');
    const Case cases[] = {
        {u"Drums", "Drums"},
        {u"B\u00e4sse", "B\xc3\xa4sse"},
        {longName.c_str(), std::string(127, 'x')},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        IPtr<IAttributeList> list = owned(static_cast<IAttributeList*>(new HostAttributeList));
        if (c.name != nullptr) list->setString(ChannelContext::kChannelNameKey, c.name);
        log.clear();
        EXPECT_EQ(controller->setChannelContextInfos(list), kResultOk);
        EXPECT_EQ(log, (Log{"alpha.setChannelName(" + c.given + ")", "beta.setChannelName(" + c.given + ")",
                            "delta.setChannelName(" + c.given + ")"}));
    }
    EXPECT_EQ(controller->setChannelContextInfos(nullptr), kInvalidArgument);

    host::HostContext otherContext;
    FeatureRegistry empty([](const std::string&) {});
    IPtr<CorvaneEQController> plain = owned(new CorvaneEQController(empty));
    ASSERT_EQ(plain->initialize(&otherContext), kResultOk);
    EXPECT_EQ(plain->getMidiControllerAssignment(0, 0, 7, id), kResultFalse);
    EXPECT_EQ(plain->onLiveMIDIControllerInput(0, 0, 7), kResultFalse);
    plain->terminate();
}

TEST_F(ControllerTest, ClosingTheEditorClearsTheSoloAndTheSoloFunctionSendsItsBand) {
    controller->editorDestroyed(nullptr);  // also when no band was soloed
    controller->sendSoloBand(5);
    const auto sent = peer.received(kSoloBandMessage);
    ASSERT_EQ(sent.size(), 2u);
    int64 band = 0;
    EXPECT_EQ(sent[0]->getAttributes()->getInt("band", band), kResultOk);
    EXPECT_EQ(band, -1);
    EXPECT_EQ(sent[1]->getAttributes()->getInt("band", band), kResultOk);
    EXPECT_EQ(band, 5);
}

TEST_F(ControllerTest, AnswersItsInterfacesAndClassNames) {
    struct Case {
        const TUID& iid;
        FUnknown* expected;
    };
    CorvaneEQController* c = controller.get();
    const Case cases[] = {
        {IMidiMapping::iid, static_cast<IMidiMapping*>(c)},
        {IMidiLearn::iid, static_cast<IMidiLearn*>(c)},
        {ChannelContext::IInfoListener::iid, static_cast<ChannelContext::IInfoListener*>(c)},
        {IUnitInfo::iid, static_cast<IUnitInfo*>(c)},
        {IEditController::iid, static_cast<IEditController*>(c)},
        {IEditController2::iid, static_cast<IEditController2*>(c)},
        {IPluginBase::iid, static_cast<IPluginBase*>(static_cast<ComponentBase*>(c))},
        {IConnectionPoint::iid, static_cast<IConnectionPoint*>(c)},
    };
    for (const Case& k : cases) {
        void* obj = nullptr;
        EXPECT_EQ(controller->queryInterface(k.iid, &obj), kResultOk);
        EXPECT_EQ(obj, static_cast<void*>(k.expected));
        if (obj != nullptr) static_cast<FUnknown*>(k.expected)->release();
    }
    void* obj = nullptr;
    EXPECT_EQ(controller->queryInterface(IAudioProcessor::iid, &obj), kNoInterface);

    EXPECT_STREQ(controller->isA(), "CorvaneEQController");
    EXPECT_TRUE(controller->isTypeOf("CorvaneEQController", false));
    for (const char* base : {"EditControllerEx1", "EditController", "ComponentBase", "FObject"}) {
        SCOPED_TRACE(base);
        EXPECT_FALSE(controller->isTypeOf(base, false));
        EXPECT_TRUE(controller->isTypeOf(base, true));
    }
    EXPECT_FALSE(controller->isTypeOf("CorvaneEQProcessor", true));
}

// --- the controller's own chunk ---

TEST_F(ControllerTest, ControllerStateHasItsDocumentedBytesAndRoundTrips) {
    controller->setAbActiveSlot(1);
    controller->setAbInactiveSlotJson("{\"a\":1}");
    controller->setHistoryState("never saved");
    const Bytes container = writeFeatureChunkContainer({{fourcc("ALPC"), 3, {0xC1}}, {fourcc("DELT"), 1, {0xD1, 0xD2}}});
    Bytes expected = bytesOf({0x43455147, 2, 1, 8});
    for (char ch : std::string("{\"a\":1}")) expected.push_back(static_cast<std::uint8_t>(ch));
    expected.push_back(0);
    expected.insert(expected.end(), container.begin(), container.end());
    const Bytes saved = savedControllerState();
    EXPECT_EQ(saved, expected);

    host::HostContext otherContext;
    IPtr<CorvaneEQController> fresh = owned(new CorvaneEQController(*registry));
    ASSERT_EQ(fresh->initialize(&otherContext), kResultOk);
    log.clear();
    test::FaultyStream stream(saved);
    EXPECT_EQ(fresh->setState(&stream), kResultOk);
    EXPECT_EQ(fresh->abActiveSlot(), 1);
    EXPECT_EQ(fresh->abInactiveSlotJson(), "{\"a\":1}");
    EXPECT_EQ(fresh->historyState(), "");
    EXPECT_EQ(log, (Log{"alpha.readControllerState(v3:193;)", "delta.readControllerState(v1:209;210;)"}));
    fresh->terminate();
}

TEST_F(ControllerTest, InactiveSlotTextsOfEveryLength) {
    struct Case {
        const char* what;
        std::string text;
        std::string loaded;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"stops at a zero byte", std::string("ab\0cd", 5), "ab"},
        {"longest that loads", std::string(262143, 'j'), std::string(262143, 'j')},
        {"one byte longer", std::string(262144, 'j'), ""},
        {"far longer", std::string(300000, 'j'), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        controller->setAbActiveSlot(1);
        controller->setAbInactiveSlotJson(c.text);
        const Bytes saved = savedControllerState();
        const std::size_t stored = std::min(c.text.find('\0'), c.text.size());
        ByteReader reader(saved);
        std::uint32_t magic = 0, version = 0, slot = 0, field = 0;
        reader.readU32(magic), reader.readU32(version), reader.readU32(slot), reader.readU32(field);
        EXPECT_EQ(field, stored + 1);
        EXPECT_EQ(saved[16 + stored], 0);

        controller->setAbActiveSlot(0);
        controller->setAbInactiveSlotJson("before");
        log.clear();
        EXPECT_EQ(loadControllerState(saved), kResultOk);
        EXPECT_EQ(controller->abActiveSlot(), 1);
        EXPECT_EQ(controller->abInactiveSlotJson(), c.loaded);
        // The container behind the text loads whatever the text's length.
        EXPECT_EQ(log, (Log{"alpha.readControllerState(v3:193;)", "delta.readControllerState(v1:209;210;)"}));
    }
}

TEST_F(ControllerTest, DamagedOrForeignControllerStatesResetTheSlotsAndLoadWhatTheyCan) {
    const Bytes container = writeFeatureChunkContainer({{fourcc("DELT"), 4, {7}}});
    const Log missing{"alpha.controllerStateMissing", "delta.controllerStateMissing"};
    const Log deltaOnly{"alpha.controllerStateMissing", "delta.readControllerState(v4:7;)"};
    struct Case {
        const char* what;
        Bytes bytes;
        std::int32_t slot;
        std::string text;
        Log parts;
    };
    const Case cases[] = {
        {"version 1 has no container", bytesOf({0x43455147, 1, 3, 2}, Bytes{'x', 0, 0x58, 0x51, 0x45, 0x43, 0, 0, 0, 0}), 3,
         "x", missing},
        {"version 9 reads like 2", bytesOf({0x43455147, 9, 3, 2}, Bytes{'x', 0}) + container, 3, "x", deltaOnly},
        {"length 0 has no text bytes", bytesOf({0x43455147, 2, 3, 0}, container), 3, "", deltaOnly},
        {"negative length", bytesOf({0x43455147, 2, 3, 0xFFFFFFFF}, container), 3, "", deltaOnly},
        {"length beyond the stream", bytesOf({0x43455147, 2, 3, 300000}, container), 3, "", missing},
        {"text cut short", bytesOf({0x43455147, 2, 3, 50}, Bytes{'a', 'b'}), 3, "", missing},
        {"no length", bytesOf({0x43455147, 2, 3}), 3, "", missing},
        {"no slot", bytesOf({0x43455147, 2}), 0, "", missing},
        {"no version", bytesOf({0x43455147}), 0, "", missing},
        {"processor magic", bytesOf({0x43455131, 2, 3, 2}, Bytes{'x', 0}) + container, 0, "", missing},
        {"empty", Bytes{}, 0, "", missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        controller->setAbActiveSlot(7);
        controller->setAbInactiveSlotJson("before");
        log.clear();
        EXPECT_EQ(loadControllerState(c.bytes), kResultOk);
        EXPECT_EQ(controller->abActiveSlot(), c.slot);
        EXPECT_EQ(controller->abInactiveSlotJson(), c.text);
        EXPECT_EQ(log, c.parts);
    }
    log.clear();
    EXPECT_EQ(controller->setState(nullptr), kResultOk);
    EXPECT_EQ(log, missing);
}

TEST_F(ControllerTest, ControllerStateWritesReportFailure) {
    EXPECT_EQ(controller->getState(nullptr), kResultFalse);
    for (std::size_t capacity : {std::size_t{0}, std::size_t{10}, std::size_t{17}, std::size_t{20}}) {
        SCOPED_TRACE(capacity);
        test::FaultyStream stream;
        stream.writeCapacity = capacity;
        EXPECT_EQ(controller->getState(&stream), kResultFalse);
    }
    test::FaultyStream refused;
    refused.writeResult = kResultFalse;
    EXPECT_EQ(controller->getState(&refused), kResultFalse);
}

// --- the mirror of processor states ---

// A processor state with the given core values and the fake processor
// parts' chunks; `featureValue` gives the saved feature values.
Bytes processorState(std::int32_t version, const std::function<float(ParamId)>& coreValue, const FeatureRegistry& registry,
                     const std::function<float(std::uint32_t)>& featureValue, Log& log) {
    ByteWriter writer;
    writer.writeU32(kProcessorStateMagic);
    writer.writeU32(static_cast<std::uint32_t>(version));
    for (ParamId id : processorStateLayout(version)) writer.writeF32(coreValue(id));
    if (processorStateHasFeatureChunks(version)) {
        test::FakeProcessorServices services;
        ProcessorFeatureHost processorParts(registry);
        processorParts.createProcessorParts(services);
        FeatureChunkContainer chunks;
        processorParts.writeComponentChunks(chunks, featureValue);
        writer.writeBytes(writeFeatureChunkContainer(chunks));
    }
    Bytes bytes = writer.take();
    log.clear();
    return bytes;
}

double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

TEST_F(ControllerTest, MirrorSetsEveryParameterToTheClampedStoredValue) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> spread(-0.5f, 1.5f);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::map<ParamId, float> values;
        auto value = [&](ParamId id) {
            auto it = values.find(id);
            if (it != values.end()) return it->second;
            float v = spread(random);
            if (random() % 10 == 0) v = std::nanf("");
            if (random() % 10 == 0) v = random() % 2 != 0 ? 0.0f : 1.0f;
            return values[id] = v;
        };
        std::map<ParamId, double> before;
        for (int32 i = 0; i < controller->getParameterCount(); ++i) {
            ParameterInfo info{};
            controller->getParameterInfo(i, info);
            before[info.id] = controller->getParamNormalized(info.id);
        }
        const Bytes state = processorState(8, value, *registry, value, log);
        handler.clear();
        ASSERT_EQ(loadComponentState(state), kResultOk);

        int expectedRestarts = 1;  // alpha's latency-relevant 7003 always gets a value
        for (ParamId id : processorStateLayout(8))
            if (std::isfinite(value(id)) && (id == 1002 || id == 1003 || (id >= 3000 && (id - 3000) % 16 == 0)))
                ++expectedRestarts;
        EXPECT_EQ(restarts(), expectedRestarts);

        for (const auto& [id, was] : before) {
            SCOPED_TRACE(id);
            const float v = value(id);
            const ParamDef* feature = registry->findParam(id);
            double expected = was;
            if (feature == nullptr)  // a core value the processor refuses keeps its value on both sides
                expected = std::isfinite(v) ? clamp01(v) : was;
            else if (!feature->notSaved)
                expected = std::isfinite(v) ? clamp01(v) : effectiveDefault(*feature);
            EXPECT_EQ(controller->getParamNormalized(id), expected);
        }
        // Each part reads exactly what its processor part wrote.
        EXPECT_EQ(std::count(log.begin(), log.end(), "alpha.readComponentState(v3:161;162;)"), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "beta.readComponentState(v1:)"), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "delta.componentStateMissing(8)"), 1);
    }
}

TEST_F(ControllerTest, OlderStatesSetTheirValuesAndTheFeaturesTheirDefaults) {
    // Every parameter away from its default first.
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        controller->getParameterInfo(i, info);
        controller->setParamNormalized(info.id, 0.875);
    }
    const Bytes state = processorState(1, [](ParamId) { return 0.25f; }, *registry, {}, log);
    ASSERT_EQ(loadComponentState(state), kResultOk);
    const auto& v1 = processorStateLayout(1);
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        controller->getParameterInfo(i, info);
        SCOPED_TRACE(info.id);
        const ParamDef* feature = registry->findParam(info.id);
        if (feature == nullptr)
            EXPECT_EQ(controller->getParamNormalized(info.id),
                      std::find(v1.begin(), v1.end(), info.id) != v1.end() ? 0.25 : 0.875);
        else if (feature->notSaved)
            EXPECT_EQ(controller->getParamNormalized(info.id), 0.875);
        else
            EXPECT_EQ(controller->getParamNormalized(info.id), effectiveDefault(*feature));
    }
    Log stateCalls;
    std::copy_if(log.begin(), log.end(), std::back_inserter(stateCalls),
                 [](const std::string& call) { return call.find("parameterChanged") == std::string::npos; });
    EXPECT_EQ(stateCalls, (Log{"alpha.componentStateMissing(1)", "beta.componentStateMissing(1)",
                               "delta.componentStateMissing(1)"}));
}

TEST_F(ControllerTest, ForeignProcessorStatesAreRefusedAndChangeNothing) {
    controller->setParamNormalized(1002, 0.0);
    const Bytes some = bytesOf({0x3FC00000, 0x3F800000});  // 1.5 and 1.0
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"controller magic", bytesOf({0x43455147, 8}, some)},
        {"no version", bytesOf({0x43455131})},
        {"empty", Bytes{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        EXPECT_EQ(loadComponentState(c.bytes), kResultFalse);
        EXPECT_EQ(controller->getParamNormalized(1002), 0.0);
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(controller->setComponentState(nullptr), kResultFalse);

    // 1.5 stored for "Phase Mode" clamps to 1 in the parameter.
    EXPECT_EQ(loadComponentState(bytesOf({0x43455131, 7}, some)), kResultOk);
    EXPECT_EQ(controller->getParamNormalized(1002), 1.0);
    EXPECT_EQ(controller->getParamNormalized(1003), 1.0);
}

}  // namespace
}  // namespace CorvaneEQ
