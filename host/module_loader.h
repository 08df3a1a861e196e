#pragma once

#include <string>

#include "pluginterfaces/base/ipluginbase.h"

namespace CorvaneEQ::host {

// A VST3 module loaded the way Linux hosts load one: dlopen, ModuleEntry with
// the library handle, GetPluginFactory; ModuleExit and dlclose on
// destruction (after the factory reference is released).
class LoadedModule {
public:
    LoadedModule() = default;
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // Accepts either the .so itself or the .vst3 bundle folder.
    bool load(const std::string& path, std::string* error = nullptr);
    void unload();

    bool isLoaded() const { return handle_ != nullptr; }
    const std::string& path() const { return path_; }

    // The factory this module handed out on load (owned reference).
    Steinberg::IPluginFactory* factory() const { return factory_; }

    // A symbol of the module, or null.
    void* symbol(const char* name) const;

private:
    void* handle_ = nullptr;
    bool entered_ = false;
    Steinberg::IPluginFactory* factory_ = nullptr;
    std::string path_;
};

// The .so inside a bundle folder (Contents/x86_64-linux/<name>.so); a path
// that is not a folder is returned unchanged.
std::string resolveModuleFile(const std::string& path);

}  // namespace CorvaneEQ::host
