// The edit controller in process, over a registry of fake features whose
// parts log every call: its life cycle, the view, messages, the services,
// MIDI and channel forwarding, and its interfaces.
#include "plugin/controller.h"
#include "pluginterfaces/gui/iplugview.h"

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
#include "tests/support/controller_fixture.h"
#include "tests/support/fake_features.h"
#include "tests/support/faulty_stream.h"
#include "tests/support/processor_test_view.h"
#include "tests/support/recording_connection.h"
#include "vst3/string_convert.h"

// Declared by hand because the pair test below calls the plug-in's entry point directly, to build
// real instances instead of a controller over fake parts.
extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

TEST(ControllerLifecycleTest, PartsAreMadeOnceAndInitialisedAtEveryInitialisation) {
    Log log;
    // The log and the registry are declared outside the inner block, so both outlive the
    // controller; its parts still write to the log while they are destroyed.
    std::unique_ptr<FeatureRegistry> registry = test::makeFakeRegistry(log);
    host::HostContext context;
    {
        // owned() takes over the reference that new created, so leaving the block drops the last
        // one and destroys the controller.
        IPtr<CorvaneEQController> controller = owned(new CorvaneEQController(*registry));
        const int32 expectedCount = static_cast<int32>(coreParameters().size() + registry->params().size());
        EXPECT_EQ(controller->initialize(&context), kResultOk);
        EXPECT_EQ(controller->getParameterCount(), expectedCount);
        // The parts are all created before the first is initialised, and both rounds follow
        // registry order.
        EXPECT_EQ(log, (Log{"alpha.created", "beta.created", "delta.created", "alpha.initialize", "beta.initialize",
                            "delta.initialize"}));

        log.clear();
        // The refused second call must stop before it declares parameters or reaches a part, hence
        // the unchanged count and the empty log.
        EXPECT_NE(controller->initialize(&context), kResultOk);  // already initialised
        EXPECT_EQ(controller->getParameterCount(), expectedCount);
        EXPECT_TRUE(log.empty());

        // Initialised again after terminate: the same parts, every parameter
        // declared once more.
        EXPECT_EQ(controller->terminate(), kResultOk);
        // Terminate reaches the parts but does not destroy them, so no "destroyed" entry may
        // appear here.
        EXPECT_EQ(log, (Log{"alpha.terminate", "beta.terminate", "delta.terminate"}));
        // The container has to be empty by now, or the next initialisation would end with twice
        // the expected count.
        EXPECT_EQ(controller->getParameterCount(), 0);
        log.clear();
        EXPECT_EQ(controller->initialize(&context), kResultOk);
        EXPECT_EQ(controller->getParameterCount(), expectedCount);
        EXPECT_EQ(log, (Log{"alpha.initialize", "beta.initialize", "delta.initialize"}));
        controller->terminate();
        // Drops the entries of the last terminate, so that the final check sees only what
        // destruction logs.
        log.clear();
    }
    // Destruction also runs in registry order, not in reverse.
    EXPECT_EQ(log, (Log{"alpha.destroyed", "beta.destroyed", "delta.destroyed"}));
}

TEST_F(ControllerTest, OnlyTheEditorNameHasAView) {
    // Near misses of "editor": empty, one letter too many, one too few and another case. The name
    // must match as a whole and in case.
    for (const char* name : {"", "editorX", "edito", "Editor"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(controller->createView(name), nullptr);
    }
    EXPECT_EQ(controller->createView(nullptr), nullptr);
    // createView hands its reference to the caller, so owned() adopts it without adding another.
    const auto editor = Steinberg::owned(controller->createView("editor"));
    ASSERT_NE(editor, nullptr);
    Steinberg::ViewRect size;
    // The size is asked before the view is attached to a window, as a host does to size its own
    // window first.
    ASSERT_EQ(editor->getSize(&size), Steinberg::kResultOk);
    EXPECT_EQ(size.getWidth(), 1400);
    EXPECT_EQ(size.getHeight(), 900);
}

// An id of zero or below, or a message without one, is stored as 0, and the parts are told the
// stored value, not the sent one.
TEST_F(ControllerTest, InstanceIdMessageStoresPositiveIdsAndTellsEveryPart) {
    struct Case {
        bool hasId;
        int64 sent;
        std::uint64_t stored;
    };
    // The order of the cases matters. -5 follows 5 and the message without an id follows 1, so
    // both show that a bad message resets an id stored earlier. The 9 in the last case is never
    // sent; it only labels the trace.
    for (const Case& c : {Case{true, 5, 5}, Case{true, -5, 0}, Case{true, 0, 0}, Case{true, 1, 1}, Case{false, 9, 0}}) {
        SCOPED_TRACE(c.sent);
        IPtr<IMessage> m = message(kInstanceIdMessage);
        if (c.hasId) m->getAttributes()->setInt("id", c.sent);
        log.clear();
        EXPECT_EQ(controller->notify(m), kResultOk);
        EXPECT_EQ(controller->instanceId(), c.stored);
        // %g prints whole numbers without decimals, so an id of 5 gives ".setInstanceId(5)".
        const std::string call = test::fmt(".setInstanceId(%g)", static_cast<double>(c.stored));
        EXPECT_EQ(log, (Log{"alpha" + call, "beta" + call, "delta" + call}));
    }
}

TEST(ControllerPairTest, AConnectedControllerHoldsItsOwnProcessorsId) {
    IPtr<IPluginFactory> factory = owned(GetPluginFactory());
    // Both instances stay alive until the end of the test, so the ids compared below belong to
    // processors that exist at the same time.
    host::PluginInstance first, second;
    std::string error;
    ASSERT_TRUE(first.create(factory, &error)) << error;
    ASSERT_TRUE(second.create(factory, &error)) << error;
    for (host::PluginInstance* instance : {&first, &second}) {
        // The casts reach the concrete classes because the factory makes its objects in this same
        // process.
        auto* processor = dynamic_cast<CorvaneEQProcessor*>(instance->component());
        auto* controller = dynamic_cast<CorvaneEQController*>(instance->controller());
        ASSERT_NE(processor, nullptr);
        ASSERT_NE(controller, nullptr);
        // Real ids start at 1, which leaves 0 to mean that no id has arrived.
        EXPECT_GE(ProcessorTestView::instanceId(*processor), 1u);
        EXPECT_EQ(controller->instanceId(), ProcessorTestView::instanceId(*processor));
    }
    EXPECT_NE(dynamic_cast<CorvaneEQController*>(first.controller())->instanceId(),
              dynamic_cast<CorvaneEQController*>(second.controller())->instanceId());
}

TEST_F(ControllerTest, OtherMessagesGoToThePartsUntilOneTakesIt) {
    EXPECT_EQ(controller->notify(nullptr), kInvalidArgument);
    EXPECT_EQ(controller->notify(message("CorvaneEQ.Whatever")), kResultOk);
    // Beta takes the message, so delta is never asked. The null message before it left no entry
    // either, as it is refused before any part sees it.
    EXPECT_EQ(log, (Log{"alpha.notify", "beta.notify"}));

    // Without a part that takes it, the SDK's own handling answers.
    host::HostContext otherContext;
    // A registry to which no feature is added, so the controller made over it has no parts. It is
    // declared before that controller in order to outlive it.
    FeatureRegistry empty([](const std::string&) {});
    IPtr<CorvaneEQController> plain = owned(new CorvaneEQController(empty));
    ASSERT_EQ(plain->initialize(&otherContext), kResultOk);
    EXPECT_EQ(plain->notify(message("CorvaneEQ.Whatever")), kResultFalse);
    plain->terminate();
}

TEST_F(ControllerTest, ServicesEditAsOneGestureOnlyWhenTheHostListens) {
    CorvaneEQController::FeatureServices services(*controller);
    EXPECT_EQ(services.controller(), controller.get());

    // Removes whatever the set-up recorded, so the checks below see this one edit only.
    handler.clear();
    log.clear();
    // 1002 is relevant to latency, so this edit also asks the host for a restart, which is counted
    // apart from the gesture.
    services.editParam(1002, 1.0);
    EXPECT_EQ(services.paramNormalized(1002), 1.0);
    EXPECT_EQ(log, (Log{"alpha.parameterChanged(1002,1)", "beta.parameterChanged(1002,1)",
                        "delta.parameterChanged(1002,1)"}));
    using Kind = host::HandlerCall::Kind;
    std::vector<std::pair<Kind, double>> calls;
    // Restart requests are left out because their place within the gesture is not fixed by this
    // test. Begin and end carry no value and are recorded with 0.
    for (const host::HandlerCall& call : handler.calls())
        if (call.kind != Kind::Restart) calls.emplace_back(call.kind, call.value);
    EXPECT_EQ(calls, (std::vector<std::pair<Kind, double>>{
                         {Kind::BeginEdit, 0.0}, {Kind::PerformEdit, 1.0}, {Kind::EndEdit, 0.0}}));
    EXPECT_EQ(restarts(), 1);

    // A value the controller refuses is not reported either.
    handler.clear();
    // The value has to be tried on the controller before the gesture opens; otherwise the host
    // would see a begin and an end around nothing.
    services.editParam(1002, std::nan(""));
    EXPECT_TRUE(handler.calls().empty());
    EXPECT_EQ(services.paramNormalized(1002), 1.0);

    // Without a component handler only the controller's value changes.
    controller->setComponentHandler(nullptr);
    services.editParam(1004, 0.25);
    EXPECT_EQ(services.paramNormalized(1004), 0.25);
    EXPECT_TRUE(handler.calls().empty());

    // The caller owns the allocated message, so owned() adopts it and releases it at the end.
    IPtr<IMessage> m = owned(services.allocateMessage());
    ASSERT_TRUE(m);
    m->setMessageID("CorvaneEQ.Probe");
    EXPECT_TRUE(services.sendMessage(m));
    EXPECT_EQ(peer.received("CorvaneEQ.Probe").size(), 1u);
    EXPECT_FALSE(services.sendMessage(nullptr));
    controller->disconnect(&peer);
    // Sending depends on the current connection: the same message that reached the peer above now
    // fails.
    EXPECT_FALSE(services.sendMessage(m));

    EXPECT_EQ(services.instanceId(), 0u);
    IPtr<IMessage> id = message(kInstanceIdMessage);
    id->getAttributes()->setInt("id", 4);
    controller->notify(id);
    // The services object was made before the id arrived and still answers 4, so it must read the
    // controller's id at each call and not keep a copy.
    EXPECT_EQ(services.instanceId(), 4u);
}

TEST_F(ControllerTest, MidiAndChannelCallsReachTheParts) {
    ParamID id = 0;
    EXPECT_EQ(controller->getMidiControllerAssignment(0, 0, 7, id), kResultOk);
    EXPECT_EQ(id, 7100u);
    // A marker value: when no part maps the controller number, the output must stay as the caller
    // left it.
    id = 123;
    EXPECT_EQ(controller->getMidiControllerAssignment(0, 0, 8, id), kResultFalse);
    EXPECT_EQ(id, 123u);
    EXPECT_EQ(controller->onLiveMIDIControllerInput(0, 0, 9), kResultOk);
    log.clear();

    struct Case {
        const char16_t* name;  // null: the list has none
        std::string given;
    };
    // The attribute is read into a 128-unit string with its terminator, so 127 of these 200
    // characters reach the parts.
    const std::u16string longName(200, u'x');
    // The second name has one UTF-16 unit that becomes two UTF-8 bytes. The last case expects an
    // empty name to be passed on, so that a part does not keep the previous one.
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
        // A name goes to every part, unlike a message, which stops at the part that takes it.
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
    // Closing sends band -1, which means no solo; it is the first of the two messages checked
    // below.
    controller->editorDestroyed(nullptr);  // also when no band was soloed
    controller->sendSoloBand(5);
    const auto sent = peer.received(kSoloBandMessage);
    ASSERT_EQ(sent.size(), 2u);
    // Starts at 0, which is neither expected value, so an attribute that was not read cannot pass.
    int64 band = 0;
    EXPECT_EQ(sent[0]->getAttributes()->getInt("band", band), kResultOk);
    EXPECT_EQ(band, -1);
    EXPECT_EQ(sent[1]->getAttributes()->getInt("band", band), kResultOk);
    EXPECT_EQ(band, 5);
}

TEST_F(ControllerTest, AnswersItsInterfacesAndClassNames) {
    struct Case {
        // A reference, because a TUID is an array and could not be copied into the struct from the
        // interface's constant.
        const TUID& iid;
        FUnknown* expected;
    };
    CorvaneEQController* c = controller.get();
    // With several base classes each interface sits at its own address, so every case casts to the
    // exact base that the query must return. IPluginBase is inherited along two paths; the step
    // through ComponentBase picks one, as a direct cast would be ambiguous.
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
        // A successful query adds a reference, which is given back here so that the controller can
        // still be destroyed.
        if (obj != nullptr) static_cast<FUnknown*>(k.expected)->release();
    }
    void* obj = nullptr;
    // Audio processing belongs to the separate processor component, so the controller must not
    // answer for it.
    EXPECT_EQ(controller->queryInterface(IAudioProcessor::iid, &obj), kNoInterface);

    EXPECT_STREQ(controller->isA(), "CorvaneEQController");
    EXPECT_TRUE(controller->isTypeOf("CorvaneEQController", false));
    // With false only the object's own class counts; with true the question also climbs the chain
    // of base classes.
    for (const char* base : {"EditControllerEx1", "EditController", "ComponentBase", "FObject"}) {
        SCOPED_TRACE(base);
        EXPECT_FALSE(controller->isTypeOf(base, false));
        EXPECT_TRUE(controller->isTypeOf(base, true));
    }
    EXPECT_FALSE(controller->isTypeOf("CorvaneEQProcessor", true));
}

// --- the controller's own chunk ---

}  // namespace
}  // namespace CorvaneEQ
