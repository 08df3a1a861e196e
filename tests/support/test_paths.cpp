/*
 * Returns the paths that the build supplies as macros, fixed when this code is compiled.
 */
#include "tests/support/test_paths.h"

namespace CorvaneEQ::test {

std::string modulePath() { return CORVANE_MODULE_PATH; }
std::string bundleDir() { return CORVANE_BUNDLE_DIR; }
std::string sourceDir() { return CORVANE_SOURCE_DIR; }
std::string binaryDir() { return CORVANE_BINARY_DIR; }

}  // namespace CorvaneEQ::test
