#pragma once

#include <string>
#include <vector>

#include "platform/url_opener.h"

namespace CorvaneEQ::platform {

// A UrlOpener for tests: remembers every link and answers `answer`.
class RecordingUrlOpener final : public UrlOpener {
public:
    bool openUrl(const std::string& url) override {
        urls.push_back(url);
        return answer;
    }

    std::vector<std::string> urls;
    bool answer = true;
};

}  // namespace CorvaneEQ::platform
