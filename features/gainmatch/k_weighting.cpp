#include "features/gainmatch/k_weighting.h"

#include <cmath>

namespace CorvaneEQ {

KWeighting designKWeighting(double fs) {
    if (!(fs > 0.0) || !std::isfinite(fs)) fs = 48000.0;
    KWeighting k;
    {
        // pi * 1681.974450955533 Hz; gain 3.999843853973347 dB.
        const double K = std::tan(5284.078578647628 / fs);
        const double vh = 1.5848647011308556;
        const double invQ = 1.414076664088621;
        const double vbOverQ = 1.7799278940417869;
        const double a0 = 1.0 + K * invQ + K * K;
        k.shelf.b0 = (vh + vbOverQ * K + K * K) / a0;
        k.shelf.b1 = 2.0 * (K * K - vh) / a0;
        k.shelf.b2 = (vh - vbOverQ * K + K * K) / a0;
        k.shelf.a1 = 2.0 * (K * K - 1.0) / a0;
        k.shelf.a2 = (1.0 - K * invQ + K * K) / a0;
    }
    {
        // pi * 38.13547087602444 Hz. The numerator stays 1, -2, 1 as in
        // the standard's table (a gain of about 1.0 in the pass band).
        const double K = std::tan(119.8061151453059 / fs);
        const double invQ = 1.9986927057725021;
        const double a0 = 1.0 + K * invQ + K * K;
        k.highPass.b0 = 1.0;
        k.highPass.b1 = -2.0;
        k.highPass.b2 = 1.0;
        k.highPass.a1 = 2.0 * (K * K - 1.0) / a0;
        k.highPass.a2 = (1.0 - K * invQ + K * K) / a0;
    }
    return k;
}

}  // namespace CorvaneEQ
