// Tests for dsp/CharacterShapers.h and the generated tables: table contents, lookup and signs.
#include "dsp/CharacterShapers.h"

#include "Tolerance.h"
#include "tools/ShaperRules.h"

#include <cstring>
#include <limits>

namespace duvant {
namespace {

namespace rules = shaper_rules;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool WithinOneUlp(float actual, float expected) {
    return actual == expected || actual == std::nextafter(expected, kInf) ||
           actual == std::nextafter(expected, -kInf);
}

struct TableCase {
    const char* what;
    const ShaperTable& table;
    float lastValue;
    float rules::CheckedRow::*checked;
    double (*rule)(double);  // nullptr where the rows below the knee are the only definition
    int32_t ruleFrom;
};

double FetPosRule(double x) { return rules::EvalPoly(rules::kFetPosPoly, x); }
double OptoNegRule(double x) { return rules::EvalPoly(rules::kOptoNegPoly, x); }
double FetNegRule(double x) { return rules::EvalPoly(rules::kFetNegPoly, x); }
double VcaPosRule(double x) { return rules::EvalPoly(rules::kVcaPosPoly, x); }

const TableCase kTables[] = {
    {"FET, sign clear", kFetPosTable, -0.205874f, &rules::CheckedRow::fetPos, FetPosRule, 0},
    {"FET, sign set", kFetNegTable, 1.38392f, &rules::CheckedRow::fetNeg, FetNegRule, rules::kKneeRows},
    {"VCA, sign clear", kVcaPosTable, 0.833333f, &rules::CheckedRow::vcaPos, VcaPosRule, rules::kKneeRows},
    {"Opto, sign set", kOptoNegTable, 0.193174f, &rules::CheckedRow::optoNeg, OptoNegRule, 0},
};

TEST(ShaperTables, CheckedPointsExactOthersWithinOneUlpOfRule) {
    for (const TableCase& c : kTables) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.table.pointCount, 200);
        EXPECT_EQ(static_cast<double>(c.table.indexScale), rules::kIndexScale);
        EXPECT_EQ(c.table.firstValue, 0.0f);
        EXPECT_EQ(c.table.lastValue, c.lastValue);

        bool checked[200] = {};
        for (const rules::CheckedRow& row : rules::kCheckedRows) {
            checked[row.index] = true;
            EXPECT_EQ(test::Bits(c.table.points[row.index]), test::Bits(row.*c.checked)) << "point " << row.index;
        }
        for (int32_t i = c.ruleFrom; i < 200; ++i) {
            if (checked[i]) continue;
            const float rule = static_cast<float>(c.rule(rules::PointInput(i)));
            EXPECT_TRUE(WithinOneUlp(c.table.points[i], rule)) << "point " << i << ": " << c.table.points[i]
                                                               << " against " << rule;
        }
        EXPECT_EQ(test::Bits(c.table.points[0]), 0u);  // +0
        for (int32_t i = 1; i < 200; ++i) {
            EXPECT_LT(std::fabs(c.table.points[i - 1]), std::fabs(c.table.points[i])) << "point " << i;
        }
    }
}

TEST(ShaperTables, DerivedTables) {
    EXPECT_EQ(kVcaNegTable.lastValue, -0.833333f);
    EXPECT_EQ(test::Bits(kVcaNegTable.points[0]), 0u);
    for (int32_t i = 1; i < 200; ++i) EXPECT_EQ(kVcaNegTable.points[i], -kVcaPosTable.points[i]) << i;
    EXPECT_EQ(kVcaNegTable.indexScale, kVcaPosTable.indexScale);
    EXPECT_EQ(kVcaNegTable.pointCount, 200);
    EXPECT_EQ(std::memcmp(&kOptoPosTable, &kFetPosTable, sizeof(ShaperTable)), 0);
}

TEST(CharacterShapers, ReferenceValues) {
    struct Case {
        const char* what;
        double (*shape)(double);
        double x;
        const char* y;
    };
    const Case cases[] = {
        {"FET +0.5", ShapeFet, 0.5, "0.072744307"},      {"FET -0.5", ShapeFet, -0.5, "-0.48599133"},
        {"FET +0.01", ShapeFet, 0.01, "0.0014444853"},   {"FET -0.01", ShapeFet, -0.01, "-0.0029144437"},
        {"VCA +0.01", ShapeVca, 0.01, "0.0059916685"},   {"VCA -0.01", ShapeVca, -0.01, "-0.0059916685"},
        {"Opto +1", ShapeOpto, 1.0, "0.58293425"},       {"Opto -1", ShapeOpto, -1.0, "-0.55664193"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(test::AgreesToDigits(c.shape(c.x), c.y));
    }
}

TEST(CharacterShapers, ClampToLastPointWithInputSign) {
    const double vca = 0.8333333134651184, fet = 1.3839224576950073, opto = 3.9810717055349722 * 0.2058735191822052;
    const double top = 199 / rules::kIndexScale;
    for (double m : {top, 5.0, 2.0, 3.0e6, kInf}) {
        SCOPED_TRACE(m);
        EXPECT_SAME_BITS(ShapeVca(m), vca);
        EXPECT_SAME_BITS(ShapeVca(-m), -vca);
        EXPECT_SAME_BITS(ShapeFet(-m), -fet);
        EXPECT_SAME_BITS(ShapeFet(m), static_cast<double>(-kFetPosTable.points[199]));
        EXPECT_SAME_BITS(ShapeOpto(m), opto);
    }
}

TEST(CharacterShapers, SignedZerosAndNaN) {
    for (double (*shape)(double) : {ShapeVca, ShapeFet, ShapeOpto}) {
        EXPECT_SAME_BITS(shape(0.0), 0.0);
        EXPECT_SAME_BITS(shape(-0.0), -0.0);
        // A NaN reads points[0] (+0) and the zero takes the NaN's sign bit.
        EXPECT_SAME_BITS(shape(kNaN), 0.0);
        EXPECT_SAME_BITS(shape(-kNaN), -0.0);
    }
}

TEST(CharacterShapers, LookupReadsBoundAndScaleFromTheRecord) {
    ShaperTable t{};
    t.indexScale = 2.0f;
    t.pointCount = 4;
    t.points[0] = 0.0f;
    t.points[1] = 1.0f;
    t.points[2] = 3.0f;
    t.points[3] = 4.0f;
    t.points[4] = 100.0f;  // beyond pointCount: never read
    EXPECT_EQ(ShaperTable::Lookup(t, 0.25), 0.5);
    EXPECT_EQ(ShaperTable::Lookup(t, -0.75), -2.0);
    EXPECT_EQ(ShaperTable::Lookup(t, 1.25), 3.5);
    EXPECT_EQ(ShaperTable::Lookup(t, 1.5), 4.0);
    EXPECT_EQ(ShaperTable::Lookup(t, 1e300), 4.0);
    // The interpolation's two products are rounded separately, then added.
    const double x = 0.3, d = static_cast<double>(kFetNegTable.indexScale) * x;
    const int32_t i = static_cast<int32_t>(d);
    const double f = d - i;
    EXPECT_SAME_BITS(ShapeFet(-x), -(static_cast<double>(kFetNegTable.points[i]) * (1.0 - f) +
                                     static_cast<double>(kFetNegTable.points[i + 1]) * f));
}

}  // namespace
}  // namespace duvant
