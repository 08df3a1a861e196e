#pragma once

// The edit controller in process, over a registry of fake features whose
// parts log every call, with a recording host context, component handler
// and peer connection.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

#include "feature/byte_codec.h"
#include "host/host_context.h"
#include "plugin/controller.h"
#include "tests/support/fake_features.h"
#include "tests/support/faulty_stream.h"
#include "tests/support/recording_connection.h"

namespace CorvaneEQ::test {

using namespace Steinberg;
using namespace Steinberg::Vst;

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes bytesOf(std::initializer_list<std::uint32_t> words, const Bytes& tail = {}) {
    ByteWriter writer;
    for (std::uint32_t w : words) writer.writeU32(w);
    writer.writeBytes(tail);
    return writer.take();
}

class ControllerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        registry = makeFakeRegistry(log);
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
        FaultyStream stream(bytes);
        return controller->setComponentState(&stream);
    }
    tresult loadControllerState(const Bytes& bytes) {
        FaultyStream stream(bytes);
        return controller->setState(&stream);
    }
    Bytes savedControllerState() {
        FaultyStream stream;
        EXPECT_EQ(controller->getState(&stream), kResultOk);
        return stream.data;
    }

    Log log;  // outlives the parts that write to it
    std::unique_ptr<FeatureRegistry> registry;
    host::HostContext context;
    host::RecordingComponentHandler handler;
    RecordingConnection peer;
    IPtr<CorvaneEQController> controller;
};

}  // namespace CorvaneEQ::test

namespace CorvaneEQ {
// One fixture type for every controller test file, so that their tests
// share the suite name.
using ControllerTest = test::ControllerFixture;
using test::bytesOf;
using test::Log;
using test::operator+;
}  // namespace CorvaneEQ
