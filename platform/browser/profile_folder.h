#pragma once

#include <cstdint>
#include <string>

namespace CorvaneEQ::platform::browser {

// 64-bit FNV-1a over the path's UTF-16 code units, each fed as two bytes,
// low byte first, without a terminator. Keeps the profile names that the
// module path gave on the editor's first platform.
std::uint64_t profileHash(const std::u16string& modulePath);

// <localAppData>/webhost/<16 lowercase hex digits of the hash>; empty when
// either input is empty.
std::string profileFolder(const std::string& localAppData, const std::u16string& modulePath);

// The per-user folder for machine-local application data:
// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share;
// empty when neither is known.
std::string localAppDataFolder();

}  // namespace CorvaneEQ::platform::browser
