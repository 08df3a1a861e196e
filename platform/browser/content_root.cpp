#include "platform/browser/content_root.h"

#include <cctype>
#include <vector>

namespace CorvaneEQ::platform::browser {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The prefix must already be lower case, since only `text` is lowered before comparing.
bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

std::string fileUrlFromPath(const std::string& absolutePath) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char ch : absolutePath) {
        // As a plain char, a byte above 127 may be negative, which isalnum() does not accept and
        // which would index kHex out of range.
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            url += ch;
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

std::optional<std::string> filePathFromUrl(const std::string& url) {
    if (!startsWithNoCase(url, "file://")) return std::nullopt;
    std::string rest = url.substr(7);
    // Cut before decoding, so an encoded %3F or %23 stays part of the file name.
    rest = rest.substr(0, rest.find_first_of("?#"));
    const auto slash = rest.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::string host = rest.substr(0, slash);
    // The length test turns the prefix match into an exact one: "localhosts" is refused.
    if (!host.empty() && !(host.size() == 9 && startsWithNoCase(host, "localhost"))) return std::nullopt;
    std::string path;
    for (std::size_t i = slash; i < rest.size(); ++i) {
        if (rest[i] == '%') {
            if (i + 2 >= rest.size()) return std::nullopt;
            const int hi = hexValue(rest[i + 1]);
            const int lo = hexValue(rest[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            const char c = static_cast<char>(hi * 16 + lo);
            // A decoded NUL would end the path early in any C call that takes it.
            if (c == '\0') return std::nullopt;
            path += c;
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

std::string normalisePath(const std::string& absolutePath) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= absolutePath.size()) {
        auto end = absolutePath.find('/', start);
        if (end == std::string::npos) end = absolutePath.size();
        const std::string part = absolutePath.substr(start, end - start);
        // "/a/../../b" pushes a, pops it, ignores the second ".." and gives "/b".
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string path;
    for (const auto& part : parts) path += "/" + part;
    return path.empty() ? "/" : path;
}

std::string navigationUrl(const std::string& uriOrPath) {
    if (!uriOrPath.empty() && uriOrPath[0] == '/') return fileUrlFromPath(uriOrPath);
    return uriOrPath;
}

bool isInsideContentRoot(const std::string& url, const std::string& contentRoot) {
    if (contentRoot.empty() || contentRoot[0] != '/') return false;
    const auto path = filePathFromUrl(url);
    if (!path) return false;
    const std::string root = normalisePath(contentRoot);
    // Normalising after decoding also resolves encoded dots: under /srv/ed, "/srv/ed/%2e%2e/x"
    // becomes "/srv/x" and falls outside.
    const std::string file = normalisePath(*path);
    // The closing slash keeps root "/srv/ed" from matching "/srv/ed-old/x".
    const std::string prefix = root == "/" ? root : root + "/";
    return file.size() > prefix.size() && file.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace CorvaneEQ::platform::browser
