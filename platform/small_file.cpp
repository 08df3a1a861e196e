/*
 * Reads a small regular file whole into a caller's string, with a limit on its size. readSmallFile
 * opens and vets the path, then readCapped loops on that same descriptor, so the file that was
 * checked is the file that gets read.
 */
#include "platform/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace CorvaneEQ::platform {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    // Copying is off because two owners would close the same descriptor number twice.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool readCapped(int fd, std::string& bytes, std::size_t maxBytes) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            // A signal can interrupt read before any byte arrives; the call is then simply
            // repeated.
            if (errno == EINTR) continue;
            return false;
        }
        // A file that grows while it is read is caught here too.
        if (static_cast<std::size_t>(n) > maxBytes - bytes.size()) return false;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

bool readSmallFile(const std::string& path, std::string& bytes, std::size_t maxBytes) {
    bytes.clear();
    if (path.empty()) return false;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) return false;
    struct stat info {};
    if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (static_cast<unsigned long long>(info.st_size) > maxBytes) return false;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    if (!readCapped(file.get(), bytes, maxBytes)) {
        // readCapped may have stored earlier chunks before it failed, so the partial content is
        // dropped.
        bytes.clear();
        return false;
    }
    return true;
}

}  // namespace CorvaneEQ::platform
