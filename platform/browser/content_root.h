#pragma once

#include <optional>
#include <string>

// Which documents belong to the editor: files below its content root.
namespace CorvaneEQ::platform::browser {

// file:// URL of an absolute path, bytes outside the unreserved set and '/'
// percent-encoded.
std::string fileUrlFromPath(const std::string& absolutePath);

// The decoded path of a file:// URL on this machine (no host, or
// "localhost"), without query and fragment; none for any other URL.
std::optional<std::string> filePathFromUrl(const std::string& url);

// Removes empty and "." segments and resolves ".." lexically (never above
// the root); no trailing slash.
std::string normalisePath(const std::string& absolutePath);

// What navigate() loads for its argument: an absolute path becomes its
// file:// URL, anything else is taken as a URL.
std::string navigationUrl(const std::string& uriOrPath);

// True when the URL names a file strictly below the folder `contentRoot`
// (absolute; a trailing slash is allowed). Never true for an empty or
// relative root.
bool isInsideContentRoot(const std::string& url, const std::string& contentRoot);

}  // namespace CorvaneEQ::platform::browser
