#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace CorvaneEQ::platform {

namespace {

// Set only by tests; -1 when no stage is to fail.
std::atomic<int> gFailingStage{-1};

bool injectedFault(AtomicWriteStage stage) {
    return gFailingStage.load(std::memory_order_relaxed) == static_cast<int>(stage);
}

std::uint64_t mix(std::uint64_t x) {  // splitmix64 finaliser
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Distinct per process (pid), per call (counter) and across reused pids
// (time); a clash that still happens is caught by O_EXCL and retried.
std::string uniqueSuffix() {
    static std::atomic<std::uint64_t> counter{0};
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const std::uint64_t seed = (static_cast<std::uint64_t>(getpid()) << 40) ^
                               counter.fetch_add(1, std::memory_order_relaxed) ^
                               (static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ULL + ts.tv_nsec);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(mix(seed)));
    return text;
}

struct PathParts {
    std::string folder;  // "." for a bare file name
    std::string name;
};

PathParts split(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// A hidden name beside the target. The target's name is shortened so the
// temporary name stays within the file system's 255-byte limit.
int createTemporary(const PathParts& target, std::string& temporary) {
    constexpr std::size_t kNameBytesKept = 200;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = target.folder + "/." + target.name.substr(0, kNameBytesKept) + ".tmp-" + uniqueSuffix();
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool moveIntoPlace(const std::string& temporary, const std::string& path, bool replace) {
    if (replace) return rename(temporary.c_str(), path.c_str()) == 0;
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the no-replace rename: a hard link also refuses an
    // existing name atomically.
    if (link(temporary.c_str(), path.c_str()) == 0) {
        unlink(temporary.c_str());
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) return false;
    // Neither exists there (FAT-like file systems): the best left is a check
    // right before the rename.
    struct stat existing {};
    if (lstat(path.c_str(), &existing) == 0 || errno != ENOENT) return false;
    return rename(temporary.c_str(), path.c_str()) == 0;
}

// The rename itself must survive a power cut too; a failure here no longer
// changes the outcome.
void syncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

bool writeThroughTemporary(const std::string& path, std::string_view bytes, bool replace) {
    if (path.empty()) return false;
    const PathParts target = split(path);
    if (injectedFault(AtomicWriteStage::Open)) return false;
    std::string temporary;
    const int fd = createTemporary(target, temporary);
    if (fd < 0) return false;

    // An injected write fault stops halfway, as a full disk would.
    const bool failWrite = injectedFault(AtomicWriteStage::Write);
    bool ok = writeAll(fd, failWrite ? bytes.substr(0, bytes.size() / 2) : bytes) && !failWrite;
    ok = ok && !injectedFault(AtomicWriteStage::Sync) && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    ok = ok && !injectedFault(AtomicWriteStage::Rename) && moveIntoPlace(temporary, path, replace);
    if (!ok) {
        unlink(temporary.c_str());
        return false;
    }
    syncFolder(target.folder);
    return true;
}

}  // namespace

bool writeFileAtomically(const std::string& path, std::string_view bytes) {
    return writeThroughTemporary(path, bytes, true);
}

bool writeNewFileAtomically(const std::string& path, std::string_view bytes) {
    return writeThroughTemporary(path, bytes, false);
}

ScopedAtomicWriteFault::ScopedAtomicWriteFault(AtomicWriteStage stage) {
    gFailingStage.store(static_cast<int>(stage), std::memory_order_relaxed);
}

ScopedAtomicWriteFault::~ScopedAtomicWriteFault() { gFailingStage.store(-1, std::memory_order_relaxed); }

}  // namespace CorvaneEQ::platform
