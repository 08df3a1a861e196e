#include "engine/detector_level.h"

#include "engine/cpu_dispatch.h"
#include "engine/sample_level.h"

namespace CorvaneEQ {

namespace {

[[gnu::always_inline]] inline void detectorLevelsLoop(const double* magnitudes, double* db, int count) {
    for (int i = 0; i < count; ++i) {
        // Selects instead of detectorDb's early returns, so that the loop
        // vectorises; the infinite case cannot occur here.
        const double m = magnitudes[i];
        const bool audible = m > 1e-6;
        const double level = level::dbOfPositive(audible ? m : 1.0);
        db[i] = audible ? level : kSilenceDb;
    }
}

[[gnu::target("arch=x86-64-v3")]] void detectorLevelsV3(const double* m, double* d, int n) {
    detectorLevelsLoop(m, d, n);
}
void detectorLevelsBase(const double* m, double* d, int n) { detectorLevelsLoop(m, d, n); }

}  // namespace

void detectorLevelsDb(const double* magnitudes, double* db, int count) {
    cpuHasX86_64V3() ? detectorLevelsV3(magnitudes, db, count) : detectorLevelsBase(magnitudes, db, count);
}

}  // namespace CorvaneEQ
