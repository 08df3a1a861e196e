#pragma once

#include <atomic>
#include <cstdint>

#include "feature/controller_feature.h"
#include "features/surround/surround_bindings.h"

namespace CorvaneEQ {

class CorvaneEQController;
class EqControllerServices;

namespace Surround {

// Keeps the speaker arrangement the processor reports, for the page and,
// through SurroundLayoutMap, for the curve functions. Stereo, and no map
// entry, until the first accepted report; the entry goes at terminate or
// destruction.
class ControllerPart final : public EqControllerFeature {
public:
    explicit ControllerPart(EqControllerServices& services);
    ~ControllerPart() override;

    void terminate() override;
    webhost::Bindings* bindings() override { return &bindings_; }
    // Consumes every layout message; an arrangement the processor would not
    // run, or a message without one, changes nothing. Other messages are
    // left to the next part (false).
    bool notify(Steinberg::Vst::IMessage* message) override;

    std::uint64_t arrangement() const { return arrangement_.load(std::memory_order_acquire); }
    SurroundBindings& surroundBindings() { return bindings_; }

private:
    CorvaneEQController* controller_;
    SurroundBindings bindings_;
    // Written by notify, read by the page function; both on UI threads.
    std::atomic<std::uint64_t> arrangement_{3};
};

}  // namespace Surround
}  // namespace CorvaneEQ
