#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "tests/platform/child_process.h"

// A private X server for one test: Xvfb picks a free display number itself
// and reports it on -displayfd, so tests running in parallel never share a
// display or race for one.
namespace CorvaneEQ::test {

class XDisplay {
public:
    explicit XDisplay(const std::string& screen = "1920x1080x24")
        : server_({"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}) {
        std::string line;
        if (server_.running() && server_.readLine(line, std::chrono::seconds(20)) && !line.empty()) name_ = ":" + line;
    }

    // ":N", or empty when the server did not start.
    const std::string& name() const { return name_; }

private:
    BackgroundProcess server_;
    std::string name_;
};

}  // namespace CorvaneEQ::test
