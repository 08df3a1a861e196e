// The module's factory taken and released from several host threads at
// once: a thread that asks while another drops the last reference gets a
// live factory, never the one being destroyed.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pluginterfaces/base/ipluginbase.h"

extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();

namespace CorvaneEQ {
namespace {

TEST(PluginFactoryConcurrencyTest, TakingTheFactoryWhileItsLastReferenceGoesNeverGetsADyingOne) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 5000;
    std::atomic<int> wrongCounts{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&wrongCounts] {
            for (int round = 0; round < kRounds; ++round) {
                Steinberg::IPluginFactory* factory = GetPluginFactory();
                if (factory == nullptr || factory->countClasses() != 2) {
                    wrongCounts.fetch_add(1);
                    if (factory == nullptr) continue;
                }
                factory->release();
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrongCounts.load(), 0);
}

}  // namespace
}  // namespace CorvaneEQ
