/*
 * Takes a picture to the frequency domain and back, and draws the spectrum in between.
 * ForwardSpectrum loads one padded plane per channel and runs FFT2D on it; the coefficients stay
 * in natural order, with frequency 0 at index 0. Only the display is centred, through Shift, and
 * InverseSpectrum applies the same Shift to test the rectangles chosen on that display. The two
 * uses must agree, or a rectangle would keep other frequencies than the ones it covers.
 */
#include "proc/LRFFT.h"

#include <cmath>
#include <cstring>

#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "proc/LREffectPlane.h"

namespace lr {

using cd = std::complex<double>;

// Growth stops at 2^30, the largest power of two an int holds, so a larger n gets a result below
// n. 600 gives 1024, and 512 stays 512.
int NextPowerOfTwo(int n)
{
    int p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

void FFT1D(cd* a, int n, bool inverse)
{
    // Puts the values into bit-reversed order, which the in-place butterflies need. j is i with
    // its bits reversed, counted up from the top bit; i < j swaps each pair just once. With n = 8,
    // i = 1 swaps with j = 4, and i = 4 finds j = 1 and does nothing.
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    // Each round joins neighbouring transforms of len / 2 values into one of len, so n must be a
    // power of two.
    for (int len = 2; len <= n; len <<= 1) {
        const double ang = 2 * M_PI / len * (inverse ? 1 : -1);
        const cd wl(std::cos(ang), std::sin(ang));
        for (int i = 0; i < n; i += len) {
            cd w(1);
            for (int j = 0; j < len / 2; ++j) {
                // Both inputs are read before either output is stored, because the outputs take
                // their places.
                const cd u = a[i + j], v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
                w *= wl;
            }
        }
    }
    // FFT2D calls this once per row and once per column, so a 2D inverse is divided by w * h in
    // total and undoes the forward transform.
    if (inverse)
        for (int i = 0; i < n; ++i) a[i] /= double(n);
}

void FFT2D(std::vector<cd>& d, int w, int h, bool inverse)
{
    effect::ForBands(h, int64_t(w) * 20, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) FFT1D(d.data() + size_t(y) * size_t(w), w, inverse);
    });
    effect::ForBands(w, int64_t(h) * 24, [&](int x0, int x1) {
        // FFT1D needs consecutive values, so each column is copied out and back. The buffer
        // belongs to one band and is reused for its columns.
        std::vector<cd> col(static_cast<size_t>(h));
        for (int x = x0; x < x1; ++x) {
            for (int y = 0; y < h; ++y) col[size_t(y)] = d[size_t(y) * size_t(w) + size_t(x)];
            FFT1D(col.data(), h, inverse);
            for (int y = 0; y < h; ++y) d[size_t(y) * size_t(w) + size_t(x)] = col[size_t(y)];
        }
    });
}

namespace {

// Byte `ch` of every pixel (`step` bytes each), or the gray value when ch < 0, padded to fw x fh
// by repeating the last column and row.
std::vector<cd> LoadPlane(TLRBitmap& b, int step, int ch, int fw, int fh)
{
    const TLRGlobalSettings& gs = GlobalSettings();
    const int w = b.Width(), h = b.Height();
    std::vector<cd> d(size_t(fw) * size_t(fh));
    std::vector<double> row(static_cast<size_t>(w));
    for (int y = 0; y < fh; ++y) {
        // Below the picture, row still holds the last picture row, which is what repeats it
        // downwards.
        if (y < h) {
            const uint8_t* s = b.Scanline(y);
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = s + size_t(x) * size_t(step);
                // The one-byte test comes first, since an 8-bit picture is loaded with ch = -1 as
                // well and has no colour bytes to weigh.
                row[size_t(x)] = step == 1 ? p[0] : ch < 0 ? effect::GrayOf(p, gs.GrayWeightR, gs.GrayWeightG, gs.GrayWeightB) : p[ch];
            }
        }
        cd* out = d.data() + size_t(y) * size_t(fw);
        for (int x = 0; x < fw; ++x) out[x] = row[size_t(std::min(x, w - 1))];
    }
    return d;
}

// Display position (centred) of frequency (u, v).
int Shift(int u, int n) { return (u + n / 2) % n; }

}  // namespace

bool ForwardSpectrum(const TLRBitmap& picture, bool gray, TLRSpectrum& out)
{
    auto& b = const_cast<TLRBitmap&>(picture);
    const TLRPixelFormat f = b.PixelFormat();
    if ((f != lr24RGB && f != lr32RGB && f != lr8g) || b.Width() <= 0 || b.Height() <= 0) return false;
    // The result is built in a local and moved out at the end, so out is unchanged when the format
    // or size is refused.
    TLRSpectrum s;
    s.Width = b.Width();
    s.Height = b.Height();
    s.FWidth = NextPowerOfTwo(s.Width);
    s.FHeight = NextPowerOfTwo(s.Height);
    const int step = f == lr8g ? 1 : f == lr24RGB ? 3 : 4;
    s.Gray = gray || step == 1;
    // A gray spectrum makes one pass with ch = -1; a colour one makes three, with ch = 0, 1 and 2.
    for (int ch = s.Gray ? -1 : 0; ch < (s.Gray ? 0 : 3); ++ch) {
        s.Planes.push_back(LoadPlane(b, step, ch, s.FWidth, s.FHeight));
        FFT2D(s.Planes.back(), s.FWidth, s.FHeight, false);
    }
    out = std::move(s);
    return true;
}

void SpectrumDisplay(const TLRSpectrum& s, TLRBitmap& out)
{
    out.Allocate(std::max(s.FWidth, 1), std::max(s.FHeight, 1), lr8g);
    if (s.IsEmpty()) return;
    std::vector<double> mag(size_t(s.FWidth) * size_t(s.FHeight), 0.0);
    double top = 0;
    for (const auto& p : s.Planes)
        for (size_t i = 0; i < p.size(); ++i) mag[i] += std::abs(p[i]);
    // The planes are averaged before the logarithm, and the same pass finds the maximum. The
    // logarithm keeps weak frequencies visible beside a very strong one. A top of 0, from an
    // all-black picture, is tested below to avoid dividing by it.
    for (double& m : mag) top = std::max(top, m = std::log1p(m / double(s.Planes.size())));
    for (int v = 0; v < s.FHeight; ++v) {
        // With FHeight = 8, frequency 0 lands on row 4 and frequency 4 on row 0.
        uint8_t* row = out.Scanline(Shift(v, s.FHeight));
        for (int u = 0; u < s.FWidth; ++u)
            row[Shift(u, s.FWidth)] = top > 0 ? uint8_t(Round(mag[size_t(v) * size_t(s.FWidth) + size_t(u)] / top * 255)) : 0;
    }
}

bool InverseSpectrum(const TLRSpectrum& s, const std::vector<TRect>& keep, TLRBitmap& picture)
{
    const TLRPixelFormat f = picture.PixelFormat();
    if (s.IsEmpty() || picture.Width() != s.Width || picture.Height() != s.Height ||
        (f != lr24RGB && f != lr32RGB && f != lr8g))
        return false;
    const int step = f == lr8g ? 1 : f == lr24RGB ? 3 : 4;
    for (size_t pi = 0; pi < s.Planes.size(); ++pi) {
        // Works on a copy, so the same spectrum can be filtered again with other rectangles.
        std::vector<cd> d = s.Planes[pi];
        if (!keep.empty())
            for (int v = 0; v < s.FHeight; ++v)
                for (int u = 0; u < s.FWidth; ++u) {
                    const int dx = Shift(u, s.FWidth), dy = Shift(v, s.FHeight);
                    bool inside = false;
                    for (const TRect& r : keep)
                        inside = inside || (dx >= r.left && dx < r.right && dy >= r.top && dy < r.bottom);
                    // Rectangles are half-open and may overlap; a frequency outside all of them is
                    // zeroed.
                    if (!inside) d[size_t(v) * size_t(s.FWidth) + size_t(u)] = 0;
                }
        FFT2D(d, s.FWidth, s.FHeight, true);
        // Only the top left Width x Height part is written; the padding is dropped.
        for (int y = 0; y < s.Height; ++y) {
            uint8_t* row = picture.Scanline(y);
            const cd* in = d.data() + size_t(y) * size_t(s.FWidth);
            for (int x = 0; x < s.Width; ++x) {
                // Filtering can leave an imaginary part, which is ignored, and can push values
                // outside 0..255, hence the clamp.
                const uint8_t v = effect::ClampByte(Round64(in[x].real()));
                uint8_t* p = row + size_t(x) * size_t(step);
                if (step == 1) p[0] = v;
                else if (s.Gray) p[0] = p[1] = p[2] = v;
                else p[pi] = v;
            }
        }
    }
    return true;
}

}  // namespace lr
