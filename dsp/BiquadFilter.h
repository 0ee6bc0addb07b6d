// Second-order filter section (transposed direct form II) with seven bilinear-transform designs.
#pragma once

#include <cmath>
#include <cstdint>

namespace duvant {

enum BiquadType : int32_t {
    LowPass = 0,
    HighPass = 1,
    BandPass = 2,
    Notch = 3,
    Peak = 4,
    LowShelf = 5,
    HighShelf = 6,
};

// a0..a2 are the numerator, b1 and b2 the denominator (its leading 1 is implicit):
// y[n] = a0 x[n] + a1 x[n-1] + a2 x[n-2] - b1 y[n-1] - b2 y[n-2].
// Every expression below is rounded in the order written; results are compared bit for bit.
struct BiquadFilter {
    int32_t type = LowPass;             // a BiquadType; other values keep the previous coefficients
    double a0 = 1.0, a1 = 0.0, a2 = 0.0;
    double b1 = 0.0, b2 = 0.0;
    double cutoff = 0.5;                // fraction of the sample rate, unguarded at or above 0.5
    double q = 0.707;                   // unguarded at or below 0
    double boostDb = 0.0;               // Peak and the shelves only; the sign picks boost or cut
    double state1 = 0.0, state2 = 0.0;

    BiquadFilter() = default;           // identity until configured

    BiquadFilter(int32_t type_, double cutoff_, double q_, double boostDb_)
        : type(type_), cutoff(cutoff_), q(q_), boostDb(boostDb_) {
        ComputeCoefficients();
        state1 = 0.0;
        state2 = 0.0;
    }

    // Keeps state1 and state2, so a filter reconfigured every block runs on without a break.
    void Configure(int32_t type_, double cutoff_, double q_, double boostDb_) {
        type = type_;
        cutoff = cutoff_;
        q = q_;
        boostDb = boostDb_;
        ComputeCoefficients();
    }

    void SetFilterType(int32_t type_) { type = type_; ComputeCoefficients(); }
    void SetCutoff(double cutoff_) { cutoff = cutoff_; ComputeCoefficients(); }
    void SetQFactor(double q_) { q = q_; ComputeCoefficients(); }
    void SetBoostDb(double boostDb_) { boostDb = boostDb_; ComputeCoefficients(); }

    void ComputeCoefficients() {
        // V and K are formed for every type, also one that is then ignored.
        const double V = std::pow(10.0, std::fabs(boostDb) / 20.0);
        const double K = std::tan(3.141592653589793 * cutoff);
        const double K2 = K * K;
        if (type >= LowPass && type <= Notch) {
            const double norm = 1.0 / (1.0 + K / q + K2);
            switch (type) {
            case LowPass:
                a0 = K2 * norm;
                a1 = 2.0 * a0;
                a2 = a0;
                break;
            case HighPass:
                a0 = norm;
                a1 = -2.0 * norm;
                a2 = norm;
                break;
            case BandPass:
                a0 = K / q * norm;
                a1 = 0.0;
                a2 = -a0;
                break;
            default:  // Notch
                a0 = (1.0 + K2) * norm;
                a1 = 2.0 * (K2 - 1.0) * norm;
                a2 = a0;
                break;
            }
            b1 = 2.0 * (K2 - 1.0) * norm;
            b2 = (1.0 - K / q + K2) * norm;
            return;
        }
        if (type < Peak || type > HighShelf) return;

        // These three form K/q as (1/q)*K and V*K/q as (V/q)*K; the last digit depends on it.
        const double kq = 1.0 / q * K;
        const double vkq = V / q * K;
        const bool boost = boostDb >= 0.0;  // -0.0 boosts, NaN cuts
        // The cut filter is the boost filter with numerator and denominator exchanged.
        double num0, num1, num2, den0, den1, den2;  // unnormalised, leading terms num0 / den0
        switch (type) {
        case Peak:
            num0 = 1.0 + vkq + K2;
            num1 = 2.0 * (K2 - 1.0);
            num2 = 1.0 - vkq + K2;
            den0 = 1.0 + kq + K2;
            den1 = 2.0 * (K2 - 1.0);
            den2 = 1.0 - kq + K2;
            break;
        case LowShelf:
            num0 = 1.0 + vkq + V * K2;
            num1 = 2.0 * (V * K2 - 1.0);
            num2 = 1.0 - vkq + V * K2;
            den0 = 1.0 + kq + K2;
            den1 = 2.0 * (K2 - 1.0);
            den2 = 1.0 - kq + K2;
            break;
        default:  // HighShelf
            num0 = V + vkq + K2;
            num1 = 2.0 * (K2 - V);
            num2 = V - vkq + K2;
            den0 = 1.0 + kq + K2;
            den1 = 2.0 * (K2 - 1.0);
            den2 = 1.0 - kq + K2;
            break;
        }
        if (!boost) {
            double t = num0; num0 = den0; den0 = t;
            t = num1; num1 = den1; den1 = t;
            t = num2; num2 = den2; den2 = t;
        }
        const double norm = 1.0 / den0;
        a0 = num0 * norm;
        a1 = num1 * norm;
        a2 = num2 * norm;
        b1 = den1 * norm;
        b2 = den2 * norm;
    }

    double Step(double in) {
        const double out = in * a0 + state1;
        state1 = (in * a1 + state2) - b1 * out;
        state2 = in * a2 - b2 * out;
        return out;
    }
};

}  // namespace duvant
