// Every packed section kernel this machine can run, against transposed
// direct form II written out per half and per sample: the same output and
// state bits, a half left alone left exactly as it was.

#include "engine/packed_cascade.h"

#include "engine/cpu_dispatch.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace CorvaneEQ {
namespace {

using Kernel = void (*)(const EqPackedSection*, int, EqPairHalves, double*, int);

// Both halves run through the same coefficients but keep separate states, indexed first by half
// and then by section.
struct Cascade {
    std::vector<EqSectionCoefs> coefs;
    std::vector<EqSectionState> states[2];
};

// Stable random sections: |a2| < 1 and |a1| < 1 + a2.
Cascade randomCascade(std::mt19937& rng, int sections) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    Cascade c;
    for (int i = 0; i < sections; ++i) {
        const double a2 = 0.9 * unit(rng);
        // Braced values are evaluated from left to right, so one seed gives the same sections on
        // every run. The factors 0.9 and 0.95 keep the poles clear of the stability limit: a2 =
        // 0.5 allows a1 up to 1.425.
        c.coefs.push_back({unit(rng), 2.0 * unit(rng), unit(rng), 0.95 * (1.0 + a2) * unit(rng), a2});
        // The states start away from zero, so a kernel that fails to load them gives different
        // output from the first sample.
        for (auto& s : c.states) s.push_back({0.1 * unit(rng), 0.1 * unit(rng)});
    }
    return c;
}

// The oracle: each filtered half through the sections, sample by sample.
void referenceRun(Cascade& c, EqPairHalves halves, std::vector<double>& frames) {
    // Frames are interleaved: value 2n belongs to the first half and 2n + 1 to the second.
    const std::size_t count = frames.size() / 2;
    for (int half = 0; half < 2; ++half) {
        if ((halves == EqPairHalves::kFirst && half == 1) || (halves == EqPairHalves::kSecond && half == 0)) continue;
        for (std::size_t n = 0; n < count; ++n) {
            double x = frames[2 * n + static_cast<std::size_t>(half)];
            for (std::size_t i = 0; i < c.coefs.size(); ++i) {
                const EqSectionCoefs& k = c.coefs[i];
                EqSectionState& s = c.states[half][i];
                // The order of these three lines matters: y needs the old z1, and the new z1 needs
                // the old z2, so z2 is replaced last.
                const double y = k.b0 * x + s.z1;
                s.z1 = k.b1 * x - k.a1 * y + s.z2;
                s.z2 = k.b2 * x - k.a2 * y;
                x = y;
            }
            frames[2 * n + static_cast<std::size_t>(half)] = x;
        }
    }
}

// The cascade as the engine packs it: a half left alone carries the
// identity and keeps its state elsewhere.
std::vector<EqPackedSection> pack(Cascade& c, EqPairHalves halves, EqSectionState& idle) {
    // The packed sections point into the states of c, so c has to outlive them and its vectors
    // must not be resized. A kernel run therefore updates the cascade itself.
    std::vector<EqPackedSection> packed(c.coefs.size());
    const EqSectionCoefs identity{};
    for (std::size_t i = 0; i < packed.size(); ++i) {
        // kBoth makes both of these true; each of the other two values turns off the opposite
        // half.
        const bool first = halves != EqPairHalves::kSecond, second = halves != EqPairHalves::kFirst;
        const EqSectionCoefs& l = first ? c.coefs[i] : identity;
        const EqSectionCoefs& r = second ? c.coefs[i] : identity;
        packed[i] = {{l.b0, r.b0}, {l.b1, r.b1}, {l.b2, r.b2},
                     {l.a1, r.a1}, {l.a2, r.a2}, {first ? &c.states[0][i] : &idle, second ? &c.states[1][i] : &idle}};
    }
    return packed;
}

// Comparing bit patterns tells -0.0 from 0.0, which a comparison of doubles does not.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

TEST(PackedCascadeTest, EveryKernelGivesTheBitsOfTheScalarSections) {
    std::vector<std::pair<const char*, Kernel>> kernels = {{"baseline", runPackedSectionsBaseline},
                                                           {"dispatched", runPackedSections}};
    // The wide kernel needs instructions that an older processor lacks, so it is called directly
    // only after this check.
    if (cpuHasX86_64V3()) kernels.emplace_back("wide", runPackedSectionsWide);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (const EqPairHalves halves : {EqPairHalves::kBoth, EqPairHalves::kFirst, EqPairHalves::kSecond}) {
        // Counts on and next to 4, 8 and 16 exercise full groups of sections as well as the
        // leftovers. The frame counts below do the same around 8.
        for (const int sections : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 24}) {
            for (const int count : {1, 2, 3, 7, 8, 9, 64, 257}) {
                const Cascade start = randomCascade(rng, sections);
                std::vector<double> input(static_cast<std::size_t>(2 * count));
                for (double& x : input) x = unit(rng);
                // This is the first half of the first frame, and the last value is the second half
                // of the last one. Running the identity over an idle half would not do: 1 * -0.0 +
                // 0.0 is +0.0, and the bit comparison would fail.
                input[0] = -0.0;  // a half left alone keeps even its sign
                input[input.size() - 1] = -0.0;

                // Two calls in a row: the states carry over between blocks.
                Cascade want = start;
                std::vector<double> wantFrames = input;
                referenceRun(want, halves, wantFrames);
                // The second run takes the output of the first as its input, just as the two
                // kernel calls below do on their frames.
                referenceRun(want, halves, wantFrames);

                for (const auto& [name, kernel] : kernels) {
                    const std::string where =
                        std::string(name) + ", halves " + std::to_string(static_cast<int>(halves)) + ", " +
                        std::to_string(sections) + " sections, " + std::to_string(count) + " frames";
                    // Every kernel starts from a fresh copy of the same cascade. The copy has to
                    // be made before packing, because the packed pointers lead into it.
                    Cascade got = start;
                    EqSectionState idle{};
                    const std::vector<EqPackedSection> packed = pack(got, halves, idle);
                    // Sized for 257 frames, the largest count in the list above; a larger count
                    // there needs a larger buffer here.
                    alignas(16) double frames[2 * 257];
                    std::copy(input.begin(), input.end(), frames);
                    kernel(packed.data(), sections, halves, frames, count);
                    kernel(packed.data(), sections, halves, frames, count);
                    for (std::size_t i = 0; i < input.size(); ++i)
                        ASSERT_EQ(bits(frames[i]), bits(wantFrames[i])) << where << ", value " << i;
                    // Both halves are compared, including one left alone: neither the reference
                    // nor the kernel may have moved its states from where they started.
                    for (int c = 0; c < 2; ++c) {
                        for (int i = 0; i < sections; ++i) {
                            const std::size_t k = static_cast<std::size_t>(i);
                            ASSERT_EQ(bits(got.states[c][k].z1), bits(want.states[c][k].z1)) << where << ", z1";
                            ASSERT_EQ(bits(got.states[c][k].z2), bits(want.states[c][k].z2)) << where << ", z2";
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace CorvaneEQ
