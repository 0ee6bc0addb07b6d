// The VCA, FET and Opto character shapers: memoryless curves read from 200-point tables.
#pragma once

#include <cmath>
#include <cstdint>

namespace duvant {

// One half-wave of a shaper. points[i] is the curve at input magnitude i / indexScale.
struct ShaperTable {
    float firstValue;   // curve at 0, six digits; not read by the lookup
    float lastValue;    // curve at magnitude 1.4, six digits; not read by the lookup
    float indexScale;   // points per unit of input magnitude, 142.143f
    int32_t pointCount; // 200
    float points[200];

    // Linear interpolation on |x|, clamped to the last point from index pointCount - 1 up
    // (infinity included), points[0] for a NaN; the result takes x's sign bit.
    static double Lookup(const ShaperTable& t, double x) {
        const double m = std::fabs(x);
        const double d = static_cast<double>(t.indexScale) * m;
        double v;
        if (std::isnan(d)) {
            v = t.points[0];
        } else if (d >= static_cast<double>(t.pointCount - 1)) {
            v = t.points[t.pointCount - 1];
        } else {
            const int32_t i = static_cast<int32_t>(d);
            const double f = d - i;
            v = static_cast<double>(t.points[i]) * (1.0 - f) + static_cast<double>(t.points[i + 1]) * f;
        }
        return std::copysign(v, x);
    }
};

// Tables by input sign bit (Pos: clear, Neg: set). Their own signs are ignored by the lookup.
extern const ShaperTable kVcaPosTable, kVcaNegTable, kFetPosTable, kFetNegTable, kOptoPosTable,
    kOptoNegTable;

// The table is picked by the sign bit, not by x < 0, so -0.0 reads the Neg table.
inline double ShapeVca(double x) { return ShaperTable::Lookup(std::signbit(x) ? kVcaNegTable : kVcaPosTable, x); }

inline double ShapeFet(double x) { return ShaperTable::Lookup(std::signbit(x) ? kFetNegTable : kFetPosTable, x); }

inline double ShapeOpto(double x) {
    // 10^0.6 as a double; the product is rounded once.
    return 3.9810717055349722 * ShaperTable::Lookup(std::signbit(x) ? kOptoNegTable : kOptoPosTable, x);
}

}  // namespace duvant
