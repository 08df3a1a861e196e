#include "engine/fft.h"

#include "tests/support/test_signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <thread>
#include <vector>

namespace CorvaneEQ {
namespace {

using test::uniformNoise;

// Every size the engine transforms: the convolver's 256, the spectral stage
// and curve match's 1024, the FIR designs' 2048 to 65536; and small even
// sizes, powers of two or not, where the layout's edges meet.
const int kSizes[] = {2, 4, 6, 12, 256, 1024, 2048, 4096, 8192, 16384, 32768, 65536};

// Bin k of the textbook DFT, with the phase reduced exactly (k n mod N) so
// the reference is accurate at every size.
std::complex<double> naiveBin(const std::vector<double>& x, int k) {
    const auto n = static_cast<std::int64_t>(x.size());
    std::complex<double> sum = 0.0;
    for (std::int64_t i = 0; i < n; ++i) {
        const double phase = -2.0 * std::numbers::pi * static_cast<double>((k * i) % n) / static_cast<double>(n);
        sum += x[static_cast<std::size_t>(i)] * std::polar(1.0, phase);
    }
    return sum;
}

// All bins where the naive DFT is cheap, a spread of them where it is not.
std::vector<int> binsToCheck(int n) {
    const int half = n / 2;
    if (n <= 2048) {
        std::vector<int> all;
        for (int k = 0; k <= half; ++k) all.push_back(k);
        return all;
    }
    return {0, 1, 2, 3, 17, half / 3, half / 2 + 5, half - 1, half};
}

TEST(FftTest, OrderedForwardMatchesNaiveDft) {
    for (int n : kSizes) {
        SCOPED_TRACE(n);
        FftSetup fft(n);
        ASSERT_TRUE(fft.valid());
        const std::vector<double> x = uniformNoise(n, 1u + static_cast<unsigned>(n));
        AlignedBuffer spectrum(static_cast<std::size_t>(n));
        fft.forwardOrdered(x.data(), spectrum.data());
        const int half = n / 2;
        for (int k : binsToCheck(n)) {
            const std::complex<double> expected = naiveBin(x, k);
            if (k == 0 || k == half) {
                EXPECT_NEAR(spectrum[k == 0 ? 0 : 1], expected.real(), 1e-9) << "bin " << k;
                EXPECT_NEAR(expected.imag(), 0.0, 1e-9) << "bin " << k;
            } else {
                EXPECT_NEAR(spectrum[2 * k], expected.real(), 1e-9) << "bin " << k;
                EXPECT_NEAR(spectrum[2 * k + 1], expected.imag(), 1e-9) << "bin " << k;
            }
        }
    }
}

TEST(FftTest, OrderedInverseOfABinIsItsCosineAndSine) {
    // The inverse is unnormalised and takes the ordered layout: a single
    // bin k of value c + j s gives 2 (c cos - s sin)(2 pi k i / N); DC and
    // Nyquist give their value times 1 and (-1)^i.
    for (int n : {8, 256, 1024, 16384}) {
        SCOPED_TRACE(n);
        FftSetup fft(n);
        const int half = n / 2;
        struct Case {
            int element;
            double value;
        };
        for (const Case c :
             {Case{0, 0.75}, Case{1, -0.5}, Case{2, 1.0}, Case{3, 1.0}, Case{2 * (half - 1) + 1, 0.25}}) {
            AlignedBuffer spectrum(static_cast<std::size_t>(n));
            spectrum[static_cast<std::size_t>(c.element)] = c.value;
            AlignedBuffer x(static_cast<std::size_t>(n));
            fft.inverseOrdered(spectrum.data(), x.data());
            for (int i = 0; i < n; i += std::max(1, n / 64)) {
                double expected;
                if (c.element == 0) {
                    expected = c.value;
                } else if (c.element == 1) {
                    expected = c.value * (i % 2 == 0 ? 1.0 : -1.0);
                } else {
                    const int k = c.element / 2;
                    const double angle = 2.0 * std::numbers::pi * static_cast<double>(k * i % n) / n;
                    expected = c.element % 2 == 0 ? 2.0 * c.value * std::cos(angle) : -2.0 * c.value * std::sin(angle);
                }
                EXPECT_NEAR(x[static_cast<std::size_t>(i)], expected, 1e-12) << "element " << c.element << " i " << i;
            }
        }
    }
}

// The buffers a caller may hand over: aligned, off by one double, or the
// same array for input and output.
enum class Placement { aligned, unaligned, inPlace };

TEST(FftTest, RoundTripsScaleByTheSize) {
    for (int n : kSizes) {
        for (Placement placement : {Placement::aligned, Placement::unaligned, Placement::inPlace}) {
            for (bool ordered : {true, false}) {
                SCOPED_TRACE(testing::Message() << "n " << n << " placement " << static_cast<int>(placement)
                                                << (ordered ? " ordered" : " internal"));
                FftSetup fft(n);
                const std::vector<double> x = uniformNoise(n, 7u * static_cast<unsigned>(n));
                const std::size_t offset = placement == Placement::unaligned ? 1 : 0;
                AlignedBuffer a(static_cast<std::size_t>(n) + 1);
                AlignedBuffer b(static_cast<std::size_t>(n) + 1);
                double* in = a.data() + offset;
                double* spectrum = placement == Placement::inPlace ? in : b.data() + offset;
                std::copy(x.begin(), x.end(), in);
                if (ordered) {
                    fft.forwardOrdered(in, spectrum);
                    fft.inverseOrdered(spectrum, in);
                } else {
                    fft.forward(in, spectrum);
                    fft.inverse(spectrum, in);
                }
                for (int i = 0; i < n; ++i) ASSERT_NEAR(in[i] / n, x[static_cast<std::size_t>(i)], 1e-12) << i;
            }
        }
    }
}

TEST(FftTest, OutOfPlaceTransformsLeaveTheirInputAlone) {
    FftSetup fft(1024);
    const std::vector<double> x = uniformNoise(1024, 99);
    AlignedBuffer in(1024), out(1024);
    std::copy(x.begin(), x.end(), in.begin());
    for (int step = 0; step < 4; ++step) {
        switch (step) {
            case 0: fft.forward(in.data(), out.data()); break;
            case 1: fft.inverse(in.data(), out.data()); break;
            case 2: fft.forwardOrdered(in.data(), out.data()); break;
            case 3: fft.inverseOrdered(in.data(), out.data()); break;
        }
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ(in[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(i)]) << step;
    }
}

// Circular convolution by its definition.
std::vector<double> circularConvolution(const std::vector<double>& a, const std::vector<double>& b) {
    const std::size_t n = a.size();
    std::vector<double> y(n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) y[(i + j) % n] += a[i] * b[j];
    return y;
}

TEST(FftTest, MultiplyAccumulateIsTheComplexProductOfSpectra) {
    // A product of spectra is a circular convolution of signals, so
    // inverse(forward(c) + forward(a) forward(b)) / N must be c + a (*) b.
    for (int n : {2, 4, 6, 256, 1024}) {
        SCOPED_TRACE(n);
        FftSetup fft(n);
        const auto a = uniformNoise(n, 11), b = uniformNoise(n, 12), c = uniformNoise(n, 13);
        AlignedBuffer sa(static_cast<std::size_t>(n)), sb(static_cast<std::size_t>(n)),
            acc(static_cast<std::size_t>(n));
        fft.forward(a.data(), sa.data());
        fft.forward(b.data(), sb.data());
        fft.forward(c.data(), acc.data());
        fft.multiplyAccumulate(sa.data(), sb.data(), acc.data());
        AlignedBuffer y(static_cast<std::size_t>(n));
        fft.inverse(acc.data(), y.data());
        const std::vector<double> conv = circularConvolution(a, b);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(y[static_cast<std::size_t>(i)] / n,
                        c[static_cast<std::size_t>(i)] + conv[static_cast<std::size_t>(i)], 1e-11)
                << i;
    }
}

// The sums over many pairs must be the one-pair calls made in turn, bit for
// bit, for plain and mixed products: at sizes the chunked loop takes and at
// sizes it leaves to those calls, with one pair and with many.
TEST(FftTest, SumsOfProductsAreTheOnePairCallsInTurnBitForBit) {
    struct Case {
        int size;
        int pairs;
    };
    for (const Case c :
         {Case{256, 1}, Case{256, 8}, Case{256, 16}, Case{1024, 5}, Case{4096, 3}, Case{6, 4}, Case{12, 2}}) {
        SCOPED_TRACE(::testing::Message() << c.size << " points, " << c.pairs << " pairs");
        FftSetup fft(c.size);
        const auto n = static_cast<std::size_t>(c.size);
        std::vector<AlignedBuffer> spectra;
        std::vector<const double*> a, b, h;
        for (int p = 0; p < c.pairs; ++p) {
            for (unsigned seed = 0; seed < 3; ++seed) {
                const auto x = uniformNoise(n, 100 + 3 * static_cast<unsigned>(p) + seed);
                spectra.emplace_back(n);
                fft.forward(x.data(), spectra.back().data());
            }
        }
        for (int p = 0; p < c.pairs; ++p) {
            a.push_back(spectra[static_cast<std::size_t>(3 * p)].data());
            b.push_back(spectra[static_cast<std::size_t>(3 * p + 1)].data());
            h.push_back(spectra[static_cast<std::size_t>(3 * p + 2)].data());
        }
        const auto start = uniformNoise(n, 99);
        AlignedBuffer oneByOne(n), summed(n), mixOneByOne(n), mixSummed(n);
        for (AlignedBuffer* acc : {&oneByOne, &summed, &mixOneByOne, &mixSummed})
            std::copy(start.begin(), start.end(), acc->data());
        for (int p = 0; p < c.pairs; ++p) {
            fft.multiplyAccumulate(a[static_cast<std::size_t>(p)], b[static_cast<std::size_t>(p)], oneByOne.data());
            fft.multiplyAccumulateMix(a[static_cast<std::size_t>(p)], b[static_cast<std::size_t>(p)], 0.5, -0.5,
                                      h[static_cast<std::size_t>(p)], mixOneByOne.data());
        }
        fft.multiplyAccumulateSum(a.data(), b.data(), c.pairs, summed.data());
        fft.multiplyAccumulateMixSum(a.data(), b.data(), 0.5, -0.5, h.data(), c.pairs, mixSummed.data());
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(summed[i], oneByOne[i]) << i;
            ASSERT_EQ(mixSummed[i], mixOneByOne[i]) << i;
        }
    }
}

// Two sums in one pass (one kernel for two signals, or one signal for two
// kernels) must be the two single sums, bit for bit, at sizes the paired
// loop takes and at sizes it leaves to the single sums.
TEST(FftTest, PairedSumsAreTheTwoSingleSumsBitForBit) {
    struct Case {
        int size;
        int pairs;
    };
    for (const Case c : {Case{256, 1}, Case{256, 16}, Case{1024, 7}, Case{4096, 3}, Case{16, 2}, Case{12, 3}}) {
        SCOPED_TRACE(::testing::Message() << c.size << " points, " << c.pairs << " pairs");
        FftSetup fft(c.size);
        const auto n = static_cast<std::size_t>(c.size);
        std::vector<AlignedBuffer> spectra;
        for (int i = 0; i < 3 * c.pairs; ++i) {
            const auto x = uniformNoise(n, 200 + static_cast<unsigned>(i));
            spectra.emplace_back(n);
            fft.forward(x.data(), spectra.back().data());
        }
        // Two spectra and a third for each pair.
        std::vector<const double*> lists[3];
        for (int p = 0; p < c.pairs; ++p)
            for (std::size_t l = 0; l < 3; ++l) lists[l].push_back(spectra[3 * static_cast<std::size_t>(p) + l].data());
        auto &a = lists[0], &b = lists[1], &h = lists[2];
        const auto start0 = uniformNoise(n, 98), start1 = uniformNoise(n, 97);
        std::vector<AlignedBuffer> acc;
        for (int i = 0; i < 8; ++i) {
            acc.emplace_back(n);
            const auto& start = i % 2 == 0 ? start0 : start1;
            std::copy(start.begin(), start.end(), acc.back().data());
        }
        fft.multiplyAccumulateSum(a.data(), h.data(), c.pairs, acc[0].data());
        fft.multiplyAccumulateSum(b.data(), h.data(), c.pairs, acc[1].data());
        fft.multiplyAccumulateSumPair(a.data(), b.data(), h.data(), c.pairs, acc[2].data(), acc[3].data());
        // One signal through two kernels: the kernels where the pair takes
        // its signals.
        fft.multiplyAccumulateSum(h.data(), a.data(), c.pairs, acc[4].data());
        fft.multiplyAccumulateSum(h.data(), b.data(), c.pairs, acc[5].data());
        fft.multiplyAccumulateSumPair(a.data(), b.data(), h.data(), c.pairs, acc[6].data(), acc[7].data());
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(acc[2][i], acc[0][i]) << i;
            ASSERT_EQ(acc[3][i], acc[1][i]) << i;
            ASSERT_EQ(acc[6][i], acc[4][i]) << i;
            ASSERT_EQ(acc[7][i], acc[5][i]) << i;
        }
    }
}

TEST(FftTest, UnsupportedSizesGiveAnInvalidSetupThatTouchesNothing) {
    for (int n : {0, 1, 3, 255, -4, FftSetup::kMaxSize + 2}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(FftSetup::supportsSize(n));
        FftSetup fft(n);
        EXPECT_FALSE(fft.valid());
        std::vector<double> in(8, 1.0), out(8, 3.0);
        fft.forward(in.data(), out.data());
        fft.inverse(in.data(), out.data());
        fft.forwardOrdered(in.data(), out.data());
        fft.inverseOrdered(in.data(), out.data());
        fft.multiplyAccumulate(in.data(), in.data(), out.data());
        for (double v : out) EXPECT_EQ(v, 3.0);
    }
}

TEST(FftTest, MovedFromSetupIsInvalidAndTheMovedOneWorks) {
    FftSetup a(256);
    FftSetup b(std::move(a));
    EXPECT_FALSE(a.valid());
    ASSERT_TRUE(b.valid());
    EXPECT_EQ(b.size(), 256);
    AlignedBuffer x(256), y(256);
    x[0] = 1.0;
    b.forwardOrdered(x.data(), y.data());
    for (int k = 2; k < 256; k += 2) EXPECT_DOUBLE_EQ(y[static_cast<std::size_t>(k)], 1.0);  // an impulse is flat
}

TEST(FftTest, AlignedBufferIsZeroedAndCacheLineAligned) {
    for (std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{256}, std::size_t{65537}}) {
        AlignedBuffer buffer(count);
        ASSERT_EQ(buffer.size(), count);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % 64, 0u);
        for (double v : buffer) ASSERT_EQ(v, 0.0);
        buffer[count - 1] = 5.0;
        buffer.clear();
        EXPECT_EQ(buffer[count - 1], 0.0);
        AlignedBuffer moved(std::move(buffer));
        EXPECT_EQ(moved.size(), count);
        EXPECT_TRUE(buffer.empty());
    }
    EXPECT_EQ(AlignedBuffer(0).data(), nullptr);
}

TEST(FftConcurrencyTest, SetupsMadeOnManyThreadsAtOnceTransformAlike) {
    // Planning is serialised inside the adapter; making setups of the same
    // and of different sizes on several threads at once must neither race
    // nor change any result: every thread's result agrees to the bit.
    const int sizes[] = {256, 1024, 4096, 512, 2048};
    auto transform = [](int n) {
        FftSetup fft(n);
        const auto x = uniformNoise(n, 5);
        AlignedBuffer in(static_cast<std::size_t>(n)), out(static_cast<std::size_t>(n));
        std::copy(x.begin(), x.end(), in.begin());
        fft.forwardOrdered(in.data(), out.data());
        return std::vector<double>(out.begin(), out.end());
    };
    std::vector<std::vector<double>> expected;
    for (int n : sizes) expected.push_back(transform(n));
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                const auto which = static_cast<std::size_t>((t + round) % 5);
                if (transform(sizes[which]) != expected[which]) ++failures[static_cast<std::size_t>(t)];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace CorvaneEQ
