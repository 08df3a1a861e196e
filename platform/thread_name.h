#pragma once

// Names the calling thread for debuggers and profilers (at most 15 bytes
// are kept). Failure is harmless and silent.
namespace CorvaneEQ::platform {

void nameCurrentThread(const char* name) noexcept;

}  // namespace CorvaneEQ::platform
