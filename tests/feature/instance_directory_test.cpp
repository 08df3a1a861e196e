// The instance directory: keys, revisions and the connected flag as
// readers see them, the linkable list, posts and their refusals, and the
// teardown at process exit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "feature/instance_directory.h"
#include "params/param_ids.h"

namespace CorvaneEQ {
namespace {

// Keeps what reaches it in call order. The vectors have no lock, which is enough because posts
// from a foreign thread are refused before the owner is called.
struct RecordingOwner final : EqInstanceDirectoryOwner {
    void applyCommand(const InstanceCommand& command) override { commands.push_back(command); }
    void applyLabel(const std::string& text) override { labels.push_back(text); }
    std::vector<InstanceCommand> commands;
    std::vector<std::string> labels;
};

EqInstanceDirectory& directory() {
    EqInstanceDirectory* d = EqInstanceDirectory::instance();
    if (d == nullptr) std::abort();
    return *d;
}

// Checks inside a child process, which can only report through its exit
// status and standard error.
#define CHILD_CHECK(condition)                                            \
    do {                                                                  \
        if (!(condition)) {                                               \
            std::fprintf(stderr, "child check failed: %s\n", #condition); \
            std::_Exit(1);                                                \
        }                                                                 \
    } while (0)

// Exact keys such as 1, 2 and 3 can be expected only where no earlier test has registered an
// entry.
class InstanceDirectoryInAFreshProcessTest : public ::testing::Test {
protected:
    // Each child starts the test program anew, so that it is the first
    // user of the directory in its process.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST(LinkableParamsTest, AreTheSavedCoreIdsAscendingWhenNoFeatureAddsAny) {
    // This test program registers no features.
    std::vector<std::uint32_t> expected{kPhaseModeId, kLinearLatencyId, kOutputGainId};
    // Band and spectral ids are appended in turn for each band, which is not ascending order
    // overall, hence the sort before comparing.
    for (int band = 0; band < kParamBandCount; ++band) {
        for (int k = 0; k < kBandParamCount; ++k) expected.push_back(bandParamId(kBandBase, band, k));
        for (int k = 0; k < kSpectralParamCount; ++k) expected.push_back(bandParamId(kSpectralBase, band, k));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(linkableParamIds(), expected);
    // The expected list is built from the same constants as the code under test, so a changed
    // constant would alter both alike. The literal count catches that: 3 global ids and 552 band
    // ids.
    EXPECT_EQ(linkableParamIds().size(), 555u);
    // The index of an id is its position in the ascending list, so both functions must agree on
    // the order.
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(linkableIndex(expected[i]), static_cast<int>(i));
    for (const std::uint32_t id : {0u, 1001u, 1005u, 1700u, 2384u, 3007u, 3383u, 0xFFFFFFFFu})
        EXPECT_EQ(linkableIndex(id), -1) << id;
}

// Follows one entry's revision from 2 after registration: the first new value makes it 3, the
// processor id 4, the label 5 and unregistration 6. Repeated values, NaN and ids that are not
// linkable leave it alone. Keys rise by one per registration and are not reused, so the third
// entry gets 3 although 1 is free again.
TEST_F(InstanceDirectoryInAFreshProcessTest, KeysRevisionsAndTheConnectedFlagFollowEveryPublishedChange) {
    // The child reaches its exit with status 0 only if every check held, since a failed one leaves
    // at once with status 1.
    EXPECT_EXIT(
        {
            RecordingOwner owner;
            auto first = directory().registerOwner(&owner);
            CHILD_CHECK(first->key() == 1);
            CHILD_CHECK(first->revision() == 2);
            CHILD_CHECK(first->connected());

            first->publishValue(2002, 0.25);
            first->publishValue(2002, 0.25);
            CHILD_CHECK(first->revision() == 3);
            CHILD_CHECK(first->publishedValue(2002) == 0.25);
            // Not linkable: a MIDI-learn probe, an unknown id.
            first->publishValue(1700, 0.5);
            first->publishValue(1001, 0.5);
            CHILD_CHECK(first->revision() == 3);
            CHILD_CHECK(first->publishedValue(1700) == 0.0);
            // NaN compares as no change.
            first->publishValue(2003, std::nan(""));
            CHILD_CHECK(first->revision() == 3);

            first->setProcessorId(7);
            first->setProcessorId(7);
            first->publishLabel("Bass");
            first->publishLabel("Bass");
            CHILD_CHECK(first->revision() == 5);
            CHILD_CHECK(first->processorId() == 7 && first->label() == "Bass");

            auto unowned = directory().registerOwner(nullptr);
            CHILD_CHECK(unowned->key() == 2 && !unowned->connected());
            CHILD_CHECK(directory().list().size() == 2 && directory().list()[0] == first);

            directory().unregister(first);
            directory().unregister(nullptr);
            CHILD_CHECK(!directory().find(1));
            CHILD_CHECK(directory().find(2) == unowned);
            CHILD_CHECK(!first->connected() && first->revision() == 6);
            CHILD_CHECK(first->post(InstanceCommand{3, 2002, 1.0}) == InstancePostResult::Gone);
            auto third = directory().registerOwner(&owner);
            CHILD_CHECK(third->key() == 3);
            CHILD_CHECK(owner.commands.empty());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// An atexit handler registered before the directory's first use runs after
// the directory's destructor, as a host's late release of a controller does.
std::shared_ptr<EqInstanceDirectoryEntry> keptEntry;
// Taken just before the exit starts, so that the handler can tell whether teardown itself raised
// the revision.
std::uint64_t revisionBeforeExit = 0;

// Runs inside std::exit, where a failed CHILD_CHECK can still replace the status 0 because
// std::_Exit ends the process without running further handlers.
void afterTheDirectoryIsGone() {
    CHILD_CHECK(EqInstanceDirectory::instance() == nullptr);
    CHILD_CHECK(!keptEntry->connected());
    CHILD_CHECK(keptEntry->revision() > revisionBeforeExit);
    // The static owner was constructed after this handler was registered, so it is already
    // destroyed here. The post must answer Gone without touching it.
    CHILD_CHECK(keptEntry->post(InstanceCommand{3, 2002, 1.0}) == InstancePostResult::Gone);
    // The shared pointer keeps the entry alive beyond the directory, with its last published value
    // still readable.
    CHILD_CHECK(keptEntry->publishedValue(2002) == 0.5);
    keptEntry.reset();
}

// Exit runs handlers and static destructors in reverse order of registration. The child therefore
// registers the handler first, then constructs the owner, then uses the directory, so that they
// end in the order directory, owner, handler. Moving the atexit call below the first use of the
// directory would break the test.
TEST_F(InstanceDirectoryInAFreshProcessTest, TeardownAtExitDisconnectsEveryEntryAndAnswersNullAfterwards) {
    EXPECT_EXIT(
        {
            std::atexit(afterTheDirectoryIsGone);
            static RecordingOwner owner;
            keptEntry = directory().registerOwner(&owner);
            keptEntry->publishValue(2002, 0.5);
            revisionBeforeExit = keptEntry->revision();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

class InstanceDirectoryPostsTest : public ::testing::Test {
protected:
    // Entries stay registered until here, even after a test's local owner has gone out of scope,
    // so a test must not post to an entry whose owner has ended. Some entries were already
    // unregistered by the test, so a second unregister has to be harmless.
    void TearDown() override {
        for (auto& entry : entries) directory().unregister(entry);
    }
    std::shared_ptr<EqInstanceDirectoryEntry> make(EqInstanceDirectoryOwner* owner) {
        entries.push_back(directory().registerOwner(owner));
        return entries.back();
    }
    std::vector<std::shared_ptr<EqInstanceDirectoryEntry>> entries;
};

// Runs each case once with a command and once with a label, as both kinds of post must follow the
// same rules. A missing connection outranks a wrong thread: an unregistered entry answers Gone
// from either thread, and OtherThread appears only while it is connected.
TEST_F(InstanceDirectoryPostsTest, ReachTheOwnerOnlyWhenConnectedAttachedAndOnItsThread) {
    enum class Target { Registered, Unregistered, RegisteredWithoutOwner };
    struct Case {
        const char* what;
        Target target;
        bool fromOwnerThread;
        InstancePostResult expected;
    } const cases[] = {
        {"connected, owner thread", Target::Registered, true, InstancePostResult::Applied},
        {"connected, another thread", Target::Registered, false, InstancePostResult::OtherThread},
        {"unregistered, owner thread", Target::Unregistered, true, InstancePostResult::Gone},
        {"unregistered, another thread", Target::Unregistered, false, InstancePostResult::Gone},
        {"no owner, owner thread", Target::RegisteredWithoutOwner, true, InstancePostResult::Gone},
    };
    for (const Case& c : cases) {
        for (const bool label : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (label ? ", label" : ", command"));
            RecordingOwner owner;
            auto entry = make(c.target == Target::RegisteredWithoutOwner ? nullptr : &owner);
            if (c.target == Target::Unregistered) directory().unregister(entry);
            // Read after the optional unregister, which raises the revision itself.
            const std::uint64_t revision = entry->revision();
            const auto post = [&] {
                // The explicit std::string and InstanceCommand arguments select the two overloads
                // of post.
                return label ? entry->post(std::string("Lead")) : entry->post(InstanceCommand{1, 2002, 0.75});
            };
            InstancePostResult result{};
            if (c.fromOwnerThread) {
                result = post();
            } else {
                std::thread other([&] { result = post(); });
                // The join comes before result is read, so the write on the other thread is
                // complete and visible.
                other.join();
            }
            EXPECT_EQ(result, c.expected);
            const bool applied = c.expected == InstancePostResult::Applied;
            // An accepted post must reach exactly one of the two lists, and a refused one neither.
            EXPECT_EQ(owner.commands.size(), applied && !label ? 1u : 0u);
            EXPECT_EQ(owner.labels.size(), applied && label ? 1u : 0u);
            if (applied && !label) {
                EXPECT_EQ(owner.commands[0].value, 0.75);
            }
            if (applied && label) {
                EXPECT_EQ(owner.labels[0], "Lead");
            }
            // A post publishes nothing by itself.
            EXPECT_EQ(entry->revision(), revision);
        }
    }
}

// Registration makes the calling thread the owner's thread, but a later claim moves that right.
// After the helper thread has claimed the entry, even the thread that registered it is refused
// until it claims the entry back.
TEST_F(InstanceDirectoryPostsTest, FollowTheThreadThatLastClaimedTheEntry) {
    RecordingOwner owner;
    auto entry = make(&owner);
    std::thread page([&] { entry->claimOwnerThread(); });
    // Joining first ensures that the claim has been made before it is tested.
    page.join();
    EXPECT_FALSE(entry->isOwnerThread());
    EXPECT_EQ(entry->post(InstanceCommand{0, 2002, 0.0}), InstancePostResult::OtherThread);
    entry->claimOwnerThread();
    EXPECT_TRUE(entry->isOwnerThread());
    EXPECT_EQ(entry->post(InstanceCommand{0, 2002, 0.0}), InstancePostResult::Applied);
}

TEST(InstancePostResultTextTest, NamesEveryResultAndCallsTheRestUnknown) {
    EXPECT_STREQ(instancePostResultText(InstancePostResult::Applied), "applied");
    EXPECT_STREQ(instancePostResultText(InstancePostResult::Gone), "gone");
    EXPECT_STREQ(instancePostResultText(InstancePostResult::OtherThread), "otherThread");
    // The values 3 and -1 match no named result, one on each side of the range, so the text lookup
    // must cope with both.
    EXPECT_STREQ(instancePostResultText(static_cast<InstancePostResult>(3)), "unknown");
    EXPECT_STREQ(instancePostResultText(static_cast<InstancePostResult>(-1)), "unknown");
}

}  // namespace
}  // namespace CorvaneEQ
