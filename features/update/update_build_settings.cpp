/*
 * Supplies the two build settings as string views; a build that leaves either macro undefined
 * stops at its #error.
 */
#include "features/update/update_build_settings.h"

#ifndef CORVANE_UPDATE_HOST
#error "CORVANE_UPDATE_HOST comes from the build (features/CMakeLists.txt)"
#endif
#ifndef CORVANE_UPDATE_FALLBACK_PAGE
#error "CORVANE_UPDATE_FALLBACK_PAGE comes from the build (features/CMakeLists.txt)"
#endif

namespace CorvaneEQ {

std::string_view updateServerHost() { return CORVANE_UPDATE_HOST; }

std::string_view updateFallbackPage() { return CORVANE_UPDATE_FALLBACK_PAGE; }

}  // namespace CorvaneEQ
