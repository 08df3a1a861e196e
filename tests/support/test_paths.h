#pragma once

#include <string>

// Where the build put the things integration tests need.
namespace CorvaneEQ::test {

std::string modulePath();  // .../CorvaneEQ.vst3/Contents/x86_64-linux/CorvaneEQ.so
std::string bundleDir();   // .../CorvaneEQ.vst3
std::string sourceDir();   // the repository root
std::string binaryDir();   // the build tree's root

}  // namespace CorvaneEQ::test
