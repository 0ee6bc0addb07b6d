// The rules the six shaper tables are built from: polynomials, knee points and the checked points.
#pragma once

#include <cstdint>

namespace duvant::shaper_rules {

// Table point i sits at input magnitude i / kIndexScale, kIndexScale being the float 142.143f.
constexpr double kIndexScale = 142.14300537109375;
constexpr int32_t kPointCount = 200;

// Coefficients from the constant term upward; the rules run in double and round to float.
constexpr double kFetPosPoly[] = {0, -0.144423541376, -0.00223264462912, 0.000184540616277,
                                  3.77913683543e-5, 5.62196472689e-6, 1.78045243934e-6};
constexpr double kOptoNegPoly[] = {0, 0.144423546028, -0.00456551631912, -7.00592278949e-5,
                                   4.13831540611e-5, -7.95708297798e-6, 7.63410701279e-7};
// These two apply from point 20 up; points 0..19 are the knee rows below.
constexpr double kFetNegPoly[] = {-0.0127953464438, 0.997523375093, 0.000102923910048,
                                  -6.28678758686e-6, 5.21508664906e-7};
constexpr double kVcaPosPoly[] = {5.47141440554e-7, 0.599214609203, -0.00382465799273,
                                  0.0024645120534, -0.003266439223, 0.00284567086974,
                                  -0.00156395877677, 0.000490864759239, -6.69432916872e-5};
constexpr int32_t kKneeRows = 20;

// Horner's scheme in double, from the top coefficient down.
template <int32_t N>
constexpr double EvalPoly(const double (&c)[N], double x) {
    double acc = c[N - 1];
    for (int32_t k = N - 2; k >= 0; --k) acc = acc * x + c[k];
    return acc;
}

inline double PointInput(int32_t i) { return i / kIndexScale; }

// The stored float of every checked point: rows 0..20, every 20th row and the last.
struct CheckedRow {
    int32_t index;
    float fetPos, fetNeg, vcaPos, optoNeg;
};

constexpr CheckedRow kCheckedRows[] = {
    {0, 0.0f, 0.0f, 0.0f, 0.0f},
    {1, -0.0010161543f, 0.0013666925f, 0.0042153304f, 0.001015818f},
    {2, -0.0020325293f, 0.0050393096f, 0.008430355f, 0.0020311838f},
    {3, -0.0030491245f, 0.010215083f, 0.012645045f, 0.0030460975f},
    {4, -0.0040659397f, 0.016265316f, 0.016859386f, 0.004060559f},
    {5, -0.005082974f, 0.022788746f, 0.02107337f, 0.0050745676f},
    {6, -0.0061002276f, 0.029557766f, 0.025286999f, 0.0060881237f},
    {7, -0.0071177f, 0.036451396f, 0.02950027f, 0.007101227f},
    {8, -0.0081353905f, 0.043407492f, 0.033713188f, 0.008113878f},
    {9, -0.009153299f, 0.05039472f, 0.03792576f, 0.009126076f},
    {10, -0.010171425f, 0.057397414f, 0.042137984f, 0.01013782f},
    {11, -0.011189767f, 0.064407766f, 0.04634987f, 0.011149111f},
    {12, -0.012208327f, 0.07142193f, 0.050561417f, 0.012159949f},
    {13, -0.013227102f, 0.07843797f, 0.054772627f, 0.013170333f},
    {14, -0.014246094f, 0.08545495f, 0.058983512f, 0.0141802635f},
    {15, -0.015265301f, 0.09247239f, 0.06319407f, 0.015189741f},
    {16, -0.016284723f, 0.09949008f, 0.0674043f, 0.016198764f},
    {17, -0.017304359f, 0.10650788f, 0.07161421f, 0.017207332f},
    {18, -0.01832421f, 0.11352575f, 0.07582381f, 0.018215448f},
    {19, -0.019344274f, 0.12054365f, 0.08003309f, 0.019223109f},
    {20, -0.02036455f, 0.12756158f, 0.08424207f, 0.020230316f},
    {40, -0.040814202f, 0.26792246f, 0.16835944f, 0.0402789f},
    {60, -0.06134528f, 0.40828723f, 0.25236568f, 0.060145114f},
    {80, -0.08195366f, 0.5486558f, 0.33626583f, 0.07982859f},
    {100, -0.10263471f, 0.689028f, 0.4200618f, 0.099329226f},
    {120, -0.12338321f, 0.8294039f, 0.5037543f, 0.11864713f},
    {140, -0.14419326f, 0.9697833f, 0.5873437f, 0.13778259f},
    {160, -0.16505823f, 1.1101662f, 0.6708302f, 0.15673606f},
    {180, -0.18597059f, 1.2505524f, 0.75421387f, 0.17550808f},
    {199, -0.20587352f, 1.3839225f, 0.8333333f, 0.19317405f},
};

}  // namespace duvant::shaper_rules
