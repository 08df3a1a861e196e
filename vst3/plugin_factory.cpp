/*
 * Keeps a list of class descriptions, each with a creator function, and answers the host's queries
 * and creation requests from it. The factory is reference counted and deletes itself when the last
 * reference goes. A module-wide pointer to the newest factory lets acquireCurrent hand out the
 * living one again instead of a second being made. Nothing locks the class list, so registration
 * has to be finished before other threads query the factory.
 */
#include "vst3/plugin_factory.h"

#include <cstring>
#include <mutex>
#include <new>

#include "vst3/string_convert.h"

using namespace Steinberg;

namespace CorvaneEQ::vst3 {

namespace {
// Guards the pointer to the live factory against its destruction: a factory
// whose last reference another thread is dropping stays readable until it
// has cleared the pointer under this lock.
std::mutex gCurrentMutex;
PluginFactory* gCurrent = nullptr;

// strnlen stops at N, so a source array filled to its last character without a terminator is still
// read within its bounds. The capacity counts UTF-16 units and includes the terminating zero.
template <std::size_t N>
void copyWide(char16* target, const char8 (&source)[N], std::size_t capacity) {
    copyToUtf16Buffer(std::string_view(source, strnlen(source, N)), target, static_cast<int>(capacity));
}
}  // namespace

// The creator owns the first reference, because refCount_ starts at 1. The newest factory replaces
// any earlier one as the current one.
PluginFactory::PluginFactory(const PFactoryInfo& info) : factoryInfo_(info) {
    std::lock_guard<std::mutex> lock(gCurrentMutex);
    gCurrent = this;
}

PluginFactory::~PluginFactory() {
    std::lock_guard<std::mutex> lock(gCurrentMutex);
    // A newer factory may have taken the place meanwhile. If B was made while A was still alive,
    // A's destruction must leave the pointer to B alone.
    if (gCurrent == this) gCurrent = nullptr;
}

PluginFactory* PluginFactory::acquireCurrent() {
    std::lock_guard<std::mutex> lock(gCurrentMutex);
    // The destructor needs this same lock before the object's memory can go, so reading the count
    // here is valid even when it has already dropped to 0.
    return gCurrent != nullptr && gCurrent->addRefIfAlive() ? gCurrent : nullptr;
}

// Adds a reference only while the count is above 0. A plain increment could lift 0 back to 1 on a
// factory whose deletion has begun. A failed exchange reloads count, so the loop tests for 0 again
// before each new try.
bool PluginFactory::addRefIfAlive() {
    uint32 count = refCount_.load();
    while (count != 0)
        if (refCount_.compare_exchange_weak(count, count + 1)) return true;
    return false;
}

bool PluginFactory::registerClass(const PClassInfo2& info, CreateInstanceFunction create, void* context) {
    if (create == nullptr) return false;
    // Growing the list can run out of memory. The exception becomes a false result, and the
    // classes registered before stay as they were.
    try {
        classes_.push_back({info, create, context});
    } catch (...) {
        return false;
    }
    return true;
}

// Gives null for an index outside the list. The pointer leads into the vector, so it holds only
// until the next registerClass, which may move the elements.
const PluginFactory::RegisteredClass* PluginFactory::classAt(int32 index) const {
    if (index < 0 || index >= static_cast<int32>(classes_.size())) return nullptr;
    return &classes_[static_cast<std::size_t>(index)];
}

tresult PLUGIN_API PluginFactory::getFactoryInfo(PFactoryInfo* info) {
    if (info == nullptr) return kInvalidArgument;
    *info = factoryInfo_;
    return kResultOk;
}

int32 PLUGIN_API PluginFactory::countClasses() { return static_cast<int32>(classes_.size()); }

tresult PLUGIN_API PluginFactory::getClassInfo(int32 index, PClassInfo* info) {
    const RegisteredClass* entry = classAt(index);
    if (info == nullptr) return kInvalidArgument;
    if (entry == nullptr) return kInvalidArgument;
    *info = PClassInfo(entry->info.cid, entry->info.cardinality, entry->info.category, entry->info.name);
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
    const RegisteredClass* entry = classAt(index);
    if (info == nullptr || entry == nullptr) return kInvalidArgument;
    *info = entry->info;
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    const RegisteredClass* entry = classAt(index);
    if (info == nullptr || entry == nullptr) return kInvalidArgument;
    const PClassInfo2& source = entry->info;
    *info = PClassInfoW();
    std::memcpy(info->cid, source.cid, sizeof(TUID));
    info->cardinality = source.cardinality;
    // Category and subcategories are 8-bit text in both structures and are copied byte for byte.
    // Name, vendor and the two versions are wide in the target and go through copyWide.
    std::memcpy(info->category, source.category, sizeof(info->category));
    copyWide(info->name, source.name, PClassInfo::kNameSize);
    info->classFlags = source.classFlags;
    std::memcpy(info->subCategories, source.subCategories, sizeof(info->subCategories));
    copyWide(info->vendor, source.vendor, PClassInfoW::kVendorSize);
    copyWide(info->version, source.version, PClassInfoW::kVersionSize);
    copyWide(info->sdkVersion, source.sdkVersion, PClassInfoW::kVersionSize);
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::createInstance(FIDString cid, FIDString iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (cid == nullptr || iid == nullptr) return kInvalidArgument;
    for (const RegisteredClass& entry : classes_) {
        // The class id is 16 raw bytes despite its string type, so it may contain zeros and must
        // not be compared as text. If an id was registered twice, the first entry wins.
        if (std::memcmp(entry.info.cid, cid, sizeof(TUID)) != 0) continue;
        FUnknown* instance = nullptr;
        try {
            instance = entry.create(entry.context);
        } catch (...) {
            instance = nullptr;
        }
        // A creator that threw and one that returned null both end up here.
        if (instance == nullptr) return kOutOfMemory;
        // The host gets its own reference through the interface it asked
        // for; ours goes back either way.
        const tresult result = instance->queryInterface(iid, obj);
        instance->release();
        if (result != kResultOk) {
            *obj = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }
    return kNoInterface;
}

// The context is neither kept nor given a reference.
tresult PLUGIN_API PluginFactory::setHostContext(FUnknown*) { return kNotImplemented; }

tresult PLUGIN_API PluginFactory::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    // The factory interfaces form a single line of inheritance down to FUnknown, so one pointer
    // serves all four ids.
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPluginFactory::iid) ||
        FUnknownPrivate::iidEqual(iid, IPluginFactory2::iid) || FUnknownPrivate::iidEqual(iid, IPluginFactory3::iid)) {
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API PluginFactory::addRef() { return refCount_.fetch_add(1) + 1; }

uint32 PLUGIN_API PluginFactory::release() {
    // The count is kept in a local because the object may be gone by the time it is returned.
    const uint32 remaining = refCount_.fetch_sub(1) - 1;
    if (remaining == 0) delete this;
    return remaining;
}

}  // namespace CorvaneEQ::vst3
