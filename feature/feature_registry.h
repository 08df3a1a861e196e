#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "feature/feature_descriptor.h"

// The registry of the plug-in's features. The module's features register
// into the process-wide instance from static initialisers; at its first
// query the registry sorts, validates and freezes itself, and from then on
// it is read without locks. Tests build registries of their own.
namespace CorvaneEQ {

class FeatureRegistry {
public:
    // Receives each validation message as one finished line (prefix and
    // line feed included).
    using LogSink = std::function<void(const std::string& line)>;

    // An empty sink writes to the standard error stream and the debugger
    // output.
    explicit FeatureRegistry(LogSink sink = {});
    FeatureRegistry(const FeatureRegistry&) = delete;
    FeatureRegistry& operator=(const FeatureRegistry&) = delete;

    static FeatureRegistry& instance();

    // Before the first query: appends the descriptor. After it: appends
    // nothing and records a message (not logged).
    void add(FeatureDescriptor descriptor);

    // Every query builds the registry first.
    // The descriptors sorted by order, then name (byte-wise), stable.
    const std::vector<FeatureDescriptor>& features() const;
    // The accepted parameters: features in registry order, each feature's
    // in declaration order.
    const std::vector<ParamDef>& params() const;
    const ParamDef* findParam(std::uint32_t id) const;
    // Registry index of the feature owning an accepted id, or -1.
    int featureIndexOfParam(std::uint32_t id) const;
    // Indices into params(); empty for an index out of range.
    const std::vector<int>& paramIndicesOfFeature(int index) const;
    // Validation messages, then late registrations.
    std::vector<std::string> errors() const;
    std::string report() const;
    // Regenerates the report into this registry's one text buffer and
    // returns it; valid until the next call.
    const char* refreshReportBuffer();

    static bool isShippedCoreParamId(std::uint32_t id);
    static bool isReservedChunkId(FourCC id);

private:
    struct Built {
        std::vector<FeatureDescriptor> features;
        std::vector<ParamDef> params;
        std::vector<int> featureOfParam;
        std::vector<std::vector<int>> paramsOfFeature;
        std::unordered_map<std::uint32_t, int> paramIndexById;
    };

    void ensureBuilt() const;
    void build() const;

    LogSink sink_;

    mutable std::mutex buildMutex_;
    mutable std::atomic<bool> ready_{false};
    // Set when the build starts: from then on add() refuses.
    mutable std::atomic<bool> frozen_{false};
    // Written once by the build (under buildMutex_), read without locks
    // once ready_ is seen true.
    mutable Built built_;

    // Guards what a late add() or the report export may touch while others
    // read: the pending descriptors, the messages and the report buffer.
    mutable std::mutex lateMutex_;
    std::vector<FeatureDescriptor> pending_;
    mutable std::vector<std::string> messages_;
    std::string reportBuffer_;
};

// Registers a descriptor with the process-wide registry from a static
// initialiser: `const FeatureRegistration registration({...});`
struct FeatureRegistration {
    explicit FeatureRegistration(FeatureDescriptor descriptor) {
        FeatureRegistry::instance().add(std::move(descriptor));
    }
};

}  // namespace CorvaneEQ
