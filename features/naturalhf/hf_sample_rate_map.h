#pragma once

#include <map>
#include <mutex>

// The sample rate each controller's processor last reported, so that the
// editor's curves are drawn at the rate the audio runs at. One per
// process, every access under its own mutex; user-interface thread and the
// host's main thread.
namespace CorvaneEQ {

class CorvaneEQController;

class HfSampleRateMap {
public:
    static HfSampleRateMap& instance();

    // Inserts the entry when absent.
    void set(const CorvaneEQController* controller, double sampleRate);
    // Nothing when absent.
    void erase(const CorvaneEQController* controller);
    // Whether the controller has an entry; its rate, 0 when none has been
    // reported yet.
    bool lookup(const CorvaneEQController* controller, double& sampleRate) const;

private:
    mutable std::mutex mutex_;
    // By object identity; 0 until a positive rate arrives.
    std::map<const CorvaneEQController*, double> rates_;
};

// The controller's processor rate, or 0 when it has none (the caller then
// falls back to another rate).
double hfSampleRateOf(const CorvaneEQController* controller);

}  // namespace CorvaneEQ
