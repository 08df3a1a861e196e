/*
 * Filters stereo audio in the frequency domain, one gain per bin. processSample in the header
 * fills the input rings and calls processHop after each 256 samples: analyse turns the newest 1024
 * samples into two spectra, computeGains builds 513 gains and scales the spectra in place, and
 * synthesize overlap-adds the result into the next 256 output samples. setBand and setSampleRate
 * mark derived band data stale, and the next hop that needs it recomputes it. updateRunning
 * combines the reasons to run; when the stage starts, the buffers are cleared at the next sample.
 */
#include "engine/spectral_stage.h"

#include "engine/decibels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace CorvaneEQ {

namespace {

constexpr int kMask = EqSpectralStage::kFftSize - 1;
constexpr double kLevelFloor = 1e-8;   // -160 dB, the quietest bin level
constexpr double kCurveFloor = 1e-12;  // -240 dB, the lowest published gain
// Far below the default threshold of -30 dB, so a fresh envelope causes no gain change until the
// attack has lifted it.
constexpr double kSilentEnvelope = -120.0;

// |bin k| of an ordered spectrum, k in 1..511.
inline double binAbs(const double* spectrum, int k) {
    const double re = spectrum[2 * k];
    const double im = spectrum[2 * k + 1];
    return std::sqrt(re * re + im * im);
}

}  // namespace

double spectralBinMagnitude(const EqSpectralFrame& frame, int k) {
    const int half = frame.fftSize / 2;
    // A missing channel or a bin outside 0..512 reads as silence, so contributors can probe
    // neighbouring bins without a range check.
    if (frame.left == nullptr || frame.right == nullptr || k < 0 || k > half) return 0.0;
    const double n = static_cast<double>(frame.fftSize);
    if (k == 0) return (std::fabs(frame.left[0]) + std::fabs(frame.right[0])) / n;
    if (k == half) return (std::fabs(frame.left[1]) + std::fabs(frame.right[1])) / n;
    // A real sine splits its energy between bin k and its mirror, hence the factor 2. With
    // amplitude 0.5 in both channels each bin magnitude is 0.5 * 1024 / 4 = 128, and (128 + 128) *
    // 2 / 1024 gives 0.5 again.
    return (binAbs(frame.left, k) + binAbs(frame.right, k)) * 2.0 / n;
}

EqSpectralStage::EqSpectralStage()
    : fft_(kFftSize),
      inputLeft_(kFftSize),
      inputRight_(kFftSize),
      accumulatorLeft_(kFftSize),
      accumulatorRight_(kFftSize),
      outputLeft_(kHop),
      outputRight_(kHop),
      window_(kFftSize),
      synthesisWindow_(kFftSize),
      frame_(kFftSize),
      spectrumLeft_(kFftSize),
      spectrumRight_(kFftSize),
      scratch_(kFftSize) {
    // The division is by 1024, not 1023: only this periodic form makes the overlapped squares
    // constant.
    for (int i = 0; i < kFftSize; ++i)
        window_[static_cast<std::size_t>(i)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kFftSize);
    // The squared windows of the four frames that overlap at any sample sum
    // to this constant (1.5 for the periodic Hann window), so dividing by it
    // makes analysis and synthesis together an identity.
    double normaliser = 0.0;
    // Adds the squares at samples 0, 256, 512 and 768: 0 + 0.25 + 1 + 0.25 = 1.5.
    for (int i = 0; i < kFftSize; i += kHop)
        normaliser += window_[static_cast<std::size_t>(i)] * window_[static_cast<std::size_t>(i)];
    if (!(normaliser > 1e-12)) normaliser = 1.0;
    // The inverse transform is unnormalised: it returns N times the frame.
    for (int i = 0; i < kFftSize; ++i)
        synthesisWindow_[static_cast<std::size_t>(i)] = window_[static_cast<std::size_t>(i)] / (kFftSize * normaliser);
    // Entry 0 stays 0, since ln 0 is not finite; refreshBand never reads it because its ranges
    // start at bin 1.
    for (int k = 1; k < kBins; ++k) logBinIndex_[static_cast<std::size_t>(k)] = std::log(static_cast<double>(k));
    gains_.fill(1.0);
    contributors_.reserve(4);
    setBandCount(kBandCount);
}

void EqSpectralStage::setSampleRate(double rate) noexcept {
    sampleRate_ = rate > 0.0 && std::isfinite(rate) ? rate : 48000.0;
    // Bin ranges, tapers and time coefficients all depend on the rate.
    for (BandCache& c : caches_) c.stale = true;
}

// hops_ keeps counting across a reset, so convertedHop_ needs its impossible value here; otherwise
// publishGainCurve would take the dB values of the old gains for current.
void EqSpectralStage::reset() noexcept {
    restartPending_ = true;
    std::fill(envelopes_.begin(), envelopes_.end(), kSilentEnvelope);
    gains_.fill(1.0);
    // Converted afresh at the next publication.
    convertedHop_ = ~std::uint64_t{0};
}

// Envelopes and tapers are flat arrays with one row of 513 per band, so band b starts at b * 513.
// The new bands are all off, which can stop the stage if nothing else keeps it running.
void EqSpectralStage::setBandCount(int n) {
    const auto count = static_cast<std::size_t>(std::max(n, 0));
    bands_.assign(count, EqSpectralBand{});
    caches_.assign(count, BandCache{});
    envelopes_.assign(count * kBins, kSilentEnvelope);
    tapers_.assign(count * kBins, 0.0);
    ownBandsOn_ = false;
    updateRunning();
}

void EqSpectralStage::setBand(int index, const EqSpectralBand& band) noexcept {
    if (index < 0 || index >= bandCount()) return;
    const auto i = static_cast<std::size_t>(index);
    // Compared before the record is overwritten. Other edits keep the envelopes, so moving a
    // threshold or frequency during playback does not restart the detector.
    if (bands_[i].on != band.on)
        std::fill_n(envelopes_.begin() + static_cast<std::ptrdiff_t>(i * kBins), kBins, kSilentEnvelope);
    bands_[i] = band;
    caches_[i].stale = true;
    ownBandsOn_ = std::any_of(bands_.begin(), bands_.end(), [](const EqSpectralBand& b) { return b.on; });
    updateRunning();
}

// Null and duplicates are ignored; a duplicate would apply its gains twice. Adding does not start
// the stage: that waits for updateContributorsActive.
void EqSpectralStage::addContributor(EqSpectralContributor* contributor) {
    if (contributor == nullptr ||
        std::find(contributors_.begin(), contributors_.end(), contributor) != contributors_.end())
        return;
    contributors_.push_back(contributor);
}

void EqSpectralStage::removeContributor(EqSpectralContributor* contributor) noexcept {
    contributors_.erase(std::remove(contributors_.begin(), contributors_.end(), contributor), contributors_.end());
    // While other contributors remain, the flag keeps its value until the next
    // updateContributorsActive; computeGains asks each one again anyway.
    if (contributors_.empty() && contributorsActive_) {
        contributorsActive_ = false;
        updateRunning();
    }
}

bool EqSpectralStage::anyContributorActive() const noexcept {
    for (EqSpectralContributor* c : contributors_)
        if (c->isActive()) return true;
    return false;
}

void EqSpectralStage::updateContributorsActive() noexcept {
    contributorsActive_ = anyContributorActive();
    updateRunning();
}

void EqSpectralStage::setForced(bool forced) noexcept {
    forced_ = forced;
    updateRunning();
}

void EqSpectralStage::updateRunning() noexcept {
    const bool run = fft_.valid() && (ownBandsOn_ || contributorsActive_ || forced_);
    // Only the change from stopped to running asks for a restart. A second reason to run that
    // appears while the stage is already running leaves the audio in the buffers untouched.
    if (run && !running_) restartPending_ = true;
    running_ = run;
}

void EqSpectralStage::restart() noexcept {
    // Whatever the buffers held is audio from the last time the stage ran.
    inputLeft_.clear();
    inputRight_.clear();
    accumulatorLeft_.clear();
    accumulatorRight_.clear();
    outputLeft_.clear();
    outputRight_.clear();
    // Both indices start at 0 together, so each hop falls on a write index that is a multiple of
    // 256.
    writeIndex_ = 0;
    readIndex_ = 0;
    restartPending_ = false;
}

// The order matters: computeGains overwrites the spectra that analyse produced, and synthesize
// reads the scaled ones.
void EqSpectralStage::processHop() noexcept {
    analyse();
    computeGains();
    synthesize();
}

void EqSpectralStage::analyse() noexcept {
    analyseChannel(inputLeft_.data(), spectrumLeft_.data());
    analyseChannel(inputRight_.data(), spectrumRight_.data());
}

void EqSpectralStage::analyseChannel(const double* ring, double* spectrum) noexcept {
    const double* w = window_.data();
    double* frame = frame_.data();
    // With a write index of 256 the split is 768: ring elements 256..1023 become frame 0..767, and
    // elements 0..255, the newest, become 768..1023.
    const int split = kFftSize - writeIndex_;  // the oldest sample sits at the write index
    for (int j = 0; j < split; ++j) frame[j] = ring[writeIndex_ + j] * w[j];
    for (int j = split; j < kFftSize; ++j) frame[j] = ring[j - split] * w[j];
    fft_.forwardOrdered(frame, spectrum);
    // A NaN or infinity anywhere in the frame reaches the DC sum; such a
    // frame counts as silence, so nothing downstream (envelopes,
    // accumulators) keeps it.
    if (!std::isfinite(spectrum[0]) || !std::isfinite(spectrum[1])) std::fill_n(spectrum, kFftSize, 0.0);
}

void EqSpectralStage::refreshBand(std::size_t index) noexcept {
    const EqSpectralBand& b = bands_[index];
    BandCache& c = caches_[index];
    // Cleared before the early returns below, so a band without usable bins is not recomputed at
    // every hop. The range 1..0 set next means empty, and computeGains skips such a band.
    c.stale = false;
    c.first = 1;
    c.last = 0;
    const double frameRate = sampleRate_ / kHop;
    const double attack = b.attack * 0.001 * frameRate;
    const double release = b.release * 0.001 * frameRate;
    // One-pole coefficient per hop, not per sample. At 48000 Hz there are 187.5 hops per second,
    // so 10 ms is 1.875 hops and the coefficient is exp(-1 / 1.875), about 0.587. A time of 0
    // gives 0, and the envelope follows the level at once.
    c.attackCoefficient = attack > 0.0 ? std::exp(-1.0 / attack) : 0.0;
    c.releaseCoefficient = release > 0.0 ? std::exp(-1.0 / release) : 0.0;
    c.slope = b.ratio > 0.0 ? 1.0 - 1.0 / b.ratio : 0.0;
    // Written as negated comparisons so that NaN is also rejected.
    if (!(b.frequency > 0.0) || !(b.q > 0.0)) return;

    // Bins whose frequency k * rate / 1024 lies in [low, high]; bin 0 never
    // does, as low is above 0.
    const double low = b.frequency * std::exp(-1.0 / (2.0 * b.q));
    // The default 1000 Hz with Q 2 spans about 779 to 1284 Hz, which at 48000 Hz is bins 17 to 27.
    // A narrow band can fall between two bins: Q 50 spans about 990 to 1010 Hz, giving first 22
    // and last 21, an empty range.
    const double high = b.frequency * std::exp(1.0 / (2.0 * b.q));
    auto binHz = [&](int k) { return k * sampleRate_ / kFftSize; };
    // These guesses may round to a neighbouring bin, so the loops below settle the edges with
    // binHz itself.
    const double firstGuess = std::ceil(low * kFftSize / sampleRate_);
    const double lastGuess = std::floor(high * kFftSize / sampleRate_);
    if (!(firstGuess <= kBins - 1) || !(lastGuess >= 1)) return;  // also NaN
    int first = std::max(1, static_cast<int>(firstGuess));
    // Clamped before the conversion: a narrow Q puts `high` far beyond any
    // int.
    int last = static_cast<int>(std::min<double>(kBins - 1, lastGuess));
    while (first <= last && binHz(first) < low) ++first;
    while (first > 1 && binHz(first - 1) >= low) --first;
    while (last >= first && binHz(last) > high) --last;
    while (last < kBins - 1 && binHz(last + 1) <= high) ++last;
    c.first = first;
    c.last = last;

    // Taper: 1 at the centre, 0 at the edges, d = |ln(fk / f)| 2Q.
    const double offset = std::log(sampleRate_ / kFftSize) - std::log(b.frequency);
    // ln(fk / f) is ln k plus the offset, which saves a logarithm per bin. Entries outside
    // first..last may be left from an earlier range and must not be read.
    double* taper = tapers_.data() + index * kBins;
    for (int k = first; k <= last; ++k) {
        const double d = std::fabs(logBinIndex_[static_cast<std::size_t>(k)] + offset) * 2.0 * b.q;
        taper[k] = d < 1.0 ? 0.5 * (1.0 + std::cos(std::numbers::pi * d)) : 0.0;
    }
}

void EqSpectralStage::computeGains() noexcept {
    gains_.fill(1.0);
    const double* left = spectrumLeft_.data();
    const double* right = spectrumRight_.data();

    if (ownBandsOn_) {
        // lo and hi enclose all active bands, so one pass of level and dB conversion serves them
        // all. Starting at 513 and -1, they stay crossed when no band has bins.
        int lo = kBins;
        int hi = -1;
        for (std::size_t b = 0; b < bands_.size(); ++b) {
            if (!bands_[b].on) continue;
            if (caches_[b].stale) refreshBand(b);
            if (caches_[b].first > caches_[b].last) continue;
            lo = std::min(lo, caches_[b].first);
            hi = std::max(hi, caches_[b].last);
        }
        if (lo <= hi) {
            // Levels of the bins that some band covers (lo >= 1).
            const int top = std::min(hi, kBins - 2);
            for (int k = lo; k <= top; ++k)
                magnitudes_[static_cast<std::size_t>(k)] = (binAbs(left, k) + binAbs(right, k)) * (2.0 / kFftSize);
            // Bin 512 is a single real value in element 1 with no mirror, so it is not doubled.
            if (hi == kBins - 1) magnitudes_[kBins - 1] = (std::fabs(left[1]) + std::fabs(right[1])) / kFftSize;
            const int n = hi - lo + 1;
            magnitudesToDb(magnitudes_.data() + lo, levels_.data() + lo, n, kLevelFloor);
            // Bins in a gap between two bands stay at 0 dB, which becomes a gain of 1.
            std::fill_n(gainsDb_.begin() + lo, n, 0.0);

            for (std::size_t b = 0; b < bands_.size(); ++b) {
                const EqSpectralBand& band = bands_[b];
                const BandCache& c = caches_[b];
                if (!band.on || c.first > c.last) continue;
                double* envelope = envelopes_.data() + b * kBins;
                const double* taper = tapers_.data() + b * kBins;
                const double sign = band.expand ? 1.0 : -1.0;
                for (int k = c.first; k <= c.last; ++k) {
                    const double level = levels_[static_cast<std::size_t>(k)];
                    const double e = envelope[k];
                    // Attack applies while the level is above the envelope, release otherwise.
                    // From -120 dB towards -10 dB with 0.587, the first hop reaches about -74.5
                    // dB.
                    const double coefficient = e < level ? c.attackCoefficient : c.releaseCoefficient;
                    const double next = (e - level) * coefficient + level;
                    envelope[k] = next;
                    const double over = next > band.threshold ? next - band.threshold : 0.0;
                    // With threshold -30, ratio 4 and an envelope of -10 dB, over is 20 and the
                    // reduction 20 * 0.75 = 15 dB. At +10 dB it would be 30, but a range of 24
                    // caps it.
                    const double reduction = std::min(over * c.slope, band.range);
                    // Overlapping bands multiply their gains: their dB add.
                    gainsDb_[static_cast<std::size_t>(k)] += sign * reduction * taper[k];
                }
            }
            dbToMagnitudes(gainsDb_.data() + lo, gains_.data() + lo, n);
        }
    }

    // Contributors come after the bands' gains are written, since they multiply into the array.
    // The spectra are still unscaled here, so each contributor measures the same input whatever
    // its position in the list.
    if (contributorsActive_) {
        const EqSpectralFrame frame{
            left, right, kFftSize, kBins, sampleRate_, sampleRate_ / kHop, &spectralBinMagnitude};
        for (EqSpectralContributor* c : contributors_) {
            // Asked again because the flag only says that some contributor was active at the last
            // update.
            if (c->isActive()) c->processSpectrum(frame, gains_.data());
        }
        // A contributor's fault must not reach the audio for good.
        for (double& g : gains_) g = std::isfinite(g) ? g : 1.0;
    }

    if (ownBandsOn_ || contributorsActive_) {
        for (double* spectrum : {spectrumLeft_.data(), spectrumRight_.data()}) {
            // DC and Nyquist share the first two elements, so they take gains 0 and 512
            // separately; the loop then scales real and imaginary parts alike, which keeps the
            // phase.
            spectrum[0] *= gains_[0];
            spectrum[1] *= gains_[kBins - 1];
            for (int k = 1; k < kBins - 1; ++k) {
                spectrum[2 * k] *= gains_[static_cast<std::size_t>(k)];
                spectrum[2 * k + 1] *= gains_[static_cast<std::size_t>(k)];
            }
        }
    }
    ++hops_;
}

void EqSpectralStage::synthesize() noexcept {
    synthesizeChannel(spectrumLeft_.data(), accumulatorLeft_.data(), outputLeft_.data());
    synthesizeChannel(spectrumRight_.data(), accumulatorRight_.data(), outputRight_.data());
}

void EqSpectralStage::synthesizeChannel(const double* spectrum, double* accumulator, double* output) noexcept {
    const double* ws = synthesisWindow_.data();
    double* x = scratch_.data();
    fft_.inverseOrdered(spectrum, x);
    // A sample arriving in a frame's last quarter gets its fourth and final contribution three
    // hops later and plays in the hop after that, which makes the 1024-sample delay.
    for (int i = 0; i < kFftSize; ++i) accumulator[i] += x[i] * ws[i];
    // The oldest quarter is complete: it plays during the next hop.
    std::memcpy(output, accumulator, kHop * sizeof(double));
    // Source and destination overlap, so this has to be memmove. The freed last quarter must be
    // zero before the next frame is added.
    std::memmove(accumulator, accumulator + kHop, (kFftSize - kHop) * sizeof(double));
    std::memset(accumulator + (kFftSize - kHop), 0, kHop * sizeof(double));
}

void EqSpectralStage::publishGainCurve(EqSpectralGainCurve& curve) noexcept {
    // Comparing hop numbers lets repeated calls reuse the dB values, while the curve is still
    // published each time with the current rate.
    if (convertedHop_ != hops_) {
        magnitudesToDb(gains_.data(), publishedDb_.data(), kBins, kCurveFloor);
        convertedHop_ = hops_;
    }
    curve.publish(publishedDb_.data(), sampleRate_);
}

}  // namespace CorvaneEQ
