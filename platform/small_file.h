#pragma once

#include <cstddef>
#include <string>

// Reading the plug-in's small text and JSON files (presets, metadata, the
// editor size, update settings and cache) whole, without trusting what is
// at the path: only a regular file is read, so a pipe or a device put there
// neither blocks the UI thread nor fills memory, and a file larger than the
// cap counts as unreadable.
namespace CorvaneEQ::platform {

// Far above any file the plug-in writes, far below trouble.
inline constexpr std::size_t kSmallFileMaxBytes = 16u << 20;

// The whole file at `path` into `bytes`; false (and `bytes` empty) for an
// empty path, a missing or unreadable entry, anything but a regular file, or
// more than `maxBytes` bytes.
bool readSmallFile(const std::string& path, std::string& bytes, std::size_t maxBytes = kSmallFileMaxBytes);

}  // namespace CorvaneEQ::platform
