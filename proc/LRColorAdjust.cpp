/*
 * Changes the colours, or the alpha channel, of a rectangle of a bitmap in place. Most adjustments
 * boil down to three 256-entry tables, one per channel, which ApplyTables looks up through
 * ForEachPixel; those that must measure the picture first make an extra read-only pass with an
 * empty row callback. Adjustments that mix channels compute each pixel directly, and those that
 * look at neighbours work from a CopyArea snapshot, because rows are overwritten as they go. The
 * transparency functions leave the colours alone and write only alpha. A false result means
 * nothing was processed, for instance because the pixel format is not supported.
 */
#include "proc/LRColorAdjust.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <sstream>

#include "core/LRBitmap.h"
#include "core/LRColorPick.h"
#include "core/LRException.h"
#include "core/LRGlobalSettings.h"

namespace lr {

namespace {

bool IsRGB(const TLRBitmap& b) { return b.PixelFormat() == lr24RGB || b.PixelFormat() == lr32RGB; }
// Any format other than lr32RGB counts as 3 bytes, so the answer means something only after IsRGB
// or an equal format check.
int Step(const TLRBitmap& b) { return b.PixelFormat() == lr32RGB ? 4 : 3; }

// Limits the area to the bitmap and turns a reversed or outside rectangle into an empty one
// instead of a negative one. With a width of 100, X1 = 120 and X2 = 150 first give X2 = 100 and
// then X2 = 120: width 0, so pixel loops do not run, although X1 itself stays beyond the edge.
TLRArea Clip(TLRArea a, const TLRBitmap& b)
{
    a.X1 = std::max(a.X1, 0);
    a.Y1 = std::max(a.Y1, 0);
    a.X2 = std::min(a.X2, b.Width());
    a.Y2 = std::min(a.Y2, b.Height());
    if (a.X2 < a.X1) a.X2 = a.X1;
    if (a.Y2 < a.Y1) a.Y2 = a.Y1;
    return a;
}

// Calls f(p) for every pixel of the area, p[0] blue, p[1] green, p[2] red. The pixel size is
// a constant of each instance, so the loops compile to fixed strides.
template <int kStep, class F>
void ForEachPixelStep(TLRBitmap& b, TLRArea a, const TLRRowDone& done, F& f)
{
    for (int y = a.Y1; y < a.Y2; ++y) {
        uint8_t* p = b.Scanline(y) + int64_t(kStep) * a.X1;
        uint8_t* const end = p + int64_t(kStep) * (a.X2 - a.X1);
        for (; p != end; p += kStep) f(p);
        // Called after the row is complete, also for rows of an area whose width is 0.
        if (done) done(y);
    }
}

// Clips the area itself, so callers may pass any rectangle. The functor is taken by value; the
// measuring passes get their totals back because their lambdas capture by reference.
template <class F>
void ForEachPixel(TLRBitmap& b, TLRArea a, const TLRRowDone& done, F f)
{
    a = Clip(a, b);
    if (Step(b) == 4)
        ForEachPixelStep<4>(b, a, done, f);
    else
        ForEachPixelStep<3>(b, a, done, f);
}

// Weighted gray with integer division by 100. The histograms use the result as an index into 256
// entries, so the weights must not be negative and may add up to 100 at most: white then gives 255
// * 100 / 100 = 255.
int Gray(int r, int g, int b)
{
    const TLRGlobalSettings& s = GlobalSettings();
    return (s.GrayWeightR * r + s.GrayWeightG * g + s.GrayWeightB * b) / 100;
}

// The area's pixels as packed B, G, R bytes (3 per pixel), row by row.
std::vector<uint8_t> CopyArea(TLRBitmap& b, TLRArea a)
{
    // The area must already be clipped: a negative width would become a huge size once converted
    // to size_t. The fourth byte of 32-bit pixels is not copied.
    const int w = a.X2 - a.X1, step = Step(b);
    std::vector<uint8_t> out(size_t(w) * size_t(a.Y2 - a.Y1) * 3);
    size_t k = 0;
    for (int y = a.Y1; y < a.Y2; ++y) {
        const uint8_t* p = b.Scanline(y) + int64_t(step) * a.X1;
        for (int x = 0; x < w; ++x, p += step, k += 3) {
            out[k] = p[0];
            out[k + 1] = p[1];
            out[k + 2] = p[2];
        }
    }
    return out;
}

// HSL components of bytes, all in 0..1.
void RgbToHsl(uint8_t R, uint8_t G, uint8_t B, double& h, double& s, double& l)
{
    const double r = R / 255.0, g = G / 255.0, b = B / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    l = (mx + mn) / 2;
    // Grays leave here with hue and saturation 0, since d would be 0 below, and for black and
    // white the saturation divisor would be 0 as well.
    if (mx == mn) {
        h = s = 0;
        return;
    }
    const double d = mx - mn;
    s = l < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    if (r == mx)
        h = (g - b) / d;
    else if (g == mx)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    // The sextant number becomes a fraction of a turn. Only reds leaning to blue come out
    // negative: for 255, 0, 128 the hue is -0.502 / 6 = -0.084, which wraps to 0.916.
    h /= 6;
    if (h < 0) h += 1;
}

// One channel of an HSL colour as a function of hue: it climbs from m1 to m2 in the first sixth of
// the turn, stays at m2 up to one half, falls back by two thirds and then rests at m1. At h = 1/12
// it is halfway between them. A single wrap each way is enough because AdjustHSL passes a hue in
// 0..1 shifted by at most a third.
double HueToChannel(double m1, double m2, double h)
{
    if (h < 0) h += 1;
    if (h > 1) h -= 1;
    if (6 * h < 1) return m1 + (m2 - m1) * 6 * h;
    if (2 * h < 1) return m2;
    if (3 * h < 2) return m1 + (m2 - m1) * (2.0 / 3 - h) * 6;
    return m1;
}

TLRByteTable Identity()
{
    TLRByteTable t{};
    for (int i = 0; i < 256; ++i) t[size_t(i)] = uint8_t(i);
    return t;
}

TLRBitmap* AlphaOf(TLRBitmap& b) { return b.AlphaChannel(); }

}  // namespace

TLRArea WholeArea(const TLRBitmap& bitmap) { return TLRArea{0, 0, bitmap.Width(), bitmap.Height()}; }

// Averages each row and then the row averages, both with integer division, so the result can lie
// below the true mean: rows holding 0 and 1 each average to 0. Other formats and empty bitmaps
// return a default-constructed TLRChannelMeans. The const_cast is there to reach the scanlines,
// which are only read.
TLRChannelMeans ChannelMeans(const TLRBitmap& bitmap)
{
    TLRChannelMeans m;
    auto& b = const_cast<TLRBitmap&>(bitmap);
    if (!IsRGB(b) || b.Width() <= 0 || b.Height() <= 0) return m;
    const int w = b.Width(), step = Step(b);
    int64_t sr = 0, sg = 0, sb = 0;
    for (int y = 0; y < b.Height(); ++y) {
        const uint8_t* p = b.Scanline(y);
        int64_t rr = 0, rg = 0, rb = 0;
        for (int x = 0; x < w; ++x, p += step) {
            rb += p[0];
            rg += p[1];
            rr += p[2];
        }
        sr += rr / w;
        sg += rg / w;
        sb += rb / w;
    }
    m.R = int(sr / b.Height());
    m.G = int(sg / b.Height());
    m.B = int(sb / b.Height());
    return m;
}

// ----- Contrast, RGB, HSV, HSL

TLRByteTable ContrastTable(int contrast, int mean)
{
    // The slope around the mean: contrast 10 gives 2, -25 gives 0.5 and -100 gives 0, which maps
    // everything to the mean. With mean 100 and contrast 10, the value 120 becomes (120 - 100) * 2
    // + 100 = 140. Below -100 the slope turns negative and inverts the channel.
    const double f = contrast >= 0 ? contrast / 10.0 + 1 : 1 - std::sqrt(double(-contrast)) / 10;
    TLRByteTable t{};
    for (int i = 0; i < 256; ++i) t[size_t(i)] = ClampByte(Round((i - mean) * f + mean));
    return t;
}

bool AdjustContrast(TLRBitmap& bitmap, TLRArea area, int contrast, int brightness, TLRChannelMeans means,
                    const TLRRowDone& afterRow)
{
    if (!IsRGB(bitmap) || (contrast == 0 && brightness == 0)) return false;
    TLRByteTable r = ContrastTable(contrast, means.R), g = ContrastTable(contrast, means.G),
                 b = ContrastTable(contrast, means.B);
    // Brightness is added after the contrast result has been clamped, so a value cut off at 255
    // with brightness -20 ends at 235, however far above 255 it would have been.
    for (auto* t : {&r, &g, &b})
        for (auto& v : *t) v = ClampByte(v + brightness);
    return ApplyTables(bitmap, area, r, g, b, afterRow);
}

bool AdjustRGB(TLRBitmap& bitmap, TLRArea area, int dr, int dg, int db, const TLRRowDone& afterRow)
{
    if (!IsRGB(bitmap) || (dr == 0 && dg == 0 && db == 0)) return false;
    TLRByteTable r{}, g{}, b{};
    for (int i = 0; i < 256; ++i) {
        r[size_t(i)] = ClampByte(i + dr);
        g[size_t(i)] = ClampByte(i + dg);
        b[size_t(i)] = ClampByte(i + db);
    }
    return ApplyTables(bitmap, area, r, g, b, afterRow);
}

bool AdjustHSV(TLRBitmap& bitmap, TLRArea area, int dh, int ds, int dv, const TLRRowDone& afterRow)
{
    if (!IsRGB(bitmap) || (dh == 0 && ds == 0 && dv == 0)) return false;
    ForEachPixel(bitmap, area, afterRow, [&](uint8_t* p) {
        const THSV hsv = RgbToHsv(p[2], p[1], p[0]);
        const bool gray = p[0] == p[1] && p[1] == p[2];
        // A gray has no hue of its own, so raising its saturation would tint it with whatever hue
        // the conversion reports. It is saturated only when the hue is being shifted too.
        const int sChange = gray && dh == 0 ? 0 : ds;
        // The sums go in unclamped; bringing them back into range is left to HsvToRgb.
        const TRGB c = HsvToRgb(hsv.H + dh, hsv.S + sChange, hsv.V + dv);
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
    });
    return true;
}

bool AdjustHSL(TLRBitmap& bitmap, TLRArea area, int dh, int ds, int dl, const TLRRowDone& afterRow)
{
    if (!IsRGB(bitmap) || (dh == 0 && ds == 0 && dl == 0)) return false;
    ForEachPixel(bitmap, area, afterRow, [&](uint8_t* p) {
        double h, s, l;
        RgbToHsl(p[2], p[1], p[0], h, s, l);
        const bool gray = p[0] == p[1] && p[1] == p[2];
        // The lightness and saturation changes are in percent and the hue change is in degrees.
        // Grays keep their saturation unless the hue moves, as in AdjustHSV.
        l += dl / 100.0;
        s += gray && dh == 0 ? 0.0 : ds / 100.0;
        h += dh / 360.0;
        // Wraps once only, so dh has to stay within -360..360 for the hue to end in 0..1.
        if (h < 0) h += 1;
        if (h > 1) h -= 1;
        s = std::clamp(s, 0.0, 1.0);
        l = std::clamp(l, 0.0, 1.0);
        double r, g, b;
        if (s == 0) {
            r = g = b = l;
        } else {
            // m2 is the highest and m1 the lowest channel of the colour, with the lightness
            // halfway between them: l = 0.5 and s = 1 give 1 and 0. Red and blue are read from the
            // same curve a third of a turn either side of the hue.
            const double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s;
            const double m1 = 2 * l - m2;
            r = HueToChannel(m1, m2, h + 1.0 / 3);
            g = HueToChannel(m1, m2, h);
            b = HueToChannel(m1, m2, h - 1.0 / 3);
        }
        p[2] = ClampByte(Round(r * 255));
        p[1] = ClampByte(Round(g * 255));
        p[0] = ClampByte(Round(b * 255));
    });
    return true;
}

// ----- Equalization

bool ApplyThreshold(TLRBitmap& bitmap, TLRArea area, TRGB low, TRGB high, const TLRRowDone& afterRow)
{
    // Low 0 with high 255 in every channel would give identity tables, so it is reported as
    // nothing done.
    if (!IsRGB(bitmap) || (low == TRGB{0, 0, 0} && high == TRGB{255, 255, 255})) return false;
    auto table = [](uint8_t lo, uint8_t hi) {
        TLRByteTable t{};
        for (int i = 0; i < 256; ++i) {
            // Values up to and including lo turn to 0, values above hi turn to 255, and those
            // between stay as they are. With 50 and 200: 50 gives 0, 51 stays, 200 stays and 201
            // gives 255. If hi is not above lo, nothing is left between them and the channel
            // splits into 0 and 255 at lo.
            int v = i <= lo ? 0 : i;
            if (v > hi) v = 255;
            t[size_t(i)] = uint8_t(v);
        }
        return t;
    };
    return ApplyTables(bitmap, area, table(low.r, high.r), table(low.g, high.g), table(low.b, high.b), afterRow);
}

bool ApplyEqualizeRange(TLRBitmap& bitmap, TLRArea area, TRGB low, TRGB high, const TLRRowDone& afterRow)
{
    if (!IsRGB(bitmap)) return false;
    // The table divides by high, so it is raised to at least 1 before anything else, the
    // comparison with low included.
    high.r = std::max<uint8_t>(high.r, 1);
    high.g = std::max<uint8_t>(high.g, 1);
    high.b = std::max<uint8_t>(high.b, 1);
    if (high == low) return false;
    auto table = [](int lo, int hi) {
        TLRByteTable t{};
        // Low 255 would make the range 0 wide; 1 avoids the division by zero.
        const int div = lo == 255 ? 1 : 255 - lo;
        for (int i = 0; i < 256; ++i) {
            // Two stretches in a row, so hi is measured against the values already stretched by
            // lo, not against the original ones. With lo = 55 and hi = 100, the value 105 first
            // becomes 50 / 200 * 255 = 64 and then 64 / 100 * 255 = 163.
            const int a = ClampByte(Round(double(i - lo) / div * 255));
            t[size_t(i)] = ClampByte(Round(double(a) / hi * 255));
        }
        return t;
    };
    return ApplyTables(bitmap, area, table(low.r, high.r), table(low.g, high.g), table(low.b, high.b), afterRow);
}

bool EqualizeHistogram(TLRBitmap& bitmap, TLRArea area, const TLRRowDone& afterRow)
{
    if (bitmap.PixelFormat() != lr24RGB) return false;
    area = Clip(area, bitmap);
    const int w = area.X2 - area.X1, h = area.Y2 - area.Y1;
    if (w <= 0 || h <= 0) return false;
    // The 3 x 3 means below need the original neighbours, but the bitmap is overwritten row by
    // row.
    const std::vector<uint8_t> src = CopyArea(bitmap, area);
    std::array<uint64_t, 256> hist{};
    for (size_t k = 0; k < src.size(); k += 3) ++hist[size_t(Gray(src[k + 2], src[k + 1], src[k]))];
    // The number of pixels each of the 256 output levels would hold in a perfectly even histogram.
    const double avg = double(w) * double(h) / 256;
    std::array<int, 256> left{}, right{};
    int level = 0;
    double sum = 0;
    // Gives each gray level z the range left..right of output levels its pixels should fill. With
    // 1024 pixels avg is 4; 10 pixels at level 0 use up two full shares, so left is 0, right is 2,
    // and level 1 starts at 2. The strict comparison keeps the level at 255 or less, since after
    // 255 steps at most one share remains.
    for (int z = 0; z < 256; ++z) {
        left[size_t(z)] = level;
        sum += double(hist[size_t(z)]);
        while (sum > avg) {
            sum -= avg;
            ++level;
        }
        right[size_t(z)] = std::min(level, 255);
    }
    auto at = [&](int x, int y) { return &src[(size_t(y) * size_t(w) + size_t(x)) * 3]; };
    for (int y = 0; y < h; ++y) {
        uint8_t* p = bitmap.Scanline(area.Y1 + y) + int64_t(3) * area.X1;
        for (int x = 0; x < w; ++x, p += 3) {
            const uint8_t* s = at(x, y);
            const int g = Gray(s[2], s[1], s[0]);
            // This gray level fits into a single output level, so no choice is needed. The tables
            // come from the gray histogram but are looked up with each channel's own value.
            if (left[size_t(g)] == right[size_t(g)]) {
                for (int c = 0; c < 3; ++c) p[c] = uint8_t(left[s[c]]);
                continue;
            }
            int sums[3] = {0, 0, 0};
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    // Coordinates are clamped at the border, so edge pixels count more than once
                    // and the divisor stays 9.
                    const uint8_t* n = at(std::clamp(x + dx, 0, w - 1), std::clamp(y + dy, 0, h - 1));
                    for (int c = 0; c < 3; ++c) sums[c] += n[c];
                }
            const int mean[3] = {sums[0] / 9, sums[1] / 9, sums[2] / 9};
            // For a gray level spread over several outputs, the surroundings decide: a
            // neighbourhood brighter than the range takes the upper end, a darker one takes the
            // lower end, and one inside the range puts the mean colour itself in the pixel.
            const int n = Gray(mean[2], mean[1], mean[0]);
            for (int c = 0; c < 3; ++c) {
                if (n > right[size_t(g)])
                    p[c] = uint8_t(std::min(right[s[c]], 255));
                else if (n < left[size_t(g)])
                    p[c] = uint8_t(std::min(left[s[c]], 255));
                else
                    p[c] = uint8_t(mean[c]);
            }
        }
        if (afterRow) afterRow(area.Y1 + y);
    }
    return true;
}

// ----- Gamma and levels

TLRByteTable GammaTable(double gamma)
{
    TLRByteTable t{};
    // Gamma above 1 brightens the middle tones while 0 and 255 stay put: gamma 2 takes 64 to
    // sqrt(64 / 255) * 255 = 128. Gamma must be greater than 0, which AdjustGamma checks.
    for (int i = 0; i < 256; ++i) t[size_t(i)] = ClampByte(Round(std::pow(i / 255.0, 1 / gamma) * 255));
    return t;
}

bool AdjustGamma(TLRBitmap& bitmap, TLRArea area, double gamma, bool red, bool green, bool blue,
                 const TLRRowDone& afterRow)
{
    // Written as a negation so that NaN is refused too.
    if (!(gamma > 0)) return false;
    if (bitmap.PixelFormat() == lrRGB48) {
        // One entry for each 16-bit value, so pow runs 65536 times whatever the size of the
        // picture.
        std::vector<uint16_t> t(65536);
        for (int i = 0; i < 65536; ++i)
            t[size_t(i)] = uint16_t(std::clamp<int64_t>(Round64(std::pow(i / 65535.0, 1 / gamma) * 65535), 0, 65535));
        // This branch has its own pixel loop and so must clip, which ForEachPixel does for the
        // 8-bit formats.
        area = Clip(area, bitmap);
        for (int y = area.Y1; y < area.Y2; ++y) {
            auto* p = reinterpret_cast<uint16_t*>(bitmap.Scanline(y)) + int64_t(3) * area.X1;
            // TRGB48 holds red, green, blue in memory order.
            for (int x = area.X1; x < area.X2; ++x, p += 3) {
                if (red) p[0] = t[p[0]];
                if (green) p[1] = t[p[1]];
                if (blue) p[2] = t[p[2]];
            }
            if (afterRow) afterRow(y);
        }
        return true;
    }
    if (!IsRGB(bitmap)) return false;
    // Channels that are switched off go through the identity table, so a single pass serves every
    // combination.
    const TLRByteTable g = GammaTable(gamma), id = Identity();
    return ApplyTables(bitmap, area, red ? g : id, green ? g : id, blue ? g : id, afterRow);
}

// Stretches a..e to the full range, bends it with a gamma derived from the midpoint m, and then
// maps it to d..c. Equal a and e would divide by zero, so they give the identity.
TLRByteTable LevelsTable(int a, int m, int e, int d, int c)
{
    if (a == e) return Identity();
    const double x = m / 255.0;
    double gamma = 1;
    // A midpoint of 128 means no bend. Lower ones brighten: m = 64 gives (1 - 0.502) * 9 + 1 =
    // 5.48. Higher ones darken: m = 192 gives 1 - 0.506 = 0.494. The limits cap m = 0, which would
    // give 10, and keep m = 255 from giving gamma 0 and a division by zero below.
    if (m < 128)
        gamma = std::min(9.99, (1 - 2 * x) * 9 + 1);
    else if (m >= 129)
        gamma = std::max(0.01, 1 - (2 * x - 1));
    TLRByteTable t{};
    for (int i = 0; i < 256; ++i) {
        double v = double(i - a) / (e - a) * 255;
        // Inputs below a are negative here, and pow of a negative base with a fractional exponent
        // is NaN, so they are raised to 0 first.
        if (m != 128) v = std::pow(std::max(v, 0.0) / 255, 1 / gamma) * 255;
        // With c below d the output range runs backwards: d = 255 and c = 0 invert the channel.
        t[size_t(i)] = ClampByte(Round(v / 255 * (c - d) + d));
    }
    return t;
}

bool AdjustLevels(TLRBitmap& bitmap, TLRArea area, int inLow, int inMid, int inHigh, int outLow, int outHigh,
                  const TLRRowDone& afterRow)
{
    if (!IsRGB(bitmap) || inLow == inHigh) return false;
    const TLRByteTable t = LevelsTable(inLow, inMid, inHigh, outLow, outHigh);
    return ApplyTables(bitmap, area, t, t, t, afterRow);
}

// The common last step of the table adjustments. The tables are passed as red, green, blue while
// the pixel bytes lie in blue, green, red order; callers whose table arrays are indexed by byte
// position therefore pass t[2], t[1], t[0].
bool ApplyTables(TLRBitmap& bitmap, TLRArea area, const TLRByteTable& r, const TLRByteTable& g,
                 const TLRByteTable& b, const TLRRowDone& afterRow)
{
    if (!IsRGB(bitmap)) return false;
    ForEachPixel(bitmap, area, afterRow, [&](uint8_t* p) {
        p[0] = b[p[0]];
        p[1] = g[p[1]];
        p[2] = r[p[2]];
    });
    return true;
}

// ----- Colour curve

TLRCurve::TLRCurve()
{
    for (auto& c : Channels) c = {TPoint{0, 0}, TPoint{255, 255}};
}

bool TLRCurve::IsIdentity() const
{
    // Compares the resulting tables rather than the points, so a channel with fewer than two
    // points also counts as unchanged.
    for (int i = 0; i < 4; ++i)
        if (SplineTable(Channels[size_t(i)]) != Identity()) return false;
    return true;
}

namespace {

[[noreturn]] void BadCurve() { throw ELRException("Unsupported curve format"); }

std::string Trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

int ParseInt(const std::string& field)
{
    const std::string t = Trim(field);
    // Four characters are enough for a sign and three digits, and they keep the value below 10000,
    // so the sum cannot overflow.
    if (t.empty() || t.size() > 4) BadCurve();
    size_t i = t[0] == '-' || t[0] == '+' ? 1 : 0;
    if (i == t.size()) BadCurve();
    int v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') BadCurve();
        v = v * 10 + (t[i] - '0');
    }
    return t[0] == '-' ? -v : v;
}

// Empty fields are kept: "1,,2" gives three fields and an empty string gives one. A stray
// separator therefore reaches the count check or ParseInt and is refused there.
std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::string cur;
    for (char ch : s) {
        if (ch == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    out.push_back(cur);
    return out;
}

}  // namespace

// Reads four groups separated by '|', each a list x,y,x,y and so on; ApplyCurve uses them as the
// common curve, red, green and blue. Blank text gives the default straight curve, and any other
// departure from the format throws ELRException, so a partly read curve is not returned.
TLRCurve ParseCurveText(const std::string& text)
{
    TLRCurve curve;
    const std::string all = Trim(text);
    if (all.empty()) return curve;
    const std::vector<std::string> groups = Split(all, '|');
    if (groups.size() != 4) BadCurve();
    for (size_t g = 0; g < 4; ++g) {
        const std::vector<std::string> f = Split(Trim(groups[g]), ',');
        // An even count makes whole pairs, and a curve needs at least two points.
        if (f.size() % 2 != 0 || f.size() < 4 || f.size() > size_t(2 * lrCurveMaxPoints)) BadCurve();
        std::vector<TPoint> pts;
        for (size_t i = 0; i < f.size(); i += 2) {
            const TPoint p{ParseInt(f[i]), ParseInt(f[i + 1])};
            if (p.x < 0 || p.x > 255 || p.y < 0 || p.y > 255) BadCurve();
            // Strictly rising x keeps the differences that SplineTable divides by from being zero.
            if (!pts.empty() && p.x <= pts.back().x) BadCurve();
            pts.push_back(p);
        }
        curve.Channels[g] = std::move(pts);
    }
    return curve;
}

// Writes the form ParseCurveText reads, but does not check the points: a channel that breaks the
// limits there gives text that will not parse.
std::string CurveText(const TLRCurve& curve)
{
    std::ostringstream s;
    for (size_t g = 0; g < 4; ++g) {
        if (g) s << '|';
        const auto& pts = curve.Channels[g];
        for (size_t i = 0; i < pts.size(); ++i) s << (i ? "," : "") << pts[i].x << ',' << pts[i].y;
    }
    return s.str();
}

// Lays a smooth curve through the points and samples it at each byte value. The points need rising
// x without repeats; fewer than two give the identity.
TLRByteTable SplineTable(const std::vector<TPoint>& pts)
{
    TLRByteTable t = Identity();
    const size_t n = pts.size();
    if (n < 2) return t;
    // Second derivatives of the natural spline (zero at both ends), single precision.
    std::vector<float> y2(n, 0.f), u(n, 0.f);
    // Forward sweep of the tridiagonal system. Until the backward loop has run, y2 holds
    // elimination factors and u the reduced right-hand sides, not derivatives.
    for (size_t i = 1; i + 1 < n; ++i) {
        const float sig = float(pts[i].x - pts[i - 1].x) / float(pts[i + 1].x - pts[i - 1].x);
        const float p = sig * y2[i - 1] + 2.f;
        y2[i] = (sig - 1.f) / p;
        const float d = float(pts[i + 1].y - pts[i].y) / float(pts[i + 1].x - pts[i].x) -
                        float(pts[i].y - pts[i - 1].y) / float(pts[i].x - pts[i - 1].x);
        u[i] = (6.f * d / float(pts[i + 1].x - pts[i - 1].x) - sig * u[i - 1]) / p;
    }
    y2[n - 1] = 0.f;
    // Back substitution from the second last point down to the first, turning the factors into
    // second derivatives; each step needs the result to its right.
    for (size_t k = n - 1; k-- > 0;) y2[k] = y2[k] * y2[k + 1] + u[k];
    const int first = std::clamp(pts.front().x, 0, 255), lastX = std::clamp(pts.back().x, 0, 255);
    // Left of the first point the curve is flat at that point's y; right of the last point the
    // final computed value is held.
    for (int x = 0; x < first; ++x) t[size_t(x)] = ClampByte(pts.front().y);
    size_t seg = 0;
    uint8_t last = ClampByte(pts.front().y);
    for (int x = first; x <= lastX; ++x) {
        while (seg + 2 < n && x > pts[seg + 1].x) ++seg;
        const float h = float(pts[seg + 1].x - pts[seg].x);
        const float a = float(pts[seg + 1].x - x) / h, b = float(x - pts[seg].x) / h;
        // Linear interpolation plus a cubic correction. At a point one weight is 1 and the other
        // 0, so the correction vanishes and the curve passes through it. Between points the curve
        // can overshoot 0..255, hence the clamp; fractions are cut off, so 50.2 gives 50.
        const float v = a * float(pts[seg].y) + b * float(pts[seg + 1].y) +
                        ((a * a * a - a) * y2[seg] + (b * b * b - b) * y2[seg + 1]) * (h * h) / 6.f;
        last = ClampByte(Trunc(v));
        t[size_t(x)] = last;
    }
    for (int x = lastX + 1; x < 256; ++x) t[size_t(x)] = last;
    return t;
}

bool ApplyCurve(TLRBitmap& bitmap, TLRArea area, const TLRCurve& curve, const TLRRowDone& afterRow)
{
    if (!IsRGB(bitmap)) return false;
    const TLRByteTable m = SplineTable(curve.Channels[0]);
    TLRByteTable r = SplineTable(curve.Channels[1]), g = SplineTable(curve.Channels[2]),
                 b = SplineTable(curve.Channels[3]);
    // The channel's own curve acts first and the common curve second: if red maps 100 to 150 and
    // the common curve maps 150 to 170, red 100 becomes 170. One pass over the pixels then does
    // both.
    for (auto* t : {&r, &g, &b})
        for (auto& v : *t) v = m[v];
    return ApplyTables(bitmap, area, r, g, b, afterRow);
}

// ----- Auto enhance

bool AutoEnhanceGeneral(TLRBitmap& bitmap, TLRArea area, int slope, int range, int radius, const TLRRowDone& afterRow)
{
    if (!IsRGB(bitmap) || slope <= 0 || range <= 0) return false;
    area = Clip(area, bitmap);
    const int w = area.X2 - area.X1, h = area.Y2 - area.Y1;
    if (w <= 0 || h <= 0) return false;
    radius = std::max(1, radius);
    const std::vector<uint8_t> src = CopyArea(bitmap, area);
    // Gray levels and their summed-area table for the window means.
    std::vector<int> gray(size_t(w) * size_t(h));
    for (size_t i = 0; i < gray.size(); ++i) gray[i] = Gray(src[3 * i + 2], src[3 * i + 1], src[3 * i]);
    // Entry (y, x) is the sum of all gray levels above and to the left of it. The extra row and
    // column of zeros let windows at the border use the same formula as the others.
    std::vector<int64_t> sat(size_t(w + 1) * size_t(h + 1), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            sat[size_t(y + 1) * size_t(w + 1) + size_t(x + 1)] = gray[size_t(y) * size_t(w) + size_t(x)] +
                                                                  sat[size_t(y) * size_t(w + 1) + size_t(x + 1)] +
                                                                  sat[size_t(y + 1) * size_t(w + 1) + size_t(x)] -
                                                                  sat[size_t(y) * size_t(w + 1) + size_t(x)];
    const double gain = 1 + slope / 10.0;
    // The range is a percentage of 255: 20 allows a change of at most 51 levels.
    const int limit = range * 255 / 100;
    const int step = Step(bitmap);
    for (int y = 0; y < h; ++y) {
        // The window is cut off at the border, with ya and xa inclusive and yb and xb exclusive,
        // so the mean divides by the pixels really inside it.
        const int ya = std::max(0, y - radius), yb = std::min(h, y + radius + 1);
        uint8_t* p = bitmap.Scanline(area.Y1 + y) + int64_t(step) * area.X1;
        for (int x = 0; x < w; ++x, p += step) {
            const int xa = std::max(0, x - radius), xb = std::min(w, x + radius + 1);
            const int64_t s = sat[size_t(yb) * size_t(w + 1) + size_t(xb)] - sat[size_t(ya) * size_t(w + 1) + size_t(xb)] -
                              sat[size_t(yb) * size_t(w + 1) + size_t(xa)] + sat[size_t(ya) * size_t(w + 1) + size_t(xa)];
            const double mean = double(s) / double((yb - ya) * (xb - xa));
            const int g = gray[size_t(y) * size_t(w) + size_t(x)];
            // Pushes the gray level away from the mean of its surroundings. With gray 120, mean
            // 100 and slope 10 the gain is 2 and the target 140, a change of 20; range 5 cuts that
            // to 12. Adding the same change to all three channels keeps their differences unless
            // one of them clips.
            const int delta = std::clamp(Round(mean + (g - mean) * gain) - g, -limit, limit);
            for (int c = 0; c < 3; ++c) p[c] = ClampByte(p[c] + delta);
        }
        if (afterRow) afterRow(area.Y1 + y);
    }
    return true;
}

bool ToneMapping(TLRBitmap& bitmap, TLRArea area, int saturation, double factor, const TLRRowDone& afterRow)
{
    if (!IsRGB(bitmap) || !(factor > 0)) return false;
    // Saturation 80 keeps the channel ratios as they are. At 0 or below the exponent is 0, the
    // channel factors all become 1 and the result is gray.
    const double e = std::max(0.0, saturation / 80.0);
    // L = (21 R + 71 G + 8 B) / 25500 takes 25501 values: per value the factor
    // L^-e * L' * 255, per channel byte (c / 255)^e; a channel is their rounded product.
    std::vector<double> byL(25501);
    for (int k = 1; k <= 25500; ++k) {
        const double L = k / 25500.0;
        // L * (1 + factor) / (L + factor) lifts dark tones and leaves 1 at 1: with factor 1, 0.25
        // becomes 0.4. The smaller the factor, the stronger the lift.
        byL[size_t(k)] = std::pow(L, -e) * (L * (1 + factor) / (L + factor)) * 255;
    }
    std::array<double, 256> byC{};
    for (int c = 0; c < 256; ++c) byC[size_t(c)] = std::pow(c / 255.0, e);
    ForEachPixel(bitmap, area, afterRow, [&](uint8_t* p) {
        // The weights add up to 100, so the index runs to 255 * 100 = 25500 at most. It is 0 only
        // for pure black, which the table leaves out because a negative power of 0 is not finite.
        const int k = 21 * p[2] + 71 * p[1] + 8 * p[0];
        if (k == 0) return;   // black stays black
        const double f = byL[size_t(k)];
        for (int c = 0; c < 3; ++c) p[c] = ClampByte(Round(byC[p[c]] * f));
    });
    return true;
}

bool StretchColors(TLRBitmap& bitmap, TLRArea area, const TLRRowDone& afterRow)
{
    area = Clip(area, bitmap);
    if (bitmap.PixelFormat() == lrRGB48) {
        // Starting at the opposite ends lets the first pixel set both limits.
        int lo[3] = {65535, 65535, 65535}, hi[3] = {0, 0, 0};
        for (int y = area.Y1; y < area.Y2; ++y) {
            const auto* p = reinterpret_cast<const uint16_t*>(bitmap.Scanline(y)) + int64_t(3) * area.X1;
            for (int x = area.X1; x < area.X2; ++x, p += 3)
                for (int c = 0; c < 3; ++c) {
                    lo[c] = std::min<int>(lo[c], p[c]);
                    hi[c] = std::max<int>(hi[c], p[c]);
                }
        }
        for (int y = area.Y1; y < area.Y2; ++y) {
            auto* p = reinterpret_cast<uint16_t*>(bitmap.Scanline(y)) + int64_t(3) * area.X1;
            // Each channel is stretched on its own: with limits 1000 and 5000, 3000 becomes 2000 *
            // 65535 / 4000 = 32767. The product can exceed 32 bits, hence int64_t. A channel with
            // a single value has no range to divide by and is left alone.
            for (int x = area.X1; x < area.X2; ++x, p += 3)
                for (int c = 0; c < 3; ++c)
                    if (hi[c] > lo[c]) p[c] = uint16_t(int64_t(p[c] - lo[c]) * 65535 / (hi[c] - lo[c]));
            if (afterRow) afterRow(y);
        }
        return true;
    }
    if (bitmap.PixelFormat() != lr24RGB) return false;
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    ForEachPixel(bitmap, area, {}, [&](uint8_t* p) {
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min<int>(lo[c], p[c]);
            hi[c] = std::max<int>(hi[c], p[c]);
        }
    });
    TLRByteTable t[3];
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            t[c][size_t(i)] = hi[c] > lo[c] ? ClampByte((i - lo[c]) * 255 / (hi[c] - lo[c])) : uint8_t(i);
    return ApplyTables(bitmap, area, t[2], t[1], t[0], afterRow);
}

bool EnhanceContrast(TLRBitmap& bitmap, TLRArea area, int lowPercent, int highPercent, const TLRRowDone& afterRow)
{
    if (!IsRGB(bitmap)) return false;
    area = Clip(area, bitmap);
    std::array<uint64_t, 256> hist{};
    uint64_t total = 0;
    ForEachPixel(bitmap, area, {}, [&](uint8_t* p) {
        ++hist[size_t(Gray(p[2], p[1], p[0]))];
        ++total;
    });
    if (total == 0) return false;
    // The share of pixels that may be cut off at each end, as a pixel count rounded down.
    const uint64_t lowCut = total * uint64_t(std::clamp(lowPercent, 0, 100)) / 100;
    const uint64_t highCut = total * uint64_t(std::clamp(highPercent, 0, 100)) / 100;
    int lo = 0, hi = 255;
    // Moves up while the pixels passed still fit into the cut, so at most lowCut pixels end up
    // below lo. With a cut of 10 and counts 4, 5, 3 the sums are 4, 9 and 12, so lo stops at level
    // 2. Empty levels are skipped even with a cut of 0. The next loop does the same from the top.
    for (uint64_t s = 0; lo < 255 && s + hist[size_t(lo)] <= lowCut; ++lo) s += hist[size_t(lo)];
    for (uint64_t s = 0; hi > 0 && s + hist[size_t(hi)] <= highCut; --hi) s += hist[size_t(hi)];
    // The two ends have met, as they do for an area of one gray level; there is nothing to
    // stretch.
    if (hi <= lo) return false;
    TLRByteTable t{};
    for (int i = 0; i < 256; ++i) t[size_t(i)] = ClampByte(Round(double(i - lo) * 255 / (hi - lo)));
    return ApplyTables(bitmap, area, t, t, t, afterRow);
}

bool WhiteBalance(TLRBitmap& bitmap, TLRArea area, const TLRRowDone& afterRow)
{
    if (bitmap.PixelFormat() != lr24RGB) return false;
    uint64_t n = 0, sum[3] = {0, 0, 0};
    ForEachPixel(bitmap, area, {}, [&](uint8_t* p) {
        double h, s, l;
        RgbToHsl(p[2], p[1], p[0], h, s, l);
        const bool inRange = (h >= 0.01 && h <= 0.04) || (h >= 0.35 && h <= 0.5) || (h >= 0.57 && h <= 0.59);
        // Samples light, weakly coloured pixels as the reference for white, except those whose hue
        // falls in one of the three bands.
        if (s < 0.3 && l > 0.7 && !inRange) {
            ++n;
            for (int c = 0; c < 3; ++c) sum[c] += p[c];
        }
    });
    TLRByteTable t[3];
    for (int c = 0; c < 3; ++c) {
        // Scales each channel so that the reference mean reaches 255: with a mean of 240, 200
        // becomes 212. Without samples the divisor 255 gives identity tables, and the function
        // still returns true. The mean cannot be 0, because lightness above 0.7 keeps every
        // channel above 0.4 of full scale.
        const double ref = n ? double(sum[c]) / double(n) : 255.0;
        for (int i = 0; i < 256; ++i) t[c][size_t(i)] = uint8_t(std::min(255, Trunc(i * 255 / ref)));
    }
    return ApplyTables(bitmap, area, t[2], t[1], t[0], afterRow);
}

// ----- Transparency

bool ReplaceColorWithTransparency(TLRBitmap& bitmap, TLRArea area, TRGB color, int tolerance, const TLRRowDone& afterRow)
{
    if (!IsRGB(bitmap)) return false;
    TLRBitmap* alpha = AlphaOf(bitmap);
    if (!alpha) return false;
    area = Clip(area, bitmap);
    // The tolerance applies to each channel separately, so the match is a box around the colour: 5
    // with tolerance 10 accepts 0..15.
    auto lo = [&](uint8_t v) { return std::max(0, v - tolerance); };
    auto hi = [&](uint8_t v) { return std::min(255, v + tolerance); };
    const int step = Step(bitmap);
    for (int y = area.Y1; y < area.Y2; ++y) {
        const uint8_t* p = bitmap.Scanline(y) + int64_t(step) * area.X1;
        uint8_t* a = alpha->Scanline(y);
        for (int x = area.X1; x < area.X2; ++x, p += step)
            if (p[2] >= lo(color.r) && p[2] <= hi(color.r) && p[1] >= lo(color.g) && p[1] <= hi(color.g) &&
                p[0] >= lo(color.b) && p[0] <= hi(color.b))
                a[x] = 0;
        if (afterRow) afterRow(y);
    }
    alpha->SetFull(false);
    return true;
}

bool FillTransparencyAtPoint(TLRBitmap& bitmap, TLRArea area, int x, int y, int tolerance, bool maxFill)
{
    if (!IsRGB(bitmap)) return false;
    area = Clip(area, bitmap);
    // Also refuses an empty area, so the seed index below is always inside the copy.
    if (x < area.X1 || y < area.Y1 || x >= area.X2 || y >= area.Y2) return false;
    const std::vector<uint8_t> src = CopyArea(bitmap, area);
    const int w = area.X2 - area.X1, h = area.Y2 - area.Y1;
    auto px = [&](int i) { return &src[size_t(i) * 3]; };
    auto near = [&](const uint8_t* a, const uint8_t* b) {
        return std::abs(a[0] - b[0]) <= tolerance && std::abs(a[1] - b[1]) <= tolerance &&
               std::abs(a[2] - b[2]) <= tolerance;
    };
    std::vector<uint8_t> done(size_t(w) * size_t(h), 0);
    const int seed = (y - area.Y1) * w + (x - area.X1);
    // A list instead of recursion, so a large region does not use up the call stack. Pixels are
    // marked when pushed, not when popped, so each one enters at most once.
    std::vector<int> stack{seed};
    done[size_t(seed)] = 1;
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        const int cx = i % w, cy = i / w;
        const int next[4][2] = {{cx - 1, cy}, {cx + 1, cy}, {cx, cy - 1}, {cx, cy + 1}};
        for (const auto& n : next) {
            if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h) continue;
            const int j = n[1] * w + n[0];
            if (done[size_t(j)]) continue;
            // With maxFill a pixel is compared with the neighbour the fill came from, so it can
            // follow a gradient; otherwise it is compared with the seed. For 100, 108, 116 and
            // tolerance 10, maxFill reaches 116 while the plain fill stops at 108. A refused pixel
            // stays unmarked and may still be reached from another side.
            if (!near(px(j), maxFill ? px(i) : px(seed))) continue;
            done[size_t(j)] = 1;
            stack.push_back(j);
        }
    }
    TLRBitmap* alpha = AlphaOf(bitmap);
    if (!alpha) return false;
    for (int yy = 0; yy < h; ++yy) {
        uint8_t* a = alpha->Scanline(area.Y1 + yy) + area.X1;
        for (int xx = 0; xx < w; ++xx)
            if (done[size_t(yy) * size_t(w) + size_t(xx)]) a[xx] = 0;
    }
    alpha->SetFull(false);
    return true;
}

bool RemoveChromaKey(TLRBitmap& bitmap, TLRArea area, int x, int y, int saturation, int feathering, double keyTolerance)
{
    if (!IsRGB(bitmap)) return false;
    area = Clip(area, bitmap);
    if (x < area.X1 || y < area.Y1 || x >= area.X2 || y >= area.Y2) return false;
    const std::vector<uint8_t> src = CopyArea(bitmap, area);
    const int w = area.X2 - area.X1, h = area.Y2 - area.Y1;
    // Chroma (Cb, Cr) of a pixel in -0.5..0.5.
    auto chroma = [](const uint8_t* p, double& cb, double& cr) {
        const double r = p[2] / 255.0, g = p[1] / 255.0, b = p[0] / 255.0;
        // The factors of each line add up to 0, so every gray lands at the origin whatever its
        // brightness.
        cb = -0.168736 * r - 0.331264 * g + 0.5 * b;
        cr = 0.5 * r - 0.418688 * g - 0.081312 * b;
    };
    const uint8_t* key = &src[(size_t(y - area.Y1) * size_t(w) + size_t(x - area.X1)) * 3];
    double kb, kr;
    chroma(key, kb, kr);
    std::vector<uint8_t> a(size_t(w) * size_t(h), 255);
    for (size_t i = 0; i < a.size(); ++i) {
        const uint8_t* p = &src[i * 3];
        const THSV hsv = RgbToHsv(p[2], p[1], p[0]);
        // The test applies to the picked pixel as well: if its own saturation is below the limit,
        // it is not made transparent.
        if (hsv.S < saturation) continue;   // grays and pale colours are never the key
        double cb, cr;
        chroma(p, cb, cr);
        if (std::hypot(cb - kb, cr - kr) <= keyTolerance) a[i] = 0;
    }
    // Feathering: an opaque pixel within `feathering` pixels of the key gets alpha in
    // proportion to its distance (city-block distance, two passes).
    if (feathering > 0) {
        // Far larger than any real distance, yet small enough that adding 1 does not overflow.
        const int inf = 1 << 29;
        std::vector<int> d(a.size());
        for (size_t i = 0; i < a.size(); ++i) d[i] = a[i] ? inf : 0;
        // The first pass carries distances in from the left and from above, the second from the
        // right and from below; both are needed to find the nearest key pixel in any direction.
        for (int yy = 0; yy < h; ++yy)
            for (int xx = 0; xx < w; ++xx) {
                int& v = d[size_t(yy) * size_t(w) + size_t(xx)];
                if (xx > 0) v = std::min(v, d[size_t(yy) * size_t(w) + size_t(xx - 1)] + 1);
                if (yy > 0) v = std::min(v, d[size_t(yy - 1) * size_t(w) + size_t(xx)] + 1);
            }
        for (int yy = h; yy-- > 0;)
            for (int xx = w; xx-- > 0;) {
                int& v = d[size_t(yy) * size_t(w) + size_t(xx)];
                if (xx + 1 < w) v = std::min(v, d[size_t(yy) * size_t(w) + size_t(xx + 1)] + 1);
                if (yy + 1 < h) v = std::min(v, d[size_t(yy + 1) * size_t(w) + size_t(xx)] + 1);
            }
        // Dividing by feathering + 1 keeps the ramp strictly between transparent and opaque: with
        // feathering 3, distance 1 gives 64 and distance 3 gives 191, while distance 4 stays at
        // 255.
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] && d[i] <= feathering) a[i] = ClampByte(Round(255.0 * d[i] / (feathering + 1)));
    }
    TLRBitmap* alpha = AlphaOf(bitmap);
    if (!alpha) return false;
    for (int yy = 0; yy < h; ++yy) {
        uint8_t* row = alpha->Scanline(area.Y1 + yy) + area.X1;
        // Taking the minimum means the key can only lower alpha, so transparency set earlier
        // survives.
        for (int xx = 0; xx < w; ++xx) row[xx] = std::min(row[xx], a[size_t(yy) * size_t(w) + size_t(xx)]);
    }
    alpha->SetFull(false);
    return true;
}

// ----- Other colour

bool GrayScale(TLRBitmap& bitmap, TLRArea area, const TLRRowDone& afterRow)
{
    if (!IsRGB(bitmap)) return false;
    // The weighted sum per channel and the division by 100 as tables: one pass of lookups.
    const TLRGlobalSettings& s = GlobalSettings();
    std::array<int, 256> wr{}, wg{}, wb{};
    for (int i = 0; i < 256; ++i) {
        wr[size_t(i)] = s.GrayWeightR * i;
        wg[size_t(i)] = s.GrayWeightG * i;
        wb[size_t(i)] = s.GrayWeightB * i;
    }
    // The largest sum the weights can produce, negative ones counting as 0; weights adding up to
    // 100 give a table of 25501 entries.
    const int maxSum = std::max(0, wr[255]) + std::max(0, wg[255]) + std::max(0, wb[255]);
    std::vector<uint8_t> div(size_t(maxSum) + 1);
    for (int i = 0; i <= maxSum; ++i) div[size_t(i)] = ClampByte(i / 100);
    ForEachPixel(bitmap, area, afterRow, [&](uint8_t* p) {
        const int sum = wr[p[2]] + wg[p[1]] + wb[p[0]];
        // Negative weights can push a sum below 0, outside the table; such sums are divided and
        // clamped directly.
        p[0] = p[1] = p[2] = sum >= 0 && sum <= maxSum ? div[size_t(sum)] : ClampByte(sum / 100);
    });
    return true;
}

bool Sepia(TLRBitmap& bitmap, TLRArea area, int depth, const TLRRowDone& afterRow)
{
    if (!IsRGB(bitmap)) return false;
    ForEachPixel(bitmap, area, afterRow, [&](uint8_t* p) {
        // A plain mean, not the weighted gray used elsewhere. Blue stays at it, green gains the
        // depth and red twice the depth: gray 100 with depth 20 gives red 140, green 120, blue
        // 100.
        const int gray = (p[0] + p[1] + p[2]) / 3;
        p[0] = uint8_t(gray);
        p[1] = ClampByte(gray + depth);
        p[2] = ClampByte(gray + 2 * depth);
    });
    return true;
}

bool Colorize(TLRBitmap& bitmap, TLRArea area, int hue, int saturation, double factor, const TLRRowDone& afterRow)
{
    const TLRGlobalSettings& s = GlobalSettings();
    auto value = [&](int r, int g, int b) {
        // The shift divides by 256, not by 100, so with weights adding up to 100 white gives 25500
        // >> 8 = 99 before the factor is applied.
        return Trunc(factor * ((s.GrayWeightR * r + s.GrayWeightG * g + s.GrayWeightB * b) >> 8));
    };
    // A palette is shared by the whole picture, so here the area has no effect and afterRow is not
    // called.
    if (bitmap.PixelFormat() == lr8p) {
        for (int i = 0; i < bitmap.PaletteLength(); ++i) {
            const TRGB e = bitmap.GetPaletteEntry(i);
            bitmap.SetPaletteEntry(i, HsvToRgb(hue, saturation, value(e.r, e.g, e.b)));
        }
        return true;
    }
    if (!IsRGB(bitmap)) return false;
    ForEachPixel(bitmap, area, afterRow, [&](uint8_t* p) {
        const TRGB c = HsvToRgb(hue, saturation, value(p[2], p[1], p[0]));
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
    });
    return true;
}

bool Negative(TLRBitmap& bitmap, TLRArea area, const TLRRowDone& afterRow)
{
    if (!IsRGB(bitmap)) return false;
    ForEachPixel(bitmap, area, afterRow, [](uint8_t* p) {
        p[0] = uint8_t(255 - p[0]);
        p[1] = uint8_t(255 - p[1]);
        p[2] = uint8_t(255 - p[2]);
    });
    return true;
}

bool GrayWorld(TLRBitmap& bitmap, TLRArea area, const TLRRowDone& afterRow)
{
    if (!IsRGB(bitmap)) return false;
    uint64_t sum[3] = {0, 0, 0}, n = 0;
    ForEachPixel(bitmap, area, {}, [&](uint8_t* p) {
        for (int c = 0; c < 3; ++c) sum[c] += p[c];
        ++n;
    });
    if (n == 0) return false;
    const double mean[3] = {double(sum[0]) / double(n), double(sum[1]) / double(n), double(sum[2]) / double(n)};
    const double top = std::max({mean[0], mean[1], mean[2]});
    TLRByteTable t[3];
    for (int c = 0; c < 3; ++c) {
        // Raises the weaker channels to the strongest mean: means of 100, 120 and 80 give factors
        // 1.2, 1 and 1.5. No channel is lowered, so bright values may clip at 255. A channel that
        // is 0 throughout keeps factor 1 instead of dividing by zero.
        const double k = mean[c] > 0 ? top / mean[c] : 1.0;
        for (int i = 0; i < 256; ++i) t[c][size_t(i)] = ClampByte(Round(i * k));
    }
    return ApplyTables(bitmap, area, t[2], t[1], t[0], afterRow);
}

}  // namespace lr
