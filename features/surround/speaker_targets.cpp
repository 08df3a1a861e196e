/*
 * Holds the one shared list of target texts, built on the first call.
 */
#include "features/surround/speaker_targets.h"

namespace CorvaneEQ {

const std::vector<std::string>& speakerTargetList() {
    // Positions must match the case numbers in targetAvailable: 3 is "LFE".
    static const std::vector<std::string> targets = {
        "All", "L/R", "C",   "LFE", "Surrounds", "Heights", "L",   "R",   "Ls",  "Rs",  "Lc", "Rc",
        "Sl",  "Sr",  "Tfl", "Tfr", "Trl",       "Trr",     "Tsl", "Tsr", "Lcs", "Rcs", "Lw", "Rw",
    };
    return targets;
}

}  // namespace CorvaneEQ
