/*
 * Loads a VST3 library, runs its entry function and obtains its factory, undoing everything in
 * reverse in unload. Each failing step of load after dlopen calls unload, so a failed load leaves
 * nothing open. load also begins with unload, which lets one object load several modules in turn.
 */
#include "host/module_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace CorvaneEQ::host {

namespace {
using ModuleEntryFn = bool (*)(void*);
using ModuleExitFn = bool (*)();
using GetFactoryFn = Steinberg::IPluginFactory* (*)();

bool isDirectory(const std::string& path) {
    struct stat st {};
    // A path that cannot be examined counts as no folder; it then reaches dlopen unchanged, which
    // reports the error.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void setError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}
}  // namespace

std::string resolveModuleFile(const std::string& path) {
    if (!isDirectory(path)) return path;
    // Trailing slashes would leave the name empty. "/p/Eq.vst3/" becomes "/p/Eq.vst3", the name
    // "Eq", and the result "/p/Eq.vst3/Contents/x86_64-linux/Eq.so".
    std::string bundle = path;
    while (bundle.size() > 1 && bundle.back() == '/') bundle.pop_back();
    const auto slash = bundle.find_last_of('/');
    std::string name = slash == std::string::npos ? bundle : bundle.substr(slash + 1);
    const auto dot = name.rfind(".vst3");
    if (dot != std::string::npos) name.erase(dot);
    return bundle + "/Contents/x86_64-linux/" + name + ".so";
}

LoadedModule::~LoadedModule() { unload(); }

bool LoadedModule::load(const std::string& path, std::string* error) {
    unload();
    path_ = resolveModuleFile(path);
    // RTLD_NOW makes an unresolved symbol fail here instead of at its first use; RTLD_LOCAL keeps
    // the module's symbols from serving libraries loaded later.
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // Reading the message also clears it, so it is fetched once and kept.
        const char* why = dlerror();
        setError(error, why != nullptr ? why : "dlopen failed");
        return false;
    }
    auto entry = reinterpret_cast<ModuleEntryFn>(dlsym(handle_, "ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactoryFn>(dlsym(handle_, "GetPluginFactory"));
    if (entry == nullptr || getFactory == nullptr) {
        setError(error, "not a VST3 module: ModuleEntry or GetPluginFactory missing");
        unload();
        return false;
    }
    // entered_ is still false on this failure, so unload closes the library without calling
    // ModuleExit.
    if (!entry(handle_)) {
        setError(error, "ModuleEntry failed");
        unload();
        return false;
    }
    entered_ = true;
    factory_ = getFactory();
    if (factory_ == nullptr) {
        setError(error, "GetPluginFactory returned no factory");
        unload();
        return false;
    }
    return true;
}

void LoadedModule::unload() {
    // The factory's code lives in the library, so its release must come before ModuleExit and
    // dlclose.
    if (factory_ != nullptr) {
        factory_->release();
        factory_ = nullptr;
    }
    if (handle_ != nullptr) {
        if (entered_) {
            if (auto exitFn = reinterpret_cast<ModuleExitFn>(dlsym(handle_, "ModuleExit"))) exitFn();
        }
        dlclose(handle_);
        handle_ = nullptr;
    }
    // With the pointers and this flag reset, a second unload does nothing. path_ stays, still
    // naming the last file tried.
    entered_ = false;
}

void* LoadedModule::symbol(const char* name) const { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }

}  // namespace CorvaneEQ::host
