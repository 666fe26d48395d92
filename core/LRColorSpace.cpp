/*
 * Converts pixels and rows between sRGB and CMYK or Lab without a colour engine. RGB to Lab goes
 * through the linear table, XYZ and a cube-root curve, then StoreLab packs the result into bytes;
 * LabToRGB runs the inverse steps. The row functions add the blue, green, red byte order and, for
 * Lab, reuse the result of an equal neighbour.
 */
#include "core/LRColorSpace.h"

#include <array>
#include <cmath>

namespace lr {

void RGBToCMYKRow(const uint8_t* bgr, uint8_t* cmyk, int width)
{
    for (int x = 0; x < width; ++x, bgr += 3, cmyk += 4)
        RGBToCMYKPixel(bgr[2], bgr[1], bgr[0], cmyk);
}

void CMYKToRGBRow(const uint8_t* cmyk, uint8_t* bgr, int width)
{
    for (int x = 0; x < width; ++x, bgr += 3, cmyk += 4)
        CMYKToRGBPixel(cmyk, bgr[2], bgr[1], bgr[0]);
}

namespace {

// D65 reference white of the normalisation.
constexpr double kWhiteX = 0.95047;
// RGBToLab divides by this value, while LabToRGB multiplies by the slightly different one below;
// merging them could change converted bytes.
constexpr double kWhiteZ = 1.088883;
constexpr double kWhiteZInverse = 1.08883;
constexpr double kLabEpsilon = 0.008856;
constexpr double kLabSlope = 7.787;
constexpr double kLabOffset = 16.0 / 116.0;
// Products such as 100 x 2.55 land a hair below the integer in binary floating point;
// this margin keeps trunc() from dropping a whole step (white must stay L = 255).
constexpr double kTruncMargin = 1e-7;

// The sRGB transfer curve removed from every 8-bit value, computed once.
const std::array<double, 256>& LinearTable()
{
    // A function-local static is initialised once even when several threads arrive together.
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) {
            double v = i / 255.0;
            t[i] = v < 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

double LabF(double t) { return t > kLabEpsilon ? std::cbrt(t) : kLabSlope * t + kLabOffset; }
double LabFInverse(double f)
{
    // The cube is compared with the same threshold as in LabF, so each branch undoes its
    // counterpart.
    double f3 = f * f * f;
    return f3 > kLabEpsilon ? f3 : (f - kLabOffset) / kLabSlope;
}

// The margin points away from zero: 254.99999999 becomes 255 and -9.99999999 becomes -10, while
// -9.5 still gives -9.
int TruncWithMargin(double v) { return int(std::trunc(v + (v < 0 ? -kTruncMargin : kTruncMargin))); }

uint8_t GammaToByte(double v)
{
    if (!(v > 0)) return 0;  // also NaN
    double g = v < 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    // Lab can describe colours outside sRGB, whose linear channels exceed 1, so the clamp must
    // come before the narrowing to a byte.
    double s = std::nearbyint(g * 255.0);
    return uint8_t(s < 0 ? 0 : (s > 255 ? 255 : s));
}

}  // namespace

TLabValue RGBToLab(uint8_t r, uint8_t g, uint8_t b)
{
    const auto& lin = LinearTable();
    double R = lin[r], G = lin[g], B = lin[b];
    double X = (0.412453 * R + 0.35758 * G + 0.180423 * B) / kWhiteX;
    // The three weights add up to 1, so white gives Y = 1 and needs no division by a reference
    // white.
    double Y = 0.212671 * R + 0.71516 * G + 0.072169 * B;
    double Z = (0.019334 * R + 0.119193 * G + 0.950227 * B) / kWhiteZ;
    double fx = LabF(X), fy = LabF(Y), fz = LabF(Z);
    TLabValue lab;
    // The linear branch covers very dark colours: Y = 0.001 gives L = 0.9033, and black gives 0.
    lab.L = Y > kLabEpsilon ? 116.0 * std::cbrt(Y) - 16.0 : 903.3 * Y;
    lab.a = 500.0 * (fx - fy);
    lab.b = 200.0 * (fy - fz);
    return lab;
}

void StoreLab(const TLabValue& lab, uint8_t* out)
{
    int L = TruncWithMargin(lab.L * 2.55);
    int a = TruncWithMargin(lab.a);
    int b = TruncWithMargin(lab.b);
    out[0] = uint8_t(L < 0 ? 0 : (L > 255 ? 255 : L));
    // Clamping precedes the casts so that large values do not wrap; -10 is stored as 246.
    out[1] = uint8_t(int8_t(a < -128 ? -128 : (a > 127 ? 127 : a)));
    out[2] = uint8_t(int8_t(b < -128 ? -128 : (b > 127 ? 127 : b)));
}

void LabToRGB(const uint8_t* lab, uint8_t& r, uint8_t& g, uint8_t& b)
{
    double L = lab[0] / 2.55;
    double A = int8_t(lab[1]);
    double Bv = int8_t(lab[2]);
    double fy = (L + 16.0) / 116.0;
    double fx = fy + A / 500.0;
    double fz = fy - Bv / 200.0;
    // The switch lies at L of about 8, where Y reaches kLabEpsilon, matching the branch in
    // RGBToLab.
    double Y = L > 903.3 * kLabEpsilon ? fy * fy * fy : L / 903.3;
    double X = LabFInverse(fx) * kWhiteX;
    double Z = LabFInverse(fz) * kWhiteZInverse;
    double R = 3.240479 * X - 1.537150 * Y - 0.498535 * Z;
    double G = -0.969256 * X + 1.875992 * Y + 0.041556 * Z;
    double B = 0.055648 * X - 0.204043 * Y + 1.057311 * Z;
    r = GammaToByte(R);
    g = GammaToByte(G);
    b = GammaToByte(B);
}

void RGBToLabRow(const uint8_t* bgr, uint8_t* lab, int width)
{
    // Neighbouring pixels are often equal; reuse the last result instead of the cube roots.
    int lastKey = -1;
    uint8_t last[3] = {0, 0, 0};
    for (int x = 0; x < width; ++x, bgr += 3, lab += 3) {
        // The key holds 24 bits and is never negative, so the initial -1 matches no pixel and the
        // first one is always computed.
        int key = bgr[0] | (bgr[1] << 8) | (bgr[2] << 16);
        if (key != lastKey) {
            StoreLab(RGBToLab(bgr[2], bgr[1], bgr[0]), last);
            lastKey = key;
        }
        lab[0] = last[0];
        lab[1] = last[1];
        lab[2] = last[2];
    }
}

void LabToRGBRow(const uint8_t* lab, uint8_t* bgr, int width)
{
    int lastKey = -1;
    uint8_t last[3] = {0, 0, 0};
    for (int x = 0; x < width; ++x, bgr += 3, lab += 3) {
        int key = lab[0] | (lab[1] << 8) | (lab[2] << 16);
        if (key != lastKey) {
            // The outputs are passed in reverse so that last holds blue, green, red, ready to
            // copy.
            LabToRGB(lab, last[2], last[1], last[0]);
            lastKey = key;
        }
        bgr[0] = last[0];
        bgr[1] = last[1];
        bgr[2] = last[2];
    }
}

}  // namespace lr
