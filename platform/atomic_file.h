#pragma once

#include <string>
#include <string_view>

// Files that readers must only ever see whole: the bytes go to a fresh
// temporary file beside the target, are flushed to the disk and then
// renamed over the target, so a reader (or a crash at any moment) finds
// either the old file or the new one, never a part. Two writers never share
// a temporary file. The target's folder must exist.
namespace CorvaneEQ::platform {

// Replaces (or creates) `path` with `bytes`; true when the new file is in
// place. On failure the old file is untouched and no temporary file is left.
// New files get mode 0666 under the process umask.
bool writeFileAtomically(const std::string& path, std::string_view bytes);

// The same, but never replaces an existing entry: false when `path` already
// exists, also when another process creates it meanwhile.
bool writeNewFileAtomically(const std::string& path, std::string_view bytes);

// The steps a write can fail at, for tests.
enum class AtomicWriteStage { Open, Write, Sync, Rename };

// Makes every atomic write in the process fail at `stage`, as if that system
// call had failed, while the object lives (tests only; not nestable).
class ScopedAtomicWriteFault {
public:
    explicit ScopedAtomicWriteFault(AtomicWriteStage stage);
    ~ScopedAtomicWriteFault();
    ScopedAtomicWriteFault(const ScopedAtomicWriteFault&) = delete;
    ScopedAtomicWriteFault& operator=(const ScopedAtomicWriteFault&) = delete;
};

}  // namespace CorvaneEQ::platform
