// The partitioned convolver against direct convolution, sample by sample.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "features/match/match_convolver.h"

namespace CorvaneEQ::Match {
namespace {

constexpr int kPartitions = 4;
// A multiple of the block size, so the kernel of tapsA fills its partitions without padding.
constexpr std::size_t kTaps = kPartitions * kBlockSize;

// A fixed seed gives the same signal on every run, so a failure can be repeated. Values lie in
// [-1, 1).
std::vector<double> randomSignal(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x) v = value(random);
    return x;
}

// The reference result, straight from y[n] = sum of taps[k] * x[n - k]. The k <= n limit treats
// input before the start as silence, as the convolver must after prepare.
std::vector<double> direct(const std::vector<double>& taps, const std::vector<double>& x) {
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t n = 0; n < x.size(); ++n)
        for (std::size_t k = 0; k < taps.size() && k <= n; ++k) y[n] += taps[k] * x[n - k];
    return y;
}

class MatchConvolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(convolver.prepare(kPartitions));
        tapsA = randomSignal(kTaps, 1);
        // With blocks of 512 this is 1948 taps: still four partitions, the last holding 412 taps.
        tapsB = randomSignal(kTaps - 100, 2);  // a shorter kernel, zero-padded
        left = randomSignal(12 * kBlockSize, 3);
        // Another seed than the left channel, so swapped or mixed channels show.
        right = randomSignal(12 * kBlockSize, 4);
    }
    // Each call makes a fresh kernel, since setCurrent and setIncoming take ownership of the one
    // they are given.
    std::unique_ptr<Kernel> kernel(const std::vector<double>& taps) { return partitionKernel(taps, fft); }
    // Runs blocks [first, last) and keeps their output.
    void run(int first, int last) {
        // Samples are indexed from the start of the signal and nothing is reset here, so run(0, 5)
        // followed by run(5, 12) is one unbroken stream.
        for (int b = first; b < last; ++b)
            for (int i = 0; i < kBlockSize; ++i) {
                const auto n = static_cast<std::size_t>(b * kBlockSize + i);
                double l = left[n];
                double r = right[n];
                convolver.process(l, r);
                outLeft[n] = l;
                outRight[n] = r;
            }
    }
    // The output expected at n: the block delay, then the fade weight's mix.
    static double delayed(const std::vector<double>& y, std::size_t n) {
        return n >= kBlockSize ? y[n - kBlockSize] : 0.0;
    }

    FftSetup fft{kFrameSize};
    MatchConvolver convolver;
    std::vector<double> tapsA, tapsB, left, right;
    // Sized in advance because run writes by index.
    std::vector<double> outLeft = std::vector<double>(12 * kBlockSize), outRight = std::vector<double>(12 * kBlockSize);
};

TEST_F(MatchConvolverTest, MatchesDirectConvolutionOneBlockLate) {
    // The first kernel takes effect without a fade, so the comparison holds from the very first
    // sample.
    convolver.setCurrent(kernel(tapsA));
    run(0, 12);
    const std::vector<double> yl = direct(tapsA, left);
    const std::vector<double> yr = direct(tapsA, right);
    for (std::size_t n = 0; n < left.size(); ++n) {
        ASSERT_NEAR(outLeft[n], delayed(yl, n), 1e-9) << n;
        ASSERT_NEAR(outRight[n], delayed(yr, n), 1e-9) << n;
    }
}

TEST_F(MatchConvolverTest, SwapIsOneRaisedCosineBlock) {
    for (const bool fromSilence : {false, true}) {
        // Preparing again must drop the kernel and the past input of the first pass; otherwise
        // tapsB would still sound where the second pass expects silence.
        ASSERT_TRUE(convolver.prepare(kPartitions));
        if (!fromSilence) convolver.setCurrent(kernel(tapsA));
        // Input is remembered even while there is no kernel: the expected output after the swap is
        // tapsB over the whole signal, including these five blocks.
        run(0, 5);
        ASSERT_TRUE(convolver.canTakeIncoming());
        convolver.setIncoming(kernel(tapsB));
        EXPECT_FALSE(convolver.canTakeIncoming());
        run(5, 12);
        const std::vector<double> before = fromSilence ? std::vector<double>(left.size(), 0.0) : direct(tapsA, left);
        const std::vector<double> after = direct(tapsB, left);
        for (std::size_t n = 0; n < left.size(); ++n) {
            const std::size_t block = n / kBlockSize;
            // The weight rises from about 0 to about 1 over the block. The half-sample offset
            // makes it symmetric: the weights at i and 511 - i add up to 1.
            const double w =
                0.5 - 0.5 * std::cos(std::numbers::pi * (static_cast<double>(n % kBlockSize) + 0.5) / 512.0);
            // The kernel is handed over before block 5, and the block of delay means that its
            // first output is heard in block 6, the only block where both kernels sound.
            const double expected = block < 6    ? delayed(before, n)
                                    : block == 6 ? delayed(before, n) + w * (delayed(after, n) - delayed(before, n))
                                                 : delayed(after, n);
            ASSERT_NEAR(outLeft[n], expected, 1e-9) << fromSilence << " " << n;
        }
        // The old kernel waits to be handed back; the next may come then.
        EXPECT_EQ(convolver.hasRetiring(), !fromSilence);
        EXPECT_EQ(convolver.takeRetiring() != nullptr, !fromSilence);
        EXPECT_TRUE(convolver.canTakeIncoming());
    }
}

// A kernel that arrives after the block's first products were summed
// waits for the next block; the fade is the same, one block later.
TEST_F(MatchConvolverTest, KernelArrivingMidBlockFadesInOverTheNext) {
    constexpr int kPartitionsHere = 64;  // products spread from the 9th sample
    // The kernels still have four partitions; the convolver accepts fewer than it was prepared
    // for.
    ASSERT_TRUE(convolver.prepare(kPartitionsHere));
    convolver.setCurrent(kernel(tapsA));
    std::size_t n = 0;
    // Moves the shared position n on by count samples, so that a step can end in the middle of a
    // block, which run cannot do.
    const auto step = [&](std::size_t count) {
        for (std::size_t end = n + count; n < end; ++n) {
            double l = left[n];
            double r = right[n];
            convolver.process(l, r);
            outLeft[n] = l;
        }
    };
    // Sample 2660, which is 100 samples into block 5 and so past the point where its products
    // begin. The new kernel therefore has to wait for block 6 and is heard from block 7, not 6.
    step(5 * kBlockSize + 100);
    convolver.setIncoming(kernel(tapsB));
    step(left.size() - n);
    const std::vector<double> before = direct(tapsA, left);
    const std::vector<double> after = direct(tapsB, left);
    for (std::size_t m = 0; m < left.size(); ++m) {
        const std::size_t block = m / kBlockSize;
        const double w = 0.5 - 0.5 * std::cos(std::numbers::pi * (static_cast<double>(m % kBlockSize) + 0.5) / 512.0);
        const double expected = block < 7    ? delayed(before, m)
                                : block == 7 ? delayed(before, m) + w * (delayed(after, m) - delayed(before, m))
                                             : delayed(after, m);
        ASSERT_NEAR(outLeft[m], expected, 1e-9) << m;
    }
}

TEST_F(MatchConvolverTest, ResetSilencesButKeepsTheKernel) {
    convolver.setCurrent(kernel(tapsA));
    run(0, 3);
    // Must forget the three blocks of input and any output still to come. The kernel is not set
    // again, so a reset that dropped it would give silence below.
    convolver.reset();
    run(0, 12);  // the same input again, as if from the start
    const std::vector<double> yl = direct(tapsA, left);
    for (std::size_t n = 0; n < left.size(); ++n) ASSERT_NEAR(outLeft[n], delayed(yl, n), 1e-9) << n;
}

TEST_F(MatchConvolverTest, NoKernelIsSilence) {
    // The input is not silent and process works in place, so the zeros must be written by the
    // convolver.
    run(0, 3);
    for (std::size_t n = 0; n < 3 * kBlockSize; ++n) ASSERT_EQ(outLeft[n], 0.0);
}

}  // namespace
}  // namespace CorvaneEQ::Match
