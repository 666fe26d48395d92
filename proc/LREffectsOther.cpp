// Wave, reflection and pencil sketch.
#include <cmath>
#include <cstring>

#include "core/LRGlobalSettings.h"
#include "proc/LREffectPlane.h"
#include "proc/LREffects.h"

namespace lr {

using namespace effect;

namespace {

// The wave's source position of every pixel, applied to one plane of `c` bytes per pixel.
struct TWaveMap {
    // cx and cy are the wave's centre in pixels, tx and ty stretch the axes (one is 1, the other
    // at least 1), and phase is in radians. len, tx and ty are divisors in Source, so they must
    // not be zero; ApplyWave ensures it by rejecting a zero wavelength and an empty picture.
    double cx, cy, tx, ty, phase, len, amp;
    bool reflective;
    void Source(int x, int y, double& sx, double& sy) const
    {
        // Distance is measured on the stretched axes, so the wave fronts are ellipses with the
        // picture's proportions: with ty = 2, a pixel 10 rows below the centre counts as 20 away.
        const double p = (x - cx) * tx, q = (y - cy) * ty;
        // The angle grows by pi for each len of distance, so a full period spans 2 * len: with len
        // = 10, a distance of 20 adds 2 * pi.
        const double e = phase + std::sqrt(p * p + q * q) / (2 * len) * 2 * M_PI;
        if (reflective) {
            // The pixel's offset from the centre is multiplied by s, so where the sine is 0 the
            // pixel reads the centre itself, and where s is 1 it reads its own position.
            const double s = std::fabs(std::sin(e)) * amp;
            sy = cy + q * s / ty;
            sx = cx + p * s / tx;
        } else {
            // Both axes get the same shift s in stretched units; dividing by tx and ty turns it
            // back into pixels. With amp = 10 and ty = 2, rows move by at most 5.
            const double s = std::sin(e) * amp;
            sy = cy + (q + s) / ty;
            sx = cx + (p + s) / tx;
        }
    }
};

// Backward mapping with bilinear sampling: each target pixel looks up where it comes from, so no
// target pixel is left unset. src and dst must be separate planes, because a source position may
// lie on a row that has been written already.
void WavePlane(const TPlane& src, TPlane& dst, const TWaveMap& m)
{
    const int w = src.W, h = src.H, c = src.C;
    // J and K are limited so that J + 1 and K + 1 exist; a one-pixel side keeps 0 (its only pixel).
    const int lastJ = std::max(w - 2, 0), lastK = std::max(h - 2, 0);
    ForBands(h, int64_t(w) * 40, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < w; ++x) {
                double sx, sy;
                m.Source(x, y, sx, sy);
                // Converting NaN or infinity to int is undefined, so such a pixel reads its own
                // position.
                if (!std::isfinite(sx) || !std::isfinite(sy)) sx = x, sy = y;
                const int J = int(Clamp(std::trunc(sx), 0.0, double(lastJ)));
                const int K = int(Clamp(std::trunc(sy), 0.0, double(lastK)));
                // Clamping the fractions repeats the edge pixels for positions outside the
                // picture. With w = 100 and sx = 150, J is 98 and fx becomes 1, which picks column
                // 99; a negative sx gives J = 0 and fx = 0.
                const double fx = Clamp(sx - J, 0.0, 1.0), fy = Clamp(sy - K, 0.0, 1.0);
                const uint8_t* M = src.At(J, K);
                // With w >= 2, J is at most w - 2, so N is null only for a picture one pixel wide;
                // the same holds for O and the height.
                const uint8_t* N = J + 1 < w ? src.At(J + 1, K) : nullptr;
                const uint8_t* O = K + 1 < h ? src.At(J, K + 1) : nullptr;
                const uint8_t* P = J + 1 < w && K + 1 < h ? src.At(J + 1, K + 1) : nullptr;
                uint8_t* d = dst.At(x, y);
                for (int ch = 0; ch < c; ++ch) {
                    const double vm = M[ch], vn = N ? N[ch] : 0, vo = O ? O[ch] : 0, vp = P ? P[ch] : 0;
                    const double v = (1 - fy) * ((1 - fx) * vm + fx * vn) + fy * ((1 - fx) * vo + fx * vp);
                    d[ch] = ClampByte(int64_t(std::trunc(v)));
                }
            }
    });
}

// Copies one byte per pixel, so the bitmap must be 8-bit; ApplyWave checks that before calling.
// The const_cast is there to call Scanline, and the rows are only read.
TPlane GrayPlane(const TLRBitmap& b)
{
    auto& bm = const_cast<TLRBitmap&>(b);
    TPlane p(b.Width(), b.Height(), 1);
    for (int y = 0; y < b.Height(); ++y) std::memcpy(p.Row(y), bm.Scanline(y), size_t(b.Width()));
    return p;
}

}  // namespace

// Returns false, with the picture untouched, for an unsupported format, an empty picture, or a
// zero amplitude or wavelength. afterRow is handed only to the write of the colour plane; the
// alpha pass does not report.
bool ApplyWave(TLRBitmap& bitmap, const TLRWave& p, const TLREffectRowDone& afterRow)
{
    if (!IsRGB(bitmap) || p.Amplitude == 0 || p.WaveLength == 0) return false;
    const int w = bitmap.Width(), h = bitmap.Height();
    if (w <= 0 || h <= 0) return false;
    TWaveMap m{};
    m.cx = (w - 1) / 2.0;
    m.cy = (h - 1) / 2.0;
    const double hw = w / 2.0, hh = h / 2.0;
    // The shorter side is stretched to match the longer one: a 200 x 100 picture gives ty = 2 and
    // tx = 1.
    if (hw >= hh) m.ty = hw / hh, m.tx = 1;
    else m.ty = 1, m.tx = hh / hw;
    m.phase = p.Phase * M_PI / 180.0;
    m.len = p.WaveLength;
    m.amp = p.Amplitude;
    m.reflective = p.Reflective;
    const TRect all{0, 0, w, h};
    const TPlane src = ReadPlane(bitmap, all);
    TPlane dst(w, h, src.C);
    WavePlane(src, dst, m);
    // A separate alpha channel goes through the same map so that it stays aligned with the
    // colours. The map is built for w x h and the row copy moves w bytes, hence the format and
    // size test; an alpha channel that fails it is left as it was.
    if (TLRBitmap* alpha = bitmap.AlphaChannelIfAny(); alpha && alpha->PixelFormat() == lr8g &&
                                                       alpha->Width() == w && alpha->Height() == h) {
        const TPlane as = GrayPlane(*alpha);
        TPlane ad(w, h, 1);
        WavePlane(as, ad, m);
        for (int y = 0; y < h; ++y) std::memcpy(alpha->Scanline(y), ad.Row(y), size_t(w));
    }
    WritePlaneReporting(bitmap, all, dst, afterRow);
    return true;
}

bool ApplyReflection(TLRBitmap& bitmap, int height, int opacity, const TLREffectRowDone& afterRow)
{
    if (!IsRGB(bitmap)) return false;
    const int w = bitmap.Width(), h = bitmap.Height();
    // Limiting n to half the height keeps the rows read and the rows written apart, which is what
    // lets the loop work inside one plane. With h = 101 and height = 80, n is 50: rows 51 to 100
    // are written from rows 50 down to 1.
    const int n = std::min(height, h / 2);
    if (w <= 0 || n <= 0) return false;
    const int op = Clamp(opacity, 0, 100);
    const TRect all{0, 0, w, h};
    TPlane p = ReadPlane(bitmap, all);
    const int c = p.C, first = h - n;
    for (int i = 0; i < n; ++i) {
        // Row first + i mirrors row first - 1 - i; its weight falls linearly to 0 at the bottom.
        const uint8_t* s = p.Row(first - 1 - i);
        uint8_t* d = p.Row(first + i);
        // The weight is on a 0..255 scale: with op = 50 and n = 10, the first row gets 127 and the
        // last 12.
        const int a = op * (n - i) * 255 / (100 * n);
        for (int x = 0; x < w * c; ++x) {
            // The fourth byte of a 32-bit pixel keeps its value; only the colours are mixed.
            if (c == 4 && x % 4 == 3) continue;
            // Adding 127 rounds to nearest: s = 200, d = 100 and a = 127 give 38327 / 255 = 150.
            d[x] = uint8_t((s[x] * a + d[x] * (255 - a) + 127) / 255);
        }
    }
    WritePlaneReporting(bitmap, all, p, afterRow);
    return true;
}

namespace {

// Box blur of a one-byte plane with radius r (edges repeated), two separable passes.
std::vector<uint8_t> BoxBlur(const std::vector<uint8_t>& in, int w, int h, int r)
{
    std::vector<uint8_t> tmp(in.size()), out(in.size());
    const int k = 2 * r + 1;
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = in.data() + size_t(y) * size_t(w);
        int sum = 0;
        // The window for x = 0 counts the first pixel r + 1 times, which is how the edge is
        // repeated.
        for (int i = -r; i <= r; ++i) sum += s[Clamp(i, 0, w - 1)];
        for (int x = 0; x < w; ++x) {
            tmp[size_t(y) * size_t(w) + size_t(x)] = uint8_t(sum / k);
            // Sliding the window adds the entering pixel and drops the leaving one, so the cost
            // per pixel does not depend on r. Both indexes need the same clamping as the first
            // sum, or the running sum would drift.
            sum += s[Clamp(x + r + 1, 0, w - 1)] - s[Clamp(x - r, 0, w - 1)];
        }
    }
    for (int x = 0; x < w; ++x) {
        int sum = 0;
        // The vertical pass reads tmp, so the horizontal pass must be complete for all rows first.
        for (int i = -r; i <= r; ++i) sum += tmp[size_t(Clamp(i, 0, h - 1)) * size_t(w) + size_t(x)];
        for (int y = 0; y < h; ++y) {
            out[size_t(y) * size_t(w) + size_t(x)] = uint8_t(sum / k);
            sum += tmp[size_t(Clamp(y + r + 1, 0, h - 1)) * size_t(w) + size_t(x)] -
                   tmp[size_t(Clamp(y - r, 0, h - 1)) * size_t(w) + size_t(x)];
        }
    }
    return out;
}

}  // namespace

// Sketches by dividing the gray picture by its blurred surroundings: flat areas turn white and
// pixels darker than their neighbours stay dark. Only the part of rect inside the picture is
// changed; false means nothing was left of it or the format is unsupported.
bool ApplyPencilSketch(TLRBitmap& bitmap, TRect rect, bool keepColor, const TLREffectRowDone& afterRow)
{
    if (!IsRGB(bitmap)) return false;
    rect = Clip(rect, bitmap);
    if (rect.IsEmpty()) return false;
    TPlane p = ReadPlane(bitmap, rect);
    const int w = p.W, h = p.H;
    const TLRGlobalSettings& gs = GlobalSettings();
    std::vector<uint8_t> g(size_t(w) * size_t(h)), neg(g.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            g[i] = uint8_t(GrayOf(p.At(x, y), gs.GrayWeightR, gs.GrayWeightG, gs.GrayWeightB));
            neg[i] = uint8_t(255 - g[i]);
        }
    const std::vector<uint8_t> blur = BoxBlur(neg, w, h, 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // On a flat area of gray 100 the blurred negative is 155, so v = 100 * 255 / 100 =
            // 255, white. A pixel of gray 50 whose blur is 65 gives 50 * 255 / 190 = 67. A blur of
            // 255 would divide by zero and is set to white directly.
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            // Colour dodge: the gray value brightened by the blurred negative.
            const int v = blur[i] >= 255 ? 255 : std::min(255, g[i] * 255 / (255 - blur[i]));
            uint8_t* px = p.At(x, y);
            // With keepColor the colour is scaled by v / 255, so white leaves it unchanged. A
            // fourth byte is not touched in either case.
            for (int ch = 0; ch < 3; ++ch) px[ch] = keepColor ? uint8_t((px[ch] * v + 127) / 255) : uint8_t(v);
        }
    WritePlaneReporting(bitmap, rect, p, afterRow);
    return true;
}

}  // namespace lr
