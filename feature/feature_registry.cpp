/*
 * Collects feature descriptors through add() and, on the first query, validates them into a fixed
 * table of features and accepted parameters. Queries go through ensureBuilt(), which runs build()
 * under a lock; build() sorts, checks, commits to built_ and then logs. A rule violation may drop
 * a parameter or disable a chunk id and leaves a message for errors() and report(), but does not
 * stop the build. The first build attempt also closes registration, so descriptors must be added
 * before any query.
 */
#include "feature/feature_registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <locale>
#include <set>
#include <sstream>
#include <system_error>
#include <unordered_set>

#include "params/param_ids.h"

namespace CorvaneEQ {

namespace {

constexpr const char* kLogPrefix = "[CorvaneEQ feature registry] ";

// The debugger output channel. Linux debuggers read the standard error
// stream, which the registry writes anyway, so there is nothing more to do.
void writeDebuggerOutput(const std::string&) {}

void defaultLog(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    writeDebuggerOutput(line);
}

bool inReservedBlocks(const FeatureDescriptor& d, std::uint32_t id) {
    return std::any_of(d.reservedIds.begin(), d.reservedIds.end(),
                       [id](const ParamIdRange& r) { return r.contains(id); });
}

// Disables a chunk id that is the container's magic or already taken.
void checkChunkId(FeatureDescriptor& d, FourCC& id, std::set<FourCC>& taken, const char* what,
                  std::vector<std::string>& messages) {
    if (id == 0) return;
    // The first feature in sorted order keeps a contested id. Component and controller ids are
    // checked against separate sets, so one id may serve as both.
    if (FeatureRegistry::isReservedChunkId(id) || !taken.insert(id).second) {
        messages.push_back("feature '" + d.name + "': " + what + " chunk " + fourccText(id) +
                           " reserved or duplicated -- chunk disabled");
        id = 0;
    }
}

const std::vector<int>& emptyIndexList() {
    static const std::vector<int> empty;
    return empty;
}

}  // namespace

FeatureRegistry::FeatureRegistry(LogSink sink) : sink_(sink ? std::move(sink) : LogSink(defaultLog)) {}

FeatureRegistry& FeatureRegistry::instance() {
    // Created on the first call, so static initialisers in other files can register in whatever
    // order they run.
    static FeatureRegistry registry;
    return registry;
}

bool FeatureRegistry::isShippedCoreParamId(std::uint32_t id) {
    return (id >= 1000 && id <= 1099) || isInBandBlock(id, kBandBase) || isInBandBlock(id, kSpectralBase);
}

bool FeatureRegistry::isReservedChunkId(FourCC id) { return id == kFeatureChunkContainerMagic; }

void FeatureRegistry::add(FeatureDescriptor descriptor) {
    // The same lock covers the copy in build(), so a descriptor either gets into that copy or is
    // reported as late.
    std::lock_guard lock(lateMutex_);
    if (frozen_.load(std::memory_order_acquire)) {
        messages_.push_back("feature '" + descriptor.name + "' registered after first use -- ignored");
        return;
    }
    pending_.push_back(std::move(descriptor));
}

void FeatureRegistry::ensureBuilt() const {
    // The acquire pairs with the release store below: a thread that sees true also sees the
    // finished built_ and needs no lock. The second test, under the lock, stops a thread that had
    // to wait from building again.
    if (ready_.load(std::memory_order_acquire)) return;
    try {
        std::lock_guard lock(buildMutex_);
        if (ready_.load(std::memory_order_relaxed)) return;
        try {
            // declareParams and the sink run in here before ready_ is set, so neither may query
            // this registry. If build() throws, the caller finds built_ still empty, and
            // registration stays closed.
            build();
            ready_.store(true, std::memory_order_release);
        } catch (...) {
            // Nothing was committed; the next query builds again.
        }
    } catch (const std::system_error&) {
        std::abort();  // the guard itself cannot be entered
    }
}

void FeatureRegistry::build() const {
    std::vector<FeatureDescriptor> features;
    {
        std::lock_guard lock(lateMutex_);
        frozen_.store(true, std::memory_order_release);
        // Copied, not moved, so that a build that throws can be repeated from the same list.
        features = pending_;
    }
    // Positions after this sort are the feature indices used everywhere. Order 10 "b", order 10
    // "a" and order 5 "z" become z, a, b; full ties keep the order of registration.
    std::stable_sort(features.begin(), features.end(), [](const FeatureDescriptor& a, const FeatureDescriptor& b) {
        if (a.order != b.order) return a.order < b.order;
        return a.name < b.name;  // char_traits<char> compares as unsigned bytes
    });

    Built result;
    std::vector<std::string> messages;
    std::set<std::string> names;
    std::set<FourCC> componentIds, controllerIds;
    std::unordered_set<std::uint32_t> acceptedIds;
    bool bypassTaken = false;
    result.paramsOfFeature.resize(features.size());

    for (std::size_t i = 0; i < features.size(); ++i) {
        FeatureDescriptor& d = features[i];
        // Only reported: the feature stays in the table and its parameters are still checked.
        if (d.name.empty() || !names.insert(d.name).second)
            messages.push_back("feature name '" + d.name + "' empty or duplicated");
        checkChunkId(d, d.componentChunkId, componentIds, "component", messages);
        checkChunkId(d, d.controllerChunkId, controllerIds, "controller", messages);
        if (!d.declareParams) continue;

        ParamList declared;
        d.declareParams(declared);
        // The order of the tests matters: an id enters acceptedIds only after the core and block
        // tests, so a feature that declares an id outside its blocks cannot take it from the
        // feature that reserved it. The set spans all features.
        for (const ParamDef& def : declared) {
            const char* reason = nullptr;
            if (isShippedCoreParamId(def.id))
                reason = "is a shipped core ID";
            else if (!inReservedBlocks(d, def.id))
                reason = "is outside the feature's reserved ID block(s)";
            else if (!acceptedIds.insert(def.id).second)
                reason = "is declared twice";
            else if (def.bypass && bypassTaken)
                reason = "is a second kIsBypass param";
            else if (def.kind == ParamKind::List && def.entries.empty())
                // A list parameter without entries cannot show or parse a value.
                reason = "is a List without entries";
            if (reason != nullptr) {
                messages.push_back("feature '" + d.name + "': param " + std::to_string(def.id) + " ('" + def.title +
                                   "') " + reason + " -- dropped");
                continue;
            }
            if (def.bypass) bypassTaken = true;
            // Also met when checkChunkId has just cleared the id. The parameter is accepted all
            // the same.
            if (d.componentChunkId == 0 && !def.notSaved)
                messages.push_back("feature '" + d.name +
                                   "': declares params but has no componentChunk -- they will not be saved");
            // params and featureOfParam grow together, so one index serves both. If the first
            // feature gets parameters 0 and 1, the next accepted one is 2, whichever feature it
            // belongs to.
            const int index = static_cast<int>(result.params.size());
            result.params.push_back(def);
            result.featureOfParam.push_back(static_cast<int>(i));
            result.paramsOfFeature[i].push_back(index);
            result.paramIndexById.emplace(def.id, index);
        }
    }
    result.features = std::move(features);

    {
        std::lock_guard lock(lateMutex_);
        // Late registrations recorded while building follow the validation.
        messages_.insert(messages_.begin(), messages.begin(), messages.end());
    }
    // The table was built in a local, so a throw during validation leaves built_ untouched. No
    // build follows once ready_ is set, which keeps the references that queries return valid.
    built_ = std::move(result);
    // The build is finished once committed: a line that cannot be logged
    // stays in errors() and the report, and must not make the next query
    // validate (and record every message) a second time.
    for (const std::string& message : messages) {
        try {
            sink_(kLogPrefix + message + "\n");
        } catch (...) {
        }
    }
}

const std::vector<FeatureDescriptor>& FeatureRegistry::features() const {
    ensureBuilt();
    return built_.features;
}

const std::vector<ParamDef>& FeatureRegistry::params() const {
    ensureBuilt();
    return built_.params;
}

// Null for a dropped parameter and for core ids, which are never accepted. Otherwise the pointer
// aims into built_.
const ParamDef* FeatureRegistry::findParam(std::uint32_t id) const {
    ensureBuilt();
    const auto it = built_.paramIndexById.find(id);
    return it == built_.paramIndexById.end() ? nullptr : &built_.params[static_cast<std::size_t>(it->second)];
}

int FeatureRegistry::featureIndexOfParam(std::uint32_t id) const {
    ensureBuilt();
    const auto it = built_.paramIndexById.find(id);
    return it == built_.paramIndexById.end() ? -1 : built_.featureOfParam[static_cast<std::size_t>(it->second)];
}

const std::vector<int>& FeatureRegistry::paramIndicesOfFeature(int index) const {
    ensureBuilt();
    // An index out of range gives the shared empty list, so callers can loop over the result
    // without a check.
    if (index < 0 || static_cast<std::size_t>(index) >= built_.paramsOfFeature.size()) return emptyIndexList();
    return built_.paramsOfFeature[static_cast<std::size_t>(index)];
}

std::vector<std::string> FeatureRegistry::errors() const {
    ensureBuilt();
    std::lock_guard lock(lateMutex_);
    return messages_;
}

std::string FeatureRegistry::report() const {
    ensureBuilt();
    // One copy serves both the count and the error lines, so they agree even if a late add() comes
    // in between.
    const std::vector<std::string> messages = errors();
    // The report is read by tools: its numbers never follow the locale.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    const auto chunkText = [](FourCC id) { return id == 0 ? std::string("-") : fourccText(id); };

    out << "features " << built_.features.size() << ", params " << built_.params.size() << ", errors "
        << messages.size() << '\n';
    for (std::size_t i = 0; i < built_.features.size(); ++i) {
        const FeatureDescriptor& d = built_.features[i];
        out << "feature " << d.name << " branch=" << d.branch << " order=" << d.order
            << " component=" << chunkText(d.componentChunkId) << " controller=" << chunkText(d.controllerChunkId)
            << " chunkVersion=" << d.chunkVersion << " params=" << built_.paramsOfFeature[i].size()
            << " processor=" << (d.makeProcessorPart ? 1 : 0) << " controllerPart=" << (d.makeControllerPart ? 1 : 0)
            << '\n';
        for (int index : built_.paramsOfFeature[i]) {
            const ParamDef& def = built_.params[static_cast<std::size_t>(index)];
            out << "  param " << def.id << " '" << def.title << "' default=" << def.defaultNormalized
                << " legacy=" << effectiveDefault(def) << '\n';
        }
    }
    for (const std::string& message : messages) out << "error " << message << '\n';
    return out.str();
}

const char* FeatureRegistry::refreshReportBuffer() {
    // report() takes lateMutex_ itself through errors(), so it must finish before the lock below.
    // The returned pointer holds only until the next call replaces the buffer.
    std::string text = report();
    std::lock_guard lock(lateMutex_);
    reportBuffer_ = std::move(text);
    return reportBuffer_.c_str();
}

}  // namespace CorvaneEQ
