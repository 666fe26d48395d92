/*
 * Resizes bitmaps by one of several filter families and picks the route from the filter and the
 * pixel formats. ResampleBitmap and ResampleBitmapRect settle the size and hand a TJob to
 * Dispatch, which sends it to NearestBitmap, OneBit or TwentyFour and then resamples the alpha
 * channel. Those routes allocate the target, hold the rows of both bitmaps through THeldRows and
 * run the plane resamplers in namespace resample on them. The plane code builds per-axis tables
 * first, then works row by row in bands that may run on several threads, sharing the tables
 * read-only and keeping scratch buffers per band.
 */
#include "core/LRResample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "platform/LRWorkerPool.h"

namespace lr {

// ---------------------------------------------------------------------------------------
// Kernels
// ---------------------------------------------------------------------------------------

namespace {
constexpr double kPi = 3.14159265358979323846;
// The zero case is split off because sin(0)/0 would give NaN, and the centre tap of a Lanczos list
// hits it whenever a destination pixel falls exactly on a source sample.
double Sinc(double x)
{
    if (x == 0.0) return 1.0;
    x *= kPi;
    return std::sin(x) / x;
}
}  // namespace

// Returns the unnormalised weight at signed distance t, in source pixels when enlarging and in
// scaled pixels when reducing. Most cases are even functions and use |t|; rfNearest and rfLinear
// look at the sign. Results may be negative (rfLanczos3, rfMitchell), so sums built from them can
// leave the sample range and have to be clamped.
double ResampleKernel(TResampleFilter f, double t)
{
    const double a = std::fabs(t);
    switch (f) {
    case rfTriangle: return a < 1.0 ? 1.0 - a : 0.0;
    case rfHermite: return a < 1.0 ? (2.0 * a - 3.0) * a * a + 1.0 : 0.0;
    case rfBell:
        if (a < 0.5) return 0.75 - a * a;
        if (a < 1.5) return 0.5 * (a - 1.5) * (a - 1.5);
        return 0.0;
    case rfBSpline:
        // The two pieces meet at a = 1 with 1/6. At a whole-pixel position the taps are 1/6, 2/3,
        // 1/6, so this filter smooths even where nothing moves.
        if (a < 1.0) return a * a * a / 2.0 - a * a + 2.0 / 3.0;
        if (a < 2.0) return (2.0 - a) * (2.0 - a) * (2.0 - a) / 6.0;
        return 0.0;
    case rfLanczos3: return a < 3.0 ? Sinc(a) * Sinc(a / 3.0) : 0.0;
    case rfMitchell:
        // At a = 0 this gives 8/9 and at a = 1 both pieces give 1/18, so a destination pixel that
        // sits on a sample gets 1/18 + 8/9 + 1/18 = 1.
        if (a < 1.0) return (7.0 * a * a * a - 12.0 * a * a + 16.0 / 3.0) / 6.0;
        if (a < 2.0) return (-(7.0 / 3.0) * a * a * a + 12.0 * a * a - 20.0 * a + 32.0 / 3.0) / 6.0;
        return 0.0;
    // The interval is open on one side so that a centre halfway between two samples matches
    // exactly one of them: for centre 2.5, j = 2 gives t = 0.5 and counts, j = 3 gives t = -0.5
    // and does not.
    case rfNearest: return (t > -0.5 && t <= 0.5) ? 1.0 : 0.0;
    case rfLinear:
        if (t >= 0.0 && t < 1.0) return 1.0 - t;
        if (t >= -1.0 && t < 0.0) return t + 1.0;
        return 0.0;
    default: return 0.0;
    }
}

// Radius that BuildContribs scans around each centre. It must be at least the distance at which
// ResampleKernel falls to 0, or outer taps would be lost; a larger value, as for rfNearest, only
// costs evaluations that return 0 and are skipped.
double ResampleKernelSupport(TResampleFilter f)
{
    switch (f) {
    case rfTriangle: case rfHermite: case rfNearest: case rfLinear: return 1.0;
    case rfBell: return 1.5;
    case rfBSpline: case rfMitchell: return 2.0;
    case rfLanczos3: return 3.0;
    default: return 0.0;
    }
}

// Maps the WIC names to the built-in filters that stand for them, so the code after this point
// never sees a WIC value. Anything outside the known range becomes rfNone, which means a nearest
// copy.
TResampleFilter EffectiveResampleFilter(TResampleFilter f)
{
    switch (f) {
    case rfWICNearestNeighbor: return rfNone;
    case rfWICLinear: return rfTriangle;
    case rfWICCubic: return rfMitchell;
    case rfWICFant: return rfFastLinear;   // area averaging when reducing
    case rfWICCubicHQ: return rfLanczos3;
    default: return f < kResampleFilterCount ? f : rfNone;
    }
}

namespace resample {

// ---------------------------------------------------------------------------------------
// Contributions and threads
// ---------------------------------------------------------------------------------------

namespace {
// Folds a tap outside the axis back into it. For n = 4, index -1 becomes 1 (sample 0 is not
// repeated), while 4 becomes 3 and 5 becomes 2 (the last sample is repeated). The final clamp
// handles taps further out than one reflection can bring back, as with a wide kernel on a very
// short axis.
int Mirror(int j, int n)
{
    if (j < 0) j = -j;
    if (j >= n) j = 2 * n - 1 - j;
    return std::clamp(j, 0, n - 1);
}

// Integer weights that sum to exactly 256: the real weights scaled to 256 and rounded by
// largest remainder, so that no reduction, however large, loses its whole contribution.
void NormaliseWeights(const std::vector<double>& w, std::vector<int>& out)
{
    double total = 0;
    for (double v : w) total += v;
    out.assign(w.size(), 0);
    if (w.empty()) return;
    // Written as a negated comparison so that a NaN total also lands here instead of being divided
    // by below.
    if (!(std::fabs(total) > 1e-12)) {
        // Degenerate (all weights cancel): give everything to the largest one.
        size_t best = 0;
        for (size_t k = 1; k < w.size(); ++k)
            if (w[k] > w[best]) best = k;
        out[best] = 256;
        return;
    }
    std::vector<std::pair<double, size_t>> rest(w.size());
    int sum = 0;
    for (size_t k = 0; k < w.size(); ++k) {
        const double v = w[k] * 256.0 / total;
        // Floor rather than truncation keeps the fractional part in 0..1 for negative weights too:
        // -3.2 becomes -4 with 0.8 left over. The floored sum can therefore only fall short of
        // 256, and the shortfall is handed out below.
        const double fl = std::floor(v);
        out[k] = int(fl);
        sum += out[k];
        rest[k] = {v - fl, k};
    }
    int deficit = 256 - sum;   // 0 .. count - 1
    if (deficit > 0) {
        // Only the first `deficit` entries need to be in order. Ties go to the lower position,
        // which makes the result deterministic: three equal weights floor to 85 each, leave a
        // deficit of 1, and end as 86, 85, 85.
        std::partial_sort(rest.begin(), rest.begin() + std::min<size_t>(deficit, rest.size()),
                          rest.end(), [](const auto& a, const auto& b) {
                              return a.first > b.first || (a.first == b.first && a.second < b.second);
                          });
        for (int k = 0; k < deficit && k < int(rest.size()); ++k) ++out[rest[k].second];
    }
}
}  // namespace

// Builds the tap lists of one axis. The taps of destination pixel i are entries First[i] to
// First[i+1] - 1 of Index and Weight, and their weights sum to 256. Example: 4 to 2 pixels with
// rfTriangle has scale 1/3, so pixel 0 reads positions -2..2, mirrored to 2, 1, 0, 1, 2, with
// weights 29, 57, 85, 57, 28. A source index may appear twice in a list; the row loops simply add
// both.
TContribs BuildContribs(int srcN, int dstN, TResampleFilter f)
{
    TContribs c;
    c.First.assign(size_t(dstN) + 1, 0);
    const double sup = ResampleKernelSupport(f);
    // Normally the first and last pixels of both axes are lined up, hence the n - 1 terms. With a
    // single pixel on either side that formula would divide by zero here or in i / scale, so the
    // plain size ratio is used.
    const double scale = (srcN == 1 || dstN == 1) ? double(dstN) / srcN
                                                   : double(dstN - 1) / double(srcN - 1);
    std::vector<double> wd;
    std::vector<int> jd, wi;
    for (int i = 0; i < dstN; ++i) {
        const double centre = i / scale;
        // When reducing, the kernel is stretched by 1 / scale so that each destination pixel
        // averages all the source pixels it stands for; without this, fine detail would alias.
        // When enlarging, it keeps its natural width.
        const double width = scale >= 1.0 ? sup : sup / scale;
        const double factor = scale >= 1.0 ? 1.0 : scale;
        wd.clear();
        jd.clear();
        const int lo = int(std::floor(centre - width)), hi = int(std::ceil(centre + width));
        for (int j = lo; j <= hi; ++j) {
            // The outer factor cancels out in NormaliseWeights; the one inside the argument is
            // what stretches the kernel.
            const double w = ResampleKernel(f, (centre - j) * factor) * factor;
            if (w == 0.0) continue;
            wd.push_back(w);
            jd.push_back(Mirror(j, srcN));
        }
        if (wd.empty()) {
            // No kernel value hit a sample (cannot happen for the kernels above); nearest.
            wd.push_back(1.0);
            jd.push_back(std::clamp(int(std::lround(centre)), 0, srcN - 1));
        }
        NormaliseWeights(wd, wi);
        for (size_t k = 0; k < wi.size(); ++k) {
            // A tap whose weight rounded to 0 changes nothing, so dropping it shortens the inner
            // loops and keeps the sum at 256. The list cannot become empty, because the weights
            // add up to 256.
            if (wi[k] == 0) continue;
            c.Index.push_back(jd[k]);
            c.Weight.push_back(wi[k]);
        }
        c.First[size_t(i) + 1] = int(c.Index.size());
    }
    return c;
}

// Decides how many bands, and so threads, a pass gets. Small jobs stay on the calling thread. The
// count is limited by the setting, by the hardware and by the number of rows, so no band is ever
// empty.
int BandCount(int64_t pixels, int rows)
{
    const auto& g = GlobalSettings();
    if (pixels < g.MinPixelsForThreads || rows < 2) return 1;
    // The inner max turns a zero or negative setting into one thread.
    const int n = std::min(std::max(1, g.MaxWorkerThreads), HardwareThreads());
    return std::clamp(n, 1, rows);
}

namespace {
// Runs fn(first, last) over `rows` rows split into `bands` bands of rows div bands rows
// (the last takes the rest), the first on the calling thread and each other on one of its
// own; waits for all of them.
template <class F>
void RunBands(int rows, int bands, F&& fn)
{
    if (bands <= 1 || rows < 2) {
        fn(0, rows);
        return;
    }
    // With 10 rows and 3 bands, per is 3 and the bands are 0..3, 3..6 and 6..10 (end exclusive):
    // the last one absorbs the remainder.
    const int per = rows / bands;
    RunOnThreads(bands, [&](int b) { fn(b * per, b == bands - 1 ? rows : b * per + per); });
}

template <class T>
bool AllocBuffer(std::vector<T>& buf, int64_t a, int64_t b, int64_t c)
{
    // The product is checked before the resize, so a size that does not fit is reported as false
    // and not passed on wrapped. Unlike TWorkBuf the vector is zero-filled, which OneBit relies on
    // for pixels outside the rectangle.
    auto n = CheckedMul(a, b, c);
    if (!n) return false;
    try {
        buf.resize(size_t(*n));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

// A work buffer that is written before it is read: no zero fill (the big buffers of the
// passes run to hundreds of megabytes).
template <class T>
struct TWorkBuf {
    std::unique_ptr<T[]> p;
    // Returns false on an overflowing size or a failed allocation and never throws. Contents are
    // undefined after it, so callers must write each element before they read it.
    bool Alloc(int64_t a, int64_t b)
    {
        auto n = CheckedMul(a, b);
        if (!n || uint64_t(*n) > uint64_t(PTRDIFF_MAX) / sizeof(T)) return false;
        // At least one element is requested, so an empty size still yields a non-null pointer and
        // counts as success.
        p.reset(new (std::nothrow) T[size_t(std::max<int64_t>(*n, 1))]);
        return p != nullptr;
    }
    T* data() { return p.get(); }
};

// Passes a percentage on only when it differs from the previous one. Callers start `last` at -1,
// so that 0 is reported too, and call this on their own thread.
void Report(const TLRProgressEvent& p, void* sender, int& last, int per)
{
    if (!p || per == last) return;
    last = per;
    p(sender, per);
}

// ---------------------------------------------------------------------------------------
// Kernel resampler
// ---------------------------------------------------------------------------------------

template <class T, int C>
void HorzRowC(const T* src, T* dst, const TContribs& cx, int dstW, int maxv)
{
    const int* first = cx.First.data();
    const int* idx = cx.Index.data();
    const int* wgt = cx.Weight.data();
    for (int i = 0; i < dstW; ++i) {
        // Int accumulators are wide enough: a 16-bit sample times 256 is below 17 million, and the
        // negative lobes of the kernels add only a fraction to that. Example for 8 bits: samples
        // 100 and 200 with weights 64 and 192 give 44800, and 44800 >> 8 = 175.
        int acc[C] = {};
        for (int k = first[i], e = first[i + 1]; k < e; ++k) {
            const T* p = src + size_t(idx[k]) * C;
            const int w = wgt[k];
            for (int ch = 0; ch < C; ++ch) acc[ch] += w * int(p[ch]);
        }
        for (int ch = 0; ch < C; ++ch) {
            // The weights sum to 256: the shift is the division (negative sums clamp to 0).
            const int v = acc[ch] >> 8;
            dst[size_t(i) * C + ch] = T(v < 0 ? 0 : (v > maxv ? maxv : v));
        }
    }
}

#if defined(__SSE2__)
// 24-bit rows: two taps per step as pairs of 16-bit products (pmaddwd), all three channels
// in one register. Pixels are read as 4 bytes, so lists that touch the last source pixel
// (whose fourth byte may lie past the row) take the plain loop.
// Per-list tables of the vectorised 24-bit pass, built once per resample: byte offsets of
// the taps, the weights of each pair of taps packed as two 16-bit values, and whether the
// list reads the last source pixel.
struct THorz3 {
    std::vector<int32_t> off, pairW;
    std::vector<uint8_t> edge;
    THorz3(const TContribs& cx, int dstW, int srcW) : off(cx.Index.size()), pairW(cx.Index.size()), edge(size_t(dstW))
    {
        for (size_t k = 0; k < cx.Index.size(); ++k) off[k] = cx.Index[k] * 3;
        for (int i = 0; i < dstW; ++i) {
            const int k0 = cx.First[i], k1 = cx.First[i + 1];
            for (int k = k0; k < k1; ++k) {
                // Set if any tap of the list is the last source pixel; a single such tap sends the
                // whole destination pixel to the plain loop.
                edge[size_t(i)] |= cx.Index[k] == srcW - 1;
                // An odd last tap is paired with weight 0. Entries are filled for each k, but the
                // row loops read only those at k0, k0 + 2 and so on, where a pair starts.
                const int w1 = k + 1 < k1 ? cx.Weight[k + 1] : 0;
                // The casts through uint16_t stop the sign bits of a negative first weight from
                // spilling into the upper half, where the second weight sits.
                pairW[k] = int32_t(uint32_t(uint16_t(cx.Weight[k])) | (uint32_t(uint16_t(w1)) << 16));
            }
        }
    }
};

// Vector form of the horizontal pass for one 8-bit, three-channel row, giving the same values as
// HorzRowC. The tables in t must come from the same cx and dstW. KernelResampleT uses it for the
// row left over when a band has an odd number of rows.
void HorzRow3(const uint8_t* src, uint8_t* dst, const TContribs& cx, const THorz3& t, int dstW)
{
    const int* first = cx.First.data();
    const int* wgt = cx.Weight.data();
    const int32_t* off = t.off.data();
    const int32_t* pw = t.pairW.data();
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < dstW; ++i) {
        const int k0 = first[i], k1 = first[i + 1];
        // The four-byte loads below would read one byte beyond the last pixel, so lists that touch
        // it are summed a byte at a time.
        if (t.edge[size_t(i)]) {
            int acc[3] = {};
            for (int k = k0; k < k1; ++k) {
                const uint8_t* p = src + off[k];
                for (int ch = 0; ch < 3; ++ch) acc[ch] += wgt[k] * int(p[ch]);
            }
            for (int ch = 0; ch < 3; ++ch) dst[size_t(i) * 3 + ch] = ClampByte(acc[ch] >> 8);
            continue;
        }
        __m128i acc = zero;
        int k = k0;
        for (; k + 1 < k1; k += 2) {
            int32_t a, b;
            std::memcpy(&a, src + off[k], 4);
            std::memcpy(&b, src + off[k + 1], 4);
            // Interleaving the two pixels gives a0 b0 a1 b1 a2 b2 in 16-bit lanes, so one
            // multiply-add with the packed weights yields a * w0 + b * w1 for each channel in its
            // own 32-bit lane. The fourth lane holds a byte of the next pixel and is dropped at
            // the store.
            const __m128i ab = _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b)), zero);
            acc = _mm_add_epi32(acc, _mm_madd_epi16(ab, _mm_set1_epi32(pw[k])));
        }
        if (k < k1) {
            int32_t a;
            std::memcpy(&a, src + off[k], 4);
            // The pair weight of a last single tap has 0 in its upper half.
            const __m128i p = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(a), zero), zero);
            acc = _mm_add_epi32(acc, _mm_madd_epi16(p, _mm_set1_epi32(pw[k])));
        }
        const __m128i v = _mm_srai_epi32(acc, 8);
        // The two saturating packs do the clamping: values below 0 become 0 and values above 255
        // become 255, as ClampByte does in the plain loop.
        const int32_t out = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, v), zero));
        // Exactly three bytes are written, so the last pixel does not run past the end of the
        // destination row.
        std::memcpy(dst + size_t(i) * 3, &out, 3);
    }
}
#endif

#if defined(__SSE2__)
// Two source rows through the same lists: the offsets and weights are loaded once for both.
void HorzRow3x2(const uint8_t* sa, const uint8_t* sb, uint8_t* da, uint8_t* db, const TContribs& cx,
                const THorz3& t, int dstW)
{
    const int* first = cx.First.data();
    const int32_t* off = t.off.data();
    const int32_t* pw = t.pairW.data();
    const __m128i zero = _mm_setzero_si128();
    // Loads two taps of one row, interleaved by channel and widened to 16 bits, ready for the
    // weight pair.
    auto pair = [&](const uint8_t* s, int32_t o0, int32_t o1) {
        int32_t a, b;
        std::memcpy(&a, s + o0, 4);
        std::memcpy(&b, s + o1, 4);
        return _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b)), zero);
    };
    // Loads one tap with zeros in the partner lanes, for the last tap of an odd list.
    auto single = [&](const uint8_t* s, int32_t o) {
        int32_t a;
        std::memcpy(&a, s + o, 4);
        return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(a), zero), zero);
    };
    auto store = [&](uint8_t* d, __m128i acc) {
        const __m128i v = _mm_srai_epi32(acc, 8);
        const int32_t out = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, v), zero));
        std::memcpy(d, &out, 3);
    };
    for (int i = 0; i < dstW; ++i) {
        const int k0 = first[i], k1 = first[i + 1];
        // The lists are shared, so when one row touches the last source pixel, so does the other,
        // and both take the plain loop.
        if (t.edge[size_t(i)]) {
            const int* wgt = cx.Weight.data();
            for (int row = 0; row < 2; ++row) {
                const uint8_t* src = row ? sb : sa;
                uint8_t* dst = row ? db : da;
                int acc[3] = {};
                for (int k = k0; k < k1; ++k)
                    for (int ch = 0; ch < 3; ++ch) acc[ch] += wgt[k] * int(src[off[k] + ch]);
                for (int ch = 0; ch < 3; ++ch) dst[size_t(i) * 3 + ch] = ClampByte(acc[ch] >> 8);
            }
            continue;
        }
        __m128i accA = zero, accB = zero;
        int k = k0;
        for (; k + 1 < k1; k += 2) {
            const __m128i w = _mm_set1_epi32(pw[k]);
            accA = _mm_add_epi32(accA, _mm_madd_epi16(pair(sa, off[k], off[k + 1]), w));
            accB = _mm_add_epi32(accB, _mm_madd_epi16(pair(sb, off[k], off[k + 1]), w));
        }
        if (k < k1) {
            const __m128i w = _mm_set1_epi32(pw[k]);
            accA = _mm_add_epi32(accA, _mm_madd_epi16(single(sa, off[k]), w));
            accB = _mm_add_epi32(accB, _mm_madd_epi16(single(sb, off[k]), w));
        }
        store(da + size_t(i) * 3, accA);
        store(db + size_t(i) * 3, accB);
    }
}
#endif

// Turns the run-time channel count into a template argument so that the inner loops have a fixed
// length. Any count other than 1, 3 or 4 leaves the destination row unwritten.
template <class T>
void HorzRow(const T* src, T* dst, const TContribs& cx, int dstW, int C, int maxv)
{
    switch (C) {
    case 1: HorzRowC<T, 1>(src, dst, cx, dstW, maxv); break;
    case 3: HorzRowC<T, 3>(src, dst, cx, dstW, maxv); break;
    case 4: HorzRowC<T, 4>(src, dst, cx, dstW, maxv); break;
    default: break;
    }
}

template <class T>
void VertRow(const std::vector<const T*>& work, T* dst, const TContribs& cy, int i, int n,
             std::vector<int32_t>& acc, int maxv)
{
    // First value the scalar part has to do: 0 without the vector loop, otherwise the number of
    // values already finished in blocks of 16.
    int x0 = 0;
#if defined(__SSE2__)
    if constexpr (sizeof(T) == 1) {
        // Sixteen bytes at a time, two source rows per pmaddwd; the tail below.
        const int k0 = cy.First[i], k1 = cy.First[i + 1];
        const __m128i zero = _mm_setzero_si128();
        // n counts channel values, not pixels; channels need no separation here because each value
        // mixes only with those in the same position of other rows.
        for (; x0 + 16 <= n; x0 += 16) {
            __m128i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
            int k = k0;
            for (; k < k1; k += 2) {
                const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(work[size_t(cy.Index[k])] + x0));
                const bool pair = k + 1 < k1;
                // An odd last row is paired with a zero register and weight 0, so the same
                // multiply-add handles it.
                const __m128i rb = pair ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(work[size_t(cy.Index[k + 1])] + x0)) : zero;
                const int wb = pair ? cy.Weight[k + 1] : 0;
                const __m128i w = _mm_set1_epi32(int32_t(uint32_t(uint16_t(cy.Weight[k])) | (uint32_t(uint16_t(wb)) << 16)));
                // Interleaving the two rows puts the values that belong together side by side. The
                // low and high halves are widened into four groups of four 32-bit sums, a0 to a3,
                // which cover the 16 positions in order.
                const __m128i lo = _mm_unpacklo_epi8(ra, rb), hi = _mm_unpackhi_epi8(ra, rb);
                a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w));
                a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w));
                a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w));
                a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w));
            }
            // Packing a0 with a1 and a2 with a3 restores the left-to-right order, and the
            // saturation here and in the byte pack below clamps to 0..255.
            const __m128i l = _mm_packs_epi32(_mm_srai_epi32(a0, 8), _mm_srai_epi32(a1, 8));
            const __m128i h = _mm_packs_epi32(_mm_srai_epi32(a2, 8), _mm_srai_epi32(a3, 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x0), _mm_packus_epi16(l, h));
        }
        if (x0 == n) return;
    }
#endif
    // The vector is reused from row to row, so it must be cleared each time. Looping over source
    // rows outside and positions inside reads the memory of each row straight through.
    acc.assign(size_t(n), 0);
    int32_t* a = acc.data();
    for (int k = cy.First[i], e = cy.First[i + 1]; k < e; ++k) {
        const T* row = work[size_t(cy.Index[k])];
        const int32_t w = cy.Weight[k];
        for (int x = x0; x < n; ++x) a[x] += w * int32_t(row[x]);
    }
    for (int x = x0; x < n; ++x) {
        const int32_t v = a[x] >> 8;
        dst[x] = T(v < 0 ? 0 : (v > maxv ? maxv : v));
    }
}

// Two-pass resize: every source row is first brought to the target width in a work buffer of d.W x
// s.H pixels, then the target rows are summed from the columns of that buffer. The horizontal pass
// must be complete before the vertical one starts, because a target row may read work rows written
// by any band. Returns false on an empty size, differing channel counts or lack of memory, before
// any target row is written.
template <class T>
bool KernelResampleT(const TConstPlane<T>& s, TPlane<T>& d, TResampleFilter f,
                     const TLRProgressEvent& progress, void* sender)
{
    if (s.W < 1 || s.H < 1 || d.W < 1 || d.H < 1 || s.C != d.C) return false;
    const int C = s.C;
    const int maxv = sizeof(T) == 1 ? 255 : 65535;
    const TContribs cx = BuildContribs(s.W, d.W, f);
    const TContribs cy = BuildContribs(s.H, d.H, f);
    TWorkBuf<T> buf;
    const int64_t rowN = int64_t(d.W) * C;
    if (!buf.Alloc(rowN, s.H)) return false;
    std::vector<const T*> work(size_t(s.H));
    for (int r = 0; r < s.H; ++r) work[size_t(r)] = buf.data() + size_t(r) * size_t(rowN);

    // Horizontal pass: each band reads its own source rows and writes the same work rows.
#if defined(__SSE2__)
    std::unique_ptr<THorz3> h3;
    if (sizeof(T) == 1 && C == 3) h3 = std::make_unique<THorz3>(cx, d.W, s.W);
#endif
    RunBands(s.H, BandCount(int64_t(s.W) * s.H, s.H), [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            // The pointers are const for the vertical pass; the rows themselves belong to buf and
            // are filled only here.
            T* out = const_cast<T*>(work[size_t(r)]);
#if defined(__SSE2__)
            if constexpr (sizeof(T) == 1) {
                // Pairs are formed only inside the band. Taking row r1 as partner would write a
                // work row that belongs to the next band's thread.
                if (h3 && r + 1 < r1) {
                    HorzRow3x2(s.Rows[size_t(r)], s.Rows[size_t(r) + 1], out, const_cast<T*>(work[size_t(r) + 1]), cx, *h3, d.W);
                    // Together with the loop's own increment this steps over both finished rows.
                    ++r;
                    continue;
                }
                if (h3) {
                    HorzRow3(s.Rows[size_t(r)], out, cx, *h3, d.W);
                    continue;
                }
            }
#endif
            HorzRow<T>(s.Rows[size_t(r)], out, cx, d.W, C, maxv);
        }
    });

    // Vertical pass: the destination rows are independent, so bands work here too.
    int last = -1;
    const int bands = BandCount(int64_t(d.W) * d.H, d.H);
    if (bands <= 1) {
        std::vector<int32_t> acc;
        for (int i = 0; i < d.H; ++i) {
            VertRow<T>(work, d.Rows[size_t(i)], cy, i, int(rowN), acc, maxv);
            // The product is formed in 64 bits because (i + 1) * 100 could overflow an int for a
            // very tall target.
            Report(progress, sender, last, int(int64_t(i + 1) * 100 / d.H));
        }
    } else {
        RunBands(d.H, bands, [&](int i0, int i1) {
            // The accumulator is scratch memory, so each band needs its own.
            std::vector<int32_t> acc;
            for (int i = i0; i < i1; ++i) VertRow<T>(work, d.Rows[size_t(i)], cy, i, int(rowN), acc, maxv);
        });
        // With several bands, progress is reported once, after all of them are done, so the
        // callback runs only on the calling thread.
        Report(progress, sender, last, 100);
    }
    return true;
}

}  // namespace

bool KernelResample(const TConstPlane<uint8_t>& s, TPlane<uint8_t>& d, TResampleFilter f,
                    const TLRProgressEvent& progress, void* sender)
{
    return KernelResampleT<uint8_t>(s, d, f, progress, sender);
}
bool KernelResample(const TConstPlane<uint16_t>& s, TPlane<uint16_t>& d, TResampleFilter f,
                    const TLRProgressEvent& progress, void* sender)
{
    return KernelResampleT<uint16_t>(s, d, f, progress, sender);
}

// ---------------------------------------------------------------------------------------
// Fast linear resampler
// ---------------------------------------------------------------------------------------

namespace {
// Per-axis lookup for the fast linear resampler. When enlarging, b0, b1 and frac hold the two
// neighbours and the position between them; when reducing, base and end hold the inclusive range
// to average. The group that does not apply is sized but meaningless, and with copy set all
// vectors stay empty, so copy must be tested first.
struct TFastAxis {
    bool copy = false;      // the axis keeps its size: plain copy
    bool enlarge = false;
    std::vector<int> b0, b1, base, end;
    std::vector<double> frac;
};

// Column (or row) tables of the fast linear resampler. An axis whose size does not change
// is copied, so an unchanged axis is never blurred by averaging two neighbours.
TFastAxis BuildFastAxis(int n, int n2, bool rows)
{
    TFastAxis a;
    a.copy = n == n2;
    const double s = double(n2) / n;
    a.enlarge = s > 1.0;
    if (a.copy) return a;
    a.b0.resize(size_t(n2));
    a.b1.resize(size_t(n2));
    a.base.resize(size_t(n2));
    a.end.resize(size_t(n2));
    a.frac.resize(size_t(n2));
    for (int j = 0; j < n2; ++j) {
        const double p = j / s;
        if (a.enlarge) {
            if (rows) {
                // Enlarging 2 to 4 gives p = 0, 0.5, 1, 1.5. The last position has no right
                // neighbour, so b0 and b1 are both 1; their difference is 0 and the fraction has
                // no effect.
                const int r0 = std::min(Trunc(p), n - 1);
                a.b0[size_t(j)] = r0;
                a.b1[size_t(j)] = r0 + 1 < n ? r0 + 1 : r0;
                a.frac[size_t(j)] = p - r0;
            } else {
                const int b0 = std::min(int(std::floor(p)), n - 1);
                a.b0[size_t(j)] = b0;
                a.b1[size_t(j)] = std::min(b0 + 1, n - 1);
                a.frac[size_t(j)] = p - std::floor(p);
            }
        } else {
            int base, end;
            if (rows) {
                base = Round(p);
                // Neighbouring ranges share their border sample: reducing 6 to 3, pixel 0 averages
                // 0..2 and pixel 1 averages 2..4.
                end = Round(std::min(j + 1, n2 - 1) / s);
            } else {
                base = std::min(Round(p), n - 1);
                // The small addend pushes a column end that lies exactly on a half to the upper
                // side, independent of how Round treats halves. Rows are rounded without it, so
                // the two axes can differ there.
                end = Round(std::min(j + 1, n2 - 1) / s + 1e-10);
            }
            base = std::clamp(base, 0, n - 1);
            // Clamping the end to at least base guarantees one sample or more, so the averages
            // never divide by zero.
            end = std::clamp(end, base, n - 1);
            a.base[size_t(j)] = base;
            a.end[size_t(j)] = end;
        }
    }
    return a;
}

// Writes only destination columns j0 up to but not including j1; the rest of the row is left as it
// was. The modes are a plain copy, interpolation between two neighbours with rounding, and the
// mean of an inclusive range.
template <class T, int C>
void FastHorzRow(const T* src, T* dst, const TFastAxis& ax, int j0, int j1)
{
    constexpr int maxv = sizeof(T) == 1 ? 255 : 65535;
    if (ax.copy) {
        std::memcpy(dst + size_t(j0) * C, src + size_t(j0) * C, size_t(j1 - j0) * C * sizeof(T));
        return;
    }
    if (ax.enlarge) {
        for (int j = j0; j < j1; ++j) {
            const T* p0 = src + size_t(ax.b0[size_t(j)]) * C;
            const T* p1 = src + size_t(ax.b1[size_t(j)]) * C;
            const double fr = ax.frac[size_t(j)];
            for (int ch = 0; ch < C; ++ch)
                dst[size_t(j) * C + ch] = T(Clamp(Round(fr * (int(p1[ch]) - int(p0[ch])) + p0[ch]), 0, maxv));
        }
        return;
    }
    for (int j = j0; j < j1; ++j) {
        const int b = ax.base[size_t(j)], e = ax.end[size_t(j)];
        int64_t sum[C] = {};
        for (int k = b; k <= e; ++k)
            for (int ch = 0; ch < C; ++ch) sum[ch] += src[size_t(k) * C + ch];
        const int cnt = e - b + 1;
        // The mean is cut off, not rounded: samples 10, 11, 13 sum to 34 and give 11. The vertical
        // step does the same.
        for (int ch = 0; ch < C; ++ch) dst[size_t(j) * C + ch] = T(sum[ch] / cnt);
    }
}

// Selects the fixed-channel version of FastHorzRow; channel counts other than 1, 3 and 4 write
// nothing.
template <class T>
void FastHorzRowAny(int C, const T* src, T* dst, const TFastAxis& ax, int j0, int j1)
{
    switch (C) {
    case 1: FastHorzRow<T, 1>(src, dst, ax, j0, j1); break;
    case 3: FastHorzRow<T, 3>(src, dst, ax, j0, j1); break;
    case 4: FastHorzRow<T, 4>(src, dst, ax, j0, j1); break;
    default: break;
    }
}

// The rounding of frac x (v1 - v0) + v0 with halves to even, as integer tables for one
// row: v0 + add[d] (+1 when tie[d] and the result would be odd), d = v1 - v0 + 255.
struct TLerpTable {
    int add[511];
    uint8_t tie[511];
    // Must run for each new fraction before At is used. Example with fr = 0.5 and a difference of
    // 3: x = 1.5, so add is 1 and tie is 1.
    void Build(double fr)
    {
        for (int d = -255; d <= 255; ++d) {
            const double x = fr * d;
            const double fl = std::floor(x);
            const double rem = x - fl;
            add[d + 255] = int(fl) + (rem > 0.5 ? 1 : 0);
            tie[d + 255] = rem == 0.5 ? 1 : 0;
        }
    }
    uint8_t At(int v0, int v1) const
    {
        const int d = v1 - v0 + 255;
        int r = v0 + add[d];
        // Moves an exact half to the even neighbour. With fr = 0.5, At(10, 13) starts at 11 and
        // becomes 12 (11.5 to even), while At(11, 14) is 12 already and stays (12.5 to even).
        if (tie[d]) r += r & 1;
        return ClampByte(r);
    }
};
}  // namespace

namespace {
// Horizontal pass into a work buffer, then the vertical pass, like the kernel resampler but
// limited to destRect. The axis tables still cover the full target, so pixels inside the rectangle
// get the same values as in a full resize, and target pixels outside it are not written by this
// function.
template <class T>
bool FastLinearT(const TConstPlane<T>& s, TPlane<T>& d, const TRect& destRect,
                 const TLRProgressEvent& progress, void* sender)
{
    if (s.W < 1 || s.H < 1 || d.W < 1 || d.H < 1 || s.C != d.C) return false;
    const int C = s.C;
    TRect r{std::max(0, destRect.left), std::max(0, destRect.top), std::min(d.W, destRect.right),
            std::min(d.H, destRect.bottom)};
    // A rectangle that misses the target is not an error: nothing is written and nothing is
    // reported.
    if (r.IsEmpty()) return true;
    const TFastAxis ax = BuildFastAxis(s.W, d.W, false);
    const TFastAxis ay = BuildFastAxis(s.H, d.H, true);

    // Source rows that the destination rows of the rectangle read.
    int rowLo = s.H, rowHi = -1;
    for (int i = r.top; i < r.bottom; ++i) {
        int lo, hi;
        if (ay.copy) lo = hi = i;
        else if (ay.enlarge) { lo = ay.b0[size_t(i)]; hi = ay.b1[size_t(i)]; }
        else { lo = ay.base[size_t(i)]; hi = ay.end[size_t(i)]; }
        // Only source rows between the lowest and highest one used are processed and stored, which
        // keeps the buffer small when the rectangle covers few rows.
        rowLo = std::min(rowLo, lo);
        rowHi = std::max(rowHi, hi);
    }
    const int nRows = rowHi - rowLo + 1;
    TWorkBuf<T> buf;
    const int64_t rowN = int64_t(d.W) * C;
    if (!buf.Alloc(rowN, nRows)) return false;
    // Takes a source row number and shifts it by rowLo, because the buffer starts at the first row
    // in use.
    auto work = [&](int row) { return buf.data() + size_t(row - rowLo) * size_t(rowN); };

    RunBands(nRows, BandCount(int64_t(r.Width()) * nRows, nRows), [&](int a, int b) {
        for (int k = a; k < b; ++k)
            FastHorzRowAny(C, s.Rows[size_t(rowLo + k)], work(rowLo + k), ax, r.left, r.right);
    });

    // The horizontal pass filled only these columns of the work rows; everything outside x0..x1 is
    // uninitialised and must not be read below.
    const size_t x0 = size_t(r.left) * C, x1 = size_t(r.right) * C;
    int last = -1;
    RunBands(r.Height(), BandCount(int64_t(r.Width()) * r.Height(), r.Height()), [&](int a, int b) {
        TLerpTable lerp;
        std::vector<int64_t> sum;
        for (int i = r.top + a; i < r.top + b; ++i) {
            T* out = d.Rows[size_t(i)];
            if (ay.copy) {
                std::memcpy(out + x0, work(i) + x0, (x1 - x0) * sizeof(T));
            } else if (ay.enlarge) {
                const T* p0 = work(ay.b0[size_t(i)]);
                const T* p1 = work(ay.b1[size_t(i)]);
                const double fr = ay.frac[size_t(i)];
                if constexpr (sizeof(T) == 1) {
                    // One table per target row: the fraction is the same along the whole row, so
                    // 511 precomputed differences replace the floating-point work per value. For
                    // 16-bit samples the table would need 131071 entries, so they are calculated
                    // directly.
                    lerp.Build(fr);
                    for (size_t x = x0; x < x1; ++x) out[x] = lerp.At(p0[x], p1[x]);
                } else {
                    for (size_t x = x0; x < x1; ++x)
                        out[x] = T(Clamp(Round(fr * (int(p1[x]) - int(p0[x])) + p0[x]), 0, 65535));
                }
            } else {
                const int b0 = ay.base[size_t(i)], e0 = ay.end[size_t(i)];
                // The sums are in 64 bits and indexed from x0, so position x is held in sum[x -
                // x0].
                sum.assign(x1 - x0, 0);
                for (int k = b0; k <= e0; ++k) {
                    const T* p = work(k);
                    for (size_t x = x0; x < x1; ++x) sum[x - x0] += p[x];
                }
                const int cnt = e0 - b0 + 1;
                for (size_t x = x0; x < x1; ++x) out[x] = T(sum[x - x0] / cnt);
            }
        }
    });
    Report(progress, sender, last, 100);
    return true;
}
}  // namespace

bool FastLinearResample(const TConstPlane<uint8_t>& s, TPlane<uint8_t>& d, const TRect& destRect,
                        const TLRProgressEvent& progress, void* sender)
{
    return FastLinearT<uint8_t>(s, d, destRect, progress, sender);
}
bool FastLinearResample(const TConstPlane<uint16_t>& s, TPlane<uint16_t>& d, const TRect& destRect,
                        const TLRProgressEvent& progress, void* sender)
{
    return FastLinearT<uint16_t>(s, d, destRect, progress, sender);
}


// ---------------------------------------------------------------------------------------
// Smooth interpolator
// ---------------------------------------------------------------------------------------

namespace {
// One stretch of the axis that lies inside a single source pixel and a single destination pixel.
// The length is its weight in the average, and the fraction decides the interpolation weights.
struct TPiece {
    int src;        // source pixel the piece lies in
    double len;     // length in source units
    double f;       // fraction where the piece ends inside the pixel (1 at its end)
};
// The pieces of destination pixel d are entries first[d] to first[d+1] - 1 of `pieces`. `ratio` is
// the source length of one destination pixel, and the lengths of its pieces add up to it.
struct TPieceAxis {
    bool enlarge = false;
    double ratio = 1;
    std::vector<int> first;     // N' + 1 offsets
    std::vector<TPiece> pieces;
};

// Cuts an axis at every source and destination pixel boundary; a source boundary closer
// than 0.0001 to the next destination boundary does not cut.
TPieceAxis BuildPieces(int n, int n2)
{
    TPieceAxis a;
    a.ratio = double(n) / n2;
    a.enlarge = a.ratio < 1.0;
    a.first.assign(size_t(n2) + 1, 0);
    for (int d = 0; d < n2; ++d) {
        // Example 3 to 2, ratio 1.5: pixel 0 gets pixel 0 whole (length 1, f 1) and half of pixel
        // 1 (length 0.5, f 0.5); pixel 1 gets the other half (length 0.5, f 1) and pixel 2 whole.
        double start = d * a.ratio;
        const double stop = (d + 1) * a.ratio;
        while (stop - start > 1e-12) {
            // The tiny addend assigns a start that came out just below a whole number to the pixel
            // that begins there; otherwise rounding noise would produce an extra sliver of the
            // pixel before. The loop condition drops slivers at the far end in the same way.
            const int px = std::clamp(int(std::floor(start + 1e-12)), 0, n - 1);
            double end = px + 1.0;
            if (end >= stop - 0.0001) end = stop;
            const double f = end >= px + 1.0 - 1e-12 ? 1.0 : end - px;
            a.pieces.push_back({px, end - start, f});
            start = end;
        }
        a.first[size_t(d) + 1] = int(a.pieces.size());
    }
    return a;
}

double Cubic(double t)
{
    const double a = std::fabs(t);
    if (a <= 1.0) return a * a * a - 2.0 * a * a + 1.0;
    if (a < 2.0) return -a * a * a + 5.0 * a * a - 8.0 * a + 4.0;
    return 0.0;
}

// Sample weights along one axis at fraction f: offsets 0, 1 (linear) or -1..2 (cubic).
struct TTaps {
    // The default is a single tap on the pixel itself with weight 1.
    int n = 1;
    int off[4] = {0, 0, 0, 0};
    double w[4] = {1, 0, 0, 0};
};
TTaps MakeTaps(bool enlarge, bool bicubic, double f)
{
    TTaps t;
    // A reduced or unchanged axis needs no interpolation, since the length-weighted mean of the
    // pieces already does the filtering. Each axis decides this for itself.
    if (!enlarge) return t;
    if (!bicubic) {
        t.n = 2;
        t.off[0] = 0; t.w[0] = 1.0 - f;
        t.off[1] = 1; t.w[1] = f;
        return t;
    }
    t.n = 4;
    const double dist[4] = {1.0 + f, f, 1.0 - f, 2.0 - f};
    for (int k = 0; k < 4; ++k) {
        t.off[k] = k - 1;
        t.w[k] = Cubic(dist[k]);
    }
    return t;
}

// Everything the rows of one smooth resize share. The methods only read it, apart from writing the
// target row they were given, so several threads can call RowOut at once as long as each brings
// its own TCache. It keeps references to the planes, which must outlive it.
template <class T>
struct TSmoothJob {
    const TConstPlane<T>& s;
    TPlane<T>& d;
    bool bicubic;
    const TConstPlane<uint8_t>* alpha;
    TPieceAxis ax, ay;
    std::vector<TTaps> tx, ty;   // per piece
    double maxv;
    int C;

    // Clamping the column repeats the border pixel for taps that reach past the edge (offsets -1,
    // 1 and 2).
    double Px(const T* row, int x, int ch) const
    {
        return row[size_t(std::clamp(x, 0, s.W - 1)) * C + ch];
    }
    const T* Row(int y) const { return s.Rows[size_t(std::clamp(y, 0, s.H - 1))]; }

    // Horizontal sample of source row y for x piece p, channel ch.
    double HSample(int y, const TPiece& p, const TTaps& t, int ch) const
    {
        const T* row = Row(y);
        if (t.n == 1) return Px(row, p.src, ch);
        double v = 0;
        for (int k = 0; k < t.n; ++k) v += t.w[k] * Px(row, p.src + t.off[k], ch);
        if (bicubic) {
            // The cubic can leave the sample range, so the value is limited before it goes into
            // the vertical sum.
            v = std::clamp(v, 0.0, maxv);
            if (ax.enlarge && ay.enlarge) v = double(Round(v));   // rows rounded before the vertical step
        }
        return v;
    }

    // The four-neighbour alpha rule: index (0..3) of the neighbour to take, or -1.
    int AlphaPick(const TPiece& px, const TPiece& py) const
    {
        const int x0 = px.src, x1 = std::min(px.src + 1, s.W - 1);
        const int y0 = py.src, y1 = std::min(py.src + 1, s.H - 1);
        // Order matters: bit 0 of the index means the right column and bit 1 the lower row. RowOut
        // takes the pick apart the same way.
        const uint8_t a[4] = {alpha->Rows[size_t(y0)][x0], alpha->Rows[size_t(y0)][x1],
                              alpha->Rows[size_t(y1)][x0], alpha->Rows[size_t(y1)][x1]};
        // With uniform alpha there is no edge to protect, so -1 asks for normal interpolation.
        if (a[0] == a[1] && a[0] == a[2] && a[0] == a[3]) return -1;
        const uint8_t lo = std::min({a[0], a[1], a[2], a[3]});
        int pick = 0;
        // The last neighbour above the minimum wins, not the largest: alphas 0, 255, 0, 255 pick
        // index 3, the lower right one.
        for (int k = 0; k < 4; ++k)
            if (a[k] > lo) pick = k;
        return pick;
    }

    // Horizontal samples of whole source rows (every x piece, every channel), computed
    // once per row and kept for the few destination rows that read them.
    struct TCache {
        // Must be a power of two, since the slot is y masked with kSlots - 1, and no smaller than
        // the four rows a bicubic step reads. Consecutive rows then fall into different slots, so
        // the pointers RowOut collects stay valid while it gathers the others.
        static constexpr int kSlots = 8;
        // -1 marks an unused slot; row numbers are clamped to 0 or more, so it never matches.
        int key[kSlots] = {-1, -1, -1, -1, -1, -1, -1, -1};
        std::vector<double> rows[kSlots];
    };
    const double* HRow(int y, TCache& c) const
    {
        // Clamping comes before the slot is chosen, so rows past the edge share the entry of the
        // border row.
        y = std::clamp(y, 0, s.H - 1);
        const int slot = y & (TCache::kSlots - 1);
        std::vector<double>& r = c.rows[slot];
        if (c.key[slot] == y) return r.data();
        r.resize(ax.pieces.size() * size_t(C));
        for (size_t q = 0; q < ax.pieces.size(); ++q)
            for (int ch = 0; ch < C; ++ch) r[q * size_t(C) + size_t(ch)] = HSample(y, ax.pieces[q], tx[q], ch);
        c.key[slot] = y;
        return r.data();
    }

    // Produces one target row. Each pixel is the sum over its x and y pieces of piece area times
    // interpolated value, divided by the whole area. Reducing 4 to 2 on both axes gives four
    // pieces of area 1 and a total of 4, which is the plain mean of four pixels.
    void RowOut(int i, TCache& cache)
    {
        T* out = d.Rows[size_t(i)];
        const double area = ax.ratio * ay.ratio;
        // The alpha rule replaces interpolation only when both axes grow; in the other cases
        // pixels are averaged as usual and alpha is not looked at.
        const bool alphaRule = alpha && !bicubic && C == 3 && ax.enlarge && ay.enlarge;
        double acc[4];
        for (int j = 0; j < d.W; ++j) {
            for (int ch = 0; ch < C; ++ch) acc[ch] = 0;
            for (int qy = ay.first[size_t(i)]; qy < ay.first[size_t(i) + 1]; ++qy) {
                const TPiece& py = ay.pieces[size_t(qy)];
                const TTaps& t = ty[size_t(qy)];
                const double* hrows[4] = {};
                for (int k = 0; k < t.n; ++k) hrows[k] = HRow(py.src + t.off[k], cache);
                for (int qx = ax.first[size_t(j)]; qx < ax.first[size_t(j) + 1]; ++qx) {
                    const TPiece& px = ax.pieces[size_t(qx)];
                    const double wlen = px.len * py.len;
                    int pick = alphaRule ? AlphaPick(px, py) : -1;
                    for (int ch = 0; ch < C; ++ch) {
                        double v;
                        if (pick >= 0) {
                            const int xx = std::min(px.src + (pick & 1), s.W - 1);
                            const int yy = std::min(py.src + (pick >> 1), s.H - 1);
                            v = Px(Row(yy), xx, ch);
                        } else if (t.n == 1) {
                            v = hrows[0][size_t(qx) * C + ch];
                        } else {
                            v = 0;
                            for (int k = 0; k < t.n; ++k) v += t.w[k] * hrows[k][size_t(qx) * C + ch];
                            // Limits the overshoot of the vertical cubic step; the rows that went
                            // into it were limited in HSample.
                            if (bicubic) v = std::clamp(v, 0.0, maxv);
                        }
                        acc[ch] += wlen * v;
                    }
                }
            }
            for (int ch = 0; ch < C; ++ch)
                out[size_t(j) * C + ch] = T(std::clamp(double(Round(acc[ch] / area)), 0.0, maxv));
        }
    }
};

// Sets up the shared tables, then lets RowOut do the target rows. Each source row a band needs is
// sampled horizontally on demand, so there is no separate first pass and no full-size work buffer.
template <class T>
bool SmoothResampleT(const TConstPlane<T>& s, TPlane<T>& d, bool bicubic,
                     const TConstPlane<uint8_t>* alpha, const TLRProgressEvent& progress, void* sender)
{
    // More than four channels are refused because RowOut sums into a fixed array of four.
    if (s.W < 1 || s.H < 1 || d.W < 1 || d.H < 1 || s.C != d.C || s.C > 4) return false;
    // AlphaPick indexes the alpha plane with source coordinates, so a plane of another size is
    // ignored.
    if (alpha && (alpha->W != s.W || alpha->H != s.H)) alpha = nullptr;
    TSmoothJob<T> job{s, d, bicubic, alpha, BuildPieces(s.W, d.W), BuildPieces(s.H, d.H), {}, {},
                      sizeof(T) == 1 ? 255.0 : 65535.0, s.C};
    // tx and ty run parallel to the piece lists: entry q holds the taps of piece q, so the order
    // must not change.
    for (const TPiece& p : job.ax.pieces) job.tx.push_back(MakeTaps(job.ax.enlarge, bicubic, p.f));
    for (const TPiece& p : job.ay.pieces) job.ty.push_back(MakeTaps(job.ay.enlarge, bicubic, p.f));
    int last = -1;
    const int bands = BandCount(int64_t(d.W) * d.H, d.H);
    if (bands <= 1) {
        typename TSmoothJob<T>::TCache cache;
        for (int i = 0; i < d.H; ++i) {
            job.RowOut(i, cache);
            Report(progress, sender, last, int(int64_t(i + 1) * 100 / d.H));
        }
    } else {
        RunBands(d.H, bands, [&](int a, int b) {
            // HRow writes to the cache, so it cannot be shared between bands.
            typename TSmoothJob<T>::TCache cache;
            for (int i = a; i < b; ++i) job.RowOut(i, cache);
        });
        Report(progress, sender, last, 100);
    }
    return true;
}
}  // namespace

bool SmoothResample(const TConstPlane<uint8_t>& s, TPlane<uint8_t>& d, bool bicubic,
                    const TConstPlane<uint8_t>* alpha, const TLRProgressEvent& progress, void* sender)
{
    return SmoothResampleT<uint8_t>(s, d, bicubic, alpha, progress, sender);
}
bool SmoothResample(const TConstPlane<uint16_t>& s, TPlane<uint16_t>& d, bool bicubic,
                    const TLRProgressEvent& progress, void* sender)
{
    return SmoothResampleT<uint16_t>(s, d, bicubic, nullptr, progress, sender);
}

// ---------------------------------------------------------------------------------------
// Nearest copy and projections
// ---------------------------------------------------------------------------------------

namespace {
// Source index for each destination index, rounded down: 5 to 3 gives 0, 1, 3. The product is
// 64-bit so that long axes do not overflow. The values never decrease, so repeats stand next to
// each other, which NearestCopy uses.
std::vector<int> NearestMap(int n, int n2)
{
    std::vector<int> m(static_cast<size_t>(n2));
    for (int j = 0; j < n2; ++j) m[size_t(j)] = int(std::min<int64_t>(n - 1, int64_t(j) * n / n2));
    return m;
}
// The leftmost pixel is the highest bit of a byte: x = 0 reads bit 7 and x = 7 reads bit 0. SetBit
// uses the same order.
inline bool Bit(const uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void SetBit(uint8_t* row, int x, bool v)
{
    const uint8_t m = uint8_t(0x80 >> (x & 7));
    if (v) row[x >> 3] |= m;
    else row[x >> 3] &= uint8_t(~m);
}
}  // namespace

// Copies whole pixels without mixing them, so palette indices survive. The pixel size comes from
// bpp in bytes, not from the planes' channel count, which NearestBitmap sets to 1 for any format.
void NearestCopy(const TConstPlane<uint8_t>& s, TPlane<uint8_t>& d, int bpp)
{
    const auto cm = NearestMap(s.W, d.W), rm = NearestMap(s.H, d.H);
    for (int i = 0; i < d.H; ++i) {
        const uint8_t* src = s.Rows[size_t(rm[size_t(i)])];
        uint8_t* dst = d.Rows[size_t(i)];
        // When enlarging, neighbouring target rows often come from the same source row; the
        // finished row above is then copied instead of being gathered again.
        if (i > 0 && rm[size_t(i)] == rm[size_t(i) - 1]) {
            std::memcpy(dst, d.Rows[size_t(i) - 1], size_t(d.W) * bpp);
            continue;
        }
        switch (bpp) {
        case 1: for (int j = 0; j < d.W; ++j) dst[j] = src[cm[size_t(j)]]; break;
        case 3:
            for (int j = 0; j < d.W; ++j) std::memcpy(dst + size_t(j) * 3, src + size_t(cm[size_t(j)]) * 3, 3);
            break;
        default:
            for (int j = 0; j < d.W; ++j)
                std::memcpy(dst + size_t(j) * bpp, src + size_t(cm[size_t(j)]) * bpp, size_t(bpp));
        }
    }
}

void NearestCopyBits(const TConstPlane<uint8_t>& s, TPlane<uint8_t>& d)
{
    const auto cm = NearestMap(s.W, d.W), rm = NearestMap(s.H, d.H);
    for (int i = 0; i < d.H; ++i) {
        const uint8_t* src = s.Rows[size_t(rm[size_t(i)])];
        uint8_t* dst = d.Rows[size_t(i)];
        for (int j = 0; j < d.W; ++j) SetBit(dst, j, Bit(src, cm[size_t(j)]));
    }
}

namespace {
// Destination index i of n2 covers source indices [Lo(i), Hi(i)]: when reducing, every
// source index lies in exactly one block, so the last rows and columns count too.
struct TBlocks {
    std::vector<int> lo, hi;
    TBlocks(int n, int n2) : lo(size_t(n2)), hi(size_t(n2))
    {
        for (int i = 0; i < n2; ++i) {
            // 5 to 2 gives the blocks 0..1 and 2..4. When enlarging, b can fall below a (2 to 4: i
            // = 0 gives b = -1), and the clamps below then leave a block of one pixel.
            const int a = int(int64_t(i) * n / n2), b = int(int64_t(i + 1) * n / n2) - 1;
            lo[size_t(i)] = std::min(a, n - 1);
            hi[size_t(i)] = std::clamp(b, lo[size_t(i)], n - 1);
        }
    }
};
}  // namespace

// Reduces to one bit per pixel so that thin lines survive: a target pixel takes the winning colour
// as soon as one source pixel of its block has it. The source plane's channel count selects the
// reading, with 0 meaning packed bits; the target is packed bits in either case.
void Project(const TConstPlane<uint8_t>& s, TPlane<uint8_t>& d, bool blackWins)
{
    const TBlocks bx(s.W, d.W), by(s.H, d.H);
    // Whether the pixel is the winning colour (black for BW, white for WB).
    auto hit = [&](const uint8_t* row, int x) -> bool {
        switch (s.C) {
        case 0: return Bit(row, x) != blackWins;   // bit 1 = white
        // The value 128 itself wins in neither mode. For colour pixels the first three channels
        // must all be on the winning side; a fourth one is not looked at.
        case 1: return blackWins ? row[x] < 128 : row[x] > 128;
        default: {
            const uint8_t* p = row + size_t(x) * s.C;
            return blackWins ? (p[0] < 128 && p[1] < 128 && p[2] < 128)
                             : (p[0] > 128 && p[1] > 128 && p[2] > 128);
        }
        }
    };
    std::vector<uint8_t> won(size_t(d.W));
    for (int i = 0; i < d.H; ++i) {
        std::fill(won.begin(), won.end(), 0);
        for (int r = by.lo[size_t(i)]; r <= by.hi[size_t(i)]; ++r) {
            const uint8_t* row = s.Rows[size_t(r)];
            for (int j = 0; j < d.W; ++j) {
                // A column that is already decided needs no further rows of its block.
                if (won[size_t(j)]) continue;
                for (int x = bx.lo[size_t(j)]; x <= bx.hi[size_t(j)]; ++x)
                    if (hit(row, x)) { won[size_t(j)] = 1; break; }
            }
        }
        uint8_t* out = d.Rows[size_t(i)];
        // BW: the row starts white and winners turn black; WB the other way round.
        for (int j = 0; j < d.W; ++j) SetBit(out, j, blackWins ? !won[size_t(j)] : bool(won[size_t(j)]));
    }
}

}  // namespace resample
// ---------------------------------------------------------------------------------------
// ResampleBitmap: dispatch by filter and pixel format
// ---------------------------------------------------------------------------------------

namespace {
using namespace resample;

// All rows of a bitmap held at once. Memory rows are the rows themselves; rows of a
// file-backed bitmap are buffers of their own, so worker threads never touch the bitmap's
// single row buffer. Target rows are written back when released.
class THeldRows {
public:
    // Stops at the first row that cannot be held. The rows obtained so far stay in the list, so
    // the destructor still releases them, and Ok() tells the caller to give up.
    explicit THeldRows(const TLRBitmap& b) : bmp_(b)
    {
        rows_.reserve(size_t(b.Height()));
        for (int r = 0; r < b.Height(); ++r) {
            const uint8_t* p = b.ScanlineHeld(r);
            if (!p) { ok_ = false; break; }
            rows_.push_back(const_cast<uint8_t*>(p));
        }
    }
    ~THeldRows()
    {
        for (uint8_t* p : rows_) bmp_.ReleaseScanline(p);
    }
    // A copy would release the same rows a second time.
    THeldRows(const THeldRows&) = delete;
    THeldRows& operator=(const THeldRows&) = delete;
    // Has to be checked before In or Out, whose planes would otherwise have fewer rows than their
    // stated height.
    bool Ok() const { return ok_ && int(rows_.size()) == bmp_.Height(); }

    // The plane holds bare pointers into the held rows, so it must not be used after this object
    // is gone. C is only stored in the plane; it is not compared with the bitmap's format.
    template <class T> TConstPlane<T> In(int C) const
    {
        TConstPlane<T> p{bmp_.Width(), bmp_.Height(), C, {}};
        p.Rows.reserve(rows_.size());
        for (uint8_t* r : rows_) p.Rows.push_back(reinterpret_cast<const T*>(r));
        return p;
    }
    // Writable view of the same rows, meant for the target bitmap; results are complete in the
    // bitmap once this object has been destroyed.
    template <class T> TPlane<T> Out(int C) const
    {
        TPlane<T> p{bmp_.Width(), bmp_.Height(), C, {}};
        p.Rows.reserve(rows_.size());
        for (uint8_t* r : rows_) p.Rows.push_back(reinterpret_cast<T*>(r));
        return p;
    }

private:
    const TLRBitmap& bmp_;
    std::vector<uint8_t*> rows_;
    bool ok_ = true;
};

// Arguments of one resize, held mostly by reference, so it must not outlive the call. W2 and H2
// are read from the target before the work starts, because the routes reallocate the target, often
// in another format.
struct TJob {
    const TLRBitmap& S;
    TLRBitmap& T;
    TResampleFilter f;
    TRect rect;
    const TLRProgressEvent& progress;
    void* sender;
    int W2, H2;
};

// Relies on the enum listing the kernel filters without gaps from rfTriangle to rfLinear; a new
// kernel has to be placed inside that range.
bool IsKernel(TResampleFilter f) { return f >= rfTriangle && f <= rfLinear; }

// 8-bit (or 16-bit) one- or more-channel resampling between held planes by filter.
template <class T>
bool RunPlanes(const TConstPlane<T>& in, TPlane<T>& out, TResampleFilter f, const TRect& rect,
               const TLRProgressEvent& progress, void* sender)
{
    if (f == rfFastLinear) return FastLinearResample(in, out, rect, progress, sender);
    if (f == rfBilinear || f == rfBicubic) return SmoothResample(in, out, f == rfBicubic, progress, sender);
    // A filter that is not a kernel falls back to rfTriangle here, since its kernel value would be
    // 0 everywhere.
    return KernelResample(in, out, IsKernel(f) ? f : rfTriangle, progress, sender);
}
// Byte planes need their own version because the 8-bit SmoothResample takes an extra alpha
// argument. None is passed here; SameFormatPlanes makes the call with alpha itself.
template <>
bool RunPlanes<uint8_t>(const TConstPlane<uint8_t>& in, TPlane<uint8_t>& out, TResampleFilter f,
                        const TRect& rect, const TLRProgressEvent& progress, void* sender)
{
    if (f == rfFastLinear) return FastLinearResample(in, out, rect, progress, sender);
    if (f == rfBilinear || f == rfBicubic)
        return SmoothResample(in, out, f == rfBicubic, nullptr, progress, sender);
    return KernelResample(in, out, IsKernel(f) ? f : rfTriangle, progress, sender);
}

// Keeps the source's pixel format, so the format the target had before is replaced. The palette is
// copied along, since the indices would mean nothing without it.
bool NearestBitmap(const TJob& j)
{
    const TLRPixelFormat fmt = j.S.PixelFormat();
    if (!j.T.Allocate(j.W2, j.H2, fmt)) return false;
    if (fmt == lr8p || j.S.PaletteLength() > 0) j.S.CopyPaletteTo(j.T);
    THeldRows in(j.S), out(j.T);
    if (!in.Ok() || !out.Ok()) return false;
    auto pi = in.In<uint8_t>(1);
    auto po = out.Out<uint8_t>(1);
    // One-bit pixels are smaller than a byte and cannot be copied by pixel size.
    if (fmt == lr1g) NearestCopyBits(pi, po);
    else NearestCopy(pi, po, j.S.BitCount() / 8);
    return true;
}

// Bits read as 0 or 255 into a gray plane.
bool BitsToGray(const TLRBitmap& s, std::vector<uint8_t>& buf, TConstPlane<uint8_t>& plane)
{
    if (!AllocBuffer(buf, s.Width(), s.Height(), 1)) return false;
    THeldRows in(s);
    if (!in.Ok()) return false;
    auto bits = in.In<uint8_t>(0);
    plane = {s.Width(), s.Height(), 1, {}};
    for (int r = 0; r < s.Height(); ++r) {
        uint8_t* g = buf.data() + size_t(r) * size_t(s.Width());
        const uint8_t* b = bits.Rows[size_t(r)];
        for (int x = 0; x < s.Width(); ++x) g[x] = ((b[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
        // The plane points into buf, so buf must stay alive and must not be resized while the
        // plane is in use.
        plane.Rows.push_back(g);
    }
    return true;
}

// The projections give a one-bit target. Any other filter produces in-between values, so the bits
// are widened to gray, resampled there and stored as lr24RGB with three equal channels.
bool OneBit(const TJob& j)
{
    if (j.f == rfProjectBW || j.f == rfProjectWB) {
        if (!j.T.Allocate(j.W2, j.H2, lr1g)) return false;
        THeldRows in(j.S), out(j.T);
        if (!in.Ok() || !out.Ok()) return false;
        auto po = out.Out<uint8_t>(0);
        Project(in.In<uint8_t>(0), po, j.f == rfProjectBW);
        return true;
    }
    std::vector<uint8_t> gray;
    TConstPlane<uint8_t> g;
    if (!BitsToGray(j.S, gray, g)) return false;
    std::vector<uint8_t> res;
    // The buffer starts as zeros, so pixels outside the rectangle of a fast linear resize come out
    // black.
    if (!AllocBuffer(res, j.W2, j.H2, 1)) return false;
    TPlane<uint8_t> r{j.W2, j.H2, 1, {}};
    for (int y = 0; y < j.H2; ++y) r.Rows.push_back(res.data() + size_t(y) * size_t(j.W2));
    // Linear filters interpolate between neighbouring bits (and average when reducing).
    const TResampleFilter f = (j.f == rfBilinear || j.f == rfBicubic) ? rfFastLinear : j.f;
    if (!RunPlanes<uint8_t>(g, r, f, j.rect, j.progress, j.sender)) return false;
    // The target is allocated only after the resample has succeeded, so the earlier failures leave
    // it untouched.
    if (!j.T.Allocate(j.W2, j.H2, lr24RGB)) return false;
    THeldRows out(j.T);
    if (!out.Ok()) return false;
    auto po = out.Out<uint8_t>(3);
    for (int y = 0; y < j.H2; ++y)
        for (int x = 0; x < j.W2; ++x) {
            uint8_t* p = po.Rows[size_t(y)] + size_t(x) * 3;
            p[0] = p[1] = p[2] = r.Rows[size_t(y)][x];
        }
    return true;
}

// Allocates the target in fmt and resamples directly between the held rows. The source must
// already be in fmt, as both sides are read with the same channel count and sample size. The
// filter is the argument f, which may differ from j.f.
bool SameFormatPlanes(const TJob& j, TResampleFilter f, TLRPixelFormat fmt)
{
    if (!j.T.Allocate(j.W2, j.H2, fmt)) return false;
    THeldRows in(j.S), out(j.T);
    if (!in.Ok() || !out.Ok()) return false;
    const int C = PixelFormatChannels(fmt);
    if (fmt == lr16g || fmt == lrRGB48) {
        auto po = out.Out<uint16_t>(C);
        return RunPlanes<uint16_t>(in.In<uint16_t>(C), po, f, j.rect, j.progress, j.sender);
    }
    auto po = out.Out<uint8_t>(C);
    auto pi = in.In<uint8_t>(C);
    if ((f == rfBilinear || f == rfBicubic) && C == 3 && j.S.AlphaChannelIfAny()) {
        // The alpha channel keeps transparent colour from bleeding into opaque pixels.
        const TLRBitmap* a = j.S.AlphaChannelIfAny();
        // Alpha is used only if it is an lr8g bitmap of the source's size. If not, or if its rows
        // cannot be held, the code goes on to the normal path without the alpha rule.
        if (a->Width() == j.S.Width() && a->Height() == j.S.Height() && a->PixelFormat() == lr8g) {
            THeldRows ar(*a);
            if (ar.Ok()) {
                auto pa = ar.In<uint8_t>(1);
                return SmoothResample(pi, po, f == rfBicubic, &pa, j.progress, j.sender);
            }
        }
    }
    return RunPlanes<uint8_t>(pi, po, f, j.rect, j.progress, j.sender);
}

// Route for sources other than lr1g. It first settles the filter, then the projections, then
// direct paths for gray and lr24RGB; everything else is converted to lr24RGB in a temporary copy
// and resampled there. The format of the existing target matters, because it decides whether gray
// stays gray.
bool TwentyFour(const TJob& j)
{
    TResampleFilter f = j.f;
    const TLRPixelFormat sf = j.S.PixelFormat(), tf = j.T.PixelFormat();
    if (f == rfBilinear || f == rfBicubic) {
        if (sf == tf && (sf == lr8g || sf == lr24RGB || sf == lr32RGB || sf == lrRGB48 || sf == lr16g))
            return SameFormatPlanes(j, f, sf);
        // The smooth filters are kept only when source and target share one of the listed formats.
        // Otherwise the default filter takes over, and if that is itself smooth or rfNone,
        // rfFastLinear is used. This must come before the projection test, since the default may
        // be a projection.
        f = EffectiveResampleFilter(GlobalSettings().DefaultResampleFilter);
        if (f == rfBilinear || f == rfBicubic || f == rfNone) f = rfFastLinear;
    }
    if ((f == rfProjectBW || f == rfProjectWB)) {
        // Into lr1g from the pixels read as colour (gray pictures directly).
        const TLRBitmap* src = &j.S;
        TLRBitmap tmp;
        if (sf != lr24RGB && sf != lr8g) {
            tmp.SetMemoryThreshold(std::numeric_limits<int64_t>::max());
            tmp.Assign(j.S);
            if (!tmp.ConvertTo(lr24RGB)) return false;
            src = &tmp;
        }
        if (!j.T.Allocate(j.W2, j.H2, lr1g)) return false;
        THeldRows in(*src), out(j.T);
        if (!in.Ok() || !out.Ok()) return false;
        auto po = out.Out<uint8_t>(0);
        Project(in.In<uint8_t>(src->PixelFormat() == lr8g ? 1 : 3), po, f == rfProjectBW);
        return true;
    }
    // Gray stays gray only if the target already has the same gray format; a gray source with
    // another target format goes through the lr24RGB copy below.
    if (sf == tf && (sf == lr8g || sf == lr16g)) return SameFormatPlanes(j, f, sf);
    if (sf == lr24RGB) return SameFormatPlanes(j, f, lr24RGB);
    TLRBitmap tmp;
    tmp.SetMemoryThreshold(std::numeric_limits<int64_t>::max());
    tmp.Assign(j.S);
    // The copy needs colour only: ResampleAlpha later takes the alpha channel from the original
    // source.
    tmp.RemoveAlphaChannel();
    if (!tmp.ConvertTo(lr24RGB)) return false;
    // A TJob refers to its source by reference and cannot be pointed at the copy, so a second one
    // is made with the same target and size.
    TJob k{tmp, j.T, f, j.rect, j.progress, j.sender, j.W2, j.H2};
    return SameFormatPlanes(k, f, lr24RGB);
}

// The target's alpha channel from the source's, with the same filter on one channel.
bool ResampleAlpha(const TJob& j)
{
    TLRBitmap* sa = j.S.AlphaChannelIfAny();
    // Without source alpha the target must not keep an old alpha channel that belonged to its
    // previous picture.
    if (!sa || sa->IsEmpty()) {
        if (j.T.AlphaChannelIfAny()) j.T.RemoveAlphaChannel();
        return true;
    }
    TLRBitmap* ta = j.T.AlphaChannel();
    if (!ta) return false;
    TResampleFilter f = j.f;
    // A projection would turn the alpha into pure black and white, so its alpha is copied by
    // nearest pixel instead.
    if (f == rfProjectBW || f == rfProjectWB) f = rfNone;
    bool ok;
    if (sa->Width() == j.W2 && sa->Height() == j.H2) {
        ta->Assign(*sa);
        ok = true;
    } else if (f == rfNone) {
        if (!ta->Allocate(j.W2, j.H2, lr8g)) return false;
        THeldRows in(*sa), out(*ta);
        if (!in.Ok() || !out.Ok()) return false;
        auto po = out.Out<uint8_t>(1);
        NearestCopy(in.In<uint8_t>(1), po, 1);
        ok = true;
    } else {
        const TLRBitmap* src = sa;
        TLRBitmap tmp;
        if (sa->PixelFormat() != lr8g) {
            tmp.SetMemoryThreshold(std::numeric_limits<int64_t>::max());
            tmp.Assign(*sa);
            if (!tmp.ConvertTo(lr8g)) return false;
            src = &tmp;
        }
        if (!ta->Allocate(j.W2, j.H2, lr8g)) return false;
        THeldRows in(*src), out(*ta);
        if (!in.Ok() || !out.Ok()) return false;
        auto po = out.Out<uint8_t>(1);
        // An empty progress callback is passed, so the caller does not see a second run up to 100
        // for the alpha channel.
        ok = RunPlanes<uint8_t>(in.In<uint8_t>(1), po, f, j.rect, {}, nullptr);
    }
    ta->SetFull(sa->Full());
    return ok;
}

// Equal sizes are a plain copy, whatever the filter, and the target then takes over the source's
// format. Otherwise the pixels come first and the alpha second, because the alpha step works on
// the target that the pixel routes have just allocated.
bool Dispatch(const TJob& j)
{
    if (j.S.Width() == j.W2 && j.S.Height() == j.H2) {
        j.T.Assign(j.S);
        return true;
    }
    bool ok;
    if (j.f == rfNone) ok = NearestBitmap(j);
    else if (j.S.PixelFormat() == lr1g) ok = OneBit(j);
    else ok = TwentyFour(j);
    if (!ok) return false;
    ok = ResampleAlpha(j);
    j.T.Changed();
    return ok;
}
}  // namespace

// The wanted size is the target's current size, so the target must have one before the call; it is
// read here before anything is reallocated. Of the filters, only rfFastLinear limits its work to
// DestRect. Returns false for an empty source or target.
bool ResampleBitmapRect(const TLRBitmap& Source, TLRBitmap& Target, TResampleFilter Filter,
                        const TRect& DestRect, const TLRProgressEvent& Progress, void* Sender)
{
    const int w2 = Target.Width(), h2 = Target.Height();
    if (Source.IsEmpty() || w2 < 1 || h2 < 1) return false;
    const TResampleFilter f = EffectiveResampleFilter(Filter);
    if (&Source == &Target) {
        // Resampling a bitmap into itself works from a copy of the source.
        TLRBitmap copy(Source);
        // The copy lives until Dispatch returns, which is as long as the job refers to it.
        return Dispatch(TJob{copy, Target, f, DestRect, Progress, Sender, w2, h2});
    }
    return Dispatch(TJob{Source, Target, f, DestRect, Progress, Sender, w2, h2});
}

bool ResampleBitmap(const TLRBitmap& Source, TLRBitmap& Target, TResampleFilter Filter,
                    const TLRProgressEvent& Progress, void* Sender)
{
    return ResampleBitmapRect(Source, Target, Filter, TRect{0, 0, Target.Width(), Target.Height()},
                              Progress, Sender);
}

// Gives the target the wanted size first and then calls the overload above, which takes the size
// from the target.
bool ResampleBitmap(const TLRBitmap& Source, TLRBitmap& Target, int NewWidth, int NewHeight,
                    TResampleFilter Filter, const TLRProgressEvent& Progress, void* Sender)
{
    if (NewWidth < 1 || NewHeight < 1 || Source.IsEmpty()) return false;
    if (Target.Width() != NewWidth || Target.Height() != NewHeight) {
        // Keep the target's format when it has one (it selects one-channel paths).
        const TLRPixelFormat f = Target.PixelFormat() == lrNoFormat ? Source.PixelFormat() : Target.PixelFormat();
        if (&Source == &Target) {
            // The copy must be made before Allocate, which replaces the pixels that are still
            // needed as the source.
            TLRBitmap copy(Source);
            if (!Target.Allocate(NewWidth, NewHeight, f)) return false;
            return ResampleBitmap(copy, Target, Filter, Progress, Sender);
        }
        if (!Target.Allocate(NewWidth, NewHeight, f)) return false;
    }
    return ResampleBitmap(Source, Target, Filter, Progress, Sender);
}

}  // namespace lr
