/*
 * Declares the analyzer source and one speaker choice per band, all sharing the same target list.
 */
#include "features/surround/surround_params.h"

#include "feature/per_band_params.h"
#include "features/surround/speaker_targets.h"
#include "params/param_ids.h"

namespace CorvaneEQ {

void declareSurroundParams(ParamList& params) {
    ParamDef& source = params.addList(kAnalyzerSourceId, "Analyzer Source", speakerTargetList(), 0);
    source.canAutomate = false;
    source.presetSaved = false;
    declarePerBand(kSpeakerTargetBase, 0, "Speakers", [&params](std::uint32_t id, std::string title) {
        // The lambda holds params by reference, and 0 is the index of "All".
        params.addList(id, std::move(title), speakerTargetList(), 0);
    });
}

}  // namespace CorvaneEQ
