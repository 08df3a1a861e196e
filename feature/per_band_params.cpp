/*
 * Calls `add` once for each band in ascending order, so the definitions arrive by band; the index
 * is zero-based, the title one-based.
 */
#include "feature/per_band_params.h"

#include "params/param_ids.h"

namespace CorvaneEQ {

void declarePerBand(std::uint32_t base, int k, const std::string& name,
                    const std::function<void(std::uint32_t id, std::string title)>& add) {
    for (int band = 0; band < kParamBandCount; ++band)
        add(bandParamId(base, band, k), "Band " + std::to_string(band + 1) + " " + name);
}

}  // namespace CorvaneEQ
