#pragma once

#include <cstdint>
#include <string>

#include "features/update/release_info.h"

// The update check's two files in the user data folder: the user's choices
// ("update-settings.json") and the server's last answer
// ("update-cache.json"). Both are compact JSON with sorted keys, written
// whole (a temporary file renamed over the target) and read afresh for
// every use. A missing folder, file or unusable content counts as absent
// (so does JSON nested deeper than 64 levels: writing such a value out
// again would recurse once per level on the UI thread);
// without a user data folder nothing is read or written. Failures are
// silent by design: the check is a courtesy, never in the user's way.
namespace CorvaneEQ {

struct UpdateSettings {
    bool enabled = true;
    std::string skippedVersion;    // empty or a version that passes the rule
    std::int64_t remindUntil = 0;  // wall-clock seconds since 1970
};

struct UpdateCache {
    std::int64_t fetchedAt = 0;  // wall-clock seconds since 1970 when the answer came
    bool hasRelease = false;
    ReleaseInfo release;  // meaningful only with hasRelease
};

// The defaults, with each member of the file taken that has the right type
// ("skippedVersion" only when it passes the version rule, "remindUntil"
// only as an integer without fraction or exponent).
UpdateSettings loadUpdateSettings();
void saveUpdateSettings(const UpdateSettings& settings);

// False when there is no usable cache: no object, no integer "fetchedAt" or
// boolean "hasRelease", or hasRelease without a "release" that passes
// parseReleaseInfo once more. `cache` is written only on success.
bool loadUpdateCache(UpdateCache& cache);
// Called on the check's worker thread.
void saveUpdateCache(const UpdateCache& cache);

// The exact bytes of the two files, for writing and for tests.
std::string updateSettingsText(const UpdateSettings& settings);
std::string updateCacheText(const UpdateCache& cache);

}  // namespace CorvaneEQ
