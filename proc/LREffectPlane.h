// Packed pixel planes the effects work in: the rectangle is read once, processed in memory and
// written back row by row, so every algorithm reads the pixels as they were and only one
// picture row is fetched at a time (file-backed pictures keep a single row valid).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/LRBitmap.h"
#include "core/LRTypes.h"
#include "platform/LRWorkerPool.h"

namespace lr::effect {

template <class F>
void ForBands(int n, int64_t workPerItem, F f);

inline bool IsRGB(const TLRBitmap& b) { return b.PixelFormat() == lr24RGB || b.PixelFormat() == lr32RGB; }
inline int Step(const TLRBitmap& b) { return b.PixelFormat() == lr32RGB ? 4 : 3; }

inline TRect Clip(TRect r, const TLRBitmap& b)
{
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, b.Width());
    r.bottom = std::min(r.bottom, b.Height());
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// A byte buffer that may start uninitialised: large planes that are written in full are then
// first touched by the threads that fill them, not zeroed beforehand on one thread.
class TBytes {
public:
    TBytes() = default;
    TBytes(size_t n, bool zero) : p_(zero ? new uint8_t[n]() : new uint8_t[n]), n_(n) {}
    TBytes(const TBytes& o) : p_(o.n_ ? new uint8_t[o.n_] : nullptr), n_(o.n_) { std::copy_n(o.p_.get(), n_, p_.get()); }
    TBytes& operator=(const TBytes& o)
    {
        if (this != &o) *this = TBytes(o);
        return *this;
    }
    TBytes(TBytes&&) noexcept = default;
    TBytes& operator=(TBytes&&) noexcept = default;
    uint8_t* data() { return p_.get(); }
    const uint8_t* data() const { return p_.get(); }
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }

private:
    std::unique_ptr<uint8_t[]> p_;
    size_t n_ = 0;
};

// W x H pixels of C bytes each (C = the picture's step), row by row without padding; zeroed
// unless made with Uninit.
struct TPlane {
    int W = 0, H = 0, C = 3;
    TBytes D;
    TPlane() = default;
    TPlane(int w, int h, int c, bool zero = true) : W(w), H(h), C(c), D(size_t(w) * size_t(h) * size_t(c), zero) {}
    static TPlane Uninit(int w, int h, int c) { return TPlane(w, h, c, false); }
    uint8_t* Row(int y) { return D.data() + size_t(y) * size_t(W) * size_t(C); }
    const uint8_t* Row(int y) const { return D.data() + size_t(y) * size_t(W) * size_t(C); }
    uint8_t* At(int x, int y) { return Row(y) + size_t(x) * size_t(C); }
    const uint8_t* At(int x, int y) const { return Row(y) + size_t(x) * size_t(C); }
};

// Calls copy(y, row) for the rectangle's rows. In memory storage a row pointer stays valid, so
// the pointers are fetched on the calling thread and the copies run on several threads;
// file-backed pictures are copied one row at a time.
inline bool RowsStayValid(const TLRBitmap& b) { return b.Location() == lrMemory; }

template <class F>
void CopyRows(TLRBitmap& b, TRect r, F copy)
{
    if (!RowsStayValid(b)) {
        for (int y = r.top; y < r.bottom; ++y) copy(y, b.Scanline(y));
        return;
    }
    std::vector<uint8_t*> rows(size_t(std::max(r.Height(), 0)));
    for (int y = r.top; y < r.bottom; ++y) rows[size_t(y - r.top)] = b.Scanline(y);
    ForBands(r.Height(), int64_t(r.Width()) * 3, [&](int a, int z) {
        for (int i = a; i < z; ++i) copy(r.top + i, rows[size_t(i)]);
    });
}

inline TPlane ReadPlane(TLRBitmap& b, TRect r)
{
    const int c = Step(b);
    TPlane p = TPlane::Uninit(r.Width(), r.Height(), c);
    CopyRows(b, r, [&](int y, uint8_t* row) {
        std::copy_n(row + size_t(r.left) * size_t(c), size_t(p.W) * size_t(c), p.Row(y - r.top));
    });
    return p;
}

inline void WritePlane(TLRBitmap& b, TRect r, const TPlane& p)
{
    CopyRows(b, r, [&](int y, uint8_t* row) {
        std::copy_n(p.Row(y - r.top), size_t(p.W) * size_t(p.C), row + size_t(r.left) * size_t(p.C));
    });
}

inline int GrayOf(const uint8_t* p, int wr, int wg, int wb) { return (wr * p[2] + wg * p[1] + wb * p[0]) / 100; }

inline uint8_t ClampByte(int64_t v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace lr::effect

namespace lr::effect {

// Runs f(first, last) over [0, n) split into bands, one thread per band when the work is big
// enough to pay for the threads. f must touch only its own band's output.
// How many bands [0, n) is split into: one per core, fewer when the work is too small to pay
// for the threads. Band i is [n * i / bands, n * (i + 1) / bands).
inline int BandCount(int n, int64_t workPerItem)
{
    const int64_t total = int64_t(std::max(n, 0)) * std::max<int64_t>(workPerItem, 1);
    return int(std::max<int64_t>(1, std::min<int64_t>({int64_t(HardwareThreads()), int64_t(n), total / 200000 + 1})));
}

inline int BandStart(int n, int bands, int i) { return int(int64_t(n) * i / bands); }

// Runs f(band, first, last) for each of `bands` bands of [0, n), one thread per band (the
// first on the calling thread).
template <class F>
void ForEachBand(int n, int bands, F f)
{
    if (bands <= 1) {
        if (n > 0) f(0, 0, n);
        return;
    }
    RunOnThreads(bands, [&](int i) { f(i, BandStart(n, bands, i), BandStart(n, bands, i + 1)); });
}

template <class F>
void ForBands(int n, int64_t workPerItem, F f)
{
    ForEachBand(n, BandCount(n, workPerItem), [&f](int, int a, int z) { f(a, z); });
}

// A picture in memory filtered in place on bands of the rows [top, bottom). A band writes only
// its own rows but reads the rows up to `reach` beyond its ends as they were: those belong to
// other bands and are copied before any band starts. Within its own rows a band must take its
// copy of a row before overwriting it (a rolling window of rows does). Rows outside
// [top, bottom) are never written, so they are read in place.
class TInPlaceBands {
public:
    TInPlaceBands(TLRBitmap& b, int top, int bottom, int reach, int64_t workPerRow)
        : top_(top), bottom_(bottom), reach_(reach), rowBytes_(size_t(b.Width()) * size_t(Step(b))),
          bands_(BandCount(bottom - top, workPerRow)), rows_(size_t(b.Height())), saved_(size_t(bands_))
    {
        for (int y = 0; y < b.Height(); ++y) rows_[size_t(y)] = b.Scanline(y);
        for (int i = 0; i < bands_; ++i) {
            const int a = First(i), z = Last(i);
            saved_[size_t(i)] = TBytes(rowBytes_ * size_t(2 * reach), false);
            for (int y = a - reach; y < z + reach; ++y)
                if (Foreign(i, y)) std::copy_n(rows_[size_t(y)], rowBytes_, saved_[size_t(i)].data() + SlotAt(i, y));
        }
    }
    int Bands() const { return bands_; }
    int First(int band) const { return top_ + BandStart(bottom_ - top_, bands_, band); }
    int Last(int band) const { return top_ + BandStart(bottom_ - top_, bands_, band + 1); }
    // The picture's row y, for writing a row of the band's own.
    uint8_t* Row(int y) const { return rows_[size_t(y)]; }
    // Row y as it was before the filter, for a band that has not yet overwritten it if it is its own.
    const uint8_t* Original(int band, int y) const
    {
        return Foreign(band, y) ? saved_[size_t(band)].data() + SlotAt(band, y) : rows_[size_t(y)];
    }
    // Runs f(band, first, last) on one thread per band.
    template <class F>
    void Run(F f) const
    {
        ForEachBand(bottom_ - top_, bands_, [&](int i, int, int) { f(i, First(i), Last(i)); });
    }

private:
    bool Foreign(int band, int y) const
    {
        return y >= top_ && y < bottom_ && (y < First(band) || y >= Last(band)) && y >= First(band) - reach_ &&
               y < Last(band) + reach_;
    }
    // Where the copy of a foreign row y sits in the band's saved rows: the `reach` rows above
    // the band, then the `reach` rows below it.
    size_t SlotAt(int band, int y) const
    {
        const int a = First(band), z = Last(band);
        return size_t(y < a ? y - (a - reach_) : reach_ + (y - z)) * rowBytes_;
    }

    int top_, bottom_, reach_;
    size_t rowBytes_;
    int bands_;
    std::vector<uint8_t*> rows_;
    std::vector<TBytes> saved_;
};

// Writes the plane back and reports each row.
template <class R>
void WritePlaneReporting(TLRBitmap& b, TRect r, const TPlane& p, const R& afterRow)
{
    WritePlane(b, r, p);
    if (afterRow)
        for (int y = r.top; y < r.bottom; ++y) afterRow(y);
}

}  // namespace lr::effect
