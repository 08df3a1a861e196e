/*
 * Counts the host's entries into and exits from the module, and keeps the library handle and the
 * module's path for other code to ask for. The exported functions at the end only forward to the
 * namespace's functions, so both entry pairs move the same counter. The counter and the paths
 * share one mutex, while the handle is an atomic of its own.
 */
#include "vst3/module_entry.h"

#include <atomic>
#include <mutex>

#include "platform/module_path.h"
#include "pluginterfaces/base/fplatform.h"

namespace CorvaneEQ::vst3 {

namespace {
std::mutex gMutex;  // guards the counter and the paths (host threads only)
int gLoadCount = 0;
std::atomic<void*> gHandle{nullptr};
std::string gFilePath;
std::string gFolder;

// The caller must hold gMutex. An empty path counts as not recorded, so a lookup that gave nothing
// is tried again on the next call.
void recordPathLocked() {
    if (!gFilePath.empty()) return;
    gFilePath = platform::modulePath();
    gFolder = platform::parentFolder(gFilePath);
}
}  // namespace

bool enterModule() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (++gLoadCount == 1) recordPathLocked();
    return true;
}

bool leaveModule() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gLoadCount <= 0) return false;  // an exit without an entry
    --gLoadCount;
    return true;
}

void setModuleHandle(void* handle) { gHandle.store(handle); }

int moduleLoadCount() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gLoadCount;
}

void* moduleHandle() { return gHandle.load(); }

std::string moduleFilePath() {
    std::lock_guard<std::mutex> lock(gMutex);
    // Also records here, so the path is available to a caller that comes before the first entry.
    recordPathLocked();
    return gFilePath;
}

std::string moduleFolder() {
    std::lock_guard<std::mutex> lock(gMutex);
    recordPathLocked();
    return gFolder;
}

}  // namespace CorvaneEQ::vst3

extern "C" {

SMTG_EXPORT_SYMBOL bool InitDll() { return CorvaneEQ::vst3::enterModule(); }

SMTG_EXPORT_SYMBOL bool ExitDll() { return CorvaneEQ::vst3::leaveModule(); }

// What Linux hosts call right after dlopen, with the library handle.
SMTG_EXPORT_SYMBOL bool ModuleEntry(void* sharedLibraryHandle) {
    // Stored before the entry is counted, so the handle is already readable once this entry shows
    // in the counter.
    CorvaneEQ::vst3::setModuleHandle(sharedLibraryHandle);
    return CorvaneEQ::vst3::enterModule();
}

SMTG_EXPORT_SYMBOL bool ModuleExit() { return CorvaneEQ::vst3::leaveModule(); }
}
