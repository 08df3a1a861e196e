#pragma once

#include <cstdint>
#include <map>
#include <mutex>

// The speaker arrangement each controller's processor last reported, so
// that the whole-EQ curve leaves out the bands the analyzer does not hear.
// One per process, every access under its own mutex; written by the
// surround feature's controller part, read by the curve functions, both on
// user-interface threads.
namespace CorvaneEQ {

class CorvaneEQController;

class SurroundLayoutMap {
public:
    // The process's map, or null once the module's static destructors
    // destroyed it (a controller part released late must not touch it).
    static SurroundLayoutMap* instance();
    ~SurroundLayoutMap();

    // Inserts or overwrites.
    void set(const CorvaneEQController* controller, std::uint64_t arrangement);
    // Nothing when absent.
    void erase(const CorvaneEQController* controller);
    // The stereo arrangement (left and right, 3) for a controller without
    // an entry.
    std::uint64_t controllerArrangement(const CorvaneEQController* controller) const;

private:
    SurroundLayoutMap() = default;

    mutable std::mutex mutex_;
    // By object identity.
    std::map<const CorvaneEQController*, std::uint64_t> arrangements_;
};

}  // namespace CorvaneEQ
