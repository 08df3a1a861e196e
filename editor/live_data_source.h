#pragma once

// Which block of live data the editor's functions read for a controller:
// the one place that decides it, so that a block per instance changes
// only this.
namespace CorvaneEQ {

class CorvaneEQController;
class EqLiveData;

// Today the process-wide block, which every instance's audio writes.
EqLiveData& editorLiveData(const CorvaneEQController& controller);

}  // namespace CorvaneEQ
