#pragma once

#include "engine/fft.h"
#include "engine/lane_plan.h"
#include "engine/live_data.h"
#include "engine/spectral_contributor.h"

#include <array>
#include <cstdint>
#include <vector>

namespace CorvaneEQ {

// The spectral-dynamics settings of one band.
struct EqSpectralBand {
    bool on = false;
    double frequency = 1000.0;  // Hz, the band's centre
    double q = 2.0;
    double threshold = -30.0;  // dB
    double ratio = 4.0;
    double attack = 10.0;    // ms
    double release = 100.0;  // ms
    double range = 24.0;     // dB
    bool expand = false;
};

// A short-time Fourier stage after the bands: 1024-point frames every 256
// samples, a periodic Hann window for analysis and synthesis, one gain per
// bin, overlap-add. The gains come from the bands' own spectral dynamics
// (each band a compressor or expander on the bins within its bandwidth)
// and from contributors, which multiply theirs into the same array. The
// stage runs only while it has work (own bands on, an active contributor,
// or forced on); while it runs the output is the input 1024 samples late.
//
// Construction and setBandCount allocate; everything else, the per-sample
// step and the hops included, runs on the audio thread without allocating,
// locking or throwing.
class EqSpectralStage {
public:
    static constexpr int kFftSize = 1024;
    static constexpr int kHop = 256;
    static constexpr int kBins = kFftSize / 2 + 1;
    static constexpr int kLatencySamples = kFftSize;

    EqSpectralStage();
    EqSpectralStage(const EqSpectralStage&) = delete;
    EqSpectralStage& operator=(const EqSpectralStage&) = delete;

    // Setup of processing; a rate that is not positive and finite reads as
    // 48000.
    void setSampleRate(double rate) noexcept;
    double sampleRate() const noexcept { return sampleRate_; }
    // A new run of audio: the frames start again from silence at the next
    // sample the stage runs, every band's envelopes from -120 dB and the
    // gains from 1, so nothing of the last run is heard or drawn. Not while
    // a sample is processed.
    void reset() noexcept;

    // n default bands (negative counts as 0), each with fresh envelopes.
    // Allocates: not on the audio thread.
    void setBandCount(int n);
    int bandCount() const noexcept { return static_cast<int>(bands_.size()); }

    // Copies the record; switching its on flag restarts the band's
    // envelopes at -120 dB. An index outside the list is ignored.
    void setBand(int index, const EqSpectralBand& band) noexcept;
    const EqSpectralBand& band(int index) const noexcept { return bands_[static_cast<std::size_t>(index)]; }
    // The band's 513 envelopes in dB.
    const double* envelopes(int index) const noexcept {
        return envelopes_.data() + static_cast<std::size_t>(index) * kBins;
    }
    bool ownBandsOn() const noexcept { return ownBandsOn_; }

    // Each contributor at most once, in order of addition; not owned.
    // Allocates: not on the audio thread. A contributor removes itself
    // before it is destroyed.
    void addContributor(EqSpectralContributor* contributor);
    void removeContributor(EqSpectralContributor* contributor) noexcept;
    // Once per block: whether some contributor is active (the rest are not
    // asked).
    void updateContributorsActive() noexcept;
    bool contributorsActive() const noexcept { return contributorsActive_; }
    // Asks the contributors now rather than at the last block, so that a
    // latency read between blocks (a state loaded while stopped) already
    // counts a contributor switched on. Any thread that does not change the
    // list at the same time.
    bool anyContributorActive() const noexcept;

    // Run even without work (surround layouts run every lane's stage while
    // any lane has spectral dynamics, so the lanes stay aligned).
    void setForced(bool forced) noexcept;
    bool forced() const noexcept { return forced_; }

    bool running() const noexcept { return running_; }

    // One stereo sample. A stage that does not run passes it unchanged and
    // moves no state; one that starts again starts from silence, never from
    // what its buffers held when it last ran.
    void processSample(double& left, double& right) noexcept {
        if (!running_) return;
        if (restartPending_) restart();
        inputLeft_[static_cast<std::size_t>(writeIndex_)] = left;
        inputRight_[static_cast<std::size_t>(writeIndex_)] = right;
        writeIndex_ = (writeIndex_ + 1) & (kFftSize - 1);
        left = outputLeft_[static_cast<std::size_t>(readIndex_)];
        right = outputRight_[static_cast<std::size_t>(readIndex_)];
        if (++readIndex_ == kHop) {
            readIndex_ = 0;
            processHop();
        }
    }

    // The gains of the last hop, 1 where nothing acted.
    const double* gains() const noexcept { return gains_.data(); }

    // The last hop's gains as 20 log10(max(g, 1e-12)) dB, with the rate and
    // the valid flag. The conversion runs once per hop, however often this
    // is called.
    void publishGainCurve(EqSpectralGainCurve& curve) noexcept;

    // The hop steps, run by processSample every 256 samples.
    void analyse() noexcept;
    void computeGains() noexcept;
    void synthesize() noexcept;

private:
    struct BandCache {
        bool stale = true;
        int first = 1;  // bins first..last lie within the band
        int last = 0;
        double attackCoefficient = 0.0;
        double releaseCoefficient = 0.0;
        double slope = 0.0;  // 1 - 1 / ratio
    };

    void processHop() noexcept;
    void analyseChannel(const double* ring, double* spectrum) noexcept;
    void synthesizeChannel(const double* spectrum, double* accumulator, double* output) noexcept;
    void restart() noexcept;
    void updateRunning() noexcept;
    void refreshBand(std::size_t index) noexcept;

    FftSetup fft_;
    double sampleRate_ = 48000.0;
    bool ownBandsOn_ = false;
    bool contributorsActive_ = false;
    bool forced_ = false;
    bool running_ = false;
    bool restartPending_ = false;
    std::vector<EqSpectralContributor*> contributors_;

    AlignedBuffer inputLeft_, inputRight_;
    AlignedBuffer accumulatorLeft_, accumulatorRight_;
    AlignedBuffer outputLeft_, outputRight_;
    AlignedBuffer window_;
    AlignedBuffer synthesisWindow_;  // window / (1024 * normaliser)
    AlignedBuffer frame_, spectrumLeft_, spectrumRight_, scratch_;

    std::vector<EqSpectralBand> bands_;
    std::vector<BandCache> caches_;
    std::vector<double> envelopes_;            // 513 per band, dB
    std::vector<double> tapers_;               // 513 per band
    std::array<double, kBins> logBinIndex_{};  // ln k, for the tapers
    std::array<double, kBins> levels_{};       // dB per bin of the hop
    std::array<double, kBins> magnitudes_{};
    std::array<double, kBins> gainsDb_{};
    std::array<double, kBins> gains_{};
    std::array<float, kBins> publishedDb_{};
    std::uint64_t hops_ = 0;
    std::uint64_t convertedHop_ = ~std::uint64_t{0};

    int writeIndex_ = 0;  // 0..1023
    int readIndex_ = 0;   // 0..255, also the hop counter
};

}  // namespace CorvaneEQ
