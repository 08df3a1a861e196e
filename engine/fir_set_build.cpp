/*
 * Turns a list of EQ bands into the FIRs that play them as one linear-phase set. The enabled
 * bands' channel modes first decide how many FIRs are needed: one, two or four. The combined gain
 * of the bands is then sampled at N/2 + 1 frequencies for each FIR, and each row of samples
 * becomes taps, then a convolver in its slot. The order of the FIR list ties these steps together,
 * since row i of the gains belongs to FIR i.
 */
#include "engine/fir_set_build.h"

#include "engine/band_response.h"
#include "engine/fir_design.h"

#include <algorithm>
#include <complex>
#include <vector>

namespace CorvaneEQ {

namespace {

// Together with the next two tests this puts each mode value in exactly one group.
bool actsOnLeftOrRight(int mode) { return mode == kChannelLeft || mode == kChannelRight; }
bool actsOnMidOrSide(int mode) { return mode == kChannelMid || mode == kChannelSide; }
// A channel mode outside the list filters like Stereo, as in the band
// matrix.
bool actsOnBoth(int mode) { return !actsOnLeftOrRight(mode) && !actsOnMidOrSide(mode); }

// The matrix product a·b, so b acts on the signal first. For example, ll adds left staying left
// (a.ll × b.ll) to left crossing to right in b and back in a (a.lr × b.rl).
EqMagnitudeMatrix times(const EqMagnitudeMatrix& a, const EqMagnitudeMatrix& b) {
    return {a.ll * b.ll + a.lr * b.rl, a.ll * b.lr + a.lr * b.rr, a.rl * b.ll + a.rr * b.rl, a.rl * b.lr + a.rr * b.rr};
}

}  // namespace

// Picks the cheapest layout that can express the enabled bands; disabled bands and bands on both
// channels never force a dearer one. With no band enabled the result is stereo.
int firSetModeFor(std::span<const EqBandDesign, kBandCount> bands) noexcept {
    bool leftRight = false, midSide = false;
    for (const EqBandDesign& band : bands) {
        if (!band.enabled) continue;
        leftRight = leftRight || actsOnLeftOrRight(band.channelMode);
        midSide = midSide || actsOnMidOrSide(band.channelMode);
    }
    // Tested first: one left band plus one mid band sets both flags, and either two-FIR layout
    // would lose one of them.
    if (leftRight && midSide) return EqLinearFirSet::kMatrix;
    if (leftRight) return EqLinearFirSet::kLeftRight;
    if (midSide) return EqLinearFirSet::kMidSide;
    return EqLinearFirSet::kStereo;
}

std::unique_ptr<EqLinearFirSet> buildFirSet(std::span<const EqBandDesign, kBandCount> bands, double sampleRate,
                                            int firLength) {
    using Set = EqLinearFirSet;
    // Keeps the divisor of the bin frequencies above zero and leaves at least the bins k = 0 and k
    // = 1.
    firLength = std::max(firLength, 2);
    auto set = std::make_unique<Set>();
    set->mode = firSetModeFor(bands);
    set->firLength = firLength;

    // Which signal each FIR filters, and the slots it goes to.
    struct Fir {
        int slot;
        int secondSlot;  // mode 0 plays its one FIR on both channels
    };
    // The order here must match the rows written in the bin loop below; -1 means no second slot.
    std::vector<Fir> firs;
    switch (set->mode) {
        case Set::kStereo: firs = {{Set::kSlotLeft, Set::kSlotRight}}; break;
        case Set::kLeftRight: firs = {{Set::kSlotLeft, -1}, {Set::kSlotRight, -1}}; break;
        case Set::kMidSide: firs = {{Set::kSlotMid, -1}, {Set::kSlotSide, -1}}; break;
        default:
            firs = {{Set::kSlotLeftToLeft, -1},
                    {Set::kSlotRightToLeft, -1},
                    {Set::kSlotLeftToRight, -1},
                    {Set::kSlotRightToRight, -1}};
            break;
    }

    // One pass over the bins evaluates each enabled band once for every FIR
    // of the set.
    const int half = firLength / 2;
    std::vector<std::vector<double>> magnitudes(firs.size(), std::vector<double>(static_cast<std::size_t>(half) + 1));
    for (int k = 0; k <= half; ++k) {
        // At 48000 Hz and N = 4096, bin 1 is about 11.7 Hz and bin 2048 is 24000 Hz.
        const double f = k * sampleRate / firLength;
        const auto bin = static_cast<std::size_t>(k);
        switch (set->mode) {
            case Set::kStereo: {
                std::complex<double> h = 1.0;
                for (const EqBandDesign& band : bands)
                    if (band.enabled) h *= bandResponse(band, f, sampleRate);
                // One absolute value at the end is enough, as the magnitude of a product is the
                // product of the magnitudes.
                magnitudes[0][bin] = std::abs(h);
                break;
            }
            case Set::kLeftRight:
            case Set::kMidSide: {
                // The tests against first + 1 need right to be numbered just after left, and side
                // just after mid.
                const int first = set->mode == Set::kLeftRight ? kChannelLeft : kChannelMid;
                double a = 1.0, b = 1.0;
                for (const EqBandDesign& band : bands) {
                    if (!band.enabled) continue;
                    const int mode = band.channelMode;
                    const bool both = actsOnBoth(mode);
                    if (!both && mode != first && mode != first + 1) continue;
                    const double m = bandMagnitude(band, f, sampleRate);
                    // A band on both channels scales both products: gains of 2 on both, 0.5 on the
                    // first and 3 on the second give a = 1 and b = 6.
                    if (both || mode == first) a *= m;
                    if (both || mode == first + 1) b *= m;
                }
                magnitudes[0][bin] = a;
                magnitudes[1][bin] = b;
                break;
            }
            default: {
                // Band 0 acts first on the signal: its matrix is the
                // rightmost factor.
                EqMagnitudeMatrix m;
                for (const EqBandDesign& band : bands)
                    if (band.enabled) m = times(bandMagnitudeMatrix(band, f, sampleRate), m);
                magnitudes[0][bin] = m.ll;
                // The first letter is the output and the second the input, so lr feeds the
                // right-to-left slot, which is second in the list.
                magnitudes[1][bin] = m.lr;
                magnitudes[2][bin] = m.rl;
                magnitudes[3][bin] = m.rr;
                break;
            }
        }
    }

    FftSetup design(firLength);
    FftSetup partitions(kFirFrameSize);
    for (std::size_t i = 0; i < firs.size(); ++i) {
        const std::vector<double> taps = designFromBinMagnitudes(magnitudes[i].data(), design);
        const int count = static_cast<int>(taps.size());
        const bool bothChannels = firs[i].secondSlot >= 0;
        set->slots[firs[i].slot] =
            std::make_shared<const FirConvolver>(taps.data(), count, partitions, firLayoutFor(count, bothChannels));
        // Both slots must hold the same object, not an equal copy: playback compares the pointers
        // to choose its one-pass stereo path.
        if (firs[i].secondSlot >= 0) set->slots[firs[i].secondSlot] = set->slots[firs[i].slot];
    }
    return set;
}

}  // namespace CorvaneEQ
