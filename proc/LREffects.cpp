#include "proc/LREffects.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "core/LRGlobalSettings.h"
#include "core/LRStream.h"
#include "proc/LREffectPlane.h"

namespace lr {

using namespace effect;

// ----- User filter

const TLRUserFilterPreset* UserFilterPresets(int& count)
{
    static const TLRUserFilterPreset presets[] = {
        {"None", {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 0}},
        {"Blur", {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9}},
        {"Edges", {{1, 1, 1, 1, -8, 1, 1, 1, 1}, 1}},
        {"Emboss", {{-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1}},
        {"High Pass 1", {{0, -1, 0, -1, 5, -1, 0, -1, 0}, 1}},
        {"High Pass 2", {{-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1}},
        {"High Pass 3", {{1, -2, 1, -2, 5, -2, 1, -2, 1}, 1}},
        {"Low Pass 1", {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 10}},
        {"Low Pass 2", {{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16}},
    };
    count = int(std::size(presets));
    return presets;
}

namespace {

// One row of the rectangle with one more pixel on each side, the picture's edge pixel repeated
// where that pixel falls outside the picture. `s` is the picture's row.
void CopyPaddedRow(const uint8_t* s, uint8_t* d, TRect r, int c, int lastX)
{
    const size_t sc = size_t(c);
    std::memcpy(d + sc, s + size_t(r.left) * sc, size_t(r.Width()) * sc);
    std::memcpy(d, s + size_t(Clamp(r.left - 1, 0, lastX)) * sc, sc);
    std::memcpy(d + size_t(r.Width() + 1) * sc, s + size_t(Clamp(r.right, 0, lastX)) * sc, sc);
}

// The rectangle grown by one pixel on every side, with the picture's edge pixels repeated
// where the border falls outside the picture.
TPlane PaddedPlane(TLRBitmap& b, TRect r)
{
    const int c = Step(b), w = r.Width() + 2, h = r.Height() + 2;
    const int lastX = b.Width() - 1, lastY = b.Height() - 1;
    TPlane p = TPlane::Uninit(w, h, c);
    const int top = r.top - 1;
    if (!RowsStayValid(b)) {
        for (int py = 0; py < h; ++py) CopyPaddedRow(b.Scanline(Clamp(top + py, 0, lastY)), p.Row(py), r, c, lastX);
        return p;
    }
    std::vector<const uint8_t*> src(static_cast<size_t>(h));
    for (int py = 0; py < h; ++py) src[size_t(py)] = b.Scanline(Clamp(top + py, 0, lastY));
    ForBands(h, int64_t(w) * c, [&](int a, int z) {
        for (int py = a; py < z; ++py) CopyPaddedRow(src[size_t(py)], p.Row(py), r, c, lastX);
    });
    return p;
}

// The quotient |sum| div divisor limited to 255, by table for small positive divisors (the
// division is the costly part of a row), by division otherwise.
struct TQuotient {
    int64_t d = 1, limit = 256;
    std::vector<uint8_t> table;
    // Sums below 2^15 (the 16-bit kernels) are divided by a multiply and shifts instead:
    // v div d = (v x magic) >> (15 + shift) with shift = ceil(log2 d) and magic =
    // ceil(2^(15 + shift) / d) < 2^16. The product overshoots v / d by
    // v x (magic x d - 2^(15 + shift)) / (d x 2^(15 + shift)) < 2^15 x d / (d x 2^(15 + shift)),
    // which is below 1 / d and so never reaches the next quotient. Powers of two just shift.
    uint32_t magic = 0;
    int shift = 0;
    bool powerOfTwo = false;
    explicit TQuotient(int64_t divisor) : d(divisor), limit(256 * (divisor > 0 ? divisor : 1))
    {
        if (d > 1 && d <= 4096) {
            table.resize(size_t(limit));
            for (int64_t v = 0; v < limit; ++v) table[size_t(v)] = uint8_t(v / d);
        }
        if (d > 1 && d <= INT16_MAX) {
            while ((int64_t(1) << shift) < d) ++shift;
            powerOfTwo = (int64_t(1) << shift) == d;
            const int64_t p = int64_t(1) << (15 + shift);
            magic = uint32_t((p + d - 1) / d);
        }
    }
    uint8_t operator()(int64_t v) const
    {
        if (d < 0) return 0;   // a non-negative sum over a negative divisor
        if (v >= limit) return 255;
        return d == 1 ? uint8_t(v) : table.empty() ? uint8_t(v / d) : table[size_t(v)];
    }
    // The same for m sums at once (T unsigned), in loops the compiler can vectorise where
    // they need no table.
    template <class T>
    void Apply(const T* t, uint8_t* o, size_t m) const
    {
        if (d < 0) {
            std::memset(o, 0, m);
        } else if (d == 1) {
            for (size_t i = 0; i < m; ++i) o[i] = uint8_t(std::min<T>(t[i], T(255)));
        } else if (sizeof(T) == 2 && powerOfTwo) {
            const int s = shift;
            for (size_t i = 0; i < m; ++i) o[i] = uint8_t(std::min<uint32_t>(uint32_t(t[i]) >> s, 255u));
        } else if (sizeof(T) == 2 && magic) {
            const uint32_t k = magic;
            const int s = shift - 1;   // the product's upper 16 bits, then the rest of the shift
            for (size_t i = 0; i < m; ++i) {
                const uint16_t hi = uint16_t((uint32_t(t[i]) * k) >> 16);
                o[i] = uint8_t(std::min<uint16_t>(uint16_t(hi >> s), uint16_t(255)));
            }
        } else if (!table.empty()) {
            // table[limit - 1] is 255, the value of every larger sum.
            const uint32_t top = uint32_t(limit - 1);
            const uint8_t* q = table.data();
            for (size_t i = 0; i < m; ++i) o[i] = q[std::min<uint32_t>(uint32_t(t[i]), top)];
        } else {
            for (size_t i = 0; i < m; ++i) o[i] = (*this)(int64_t(t[i]));
        }
    }
};

// The kernel in the narrowest integer type no sum can leave: 16 bits for the usual kernels
// (|coefficients| adding up to at most 128), then 32, then 64.
struct TKernel {
    int16_t k16[9];
    int32_t k32[9];
    int64_t k64[9];
    int bits = 64;
    explicit TKernel(const TLRUserFilter& f)
    {
        int64_t total = 0;
        for (int i = 0; i < 9; ++i) {
            k64[i] = f.K[size_t(i)];
            k32[i] = f.K[size_t(i)];
            k16[i] = int16_t(f.K[size_t(i)]);
            total += (k64[i] < 0 ? -k64[i] : k64[i]) * 255;
        }
        bits = total <= INT16_MAX ? 16 : total < INT32_MAX ? 32 : 64;
    }
};

// One output row over every byte of the row (c bytes per pixel; the padded rows hold one more
// pixel on each side). Acc is a type no sum can leave, T its unsigned counterpart for |sum|;
// sums go through a small buffer so the sum loop and the quotient loop each vectorise. Bytes
// beyond the three colours are restored afterwards.
template <class Acc, class T>
void FilterRow(const uint8_t* __restrict r0, const uint8_t* __restrict r1, const uint8_t* __restrict r2,
               uint8_t* __restrict o, int w, int c, const Acc* k, const TQuotient& q)
{
    constexpr size_t kChunk = 1024;
    T t[kChunk];
    const size_t n = size_t(w) * size_t(c), sc = size_t(c), s2 = 2 * sc;
    const Acc k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3], k4 = k[4], k5 = k[5], k6 = k[6], k7 = k[7], k8 = k[8];
    for (size_t at = 0; at < n; at += kChunk) {
        const size_t m = std::min(kChunk, n - at);
        const uint8_t *a = r0 + at, *b = r1 + at, *e = r2 + at;
        for (size_t i = 0; i < m; ++i) {
            const Acc s = Acc(k0 * a[i] + k1 * a[i + sc] + k2 * a[i + s2] + k3 * b[i] + k4 * b[i + sc] +
                              k5 * b[i + s2] + k6 * e[i] + k7 * e[i + sc] + k8 * e[i + s2]);
            t[i] = T(s < 0 ? -s : s);
        }
        q.Apply(t, o + at, m);
    }
    if (c == 4)
        for (size_t i = 3; i < n; i += 4) o[i] = r1[i + sc];
}

void FilterRow(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, uint8_t* o, int w, int c, const TKernel& k,
               const TQuotient& q)
{
    if (k.bits == 16) {
        FilterRow<int16_t, uint16_t>(r0, r1, r2, o, w, c, k.k16, q);
        return;
    }
    if (k.bits == 32) {
        FilterRow<int32_t, uint32_t>(r0, r1, r2, o, w, c, k.k32, q);
        return;
    }
    const size_t n = size_t(w) * size_t(c), sc = size_t(c), s2 = 2 * sc;
    const int64_t* K = k.k64;
    for (size_t i = 0; i < n; ++i) {
        const int64_t s = K[0] * r0[i] + K[1] * r0[i + sc] + K[2] * r0[i + s2] + K[3] * r1[i] + K[4] * r1[i + sc] +
                          K[5] * r1[i + s2] + K[6] * r2[i] + K[7] * r2[i + sc] + K[8] * r2[i + s2];
        o[i] = q(s < 0 ? -s : s);
    }
    if (c == 4)
        for (size_t i = 3; i < n; i += 4) o[i] = r1[i + sc];
}

// A picture in memory is filtered in place: each band keeps the original of the row above, its
// own row and the row below in a ring of three padded rows, so no copy of the whole rectangle
// is made.
void UserFilterInPlace(TLRBitmap& b, TRect rect, const TKernel& k, const TQuotient& q)
{
    const int c = Step(b), w = rect.Width(), lastX = b.Width() - 1, lastY = b.Height() - 1;
    const TInPlaceBands bands(b, rect.top, rect.bottom, 1, int64_t(w) * 27);
    const size_t padded = size_t(w + 2) * size_t(c);
    bands.Run([&](int band, int y0, int y1) {
        TBytes ring(3 * padded, false);
        auto slot = [&](int y) { return ring.data() + size_t((y + 3) % 3) * padded; };
        auto fetch = [&](int y) { CopyPaddedRow(bands.Original(band, Clamp(y, 0, lastY)), slot(y), rect, c, lastX); };
        fetch(y0 - 1);
        fetch(y0);
        for (int y = y0; y < y1; ++y) {
            fetch(y + 1);   // before row y is overwritten, row y + 1 is still the original
            FilterRow(slot(y - 1), slot(y), slot(y + 1), bands.Row(y) + size_t(rect.left) * size_t(c), w, c, k, q);
        }
    });
}

}  // namespace

bool ApplyUserFilter(TLRBitmap& bitmap, TRect rect, const TLRUserFilter& filter, const TLREffectRowDone& afterRow)
{
    if (!IsRGB(bitmap)) return false;
    rect = Clip(rect, bitmap);
    if (rect.IsEmpty()) return false;
    const TQuotient q(filter.Divisor == 0 ? 1 : filter.Divisor);
    const TKernel k(filter);
    if (RowsStayValid(bitmap)) {
        UserFilterInPlace(bitmap, rect, k, q);
        if (afterRow)
            for (int y = rect.top; y < rect.bottom; ++y) afterRow(y);
        return true;
    }
    // File-backed pictures keep one row at a time: the rectangle is read once, filtered and
    // written back.
    const TPlane src = PaddedPlane(bitmap, rect);
    // Every byte of a row is written (the fourth byte from the padded copy).
    TPlane out = TPlane::Uninit(rect.Width(), rect.Height(), src.C);
    const int c = src.C, w = rect.Width();
    ForBands(rect.Height(), int64_t(w) * 27, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) FilterRow(src.Row(y), src.Row(y + 1), src.Row(y + 2), out.Row(y), w, c, k, q);
    });
    WritePlaneReporting(bitmap, rect, out, afterRow);
    return true;
}

// ----- Filter files

namespace {

int32_t ReadI32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

}  // namespace

TLRFilterFileResult ReadFilterFile(const uint8_t* data, size_t size, TLRUserFilter& filter)
{
    if (size != size_t(kFilterFileSize) || !data) return TLRFilterFileResult::WrongSize;
    if (data[0] != 1 || data[1] != 3 || data[2] != 3) return TLRFilterFileResult::BadHeader;
    TLRUserFilter f;
    for (int i = 0; i < 9; ++i) f.K[size_t(i)] = ReadI32(data + 3 + 4 * i);
    f.Divisor = ReadI32(data + 39);
    filter = f;
    return TLRFilterFileResult::Ok;
}

TLRFilterFileResult ReadFilterFile(TLRStream& stream, TLRUserFilter& filter)
{
    // One byte more than the file may hold tells a longer file from a complete one.
    uint8_t buf[kFilterFileSize + 1];
    const int64_t got = stream.Read(buf, sizeof buf);
    if (got < 0) return TLRFilterFileResult::ReadError;
    return ReadFilterFile(buf, size_t(got), filter);
}

std::array<uint8_t, kFilterFileSize> FilterFileBytes(const TLRUserFilter& filter)
{
    std::array<uint8_t, kFilterFileSize> out{1, 3, 3};
    auto put = [&](size_t at, int32_t v) {
        const uint32_t u = uint32_t(v);
        for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(u >> (8 * i));
    };
    for (size_t i = 0; i < 9; ++i) put(3 + 4 * i, filter.K[i]);
    put(39, filter.Divisor);
    return out;
}

std::string SaveFilterFile(const std::string& path, const TLRUserFilter& filter)
{
    TLRSafeFileWriter w{std::filesystem::path(path)};
    if (!w.IsOpen()) return "Cannot create the file " + path + ".";
    const auto bytes = FilterFileBytes(filter);
    if (!w.Stream().Write(bytes.data(), int64_t(bytes.size())) || !w.Commit())
        return "Cannot write the file " + path + ".";
    return {};
}

std::string LoadFilterFile(const std::string& path, TLRUserFilter& filter)
{
    TLRFileStream s;
    if (!s.Open(std::filesystem::path(path), TLRFileStream::fmRead)) return "Cannot open the file " + path + ".";
    switch (ReadFilterFile(s, filter)) {
    case TLRFilterFileResult::Ok: return {};
    case TLRFilterFileResult::ReadError: return "Cannot read the file " + path + ".";
    default: return "The file " + path + " is not a valid filter file.";
    }
}

// ----- Bump map

const std::array<uint8_t, 65536>& BumpLightTable()
{
    static const std::array<uint8_t, 65536> table = [] {
        std::array<uint8_t, 65536> t{};
        for (int i = 0; i < 256; ++i)
            for (int j = 0; j < 256; ++j) {
                const double dx = (j - 128) / 128.0, dy = (i - 128) / 128.0;
                const double v = std::max(0.0, 1.0 - std::sqrt(dx * dx + dy * dy)) * 256.0;
                t[size_t(i) * 256 + size_t(j)] = uint8_t(int(std::trunc(v)) & 0xFF);
            }
        // The centre is 256, which a byte cannot hold: it takes its diagonal neighbours' mean.
        t[128 * 256 + 128] = uint8_t((t[129 * 256 + 129] + t[127 * 256 + 127]) >> 1);
        return t;
    }();
    return table;
}

bool ApplyBumpMap(TLRBitmap& bitmap, TRect rect, const TLRBumpMap& p, const TLREffectRowDone& afterRow)
{
    if (!IsRGB(bitmap) || p.LightWidth <= 0 || p.LightHeight <= 0) return false;
    rect = Clip(rect, bitmap);
    if (rect.IsEmpty()) return false;
    const auto& T = BumpLightTable();
    const TLRGlobalSettings& gs = GlobalSettings();
    TPlane out = ReadPlane(bitmap, rect);
    const int w = out.W, h = out.H;
    std::vector<uint8_t> g(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) g[size_t(y) * size_t(w) + size_t(x)] = uint8_t(GrayOf(out.At(x, y), gs.GrayWeightR, gs.GrayWeightG, gs.GrayWeightB));
    const int q = Clamp(p.SourceQuantity, 0, 100);
    const int L[3] = {p.LightColor.b, p.LightColor.g, p.LightColor.r};
    ForBands(h, int64_t(w) * 12, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            // Neighbours are limited to the rectangle on every side.
            const uint8_t* up = g.data() + size_t(std::max(y - 1, 0)) * size_t(w);
            const uint8_t* dn = g.data() + size_t(std::min(y + 1, h - 1)) * size_t(w);
            const uint8_t* mid = g.data() + size_t(y) * size_t(w);
            const int ay = rect.top + y;
            const int ty = int(std::trunc(double(ay - p.LightY) / p.LightHeight * 128.0));
            for (int x = 0; x < w; ++x) {
                const int ax = rect.left + x;
                const int tx = int(std::trunc(double(ax - p.LightX) / p.LightWidth * 128.0));
                const int nx = ClampByte(int64_t(mid[std::min(x + 1, w - 1)]) - mid[std::max(x - 1, 0)] - tx + 128);
                const int ny = ClampByte(int64_t(dn[x]) - up[x] - ty + 128);
                const double W = T[size_t(nx) * 256 + size_t(ny)] * (100 - q) / 100.0;
                uint8_t* px = out.At(x, y);
                for (int ch = 0; ch < 3; ++ch)
                    px[ch] = ClampByte(Round64(px[ch] * q / 100.0 + W * L[ch] / 255.0));
            }
        }
    });
    WritePlaneReporting(bitmap, rect, out, afterRow);
    return true;
}

// ----- Lens

namespace {

// The refracted offset along one axis: t the position, z the lens height there, m the index.
double Refract(double t, double z, double m)
{
    const double len = std::sqrt(t * t + z * z);
    if (!(len > 0)) return t;
    const double alpha = std::acos(Clamp(t / len, -1.0, 1.0));
    const double beta = std::asin(Clamp(std::sin(M_PI / 2 - alpha) / m, -1.0, 1.0));
    return t - std::tan(M_PI / 2 - alpha - beta) * z;
}

// A source position limited to 0..last before it becomes an integer.
int SourceIndex(double v, int last)
{
    if (!std::isfinite(v)) return -1;
    return int(std::trunc(Clamp(v, 0.0, double(last))));
}

}  // namespace

bool ApplyLens(TLRBitmap& bitmap, const TLRLens& p, const TLREffectRowDone& afterRow)
{
    if (!IsRGB(bitmap) || (p.Refraction > -1 && p.Refraction < 1) || !std::isfinite(p.Refraction)) return false;
    const int pw = bitmap.Width(), ph = bitmap.Height();
    const int64_t cx = p.CenterX, cy = p.CenterY, hw = p.Width / 2, hh = p.Height / 2;
    const int left = int(Clamp<int64_t>(cx - hw, 0, pw)), right = int(Clamp<int64_t>(cx + hw, 0, pw));
    const int top = int(Clamp<int64_t>(cy - hh, 0, ph)), bottom = int(Clamp<int64_t>(cy + hh, 0, ph));
    const int W = right - left, H = bottom - top;
    if (W <= 0 || H <= 0) return false;
    const TPlane src = ReadPlane(bitmap, TRect{0, 0, pw, ph});
    TLRBitmap* alpha = bitmap.AlphaChannelIfAny();
    TPlane asrc, aout;
    const bool hasAlpha = alpha && alpha->PixelFormat() == lr8g && alpha->Width() == pw && alpha->Height() == ph;
    if (hasAlpha) {
        asrc = TPlane(pw, ph, 1);
        for (int y = 0; y < ph; ++y) std::memcpy(asrc.Row(y), alpha->Scanline(y), size_t(pw));
        aout = TPlane(W, H, 1);
    }
    TPlane out(W, H, src.C);
    const double a = W / 2.0, b = H / 2.0, m = std::fabs(p.Refraction);
    const double r2 = std::min(a, b) * std::min(a, b);
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i) {
            const double u = i - a + 0.5, v = -(j - b) - 0.5;
            int sx = left + i, sy = top + j;
            if (b * b - b * b * u * u / (a * a) > v * v) {
                const double z2 = (1 - u * u / (a * a) - v * v / (b * b)) * r2;
                const double z = p.Refraction > 0 ? std::sqrt(z2) : -std::sqrt(z2);
                const int nx = SourceIndex(left + Refract(u, z, m) + a, pw - 1);
                const int ny = SourceIndex(top - Refract(v, z, m) + b, ph - 1);
                if (nx >= 0 && ny >= 0) sx = nx, sy = ny;
            }
            std::memcpy(out.At(i, j), src.At(sx, sy), size_t(src.C));
            if (hasAlpha) *aout.At(i, j) = *asrc.At(sx, sy);
        }
    const TRect area{left, top, right, bottom};
    WritePlaneReporting(bitmap, area, out, afterRow);
    if (hasAlpha)
        for (int y = 0; y < H; ++y) std::memcpy(alpha->Scanline(top + y) + left, aout.Row(y), size_t(W));
    return true;
}

}  // namespace lr
