#pragma once

#include <cstdint>
#include <memory>
#include <utility>

// Which block of live data the editor's functions read for a controller:
// the one place that decides it.
namespace CorvaneEQ {

class CorvaneEQController;
class EqLiveData;

// The live data one editor reads: its own instance's block while the
// instance id is known and the processor registered, otherwise a block
// that nothing writes, so that every function answers as before any audio.
// Holding it keeps the instance's block alive through a terminate.
class EditorLiveData {
public:
    explicit EditorLiveData(std::shared_ptr<EqLiveData> own) noexcept : own_(std::move(own)) {}

    EqLiveData& data() const noexcept;
    // The process-wide mask for a known instance (the busses a host
    // activates are the process's, as the meters' "active" shows them);
    // none without one.
    std::uint8_t sidechainActiveMask() const noexcept;

private:
    std::shared_ptr<EqLiveData> own_;
};

EditorLiveData editorLiveData(const CorvaneEQController& controller);

}  // namespace CorvaneEQ
