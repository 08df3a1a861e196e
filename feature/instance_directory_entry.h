#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "feature/linkable_params.h"

// One instance's published face in the process-wide instance directory,
// and what other instances may ask of it. Plain process memory, no VST3.
namespace CorvaneEQ {

// A command from another instance's page: 0 begins an edit gesture, 1
// performs an edit, 2 ends the gesture, 3 sets a value without a gesture.
// The value (normalised) is read by kinds 1 and 3.
struct InstanceCommand {
    std::int32_t kind = 0;
    std::uint32_t paramId = 0;
    double value = 0.0;
};

enum class InstancePostResult : int { Applied = 0, Gone = 1, OtherThread = 2 };

// "applied", "gone", "otherThread"; "unknown" for any other value.
const char* instancePostResultText(InstancePostResult result);

// Carries out what other instances post to its entry. Called with the
// entry's owner mutex held, on the posting thread, which is always the
// thread that last served the owner's page.
class EqInstanceDirectoryOwner {
public:
    virtual ~EqInstanceDirectoryOwner() = default;
    virtual void applyCommand(const InstanceCommand& command) = 0;
    virtual void applyLabel(const std::string& text) = 0;
};

// Shared between the directory, its owner and any reader: an entry a reader
// keeps stays valid after its instance has gone and then reads as not
// connected. Every published change raises the revision; the change is
// stored before the revision rises (release), and a reader that loads the
// revision first (acquire) sees at least what that revision counts, so a
// remembered revision tells whether anything changed.
class EqInstanceDirectoryEntry {
public:
    EqInstanceDirectoryEntry(std::uint64_t key, std::shared_ptr<const LinkableParams> linkable);
    EqInstanceDirectoryEntry(const EqInstanceDirectoryEntry&) = delete;
    EqInstanceDirectoryEntry& operator=(const EqInstanceDirectoryEntry&) = delete;

    // --- read side, any thread, no lock except for the label ---
    std::uint64_t key() const { return key_; }
    bool connected() const { return connected_.load(std::memory_order_acquire); }
    std::uint64_t processorId() const { return processorId_.load(std::memory_order_relaxed); }
    std::uint64_t revision() const { return revision_.load(std::memory_order_acquire); }
    // 0 for an id that is not linkable.
    double publishedValue(std::uint32_t paramId) const;
    // By linkable index (0 .. linkable().size() - 1).
    double publishedValueAt(std::size_t index) const { return values_[index].load(std::memory_order_relaxed); }
    const LinkableParams& linkable() const { return *linkable_; }
    std::string label() const;
    bool isOwnerThread() const;

    // --- write side, the owner's UI thread ---
    // Raises the revision when the value changed (NaN compares as no
    // change); ignores ids that are not linkable.
    void publishValue(std::uint32_t paramId, double value);
    void setProcessorId(std::uint64_t id);
    void publishLabel(const std::string& text);
    void claimOwnerThread();

    // --- command side, any instance's UI thread ---
    // Refused ("gone") once disconnected or without an owner, and
    // ("otherThread") from any thread but the recorded owner thread; a
    // refused post changes nothing. Otherwise runs the owner's call to the
    // end before answering "applied".
    InstancePostResult post(const InstanceCommand& command);
    InstancePostResult post(const std::string& label);

private:
    friend class EqInstanceDirectory;

    // Directory side: registration, unregistration and teardown.
    void attach(EqInstanceDirectoryOwner* owner);
    void disconnect();
    void raiseRevision() { revision_.fetch_add(1, std::memory_order_release); }
    template <class Apply>
    InstancePostResult postWith(Apply&& apply);

    const std::uint64_t key_;
    std::atomic<bool> connected_{false};
    std::atomic<std::uint64_t> processorId_{0};
    std::atomic<std::uint64_t> revision_{1};
    std::shared_ptr<const LinkableParams> linkable_;
    std::unique_ptr<std::atomic<double>[]> values_;

    mutable std::mutex labelMutex_;
    std::string label_;
    mutable std::mutex ownerThreadMutex_;
    std::thread::id ownerThread_;
    // Held for the whole of an owner's call, so that unregistration (which
    // clears the owner under it) waits for a running command; recursive,
    // since an owner's call may reach the same entry again.
    std::recursive_mutex ownerMutex_;
    EqInstanceDirectoryOwner* owner_ = nullptr;
};

}  // namespace CorvaneEQ
