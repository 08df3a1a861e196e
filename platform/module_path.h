#pragma once

#include <string>

namespace CorvaneEQ::platform {

// Full path of the loaded file that contains this code: the plug-in module
// when called from inside it, the program otherwise. Empty when the loader
// cannot tell.
std::string modulePath();

// The folder part of a path ("" when it has none).
std::string parentFolder(const std::string& path);

}  // namespace CorvaneEQ::platform
