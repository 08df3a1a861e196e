/*
 * Tests how links are handed to the desktop's xdg-open, and the recording opener that replaces it
 * in tests. FakeXdgOpen puts a script of that name first on PATH; XdgUrlOpener starts it, and each
 * run appends a line of JSON with its arguments, standard streams and inherited descriptor. The
 * children run on their own, so a test must wait for them before it reads the records. PATH
 * belongs to the whole process, so it is put back after each change.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "platform/recording_url_opener.h"
#include "platform/small_file.h"
#include "platform/xdg_url_opener.h"
#include "tests/platform/temp_folder.h"

namespace CorvaneEQ::platform {
namespace {

using namespace std::chrono_literals;

// A descriptor the test leaves open without close-on-exec, as a careless
// host might; the browser must not inherit it.
constexpr int kHostDescriptor = 57;

// An xdg-open first on PATH that records what it was started with.
class FakeXdgOpen {
public:
    // getenv returns null for an unset variable, from which a string must not be built.
    FakeXdgOpen() : previousPath_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        const std::string program = bin_.file("xdg-open");
        // The stream is a temporary, closed at the end of this statement. That matters because
        // Linux refuses to execute a file that is still open for writing. Records are appended, so
        // several runs can share one file.
        std::ofstream(program) << "#!/usr/bin/python3\n"
                                  "import json, os, sys\n"
                                  "def is_open(fd):\n"
                                  "    try:\n"
                                  "        os.fstat(fd)\n"
                                  "        return True\n"
                                  "    except OSError:\n"
                                  "        return False\n"
                                  "record = {'args': sys.argv[1:],\n"
                                  "          'streams': [os.readlink(f'/proc/self/fd/{fd}') for fd in (0, 1, 2)],\n"
                                  "          'inherited': is_open("
                               << kHostDescriptor
                               << ")}\n"
                                  "with open('"
                               << record()
                               << "', 'a') as out:\n"
                                  "    out.write(json.dumps(record) + '\\n')\n";
        chmod(program.c_str(), 0755);
        // The script's folder goes in front and the old PATH stays behind it, so other programs
        // are still found.
        setenv("PATH", (bin_.path() + ":" + previousPath_).c_str(), 1);
    }
    ~FakeXdgOpen() { setenv("PATH", previousPath_.c_str(), 1); }

    std::string record() const { return records_.file("record.jsonl"); }
    std::string marker(int i) const { return records_.file("ran-" + std::to_string(i)); }
    // Any entry besides the record counts as a marker. With a record present the folder must hold
    // more than one entry, without it more than none.
    bool anyMarker() const { return records_.entries().size() > (access(record().c_str(), F_OK) == 0 ? 1u : 0u); }

    std::vector<nlohmann::json> runs() const {
        std::string text;
        std::vector<nlohmann::json> parsed;
        // No record file means that nothing ran, which is an empty result and not an error.
        if (!readSmallFile(record(), text)) return parsed;
        std::size_t start = 0;
        // Takes the text line by line up to each newline; a last line without one is left out.
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            parsed.push_back(nlohmann::json::parse(text.substr(start, end - start)));
        return parsed;
    }

private:
    // Kept apart from the records, so that the script itself is not counted as a marker.
    test::TempFolder bin_;
    test::TempFolder records_;
    std::string previousPath_;
};

class ScopedOpenDescriptor {
public:
    explicit ScopedOpenDescriptor(int number) : number_(number) {
        const int fd = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
        // dup2 gives the copy the chosen number and never the close-on-exec flag, so a child
        // inherits it unless the opener sees to it.
        dup2(fd, number_);
        close(fd);
    }
    ~ScopedOpenDescriptor() { close(number_); }

private:
    int number_;
};

TEST(XdgUrlOpenerConcurrencyTest, TheLinkArrivesAsOneArgumentAndRunsNothing) {
    FakeXdgOpen fake;
    ScopedOpenDescriptor hostDescriptor(kHostDescriptor);
    // Each link carries characters that a shell would act on: quotes, substitution, separators, a
    // pipe, a newline, then wildcards and braces. Were one to run, its touch would create a marker
    // such as ran-1.
    const std::vector<std::string> links = {
        "https://example.org/a b?q=\"x\"&y='z'",
        "https://example.org/$(touch " + fake.marker(1) + ")",
        "https://example.org/;touch " + fake.marker(2) + ";",
        "https://example.org/`touch " + fake.marker(3) + "`",
        "https://example.org/|touch " + fake.marker(4) + "&",
        "https://example.org/\ntouch " + fake.marker(5),
        "http://example.org/%20*?[a]~{b,c}",
    };
    XdgUrlOpener opener;
    for (const std::string& link : links) EXPECT_TRUE(opener.openUrl(link)) << link;
    // openUrl returns before the child is done, so the records are complete only after this wait.
    ASSERT_TRUE(opener.waitForChildren(30s)) << "a child was not reaped";

    auto runs = fake.runs();
    ASSERT_EQ(runs.size(), links.size());
    std::vector<std::string> arrived;
    for (const auto& run : runs) {
        // A link split at its space or newline would show up as more than one argument.
        ASSERT_EQ(run["args"].size(), 1u) << run.dump();
        arrived.push_back(run["args"][0]);
        EXPECT_EQ(run["streams"], nlohmann::json::array({"/dev/null", "/dev/null", "/dev/null"}));
        EXPECT_FALSE(run["inherited"].get<bool>());
    }
    // The children may finish in any order.
    std::sort(arrived.begin(), arrived.end());
    auto expected = links;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(arrived, expected);
    EXPECT_FALSE(fake.anyMarker()) << "a shell ran part of a link";
}

TEST(XdgUrlOpenerConcurrencyTest, RefusesWhatCannotBeALinkWithoutStartingAnything) {
    FakeXdgOpen fake;
    XdgUrlOpener opener;
    // A leading dash would be read as an option. The last text is 25 bytes long with a NUL after
    // the first 20, and as a program argument it would end there, so a different link would be
    // opened.
    for (const std::string& link : {std::string(""), std::string("-h"), std::string("--help https://x"),
                                    std::string("https://example.org/\0evil", 25)})
        EXPECT_FALSE(opener.openUrl(link)) << link;
    // A wait of zero succeeds because no child was started.
    EXPECT_TRUE(opener.waitForChildren(0ms));
    EXPECT_TRUE(fake.runs().empty());
}

TEST(XdgUrlOpenerConcurrencyTest, AnswersFalseWhenNoXdgOpenCanBeStarted) {
    test::TempFolder empty;
    const std::string previous = std::getenv("PATH") ? std::getenv("PATH") : "";
    // PATH names just an empty folder, so there is no xdg-open to find and the failure has to come
    // back through openUrl's result.
    setenv("PATH", empty.path().c_str(), 1);
    XdgUrlOpener opener;
    EXPECT_FALSE(opener.openUrl("https://example.org/"));
    setenv("PATH", previous.c_str(), 1);
}

TEST(UrlOpenerTest, RecordingOpenerStandsInForTheRealOne) {
    RecordingUrlOpener recording;
    {
        // Replaces the opener behind urlOpener() for this scope; the address check after it shows
        // that the recording one is no longer installed.
        ScopedUrlOpener installed(recording);
        EXPECT_TRUE(urlOpener().openUrl("https://example.org/"));
        recording.answer = false;
        EXPECT_FALSE(urlOpener().openUrl("http://example.org/x"));
    }
    EXPECT_NE(&urlOpener(), &recording);
    // The refused link is recorded too: answer changes the result, not what is noted.
    EXPECT_EQ(recording.urls, (std::vector<std::string>{"https://example.org/", "http://example.org/x"}));
}

}  // namespace
}  // namespace CorvaneEQ::platform
