#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "feature/feature_chunks.h"
#include "feature/param_def.h"

// What one feature tells the registry about itself.
namespace CorvaneEQ {

class EqProcessorFeature;
class EqControllerFeature;
class EqProcessorServices;
class EqControllerServices;

// An inclusive block of parameter ids.
struct ParamIdRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;

    bool contains(std::uint32_t id) const { return id >= first && id <= last; }
};

struct FeatureDescriptor {
    std::string name{};    // unique; also how a lane finds the main path's part
    std::string branch{};  // a free label, shown only in the report
    std::int32_t order = 100;
    // The only ids the feature's parameters may use.
    std::vector<ParamIdRange> reservedIds{};
    FourCC componentChunkId = 0;  // 0: none
    FourCC controllerChunkId = 0;
    // Written with both chunks and handed to the parts when they read.
    std::uint32_t chunkVersion = 1;
    std::function<void(ParamList&)> declareParams{};
    // One processor part per processor and per surround lane.
    std::function<std::unique_ptr<EqProcessorFeature>(EqProcessorServices&)> makeProcessorPart{};
    // One controller part per controller.
    std::function<std::unique_ptr<EqControllerFeature>(EqControllerServices&)> makeControllerPart{};
};

}  // namespace CorvaneEQ
