/*
 * Rotates, flips, resizes and crops RGB pictures, sharpens, smooths and pixelizes a rectangle of
 * them, and adds soft shadows. Apart from resizing, which works through ResampleBitmap, the
 * functions copy the pixels into a TPlane, compute there and write the result back at the end.
 * Where the size may change, the alpha channel is copied to a second plane first and both go back
 * through ReplacePixels. The rectangle filters keep the size and share the mean, median and
 * convolution helpers, which return new planes, so a neighbourhood is read from values not yet
 * filtered. Helpers that loop over at most three channels leave the fourth byte of a pixel as it
 * was.
 */
#include "proc/LREffectsGeom.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "core/LRResample.h"
#include "proc/LREffectPlane.h"

namespace lr {

using namespace effect;

namespace {

// Copies the alpha channel into a plane of one byte per pixel. A missing channel, or one of
// another format or size, gives a plane without data; callers test `D.empty()` to tell the two
// cases apart.
TPlane AlphaPlane(TLRBitmap& b)
{
    TLRBitmap* a = b.AlphaChannelIfAny();
    if (!a || a->PixelFormat() != lr8g || a->Width() != b.Width() || a->Height() != b.Height()) return {};
    TPlane p(b.Width(), b.Height(), 1);
    for (int y = 0; y < p.H; ++y) std::memcpy(p.Row(y), a->Scanline(y), size_t(p.W));
    return p;
}

// Replaces the picture's pixels (and its alpha channel when `alpha` has pixels) by planes of a
// new size, keeping its format and attributes.
void ReplacePixels(TLRBitmap& b, const TPlane& colour, const TPlane& alpha, const TLREffectRowDone& afterRow)
{
    // Read before the picture is allocated again, because the new pixels must have the same format
    // as the old ones.
    const TLRPixelFormat f = b.PixelFormat();
    // The old channel has the old size, so it goes before the new allocation. Callers hold their
    // alpha in a plane of its own by now.
    b.DetachAlphaChannel();
    if (!b.Allocate(colour.W, colour.H, f)) return;
    WritePlaneReporting(b, TRect{0, 0, colour.W, colour.H}, colour, afterRow);
    // An empty or differently sized alpha plane leaves the picture without an alpha channel;
    // SoftShadowPicture passes an empty one for that purpose.
    if (alpha.W == colour.W && alpha.H == colour.H && !alpha.D.empty()) {
        auto a = std::make_unique<TLRBitmap>(alpha.W, alpha.H, lr8g);
        for (int y = 0; y < alpha.H; ++y) std::memcpy(a->Scanline(y), alpha.Row(y), size_t(alpha.W));
        b.ReplaceAlphaChannel(std::move(a));
    }
}

// `px` must hold at least `p.C` bytes; the four bytes from Pixel serve both 3-byte and 4-byte
// planes.
void Fill(TPlane& p, const uint8_t* px)
{
    for (int y = 0; y < p.H; ++y)
        for (int x = 0; x < p.W; ++x) std::memcpy(p.At(x, y), px, size_t(p.C));
}

// The background colour as one pixel of `c` bytes (the fourth byte opaque).
std::array<uint8_t, 4> Pixel(TColor color)
{
    // Blue comes first, matching the byte order of the picture's rows.
    const TRGB v = ColorToRGB(color);
    return {v.b, v.g, v.r, 255};
}

// Mirrors in place by swapping whole pixels or whole rows from the two ends inwards, so the
// channel order inside a pixel stays. With an odd width or height the middle column or row is its
// own mirror and is not touched.
void Flip(TPlane& p, bool horizontal, bool vertical)
{
    const size_t c = size_t(p.C);
    if (horizontal)
        for (int y = 0; y < p.H; ++y)
            for (int x = 0, z = p.W - 1; x < z; ++x, --z)
                std::swap_ranges(p.At(x, y), p.At(x, y) + c, p.At(z, y));
    if (vertical)
        for (int y = 0, z = p.H - 1; y < z; ++y, --z) std::swap_ranges(p.Row(y), p.Row(y) + size_t(p.W) * c, p.Row(z));
}

// Quarter turns counter-clockwise (1..3), exact.
TPlane QuarterTurn(const TPlane& s, int turns)
{
    // An odd number of quarter turns exchanges width and height; a half turn keeps them.
    const bool swapSides = turns % 2 == 1;
    TPlane d(swapSides ? s.H : s.W, swapSides ? s.W : s.H, s.C);
    for (int y = 0; y < s.H; ++y)
        for (int x = 0; x < s.W; ++x) {
            int dx = x, dy = y;
            // In a 3 x 2 source one turn sends the top right pixel (2, 0) to (0, 0) and the top
            // left pixel (0, 0) to (0, 2), the bottom left of the 2 x 3 result.
            if (turns == 1) dx = y, dy = s.W - 1 - x;
            else if (turns == 2) dx = s.W - 1 - x, dy = s.H - 1 - y;
            else if (turns == 3) dx = s.H - 1 - y, dy = x;
            std::memcpy(d.At(dx, dy), s.At(x, y), size_t(s.C));
        }
    return d;
}

// Any angle: each target pixel samples the source through the inverse rotation.
TPlane TurnAny(const TPlane& s, double rad, int dw, int dh, const uint8_t* bg, bool bilinear)
{
    // The target size is the caller's choice: both centres are aligned, so a smaller target crops
    // around the middle and a larger one shows background at the corners.
    TPlane d(dw, dh, s.C);
    const double co = std::cos(rad), si = std::sin(rad);
    const double scx = s.W / 2.0, scy = s.H / 2.0, dcx = dw / 2.0, dcy = dh / 2.0;
    ForBands(dh, int64_t(dw) * 30, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < dw; ++x) {
                // Pixel centres; y grows downwards, so counter-clockwise on screen.
                const double px = x + 0.5 - dcx, py = y + 0.5 - dcy;
                // The final - 0.5 turns a position measured between pixel borders back into an
                // index. Check with 90 degrees, a 3 x 2 source and a 2 x 3 target: pixel (0, 0)
                // has px = -0.5 and py = -1, which gives sx = 2 and sy = 0, the same pixel
                // QuarterTurn picks.
                const double sx = co * px - si * py + scx - 0.5, sy = si * px + co * py + scy - 0.5;
                uint8_t* o = d.At(x, y);
                // Pixel i covers i - 0.5 to i + 0.5, so the source reaches from -0.5 to W - 0.5.
                // Beyond that the target takes the background unblended.
                if (sx < -0.5 || sy < -0.5 || sx > s.W - 0.5 || sy > s.H - 0.5) {
                    std::memcpy(o, bg, size_t(s.C));
                    continue;
                }
                if (!bilinear) {
                    // The clamp matters at the far border: sx = W - 0.5 passes the test above and
                    // rounds to W, one past the last column.
                    std::memcpy(o, s.At(Clamp(int(std::floor(sx + 0.5)), 0, s.W - 1), Clamp(int(std::floor(sy + 0.5)), 0, s.H - 1)), size_t(s.C));
                    continue;
                }
                // Floor, not truncation: sx = -0.3 must give -1 with a fraction of 0.7. Both
                // neighbours are then clamped to column 0, which repeats the edge pixel.
                const int x0 = int(std::floor(sx)), y0i = int(std::floor(sy));
                const double fx = sx - x0, fy = sy - y0i;
                const uint8_t* a = s.At(Clamp(x0, 0, s.W - 1), Clamp(y0i, 0, s.H - 1));
                const uint8_t* b = s.At(Clamp(x0 + 1, 0, s.W - 1), Clamp(y0i, 0, s.H - 1));
                const uint8_t* c = s.At(Clamp(x0, 0, s.W - 1), Clamp(y0i + 1, 0, s.H - 1));
                const uint8_t* e = s.At(Clamp(x0 + 1, 0, s.W - 1), Clamp(y0i + 1, 0, s.H - 1));
                // Runs over all `s.C` bytes, so the same code turns colour planes and the one-byte
                // alpha plane.
                for (int ch = 0; ch < s.C; ++ch)
                    o[ch] = ClampByte(Round64((1 - fy) * ((1 - fx) * a[ch] + fx * b[ch]) + fy * ((1 - fx) * c[ch] + fx * e[ch])));
            }
    });
    return d;
}

}  // namespace

// Angles are in hundredths of a degree, positive counter-clockwise, and are limited to half a turn
// either way. Flips come before the turn; the order matters, since a flip followed by a quarter
// turn differs from the reverse.
bool RotatePicture(TLRBitmap& bitmap, const TLRRotate& p, const TLREffectRowDone& afterRow)
{
    if (!IsRGB(bitmap) || bitmap.IsEmpty()) return false;
    const int angle = Clamp(p.Angle, -18000, 18000);
    if (angle % 36000 == 0 && !p.FlipHorizontal && !p.FlipVertical) return false;
    const int w = bitmap.Width(), h = bitmap.Height();
    TPlane colour = ReadPlane(bitmap, TRect{0, 0, w, h});
    TPlane alpha = AlphaPlane(bitmap);
    Flip(colour, p.FlipHorizontal, p.FlipVertical);
    if (!alpha.D.empty()) Flip(alpha, p.FlipHorizontal, p.FlipVertical);
    // Multiples of 90 degrees only move pixels, so they lose nothing to interpolation and need no
    // background. Neither HighQuality nor CropPhoto has an effect here.
    if (angle % 9000 == 0) {
        // Brings negative angles into 0..3: -9000 gives -1 and then 3 counter-clockwise turns. The
        // result is 0 when only a flip was asked for.
        const int turns = ((angle / 9000) % 4 + 4) % 4;
        if (turns) {
            colour = QuarterTurn(colour, turns);
            if (!alpha.D.empty()) alpha = QuarterTurn(alpha, turns);
        }
    } else {
        const double rad = angle / 100.0 * M_PI / 180.0;
        const double co = std::fabs(std::cos(rad)), si = std::fabs(std::sin(rad));
        // The bounding box of the turned picture. The 1e-9 keeps a rounding error just above a
        // whole number from adding an empty column or row. A 100 x 100 picture at 45 degrees needs
        // 141.42 and gets 142.
        int dw = int(std::ceil(w * co + h * si - 1e-9)), dh = int(std::ceil(w * si + h * co - 1e-9));
        if (p.CropPhoto) {
            // The largest rectangle with the picture's proportions that fits inside the turned
            // picture. For 100 x 100 at 45 degrees s is 0.707, so the result is 70 x 70 and no
            // background corner shows.
            const double s = std::min(w / (w * co + h * si), h / (w * si + h * co));
            dw = std::max(1, int(std::floor(w * s))), dh = std::max(1, int(std::floor(h * s)));
        }
        const auto bg = Pixel(p.Background);
        colour = TurnAny(colour, rad, dw, dh, bg.data(), p.HighQuality);
        if (!alpha.D.empty()) {
            // Areas uncovered by the turn become fully transparent in the alpha channel, while the
            // colour plane holds the background there.
            const uint8_t clear = 0;
            alpha = TurnAny(alpha, rad, dw, dh, &clear, p.HighQuality);
        }
    }
    ReplacePixels(bitmap, colour, alpha, afterRow);
    return true;
}

// Multiplies in 64 bits before dividing, so a large side times a large percentage does not
// overflow. The division truncates and the result is at least 1: 150 pixels at 33 percent give 49,
// and 50 pixels at 1 percent give 1 rather than 0.
TPoint ResizePercent(const TLRBitmap& bitmap, int percentX, int percentY)
{
    const int64_t w = int64_t(bitmap.Width()) * percentX / 100, h = int64_t(bitmap.Height()) * percentY / 100;
    return TPoint{int(Clamp<int64_t>(w, 1, 1 << 30)), int(Clamp<int64_t>(h, 1, 1 << 30))};
}

// Returns false for an unchanged size, so true means the picture was replaced.
bool ResizePicture(TLRBitmap& bitmap, int width, int height, bool highQuality, const TLREffectRowDone& afterRow)
{
    if (!IsRGB(bitmap) || bitmap.IsEmpty() || width <= 0 || height <= 0) return false;
    if (width == bitmap.Width() && height == bitmap.Height()) return false;
    TLRBitmap out;
    const TResampleFilter f = highQuality ? GlobalSettings().DefaultResampleFilter : rfNone;
    // Resampling goes to a separate bitmap; when it fails, `bitmap` is not assigned.
    if (!ResampleBitmap(bitmap, out, width, height, f)) return false;
    // The resampled bitmap may come back in another format, and Assign would pass that on to the
    // picture.
    if (out.PixelFormat() != bitmap.PixelFormat()) out.ConvertTo(bitmap.PixelFormat());
    bitmap.Assign(out);
    // Rows are reported only once the whole picture has been replaced, not while it is being
    // computed.
    if (afterRow)
        for (int y = 0; y < height; ++y) afterRow(y);
    return true;
}

// The four numbers are margins, not coordinates: a positive one cuts that many pixels from its
// side, a negative one adds a border in the background colour. With a width of 100, left = -10 and
// right = 0 the result is 110 wide and the picture starts at column 10.
bool CropPicture(TLRBitmap& bitmap, int left, int top, int right, int bottom, TColor background,
                 const TLREffectRowDone& afterRow)
{
    if (!IsRGB(bitmap) || bitmap.IsEmpty()) return false;
    const int w = bitmap.Width(), h = bitmap.Height();
    // Computed in 64 bits because margins of any int value may come in; the test below then
    // rejects results that are empty or larger than 2^30 on a side.
    const int64_t nw = int64_t(w) - left - right, nh = int64_t(h) - top - bottom;
    if (nw <= 0 || nh <= 0 || nw > (1 << 30) || nh > (1 << 30)) return false;
    if (left == 0 && top == 0 && right == 0 && bottom == 0) return false;
    const TPlane src = ReadPlane(bitmap, TRect{0, 0, w, h});
    const TPlane srcA = AlphaPlane(bitmap);
    TPlane out(int(nw), int(nh), src.C), outA;
    const auto bg = Pixel(background);
    Fill(out, bg.data());
    if (!srcA.D.empty()) outA = TPlane(int(nw), int(nh), 1);  // added borders are transparent
    // Source columns left..w-right-1 land at 0..nw-1; only the part inside both is copied.
    const int x0 = std::max(0, left), x1 = int(std::min<int64_t>(w, int64_t(left) + nw));
    const int y0 = std::max(0, top), y1 = int(std::min<int64_t>(h, int64_t(top) + nh));
    for (int y = y0; y < y1; ++y) {
        // The kept area can miss the picture: width 100 with left = 120 and right = -50 gives nw =
        // 30, x0 = 120 and x1 = 100. Without the test the negative length would become a huge
        // size_t.
        if (x1 > x0) std::memcpy(out.At(x0 - left, y - top), src.At(x0, y), size_t(x1 - x0) * size_t(src.C));
        if (!srcA.D.empty() && x1 > x0) std::memcpy(outA.At(x0 - left, y - top), srcA.At(x0, y), size_t(x1 - x0));
    }
    ReplacePixels(bitmap, out, outA, afterRow);
    return true;
}

// ----- Filters on a rectangle

namespace {

// Per-byte box mean of radius r (edges of the plane repeated), the fourth byte left alone.
TPlane BoxMean(const TPlane& s, int r)
{
    // Both planes start as copies so that the fourth byte, which the loops skip, carries over.
    TPlane tmp = s, d = s;
    const int w = s.W, h = s.H, C = std::min(s.C, 3), k = 2 * r + 1;
    ForBands(h, int64_t(w) * 6, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int ch = 0; ch < C; ++ch) {
                int sum = 0;
                // The window for column 0, with positions left of the plane counted as column 0
                // again.
                for (int i = -r; i <= r; ++i) sum += s.At(Clamp(i, 0, w - 1), y)[ch];
                for (int x = 0; x < w; ++x) {
                    // Adding k / 2 rounds to nearest: a sum of 5 over 3 pixels gives (5 + 1) / 3 =
                    // 2.
                    tmp.At(x, y)[ch] = uint8_t((sum + k / 2) / k);
                    // Moves the window one column: the entering pixel is added and the leaving one
                    // subtracted, so the cost does not grow with the radius. Both use the same
                    // clamping as the first sum, which keeps the sum exact at the edges.
                    sum += s.At(Clamp(x + r + 1, 0, w - 1), y)[ch] - s.At(Clamp(x - r, 0, w - 1), y)[ch];
                }
            }
    });
    // The column pass reads the finished row means, so it can start only after the first ForBands
    // is done. Its bands are ranges of columns, and each writes only its own.
    ForBands(w, int64_t(h) * 6, [&](int x0, int x1) {
        for (int x = x0; x < x1; ++x)
            for (int ch = 0; ch < C; ++ch) {
                int sum = 0;
                for (int i = -r; i <= r; ++i) sum += tmp.At(x, Clamp(i, 0, h - 1))[ch];
                for (int y = 0; y < h; ++y) {
                    d.At(x, y)[ch] = uint8_t((sum + k / 2) / k);
                    sum += tmp.At(x, Clamp(y + r + 1, 0, h - 1))[ch] - tmp.At(x, Clamp(y - r, 0, h - 1))[ch];
                }
            }
    });
    return d;
}

// Separable convolution with a symmetric kernel (weights w[0] centre .. w[r]), edges repeated.
TPlane Separable(const TPlane& s, const std::vector<double>& wt)
{
    const int r = int(wt.size()) - 1, w = s.W, h = s.H, C = std::min(s.C, 3);
    // The centre counts once and the other weights twice, for both sides. Dividing by this total
    // lets callers pass weights of any scale: {2, 1} gives 4, which makes the kernel 1 2 1 over 4.
    double total = wt[0];
    for (int i = 1; i <= r; ++i) total += 2 * wt[size_t(i)];
    // Floats keep the fractions between the passes, so rounding to bytes happens once, at the end.
    std::vector<float> tmp(size_t(w) * size_t(h) * size_t(C));
    TPlane d = s;
    ForBands(h, int64_t(w) * C * (2 * r + 1), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < w; ++x)
                for (int ch = 0; ch < C; ++ch) {
                    double v = wt[0] * s.At(x, y)[ch];
                    for (int i = 1; i <= r; ++i)
                        v += wt[size_t(i)] * (s.At(Clamp(x - i, 0, w - 1), y)[ch] + s.At(Clamp(x + i, 0, w - 1), y)[ch]);
                    tmp[(size_t(y) * size_t(w) + size_t(x)) * size_t(C) + size_t(ch)] = float(v / total);
                }
    });
    auto T = [&](int x, int y, int ch) { return double(tmp[(size_t(y) * size_t(w) + size_t(x)) * size_t(C) + size_t(ch)]); };
    ForBands(h, int64_t(w) * C * (2 * r + 1), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < w; ++x)
                for (int ch = 0; ch < C; ++ch) {
                    double v = wt[0] * T(x, y, ch);
                    for (int i = 1; i <= r; ++i) v += wt[size_t(i)] * (T(x, Clamp(y - i, 0, h - 1), ch) + T(x, Clamp(y + i, 0, h - 1), ch));
                    d.At(x, y)[ch] = ClampByte(Round64(v / total));
                }
    });
    return d;
}

// Weights from the centre outwards, cut off at three sigma and not normalized, since Separable
// divides by their sum. Sigma must be above 0; the smallest one used here, 0.5, gives a radius of
// 2.
std::vector<double> GaussWeights(double sigma)
{
    const int r = std::max(1, int(std::ceil(sigma * 3)));
    std::vector<double> w(size_t(r) + 1);
    for (int i = 0; i <= r; ++i) w[size_t(i)] = std::exp(-(i * i) / (2 * sigma * sigma));
    return w;
}

// Per-channel median of the (2r+1)^2 window (edges repeated), with a running histogram per row.
TPlane Median(const TPlane& s, int r)
{
    TPlane d = s;
    // `half` is the number of values below the median's place: 9 / 2 = 4 for r = 1, so the fifth
    // smallest value is taken.
    const int w = s.W, h = s.H, C = std::min(s.C, 3), half = (2 * r + 1) * (2 * r + 1) / 2;
    ForBands(h, int64_t(w) * C * (4 * r + 2) + 256, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int ch = 0; ch < C; ++ch) {
                int hist[256] = {};
                for (int dy = -r; dy <= r; ++dy)
                    for (int dx = -r; dx <= r; ++dx) ++hist[s.At(Clamp(dx, 0, w - 1), Clamp(y + dy, 0, h - 1))[ch]];
                for (int x = 0; x < w; ++x) {
                    // Counts upwards until more than `half` values are covered. The histogram
                    // holds the full window, so the walk stops at 255 at the latest.
                    int acc = 0, v = 0;
                    while ((acc += hist[v]) <= half) ++v;
                    d.At(x, y)[ch] = uint8_t(v);
                    // Takes the leaving column out and puts the entering one in. Clamped the same
                    // way as the first fill, this removes only values that were counted before.
                    for (int dy = -r; dy <= r; ++dy) {
                        const int yy = Clamp(y + dy, 0, h - 1);
                        --hist[s.At(Clamp(x - r, 0, w - 1), yy)[ch]];
                        ++hist[s.At(Clamp(x + r + 1, 0, w - 1), yy)[ch]];
                    }
                }
            }
    });
    return d;
}

// Edge-preserving mean: neighbours weighted by distance and by colour difference.
TPlane Bilateral(const TPlane& s, int strength)
{
    // `strength` must be at least 1, as sigmaR divides in the table below. It widens the window
    // from radius 2 up to 7 and raises the tolerance for colour differences.
    TPlane d = s;
    const int r = std::min(2 + strength / 6, 7), w = s.W, h = s.H, C = std::min(s.C, 3);
    const double sigmaS = r / 2.0 + 0.5, sigmaR = 12.0 * strength;
    // The index is the sum of three channel differences, at most 3 x 255 = 765, so 768 entries
    // cover it.
    std::vector<double> range(256 * 3);
    for (size_t i = 0; i < range.size(); ++i) range[i] = std::exp(-double(i * i) / (2 * sigmaR * sigmaR));
    ForBands(h, int64_t(w) * (2 * r + 1) * (2 * r + 1) * 4, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < w; ++x) {
                // Three channels are read regardless of C, so this needs a colour plane and not a
                // one-byte one.
                const uint8_t* c0 = s.At(x, y);
                double acc[3] = {}, tw = 0;
                for (int dy = -r; dy <= r; ++dy)
                    for (int dx = -r; dx <= r; ++dx) {
                        const uint8_t* q = s.At(Clamp(x + dx, 0, w - 1), Clamp(y + dy, 0, h - 1));
                        const int diff = std::abs(q[0] - c0[0]) + std::abs(q[1] - c0[1]) + std::abs(q[2] - c0[2]);
                        const double wt = std::exp(-(dx * dx + dy * dy) / (2 * sigmaS * sigmaS)) * range[size_t(diff)];
                        for (int ch = 0; ch < C; ++ch) acc[ch] += wt * q[ch];
                        // The centre pixel adds a weight of 1, so the division below never meets
                        // 0.
                        tw += wt;
                    }
                for (int ch = 0; ch < C; ++ch) d.At(x, y)[ch] = ClampByte(Round64(acc[ch] / tw));
            }
    });
    return d;
}

// v + (v - mean) * amount / 10 per channel.
void Unsharp(TPlane& p, const TPlane& mean, int amount10)
{
    const int C = std::min(p.C, 3);
    for (int y = 0; y < p.H; ++y)
        for (int x = 0; x < p.W; ++x)
            for (int ch = 0; ch < C; ++ch) {
                const int v = p.At(x, y)[ch], m = mean.At(x, y)[ch];
                // The amount is in tenths: v = 100, m = 90 and amount 15 give 100 + 150 / 10 =
                // 115. The division truncates towards zero, so small differences with small
                // amounts change nothing.
                p.At(x, y)[ch] = ClampByte(v + ((v - m) * amount10) / 10);
            }
}

}  // namespace

bool SharpenPicture(TLRBitmap& bitmap, TRect rect, int amplitude, int windowSize, bool autoSharpen,
                    const TLREffectRowDone& afterRow)
{
    if (!IsRGB(bitmap)) return false;
    rect = Clip(rect, bitmap);
    if (rect.IsEmpty()) return false;
    TPlane p = ReadPlane(bitmap, rect);
    // Half the window size is the radius, so sizes 4 and 5 both average 5 x 5 pixels; sizes below
    // 4 use 3 x 3.
    const TPlane mean = BoxMean(p, std::max(1, windowSize / 2));
    int amount = Clamp(amplitude, 0, 1000);
    // The automatic amount replaces `amplitude` altogether.
    if (autoSharpen) {
        // Flat pictures get more, busy ones less: the mean absolute difference from the local
        // mean decides (about 20 for a soft photograph).
        int64_t sum = 0;
        const int C = std::min(p.C, 3);
        for (int y = 0; y < p.H; ++y)
            for (int x = 0; x < p.W; ++x)
                for (int ch = 0; ch < C; ++ch) sum += std::abs(p.At(x, y)[ch] - mean.At(x, y)[ch]);
        const double mad = double(sum) / (double(p.W) * p.H * C);
        // A mean difference of 20 gives 200 / 25 = 8, that is 0.8 of the difference; a completely
        // flat rectangle gives 40. The 5 keeps the divisor above 0.
        amount = Clamp(int(Round64(200.0 / (mad + 5.0))), 2, 40);
    }
    // Reached only with an amplitude of 0 or less, as the automatic amount is at least 2.
    if (amount == 0) return false;
    Unsharp(p, mean, amount);
    WritePlaneReporting(bitmap, rect, p, afterRow);
    return true;
}

// The strength, limited to 1..30, means something different for each method: a number of passes, a
// radius, a sigma, a threshold or a kernel weight. Except for the convolution, neighbours outside
// the rectangle are replaced by its own edge pixels.
bool SmoothPicture(TLRBitmap& bitmap, TRect rect, TLRSmoothing method, int strength, const TLREffectRowDone& afterRow)
{
    if (!IsRGB(bitmap) || method > lrsBilateral) return false;
    rect = Clip(rect, bitmap);
    if (rect.IsEmpty()) return false;
    const int s = Clamp(strength, 1, 30);
    TPlane p = ReadPlane(bitmap, rect);
    switch (method) {
    case lrsSmoothing:   // s passes of the binomial 1 2 1 kernel
        for (int i = 0; i < s; ++i) p = Separable(p, {2, 1});
        break;
    case lrsUnsharpen: {
        // An amount of 10 adds the full difference from the blurred picture: 100 over a mean of 90
        // becomes 110. A higher strength widens the blur, not the amount.
        const TPlane mean = Separable(p, GaussWeights(s / 2.0 + 0.5));
        Unsharp(p, mean, 10);
        break;
    }
    case lrsBlur: p = BoxMean(p, s); break;
    case lrsDenoising: {   // median of 3 x 3, then a light mean only where the picture is flat
        const TPlane med = Median(p, 1);
        const TPlane mean = BoxMean(med, 1);
        const int C = std::min(p.C, 3);
        for (int y = 0; y < p.H; ++y)
            for (int x = 0; x < p.W; ++x)
                for (int ch = 0; ch < C; ++ch) {
                    const int m = med.At(x, y)[ch], a = mean.At(x, y)[ch];
                    // A median close to its local mean counts as flat and takes the mean; a larger
                    // difference is treated as an edge and keeps the median. The limit runs from 2
                    // at strength 1 to 60 at strength 30.
                    p.At(x, y)[ch] = uint8_t(std::abs(m - a) <= 2 * s ? a : m);
                }
        break;
    }
    case lrsConvolution: {   // 3 x 3 mean around a centre of weight 31 - s
        // The divisor equals the sum of the weights, 8 + 31 - s, so even areas keep their
        // brightness. Strength 1 has a centre of 30 over 38; strength 30 is the plain mean over 9.
        TLRUserFilter f{{1, 1, 1, 1, 31 - s, 1, 1, 1, 1}, 39 - s};
        WritePlane(bitmap, rect, p);
        // Returns directly because ApplyUserFilter writes to the picture and reports the rows
        // itself. It also reads real neighbours just outside the rectangle, where the other
        // methods repeat its edge.
        return ApplyUserFilter(bitmap, rect, f, afterRow);
    }
    case lrsGaussian: p = Separable(p, GaussWeights(s / 2.0)); break;
    case lrsMedian: p = Median(p, s); break;
    case lrsBilateral: p = Bilateral(p, s); break;
    }
    WritePlaneReporting(bitmap, rect, p, afterRow);
    return true;
}

// A block size of 1 would change nothing and returns false. The grid of blocks starts at the top
// left corner of the clipped rectangle, not of the picture.
bool PixelizePicture(TLRBitmap& bitmap, TRect rect, int blockSize, const TLREffectRowDone& afterRow)
{
    if (!IsRGB(bitmap)) return false;
    rect = Clip(rect, bitmap);
    const int n = Clamp(blockSize, 1, 50);
    if (rect.IsEmpty() || n == 1) return false;
    TPlane p = ReadPlane(bitmap, rect);
    const int C = std::min(p.C, 3);
    for (int by = 0; by < p.H; by += n)
        for (int bx = 0; bx < p.W; bx += n) {
            // Blocks at the right and bottom may be smaller: a width of 20 with blocks of 8 ends
            // in one of 4 columns. The mean therefore divides by the real pixel count.
            const int ex = std::min(bx + n, p.W), ey = std::min(by + n, p.H);
            int64_t sum[3] = {};
            for (int y = by; y < ey; ++y)
                for (int x = bx; x < ex; ++x)
                    for (int ch = 0; ch < C; ++ch) sum[ch] += p.At(x, y)[ch];
            const int64_t cnt = int64_t(ex - bx) * (ey - by);
            uint8_t mean[3];
            for (int ch = 0; ch < C; ++ch) mean[ch] = uint8_t((sum[ch] + cnt / 2) / cnt);
            // Copies only the colour bytes, so the fourth byte of each pixel keeps its own value.
            for (int y = by; y < ey; ++y)
                for (int x = bx; x < ex; ++x) std::memcpy(p.At(x, y), mean, size_t(C));
        }
    WritePlaneReporting(bitmap, rect, p, afterRow);
    return true;
}

// ----- Soft shadow

TRect SoftShadowMargins(const TLRSoftShadow& p)
{
    // These limits and the offsets below must match those in SoftShadowPicture, which places the
    // picture and its shadow by these margins.
    const int r = Clamp(p.Radius, 0, 200), o = Clamp(p.Offset, 0, 200);
    int dx = 0, dy = 0;
    switch (p.Position) {
    case lrspTopLeft: dx = -o, dy = -o; break;
    case lrspTopRight: dx = o, dy = -o; break;
    case lrspBottomLeft: dx = -o, dy = o; break;
    case lrspBottomRight: dx = o, dy = o; break;
    case lrspGlow: break;
    case lrspInner: return TRect{};
    }
    // The margin grows on the side the shadow moves to and shrinks on the other. Radius 10 and
    // offset 4 to the bottom right give 6 at the left and top and 14 at the right and bottom; an
    // offset beyond the radius gives 0, not a negative margin.
    return TRect{std::max(0, r - dx), std::max(0, r - dy), std::max(0, r + dx), std::max(0, r + dy)};
}

namespace {

// A one-byte coverage plane blurred by three box passes of a third of the radius each (close to
// a Gaussian that fades out at the radius).
TPlane SoftEdge(TPlane m, int radius)
{
    // Three passes reach three times `br`, about the radius: radius 10 gives 3 and a reach of 9.
    // The minimum of 1 means that even radius 0 would blur.
    const int br = std::max(1, (radius + 1) / 3);
    for (int i = 0; i < 3; ++i) m = BoxMean(m, br);
    return m;
}

}  // namespace

bool SoftShadowPicture(TLRBitmap& bitmap, const TLRSoftShadow& p, const TLREffectRowDone& afterRow)
{
    if (!IsRGB(bitmap) || bitmap.IsEmpty()) return false;
    const int w = bitmap.Width(), h = bitmap.Height(), r = Clamp(p.Radius, 0, 200);
    const TPlane src = ReadPlane(bitmap, TRect{0, 0, w, h});
    const TPlane srcA = AlphaPlane(bitmap);
    const auto sc = Pixel(p.Color);
    const int C = std::min(src.C, 3);
    if (p.Position == lrspInner) {
        // Coverage 255 inside, 0 outside (one pixel of border), blurred: the edges darken.
        TPlane m(w + 2 * r + 2, h + 2 * r + 2, 1);
        // The zero border of r + 1 pixels also stands for everything further out, since BoxMean
        // repeats the plane's edges.
        for (int y = 0; y < h; ++y) std::memset(m.At(r + 1, r + 1 + y), 255, size_t(w));
        m = SoftEdge(m, std::max(r, 1));
        TPlane out = src;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The shadow is the part of the coverage the blur took away: 0 deep inside,
                // strongest at the edges and corners.
                const int a = 255 - *m.At(x + r + 1, y + r + 1);
                // Blends with 255 as the whole, adding 127 to round: a pixel of 200 under a black
                // shadow with a = 128 gives (200 x 127 + 127) / 255 = 100.
                for (int ch = 0; ch < C; ++ch)
                    out.At(x, y)[ch] = uint8_t((out.At(x, y)[ch] * (255 - a) + sc[size_t(ch)] * a + 127) / 255);
            }
        // The size is unchanged, so the pixels are written in place; ReplacePixels would detach
        // the alpha channel.
        WritePlaneReporting(bitmap, TRect{0, 0, w, h}, out, afterRow);
        return true;
    }
    const TRect mg = SoftShadowMargins(p);
    const int nw = w + mg.left + mg.right, nh = h + mg.top + mg.bottom;
    // The shadow is the picture's shape (its alpha, or the whole rectangle) moved by the offset.
    const int o = Clamp(p.Offset, 0, 200);
    // A glow leaves both at 0 and spreads evenly to all sides.
    int dx = 0, dy = 0;
    if (p.Position == lrspTopLeft || p.Position == lrspBottomLeft) dx = -o;
    if (p.Position == lrspTopRight || p.Position == lrspBottomRight) dx = o;
    if (p.Position == lrspTopLeft || p.Position == lrspTopRight) dy = -o;
    if (p.Position == lrspBottomLeft || p.Position == lrspBottomRight) dy = o;
    TPlane m(nw, nh, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The picture starts at the margin and the shadow `dx`, `dy` further on. With radius
            // 10 and offset 4 to the bottom right these are (6, 6) and (10, 10), which leaves the
            // blur its full radius to fade in.
            const int tx = x + mg.left + dx, ty = y + mg.top + dy;
            if (tx >= 0 && ty >= 0 && tx < nw && ty < nh) *m.At(tx, ty) = srcA.D.empty() ? 255 : *srcA.At(x, y);
        }
    // Radius 0 skips the blur to keep a hard-edged shadow.
    if (r > 0) m = SoftEdge(m, r);
    TPlane out(nw, nh, src.C);
    const auto bg = Pixel(p.Background);
    // Also sets the fourth byte to 255; the blending below touches only the colours, so it stays
    // opaque.
    Fill(out, bg.data());
    for (int y = 0; y < nh; ++y)
        for (int x = 0; x < nw; ++x) {
            const int a = *m.At(x, y);
            uint8_t* o2 = out.At(x, y);
            for (int ch = 0; ch < C; ++ch) o2[ch] = uint8_t((bg[size_t(ch)] * (255 - a) + sc[size_t(ch)] * a + 127) / 255);
        }
    // Lays the picture over the finished shadow, so this must come second. Where its alpha is
    // below 255, the shadow and background show through in proportion.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* d = out.At(x + mg.left, y + mg.top);
            const uint8_t* s = src.At(x, y);
            const int a = srcA.D.empty() ? 255 : *srcA.At(x, y);
            for (int ch = 0; ch < C; ++ch) d[ch] = uint8_t((s[ch] * a + d[ch] * (255 - a) + 127) / 255);
        }
    // The result is opaque: the shadow replaces the transparency.
    ReplacePixels(bitmap, out, TPlane{}, afterRow);
    return true;
}

}  // namespace lr
