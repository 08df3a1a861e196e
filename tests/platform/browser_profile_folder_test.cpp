/*
 * Checks two pieces of path handling: turning a module path into its own profile folder through a
 * hash, and deciding which URLs name files below a content root. The second part also checks the
 * conversion between paths and file URLs in both directions, along with the normalising of dots
 * and slashes.
 */
#include <gtest/gtest.h>

#include "platform/browser/content_root.h"
#include "platform/browser/profile_folder.h"

namespace CorvaneEQ::platform::browser {
namespace {

// The hash is the last part of the folder name, so a change to its result would send the same
// module to a different folder.
TEST(BrowserProfileFolderTest, HashOfTheExamplePathKeepsItsPublishedValue) {
    EXPECT_EQ(profileHash(u"C:\\Plugins\\Example.vst3"), 0x265e09cf74c39e12ull);
    EXPECT_EQ(profileFolder("/home/u/.local/share", u"C:\\Plugins\\Example.vst3"),
              "/home/u/.local/share/webhost/265e09cf74c39e12");
}

TEST(BrowserProfileFolderTest, EachModulePathGetsItsOwnStableFolder) {
    const std::string base = "/data";
    const auto a = profileFolder(base, u"/usr/lib/vst3/CorvaneEQ.vst3/Contents/x86_64-linux/CorvaneEQ.so");
    const auto b = profileFolder(base, u"/home/u/.vst3/CorvaneEQ.vst3/Contents/x86_64-linux/CorvaneEQ.so");
    EXPECT_NE(a, b);
    // A trailing slash on the base makes no difference, so "/data" and "/data/" lead to the same
    // folder.
    EXPECT_EQ(a, profileFolder(base + "/", u"/usr/lib/vst3/CorvaneEQ.vst3/Contents/x86_64-linux/CorvaneEQ.so"));
    // Sixteen lowercase hex digits, leading zeros kept.
    const std::string hex = a.substr(a.rfind('/') + 1);
    ASSERT_EQ(hex.size(), 16u);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Both bytes of a code unit count: these differ only in a high byte.
    EXPECT_NE(profileHash(u"\u0141"), profileHash(u"\u0041"));
    // Without a base or a module path there is no folder to name, and the answer is an empty
    // string.
    EXPECT_EQ(profileFolder("", u"/x.so"), "");
    EXPECT_EQ(profileFolder("/data", u""), "");
}

TEST(BrowserContentRootTest, OnlyFilesStrictlyBelowTheRootBelongToTheEditor) {
    // A shared prefix is not enough: "Resources-evil" starts like the root without its slash, yet
    // lies beside it. Escapes count as what they stand for, so "Resources/%2e%2e/secret.html"
    // means "Contents/secret.html" and is outside, while "a%20b.html" stays inside.
    const std::string root = "/opt/CorvaneEQ.vst3/Contents/Resources/";
    struct Case {
        const char* url;
        bool inside;
    } cases[] = {
        {"file:///opt/CorvaneEQ.vst3/Contents/Resources/index.html", true},
        {"file:///opt/CorvaneEQ.vst3/Contents/Resources//index.html", true},
        {"file:///opt/CorvaneEQ.vst3/Contents/Resources/ui/app.html?x=1#top", true},
        {"file://localhost/opt/CorvaneEQ.vst3/Contents/Resources/index.html", true},
        {"FILE:///opt/CorvaneEQ.vst3/Contents/Resources/index.html", true},
        {"file:///opt/CorvaneEQ.vst3/Contents/Resources/a%20b.html", true},
        {"file:///opt/CorvaneEQ.vst3/Contents/Resources", false},
        {"file:///opt/CorvaneEQ.vst3/Contents/Resources/", false},
        {"file:///opt/CorvaneEQ.vst3/Contents/Resources-evil/index.html", false},
        {"file:///opt/CorvaneEQ.vst3/Contents/Resources/../secret.html", false},
        {"file:///opt/CorvaneEQ.vst3/Contents/Resources/%2e%2e/secret.html", false},
        {"file:///opt/CorvaneEQ.vst3/Contents/Resources/..%2Fsecret.html", false},
        {"file:///opt/CorvaneEQ.vst3/Contents/Resources/x%00.html", false},
        {"file://evil.example/opt/CorvaneEQ.vst3/Contents/Resources/index.html", false},
        {"https://example.com/opt/CorvaneEQ.vst3/Contents/Resources/index.html", false},
        {"about:blank", false},
        {"data:text/html,hi", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isInsideContentRoot(c.url, root), c.inside) << c.url;
    EXPECT_FALSE(isInsideContentRoot("file:///a/b.html", ""));
    // The root has to be an absolute path; the relative "a" matches nothing, even though the
    // file's path contains that name.
    EXPECT_FALSE(isInsideContentRoot("file:///a/b.html", "a"));
}

TEST(BrowserContentRootTest, PathsBecomeFileUrlsThatMapBackToThem) {
    // In a URL, "#" and "?" would end the path and "%" would start an escape, so all three must be
    // encoded for the path to come back unchanged.
    for (const char* path : {"/opt/a b/ü.html", "/tmp/x#y?z%.html", "/plain/index.html"}) {
        const std::string url = navigationUrl(path);
        SCOPED_TRACE(path);
        ASSERT_EQ(url.rfind("file:///", 0), 0u) << url;
        EXPECT_EQ(url.find_first_of(" #?"), std::string::npos) << url;
        EXPECT_EQ(filePathFromUrl(url), path);
    }
    // Text that is already a URL passes through as it is.
    EXPECT_EQ(navigationUrl("https://example.com/"), "https://example.com/");
    // The "." and the doubled slash vanish, ".." removes "c", and the trailing slash goes, leaving
    // "/a/b/d".
    EXPECT_EQ(normalisePath("/a/./b//c/../d/"), "/a/b/d");
    // Going up from the root stays at the root.
    EXPECT_EQ(normalisePath("/../.."), "/");
}

}  // namespace
}  // namespace CorvaneEQ::platform::browser
