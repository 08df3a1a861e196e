// The render tool's command line: what it runs, and what it refuses.
#include "host/render_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace CorvaneEQ::host {
namespace {

// Runs argument lists through parseRenderOptions() and checks the returned command, the filled
// options and the error text. The helper puts a program name in front, as in a real argv, so the
// tests list only what a user would type. One test reads a full command line back field by field;
// the other walks a table of lines that must end in Help or Invalid.
RenderCommand parse(std::vector<const char*> args, RenderOptions& options, std::string& error) {
    args.insert(args.begin(), "corvaneeq-render");
    return parseRenderOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(RenderOptionsTest, ReadsEveryOptionAndTheSettings) {
    RenderOptions options;
    std::string error;
    // Fatal on failure, since the fields below mean nothing after a refused line.
    ASSERT_EQ(
        parse({"--generate",    "sine",   "--frequency", "440",  "--seconds", "0.5",     "--rate",       "44100",
               "--channels",    "1",      "--block",     "64",   "--state",   "a.state", "--save-state", "b.state",
               "--write-input", "in.wav", "--module",    "m.so", "--out",     "out.wav", "2000=1",       "2003=0.25"},
              options, error),
        RenderCommand::Run);
    EXPECT_EQ(options.generate, "sine");
    // Exact comparison works for the numbers used here, as 440, 0.5, 44100 and 0.25 have exact
    // binary forms.
    EXPECT_EQ(options.frequency, 440.0);
    EXPECT_EQ(options.seconds, 0.5);
    EXPECT_EQ(options.rate, 44100.0);
    EXPECT_EQ(options.channels, 1);
    EXPECT_EQ(options.block, 64);
    EXPECT_EQ(options.statePath, "a.state");
    EXPECT_EQ(options.saveStatePath, "b.state");
    EXPECT_EQ(options.writeInputPath, "in.wav");
    EXPECT_EQ(options.module, "m.so");
    EXPECT_EQ(options.outPath, "out.wav");
    // The size is asserted first because the next lines index the second setting.
    ASSERT_EQ(options.settings.size(), 2u);
    EXPECT_EQ(options.settings[1].id, 2003u);
    EXPECT_EQ(options.settings[1].value, 0.25);
}

TEST(RenderOptionsTest, RefusesWhatItCannotRun) {
    // The second Help row is a line that could otherwise run, so it shows that -h wins over a
    // complete set of options.
    struct Case {
        std::vector<const char*> args;
        RenderCommand command;
        bool reason;  // a reason of its own, or only the usage text
    } const cases[] = {
        {{"--help"}, RenderCommand::Help, false},
        {{"--out", "o.wav", "--in", "i.wav", "-h"}, RenderCommand::Help, false},
        {{"--in", "i.wav"}, RenderCommand::Invalid, false},   // nowhere to write
        {{"--out", "o.wav"}, RenderCommand::Invalid, false},  // no source
        {{"--out", "o.wav", "--in", "i.wav", "--generate", "noise"}, RenderCommand::Invalid, false},  // two
        {{"--out", "o.wav", "--in", "i.wav", "--block", "0"}, RenderCommand::Invalid, false},
        {{"--out", "o.wav", "--generate", "noise", "--channels", "3"}, RenderCommand::Invalid, false},
        {{"--out", "o.wav", "--generate", "noise", "--rate", "-1"}, RenderCommand::Invalid, false},
        {{"--out", "o.wav", "--in", "i.wav", "--state"}, RenderCommand::Invalid, true},  // no value
        {{"--out", "o.wav", "--in", "i.wav", "--colour", "red"}, RenderCommand::Invalid, true},
        {{"--out", "o.wav", "--in", "i.wav", "gain"}, RenderCommand::Invalid, true},
    };
    for (const Case& c : cases) {
        // Converted to std::string so that the trace prints plain words and no pointer values.
        SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
        // Fresh for each case: an error text left from an earlier row would make the check for an
        // empty one wrong.
        RenderOptions options;
        std::string error;
        EXPECT_EQ(parse(c.args, options, error), c.command);
        // "--block 0" must leave the error empty, while "--colour red" must fill it.
        EXPECT_EQ(!error.empty(), c.reason) << error;
    }
}

}  // namespace
}  // namespace CorvaneEQ::host
