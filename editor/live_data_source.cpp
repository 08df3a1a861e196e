/*
 * Turns a controller's instance id into a shared hold on its live data, with one static block
 * standing in when there is none, so that callers of data() need no null test.
 */
#include "editor/live_data_source.h"

#include "engine/live_data.h"
#include "engine/live_data_directory.h"
#include "plugin/controller.h"

namespace CorvaneEQ {

namespace {

EqLiveData& noLiveData() {
    static EqLiveData nobodys;
    return nobodys;
}

}  // namespace

EqLiveData& EditorLiveData::data() const noexcept { return own_ ? *own_ : noLiveData(); }

std::uint8_t EditorLiveData::sidechainActiveMask() const noexcept {
    return own_ ? EqLiveData::instance().sidechainActiveMask().load(std::memory_order_relaxed) : 0;
}

EditorLiveData editorLiveData(const CorvaneEQController& controller) {
    const std::uint64_t id = controller.instanceId();
    return EditorLiveData(id == 0 ? nullptr : EqLiveDataDirectory::instance().find(id));
}

}  // namespace CorvaneEQ
