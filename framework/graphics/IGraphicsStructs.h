// Small value types of the graphics layer: rectangles in panel units, colours, blends, text
// styles and mouse modifiers.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace duvant {

// A rectangle in panel units (floats, right and bottom exclusive).
struct IRECT {
    float L = 0.f, T = 0.f, R = 0.f, B = 0.f;

    IRECT() = default;
    IRECT(float l, float t, float r, float b) : L(l), T(t), R(r), B(b) {}

    float W() const { return R - L; }
    float H() const { return B - T; }
    float MW() const { return 0.5f * (L + R); }
    float MH() const { return 0.5f * (T + B); }
    bool Empty() const { return !(R > L && B > T); }
    bool Contains(float x, float y) const { return x >= L && x < R && y >= T && y < B; }
    bool Intersects(const IRECT& o) const { return L < o.R && o.L < R && T < o.B && o.T < B; }
    IRECT Union(const IRECT& o) const {
        if (Empty()) return o;
        if (o.Empty()) return *this;
        return {std::min(L, o.L), std::min(T, o.T), std::max(R, o.R), std::max(B, o.B)};
    }
    IRECT Intersect(const IRECT& o) const {
        IRECT r{std::max(L, o.L), std::max(T, o.T), std::min(R, o.R), std::min(B, o.B)};
        return r.Empty() ? IRECT{} : r;
    }
    bool operator==(const IRECT&) const = default;
};

// An integer pixel rectangle in the frame buffer (right and bottom exclusive).
struct PixelRect {
    int L = 0, T = 0, R = 0, B = 0;
    int W() const { return R - L; }
    int H() const { return B - T; }
    bool Empty() const { return R <= L || B <= T; }
    bool operator==(const PixelRect&) const = default;
};

// Colour record as the layout writes it: alpha first, 0..255 each.
struct IColor {
    int A = 255, R = 0, G = 0, B = 0;
    bool operator==(const IColor&) const = default;
};

inline const IColor COLOR_BLACK{255, 0, 0, 0};
inline const IColor COLOR_WHITE{255, 255, 255, 255};

enum EBlend { kBlendDefault = 0 };

struct IBlend {
    int type = kBlendDefault;
    float weight = 1.0f;
};

enum class EDirection { Vertical = 0, Horizontal = 1 };
enum class EAlign { Near = 0, Center = 1, Far = 2 };
enum class EVAlign { Top = 0, Middle = 1, Bottom = 2 };
enum class EUIResizerMode { Scale = 0, Size = 1 };

// Text style; the defaults are the framework's start-up ones.
struct IText {
    float size = 14.f;
    IColor fgColor = COLOR_BLACK;
    std::string font = "Roboto-Regular";
    EAlign align = EAlign::Center;
    EVAlign valign = EVAlign::Middle;
    float angle = 0.f;
    IColor textEntryBGColor = COLOR_WHITE;
    IColor textEntryFGColor = COLOR_BLACK;
};
using TextStyle = IText;

struct IMouseMod {
    bool L = false, R = false, S = false, C = false, A = false;  // buttons, Shift, Ctrl, Alt
};

}  // namespace duvant
