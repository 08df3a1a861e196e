#pragma once

// The K-weighting of ITU-R BS.1770 (its pre-filter: a high shelf of about
// +4 dB above 1.7 kHz, then a high pass at 38 Hz), derived for any sample
// rate from the analog parameters behind the standard's 48 kHz table.
namespace CorvaneEQ {

// A second-order section in transposed direct form II.
struct KWeightingSection {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    double process(double x) {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

struct KWeighting {
    KWeightingSection shelf;
    KWeightingSection highPass;

    double process(double x) { return highPass.process(shelf.process(x)); }
    void clear() {
        shelf.s1 = shelf.s2 = 0.0;
        highPass.s1 = highPass.s2 = 0.0;
    }
};

// The coefficients at fs (a rate of 0 or below designs at 48 kHz), states 0.
KWeighting designKWeighting(double fs);

}  // namespace CorvaneEQ
