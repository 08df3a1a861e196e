#pragma once

#include <string>

// Module load bookkeeping behind the exported entry points (InitDll/ExitDll
// and the Linux pair ModuleEntry/ModuleExit share one counter).
namespace CorvaneEQ::vst3 {

// The entry points' shared bookkeeping: one counter for both pairs.
bool enterModule();
bool leaveModule();
void setModuleHandle(void* handle);

// How many times the host has entered the module without leaving it.
int moduleLoadCount();

// The library handle the host passed to ModuleEntry (null before, or when
// it entered through InitDll).
void* moduleHandle();

// The module file's full path and its folder, recorded at the first entry.
std::string moduleFilePath();
std::string moduleFolder();

}  // namespace CorvaneEQ::vst3
