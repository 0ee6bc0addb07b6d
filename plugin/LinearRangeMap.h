// LinearRangeMap: a value mapped from one range onto another, with its inputs kept.
#pragma once

namespace duvant {

struct LinearRangeMap {
    double value = 0.0;
    double fromLow = 0.0;
    double fromHigh = 0.0;
    double toLow = 0.0;
    double toHigh = 0.0;
    double mapped = 0.0;  // the only field readers use

    // Not clamped: outside the range it extrapolates, and toHigh may lie below toLow.
    // Subtract, divide, multiply, add, in that order.
    void Set(double value_, double fromLow_, double fromHigh_, double toLow_, double toHigh_) {
        value = value_;
        fromLow = fromLow_;
        fromHigh = fromHigh_;
        toLow = toLow_;
        toHigh = toHigh_;
        mapped = toLow + ((value - fromLow) / (fromHigh - fromLow)) * (toHigh - toLow);
    }
};

}  // namespace duvant
