#include "platform/module_path.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

namespace CorvaneEQ::platform {

namespace {
// Any address inside this file identifies the loaded object that holds it.
const int kAnchor = 0;
}  // namespace

std::string modulePath() {
    Dl_info info{};
    if (dladdr(&kAnchor, &info) == 0 || info.dli_fname == nullptr) return {};
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) != nullptr) return resolved;
    return info.dli_fname;
}

std::string parentFolder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace CorvaneEQ::platform
