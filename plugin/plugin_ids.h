#pragma once

#include "pluginterfaces/base/funknown.h"

// The identity of the plug-in as hosts see it. The class ids never change:
// saved projects find the plug-in again by them.
namespace CorvaneEQ {

inline const Steinberg::FUID kProcessorClassId(0xCE1BD6F3, 0x69F94D0B, 0x8CFDB296, 0xBF82F3B4);
inline const Steinberg::FUID kControllerClassId(0x716CAB73, 0x24DF4060, 0x9F262AC8, 0x01CDE634);

inline constexpr const char* kVendorName = "CorvaneDSP";
inline constexpr const char* kVendorUrl = "https://www.corvanedsp.com";
inline constexpr const char* kVendorEmail = "mailto:support@corvanedsp.com";

inline constexpr const char* kProcessorClassName = "CorvaneEQ";
inline constexpr const char* kControllerClassName = "CorvaneEQController";
inline constexpr const char* kProcessorSubCategories = "Fx|EQ";

inline constexpr const char* kPluginVersion = "1.4.0.0";
// The VST3 interface version the classes are declared against.
inline constexpr const char* kSdkVersionString = "VST 3.8.0";

}  // namespace CorvaneEQ
