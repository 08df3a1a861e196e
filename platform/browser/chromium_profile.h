#pragma once

#include <memory>
#include <string>

namespace CorvaneEQ::platform::browser {

// The fresh profile folder of one browser, below the environment's folder.
// Its name holds the host's process id, so folders left behind by a host
// that crashed are told from those of hosts still running, and removed
// when the next profile is made there. Made and destroyed on the UI
// thread; the names of profiles made on different threads never clash.
class BrowserProfile {
public:
    // Makes <parent>/browser-<host pid>-<n> (and the parent when missing);
    // null when either cannot be made.
    static std::unique_ptr<BrowserProfile> create(const std::string& parent);
    // Removes the folder and everything in it: destroy it only once the
    // browser that wrote there has ended.
    ~BrowserProfile();

    BrowserProfile(const BrowserProfile&) = delete;
    BrowserProfile& operator=(const BrowserProfile&) = delete;

    const std::string& path() const { return path_; }

private:
    explicit BrowserProfile(std::string path) : path_(std::move(path)) {}

    std::string path_;
};

}  // namespace CorvaneEQ::platform::browser
