// The edit controller's own state chunk: its bytes, the page's slot text,
// damaged and foreign states, and failed writes.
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
#include "tests/support/controller_fixture.h"
#include "tests/support/fake_features.h"
#include "tests/support/faulty_stream.h"
#include "tests/support/recording_connection.h"
#include "vst3/string_convert.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

// Fixes the layout byte for byte, so a change that would break stored states fails here even if
// writing and reading still agree with each other. The history text is set but must not appear in
// the bytes.
TEST_F(ControllerTest, ControllerStateHasItsDocumentedBytesAndRoundTrips) {
    controller->setAbActiveSlot(1);
    controller->setAbInactiveSlotJson("{\"a\":1}");
    controller->setHistoryState("never saved");
    // Only alpha and delta contribute chunks; the bytes 0xC1, 0xD1 and 0xD2 return below as 193,
    // 209 and 210.
    const Bytes container =
        writeFeatureChunkContainer({{fourcc("ALPC"), 3, {0xC1}}, {fourcc("DELT"), 1, {0xD1, 0xD2}}});
    // Four 32-bit words: magic, version 2, active slot 1 and the text length. The length counts
    // the closing zero, so the seven characters give 8.
    Bytes expected = bytesOf({0x43455147, 2, 1, 8});
    for (char ch : std::string("{\"a\":1}")) expected.push_back(static_cast<std::uint8_t>(ch));
    expected.push_back(0);
    expected.insert(expected.end(), container.begin(), container.end());
    const Bytes saved = savedControllerState();
    EXPECT_EQ(saved, expected);

    // A second controller with its own context starts without the slot values, so what it reports
    // after the load can only come from the bytes.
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

// The length field with its closing zero may be at most 262144 on loading, which leaves 262143
// characters. A longer text is written in full but loads as empty, while the slot before it and
// the container behind it still load.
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
        // find returns the largest size_t when there is no zero byte, so the minimum is then the
        // whole length. For "ab\0cd" it is 2, and the field holds 3.
        const std::size_t stored = std::min(c.text.find('\0'), c.text.size());
        ByteReader reader(saved);
        std::uint32_t magic = 0, version = 0, slot = 0, field = 0;
        reader.readU32(magic), reader.readU32(version), reader.readU32(slot), reader.readU32(field);
        EXPECT_EQ(field, stored + 1);
        // The text starts after the four header words, at byte 16.
        EXPECT_EQ(saved[16 + stored], 0);

        // Other values go in before the load, so an expected empty text proves a reset and not an
        // untouched field.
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

// A damaged state still returns kResultOk: fields read before the damage are kept, the others are
// reset, and parts without a chunk are told so. With the wrong magic nothing is taken over, so the
// slot is 0 although the bytes hold 3.
TEST_F(ControllerTest, DamagedOrForeignControllerStatesResetTheSlotsAndLoadWhatTheyCan) {
    // The container has a chunk for delta only, so alpha reports a missing state even where the
    // container loads.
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
        {"version 1 has no container",
         bytesOf({0x43455147, 1, 3, 2}, Bytes{'x', 0, 0x58, 0x51, 0x45, 0x43, 0, 0, 0, 0}), 3, "x", missing},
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
        // Slot 7 and this text appear in none of the cases, so a value left over from before the
        // load would be noticed.
        controller->setAbActiveSlot(7);
        controller->setAbInactiveSlotJson("before");
        log.clear();
        EXPECT_EQ(loadControllerState(c.bytes), kResultOk);
        EXPECT_EQ(controller->abActiveSlot(), c.slot);
        EXPECT_EQ(controller->abInactiveSlotJson(), c.text);
        EXPECT_EQ(log, c.parts);
    }
    log.clear();
    // A null stream acts like an empty one here, whereas setComponentState refuses it.
    EXPECT_EQ(controller->setState(nullptr), kResultOk);
    EXPECT_EQ(log, missing);
}

TEST_F(ControllerTest, ControllerStateWritesReportFailure) {
    EXPECT_EQ(controller->getState(nullptr), kResultFalse);
    // The capacities cut the write at different points: 0 stops it at once, 10 falls inside the
    // slot word, and with an empty slot text 17 ends right before the container and 20 inside it.
    for (std::size_t capacity : {std::size_t{0}, std::size_t{10}, std::size_t{17}, std::size_t{20}}) {
        SCOPED_TRACE(capacity);
        test::FaultyStream stream;
        stream.writeCapacity = capacity;
        EXPECT_EQ(controller->getState(&stream), kResultFalse);
    }
    // Here the stream refuses by its result code, not by running out of room, and getState must
    // pass that on as a failure too.
    test::FaultyStream refused;
    refused.writeResult = kResultFalse;
    EXPECT_EQ(controller->getState(&refused), kResultFalse);
}

}  // namespace
}  // namespace CorvaneEQ
