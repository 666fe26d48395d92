/*
 * Holds a selection as a grid of one-bit or 8-bit degrees, edits it by spans, polygons, shapes and
 * moves, and uses it to copy bitmap pixels and to show the selection on screen. The storage
 * appears, zeroed, at the first write. A bounding box goes with it and must cover the selected
 * pixels, because copying, moving and outlining look only inside it. SetPixel and SetSpan widen
 * the box but do not shrink it; RecomputeBounds rebuilds it from the pixels. A separate flag
 * remembers a full selection. Screen methods map mask to screen through the source and target
 * rectangles of a view.
 */
#include "core/LRMask.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/LRBitmap.h"
#include "core/LRCanvas.h"
#include "core/LRDPointsList.h"
#include "core/LRException.h"
#include "platform/LRPlatformCanvas.h"

namespace lr {

namespace {

// The leftmost pixel is the highest bit of a byte: x = 10 is byte 1, mask 0x80 >> 2 = 0x20.
// Neither helper checks x, so callers clip first.
inline bool GetBit(const uint8_t* row, int x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }
inline void SetBit(uint8_t* row, int x, bool v)
{
    uint8_t b = uint8_t(0x80 >> (x & 7));
    if (v) row[x >> 3] |= b; else row[x >> 3] &= uint8_t(~b);
}

// Sets or clears bits x1..x2 (inclusive) of a one-bit row.
void SetBitRange(uint8_t* row, int x1, int x2, bool v)
{
    // Needs x1 <= x2, both inside the row. Bits 3..12 give b1 = 0 with m1 = 0x1F and b2 = 1 with
    // m2 = 0xF8; whole bytes between the two would go through memset.
    int b1 = x1 >> 3, b2 = x2 >> 3;
    uint8_t m1 = uint8_t(0xFF >> (x1 & 7)), m2 = uint8_t(0xFF << (7 - (x2 & 7)));
    if (b1 == b2) {
        uint8_t m = m1 & m2;
        if (v) row[b1] |= m; else row[b1] &= uint8_t(~m);
        return;
    }
    if (v) row[b1] |= m1; else row[b1] &= uint8_t(~m1);
    if (b2 > b1 + 1) std::memset(row + b1 + 1, v ? 0xFF : 0, size_t(b2 - b1 - 1));
    if (v) row[b2] |= m2; else row[b2] &= uint8_t(~m2);
}

// Rows are padded to a multiple of 4 bytes: 33 one-bit pixels take 8 bytes, and so do 5 pixels of
// 8 bits.
int64_t MaskRowLen(int width, int bits) { return ((int64_t(width) * bits + 31) / 32) * 4; }

// Rounds toward minus infinity, where C++ division rounds toward zero: -7 / 2 gives -4, not -3.
// The polygon edges need this so that their remainder is not negative. Results beyond half the
// int64_t range are limited, which leaves room for later additions.
int64_t FloorDiv(__int128 a, int64_t b)  // b > 0
{
    __int128 q = a / b;
    if ((a % b) != 0 && a < 0) --q;
    if (q > INT64_MAX / 2) return INT64_MAX / 2;
    if (q < INT64_MIN / 2) return INT64_MIN / 2;
    return int64_t(q);
}

// Bytes per pixel of the formats a mask copy handles (lr1g: 0, done bitwise).
int PixelBytes(TLRPixelFormat f)
{
    switch (f) {
    case lr8p: case lr8g: return 1;
    case lr16g: return 2;
    case lr24RGB: case lrCIELab: return 3;
    case lr32f: case lrCMYK: case lr32RGB: return 4;
    case lrRGB48: return 6;
    default: return 0;
    }
}

// Moves t toward s by m / 256, since 1024 / 2^18 is 1 / 256. With t = 0, s = 200 and m = 128 the
// result is 100. The shift rounds a negative difference down, so t = 100, s = 99, m = 1 gives 99.
inline uint8_t Blend8(int t, int s, int m) { return uint8_t(t + (((s - t) * (m * 1024)) >> 18)); }
inline int8_t BlendS8(int t, int s, int m) { return int8_t(t + (((s - t) * (m * 1024)) >> 18)); }
// The arguments are 64-bit because 65535 * 255 * 1024 does not fit in 32 bits.
inline uint16_t Blend16(int64_t t, int64_t s, int64_t m) { return uint16_t(t + (((s - t) * (m * 1024)) >> 18)); }

// Blends one pixel of format f from s into t by the degree m (1..255).
void BlendPixel(TLRPixelFormat f, uint8_t* t, const uint8_t* s, int m)
{
    switch (f) {
    case lr8g: t[0] = Blend8(t[0], s[0], m); break;
    case lr24RGB:
    case lrCMYK:
    case lr32RGB: {
        int n = f == lr24RGB ? 3 : 4;
        for (int i = 0; i < n; ++i) t[i] = Blend8(t[i], s[i], m);
        break;
    }
    case lrCIELab: {
        // The first channel is unsigned and the other two are signed bytes. They are blended as
        // signed values, since -1 and 1 would otherwise look like 255 and 1 and mix to a value far
        // from both.
        t[0] = Blend8(t[0], s[0], m);
        for (int i = 1; i < 3; ++i) {
            int8_t tv, sv;
            std::memcpy(&tv, t + i, 1);
            std::memcpy(&sv, s + i, 1);
            int8_t r = BlendS8(tv, sv, m);
            std::memcpy(t + i, &r, 1);
        }
        break;
    }
    case lr16g:
    case lrRGB48: {
        int n = f == lr16g ? 1 : 3;
        for (int i = 0; i < n; ++i) {
            uint16_t tv, sv;
            std::memcpy(&tv, t + 2 * i, 2);
            std::memcpy(&sv, s + 2 * i, 2);
            uint16_t r = Blend16(tv, sv, m);
            std::memcpy(t + 2 * i, &r, 2);
        }
        break;
    }
    case lr32f: {
        float tv, sv;
        std::memcpy(&tv, t, 4);
        std::memcpy(&sv, s, 4);
        float r = tv + (sv - tv) * float(m) / 256.0f;
        std::memcpy(t, &r, 4);
        break;
    }
    case lr8p:  // indexes do not blend: the more selected half takes the source
        if (m >= 128) t[0] = s[0];
        break;
    default: break;
    }
}

// A held bitmap row that is released when the holder goes away.
class THeldRow {
public:
    // Keeps a reference to the bitmap, which must outlive the holder. The row may be null; users
    // test Get before touching pixels, and the destructor then releases nothing.
    THeldRow(const TLRBitmap& b, int row) : b_(b), p_(b.ScanlineHeld(row)) {}
    ~THeldRow() { if (p_) b_.ReleaseScanline(p_); }
    THeldRow(const THeldRow&) = delete;
    THeldRow& operator=(const THeldRow&) = delete;
    // The const is dropped because one class serves both source rows and the target rows that
    // CopyThroughMask writes. Write only through a holder made for the target.
    uint8_t* Get() const { return const_cast<uint8_t*>(p_); }
private:
    const TLRBitmap& b_;
    const uint8_t* p_;
};

}  // namespace

// --- geometry ---

void TLRMask::Allocate(int width, int height, bool resetBox, int bits)
{
    // Negative sizes count as 0, and a depth other than 8 becomes 1. The size is checked before a
    // field changes, so the exception leaves the mask as it was.
    width = std::max(width, 0);
    height = std::max(height, 0);
    bits = bits == 8 ? 8 : 1;
    int64_t rowLen = MaskRowLen(width, bits);
    auto size = CheckedMul(rowLen, height);
    if (!size || uint64_t(*size) > uint64_t(PTRDIFF_MAX / 2)) throw ELRException("Invalid size");
    // Gives the old memory back and allocates nothing new; Data does that when it is first asked
    // for. A mask that is sized but not used therefore costs no pixel memory.
    data_.clear();
    data_.shrink_to_fit();
    width_ = width;
    height_ = height;
    bits_ = bits;
    rowLen_ = rowLen;
    // Resize passes false because it still needs the old box after the new size is in place.
    if (resetBox) {
        ResetBox();
        full_ = false;
    }
}

// Allocates zeroed storage on demand, so a fresh mask starts unselected. Returns null when the
// mask has no rows or no columns, which callers must expect.
uint8_t* TLRMask::Data()
{
    if (data_.empty() && rowLen_ > 0 && height_ > 0) data_.assign(size_t(rowLen_ * height_), 0);
    return data_.empty() ? nullptr : data_.data();
}

uint8_t* TLRMask::Scanline(int row)
{
    if (row < 0 || row >= height_) return nullptr;
    uint8_t* d = Data();
    return d ? d + int64_t(row) * rowLen_ : nullptr;
}

// Unlike the non-const form this one cannot allocate, so it returns null as long as nothing was
// written. Const methods test data_ first or handle the null.
const uint8_t* TLRMask::Scanline(int row) const
{
    if (row < 0 || row >= height_ || data_.empty()) return nullptr;
    return data_.data() + int64_t(row) * rowLen_;
}

void TLRMask::SetBox(int x1, int y1, int x2, int y2)
{
    x1_ = x1; y1_ = y1; x2_ = x2; y2_ = y2;
    // A reversed box means that nothing is left. Resize and Translate rely on this when their
    // clipped box ends before it starts.
    if (x1 > x2 || y1 > y2) ResetBox();
}

// Clips the rectangle to the mask and unites it with the box. A rectangle wholly outside changes
// nothing.
void TLRMask::Widen(int x1, int y1, int x2, int y2)
{
    x1 = std::max(x1, 0); y1 = std::max(y1, 0);
    x2 = std::min(x2, width_ - 1); y2 = std::min(y2, height_ - 1);
    if (x1 > x2 || y1 > y2) return;
    // An empty box is replaced, not united, so that its reset coordinates do not take part in min
    // and max.
    if (IsEmpty()) {
        x1_ = x1; y1_ = y1; x2_ = x2; y2_ = y2;
        return;
    }
    x1_ = std::min(x1_, x1); y1_ = std::min(y1_, y1);
    x2_ = std::max(x2_, x2); y2_ = std::max(y2_, y2);
}

void TLRMask::Resize(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    // The pixels are moved out first, because Allocate clears data_ and replaces rowLen_. The old
    // row length is kept for the same reason: it is needed to find rows in the old block.
    std::vector<uint8_t> old = std::move(data_);
    const int oldW = width_, oldH = height_;
    const int64_t oldRow = rowLen_;
    Allocate(width, height, false, bits_);
    if (!old.empty()) {
        const int rows = std::min(oldH, height);
        const int cols = std::min(oldW, width);
        uint8_t* d = Data();
        for (int y = 0; d && y < rows && cols > 0; ++y) {
            const uint8_t* s = old.data() + y * oldRow;
            uint8_t* t = d + y * rowLen_;
            if (bits_ == 8) {
                std::memcpy(t, s, size_t(cols));
            } else {
                std::memcpy(t, s, size_t((cols + 7) / 8));
                // With 11 columns, 11 & 7 = 3 and the mask is 0xE0, which keeps the three leading
                // bits of byte 1. Without this, old bits would turn into selected pixels on a
                // later enlargement. The test also avoids touching a byte past the copied ones
                // when the width is a multiple of 8.
                if (cols & 7) t[cols / 8] &= uint8_t(0xFF00 >> (cols & 7));  // no bits past the width
            }
        }
    }
    // Only the right and bottom sides can be cut, as the picture keeps its top left corner. If the
    // box began beyond the new size, SetBox empties it.
    if (!IsEmpty()) SetBox(x1_, y1_, std::min(x2_, width - 1), std::min(y2_, height - 1));
    // An enlarged mask has unselected pixels at its new edges, so the flag cannot be carried over.
    full_ = false;
}

// Samples the nearest pixel with the same depth. A size of zero or less gives an empty mask, and a
// source without storage gives an unselected one of the asked size.
std::unique_ptr<TLRMask> TLRMask::ScaledCopy(int width, int height) const
{
    auto m = std::make_unique<TLRMask>();
    if (width <= 0 || height <= 0) {
        m->Allocate(0, 0, true, bits_);
        return m;
    }
    m->Allocate(width, height, true, bits_);
    if (data_.empty() || width_ <= 0 || height_ <= 0) return m;
    std::vector<int> cols(static_cast<size_t>(width));
    // The columns are worked out once for all rows. From width 10 to width 4 they are 0, 2, 5 and
    // 7; the 64-bit product keeps large widths from overflowing, and the result stays below
    // width_.
    for (int j = 0; j < width; ++j) cols[size_t(j)] = int(int64_t(j) * width_ / width);
    for (int r = 0; r < height; ++r) {
        const uint8_t* s = Scanline(int(int64_t(r) * height_ / height));
        uint8_t* t = m->Scanline(r);
        if (bits_ == 8) {
            for (int j = 0; j < width; ++j) t[j] = s[cols[size_t(j)]];
        } else {
            for (int j = 0; j < width; ++j) SetBit(t, j, GetBit(s, cols[size_t(j)]));
        }
    }
    // The box is found from the copied pixels, not scaled, because shrinking may skip thin parts
    // of the selection.
    if (!IsEmpty()) m->RecomputeBounds();
    // Each new pixel is the copy of an old one, so a full mask stays full.
    m->full_ = full_;
    return m;
}

// Copies pixels, box and flag as they are, without a rescan. The outline_ buffer is not copied,
// since OutlinePoints fills it anew before reading it.
void TLRMask::Assign(const TLRMask& o)
{
    if (&o == this) return;
    width_ = o.width_; height_ = o.height_; bits_ = o.bits_; rowLen_ = o.rowLen_;
    data_ = o.data_;
    x1_ = o.x1_; y1_ = o.y1_; x2_ = o.x2_; y2_ = o.y2_;
    full_ = o.full_;
}

// --- pixels ---

void TLRMask::SetPixel(int x, int y, int value)
{
    // Points outside the mask are ignored before Scanline is called, so they do not cause an
    // allocation.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t* row = Scanline(y);
    if (!row) return;
    if (bits_ == 1) SetBit(row, x, value != 0);
    else row[x] = uint8_t(Clamp(value, 0, 255));
    // Writing zero leaves the box alone even at its edge; finding the new edge would need a scan.
    if (value != 0) Widen(x, y, x, y);
    // A write can only disprove fullness. Proving it takes the scan in IsFull.
    if (value < FullValue()) full_ = false;
}

// Gives 0 or 1 for a one-bit mask and the degree 0..255 for an 8-bit one. Outside the mask and
// without storage it gives 0, which MarkOutside uses to treat such places as unselected.
int TLRMask::GetPixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || data_.empty()) return 0;
    const uint8_t* row = Scanline(y);
    return bits_ == 1 ? int(GetBit(row, x)) : row[x];
}

// Sets the pixels x1..x2 (inclusive) after clipping them to the mask. The result is the length of
// the clipped span, whether or not the pixels had that value before; FillPolygon adds these up to
// learn if it touched the mask.
int TLRMask::SetSpan(int value, int x1, int x2, int y)
{
    if (y < 0 || y >= height_) return 0;
    x1 = std::max(x1, 0);
    x2 = std::min(x2, width_ - 1);
    if (x1 > x2) return 0;
    uint8_t* row = Scanline(y);
    if (!row) return 0;
    if (bits_ == 1) SetBitRange(row, x1, x2, value != 0);
    else std::memset(row + x1, Clamp(value, 0, 255), size_t(x2 - x1 + 1));
    if (value != 0) Widen(x1, y, x2, y);
    if (value < FullValue()) full_ = false;
    return x2 - x1 + 1;
}

// Sets all pixels and the full flag but not the box. Code that needs the box to match must set or
// recompute it after this call.
void TLRMask::Fill(int value)
{
    uint8_t* d = Data();
    if (!d) return;
    if (bits_ == 8) {
        std::memset(d, Clamp(value, 0, 255), data_.size());
        full_ = value >= 255;
        return;
    }
    // One-bit rows are zeroed whole and then set only up to the width, so the padding bits stay 0.
    std::memset(d, 0, data_.size());
    if (value != 0)
        for (int y = 0; y < height_ && width_ > 0; ++y) SetBitRange(d + y * rowLen_, 0, width_ - 1, true);
    full_ = value != 0;
}

// Keeps the storage for reuse; only the contents, the box and the flag are reset.
void TLRMask::Clear()
{
    if (!data_.empty()) std::fill(data_.begin(), data_.end(), uint8_t(0));
    ResetBox();
    full_ = false;
}

// Scans the pixels and stores the answer in full_, so several editing methods call it just to
// refresh the flag. A mask without storage or without area is not full. The scan ends at the first
// pixel that is not fully selected.
bool TLRMask::IsFull()
{
    bool full = !data_.empty() && width_ > 0 && height_ > 0;
    for (int y = 0; full && y < height_; ++y) {
        const uint8_t* row = Scanline(y);
        if (bits_ == 8) {
            for (int x = 0; x < width_; ++x)
                if (row[x] != 255) { full = false; break; }
        } else {
            int whole = width_ / 8;
            for (int i = 0; i < whole; ++i)
                if (row[i] != 0xFF) { full = false; break; }
            if (full && (width_ & 7)) {
                // Tests only the real pixels of the last byte. For width 11 the mask is 0xE0, so
                // the five padding bits do not count.
                uint8_t m = uint8_t(0xFF00 >> (width_ & 7));
                if ((row[whole] & m) != m) full = false;
            }
        }
    }
    full_ = full;
    return full;
}

// Rebuilds the box from nothing: for each row it finds the first and the last non-zero pixel from
// the two ends and unites them through Widen. An unselected mask ends with an empty box.
void TLRMask::RecomputeBounds()
{
    ResetBox();
    if (data_.empty()) return;
    for (int y = 0; y < height_; ++y) {
        const uint8_t* row = Scanline(y);
        int first = -1, last = -1;
        if (bits_ == 8) {
            for (int x = 0; x < width_; ++x)
                if (row[x]) { first = x; break; }
            if (first < 0) continue;
            for (int x = width_ - 1; x >= first; --x)
                if (row[x]) { last = x; break; }
        } else {
            // One-bit rows are searched by bytes first and by bits only inside the two bytes
            // found. If byte 1 is the first non-zero one, only x = 8..15 are tested, cut at the
            // width.
            int bytes = (width_ + 7) / 8;
            int b1 = -1, b2 = -1;
            for (int i = 0; i < bytes; ++i)
                if (row[i]) { b1 = i; break; }
            if (b1 < 0) continue;
            for (int i = bytes - 1; i >= b1; --i)
                if (row[i]) { b2 = i; break; }
            for (int x = b1 * 8; x < std::min(width_, b1 * 8 + 8); ++x)
                if (GetBit(row, x)) { first = x; break; }
            for (int x = std::min(width_, b2 * 8 + 8) - 1; x >= b2 * 8; --x)
                if (GetBit(row, x)) { last = x; break; }
            if (first < 0) continue;  // only padding bits were set
        }
        Widen(first, y, last, y);
    }
}

// --- polygons ---

void TLRMask::FillPolygon(int value, const TPoint* pts, int count)
{
    if (!pts || count < 3 || width_ <= 0 || height_ <= 0) return;
    // The position is kept as a whole part and a remainder, so stepping down many rows gathers no
    // rounding error. The floating slope is used only to order edges that meet at the same x.
    struct TEdge {
        int ymin, ymax;      // rows ymin..ymax-1
        int64_t dy;
        int64_t q, r;        // current x = q + r / dy (0 <= r < dy)
        int64_t qStep, rStep;
        double slope;
        int64_t X() const { return q + (r != 0); }  // first pixel centre at or right of the edge
    };
    std::vector<TEdge> edges;
    edges.reserve(size_t(count));
    int minY = INT32_MAX, maxY = INT32_MIN;
    for (int i = 0; i < count; ++i) {
        // The modulo joins the last point to the first, so callers need not repeat the starting
        // point.
        TPoint a = pts[i], b = pts[(i + 1) % count];
        if (a.y == b.y) continue;  // horizontal edges add nothing
        if (a.y > b.y) std::swap(a, b);
        TEdge e;
        e.ymin = a.y;
        e.ymax = b.y;
        e.dy = int64_t(b.y) - a.y;
        int64_t dx = int64_t(b.x) - a.x;
        // The step is split like the position: dx = -7 and dy = 2 give qStep = -4 and rStep = 1,
        // that is -4 + 1/2 = -3.5. An edge starting at x = 10 thus has q = 6, r = 1 in its next
        // row, and X() rounds up to 7.
        e.qStep = FloorDiv(dx, e.dy);
        e.rStep = dx - e.qStep * e.dy;
        e.slope = double(dx) / double(e.dy);
        // x at row ymin (set properly when the edge becomes active)
        e.q = a.x;
        e.r = 0;
        edges.push_back(e);
        minY = std::min(minY, a.y);
        maxY = std::max(maxY, b.y);
    }
    if (edges.empty()) return;
    // The bottom row is exclusive, as each edge ends before its lower point. Two edges meeting at
    // a vertex on the way down therefore count once there, which keeps the crossings of a row in
    // pairs.
    const int ys = std::max(minY, 0), ye = std::min(maxY, height_);
    if (ys >= ye) return;
    // Edge table: edges by their first row.
    std::sort(edges.begin(), edges.end(), [](const TEdge& a, const TEdge& b) { return a.ymin < b.ymin; });
    // Holds pointers into edges, so that vector must not be sorted or grow from here on.
    std::vector<TEdge*> active;
    size_t next = 0;
    int64_t setCount = 0;
    for (int y = ys; y < ye; ++y) {
        while (next < edges.size() && edges[next].ymin <= y) {
            TEdge& e = edges[next++];
            // An edge that ends above the first visible row is passed over without being
            // activated.
            if (e.ymax <= y) continue;
            if (e.ymin < y) {
                // Starts above the mask: jump to this row exactly.
                __int128 num = __int128(e.q) * e.dy + __int128(y - e.ymin) * (e.qStep * e.dy + e.rStep);
                // The factor qStep * dy + rStep is dx again. An edge from (10, -1) to (3, 1)
                // entering at row 0 has num = 10 * 2 + 1 * -7 = 13, so q = 6 and r = 1, the same
                // as after one step. The products may exceed 64 bits for far points, hence
                // __int128.
                e.q = FloorDiv(num, e.dy);
                e.r = int64_t(num - __int128(e.q) * e.dy);
            }
            active.push_back(&e);
        }
        // Finished edges must go before the pairing below, or they would shift which edges form a
        // span.
        active.erase(std::remove_if(active.begin(), active.end(), [y](TEdge* e) { return e->ymax <= y; }),
                     active.end());
        // Active edge list by current x, ties by slope (insertion sort: nearly sorted).
        for (size_t i = 1; i < active.size(); ++i) {
            TEdge* e = active[i];
            size_t j = i;
            while (j > 0 && (active[j - 1]->X() > e->X() ||
                             (active[j - 1]->X() == e->X() && active[j - 1]->slope > e->slope))) {
                active[j] = active[j - 1];
                --j;
            }
            active[j] = e;
        }
        // Crossings are taken in pairs, so parts covered twice by one polygon stay unfilled
        // (even-odd rule). The left crossing is included and the right one is not: a square with
        // corners (0, 0) and (4, 4) fills x = 0..3 in rows 0..3, and polygons sharing an edge
        // neither overlap nor leave a gap.
        for (size_t i = 0; i + 1 < active.size(); i += 2) {
            int64_t xl = active[i]->X(), xr = active[i + 1]->X() - 1;
            if (xl > xr) continue;
            // Limits the ends to just outside the mask so that they fit in int. A span wholly to
            // one side becomes -1..-1 or width_..width_, which SetSpan clips to nothing.
            xl = std::clamp<int64_t>(xl, -1, width_);
            xr = std::clamp<int64_t>(xr, -1, width_);
            setCount += SetSpan(value, int(xl), int(xr), y);
        }
        for (TEdge* e : active) {
            e->q += e->qStep;
            e->r += e->rStep;
            // One carry is enough: r and rStep are both below dy, so their sum is below 2 * dy.
            if (e->r >= e->dy) { e->r -= e->dy; ++e->q; }
        }
    }
    // SetSpan widened the box to the set pixels (inside the mask); clearing shrinks it.
    if (value == 0 && setCount > 0) RecomputeBounds();
    // A fill that set pixels widens the box to the vertices' extent (right and bottom
    // edges exclusive), inside the mask. One that set none leaves the box as it was: an
    // existing selection is not dropped.
    if (value != 0 && setCount > 0) {
        // The box is not empty here because SetSpan has widened it, so the old sides can be united
        // directly. Vertices from x = 2 to x = 10 extend it to 2..9. The 64-bit values keep maxX -
        // 1 from overflowing.
        int64_t minX = pts[0].x, maxX = pts[0].x, minY = pts[0].y, maxY = pts[0].y;
        for (int i = 1; i < count; ++i) {
            minX = std::min<int64_t>(minX, pts[i].x);
            maxX = std::max<int64_t>(maxX, pts[i].x);
            minY = std::min<int64_t>(minY, pts[i].y);
            maxY = std::max<int64_t>(maxY, pts[i].y);
        }
        x1_ = int(std::min<int64_t>(x1_, std::clamp<int64_t>(minX, 0, width_ - 1)));
        y1_ = int(std::min<int64_t>(y1_, std::clamp<int64_t>(minY, 0, height_ - 1)));
        x2_ = int(std::max<int64_t>(x2_, std::clamp<int64_t>(maxX - 1, 0, width_ - 1)));
        y2_ = int(std::max<int64_t>(y2_, std::clamp<int64_t>(maxY - 1, 0, height_ - 1)));
    }
}

// Splits the list at separator points and fills each figure on its own. Figures that overlap are
// thus united for one value instead of cutting holes, and with separate values the later figure
// overwrites the earlier.
void TLRMask::AddPolygons(int value, const int* values, int count, const TPoint* pts)
{
    if (!pts || count <= 0) return;
    int start = 0, index = 0;
    auto fill = [&](int from, int to) {
        if (to - from >= 3) FillPolygon(values ? values[index] : value, pts + from, to - from);
        // The index also advances for figures with fewer than three points, so values needs an
        // entry for each figure, drawn or not, and stays in step with the list.
        ++index;
    };
    for (int i = 0; i < count; ++i) {
        if (!IsFigureSeparator(pts[i])) continue;
        fill(start, i);
        start = i + 1;
    }
    // The last figure needs no separator after it, and a trailing separator does not start another
    // one.
    if (start < count) fill(start, count);
    IsFull();
}

// Swaps selected and unselected pixels. In an 8-bit mask partial degrees are not mirrored: 40 and
// 255 both become 0, while 0 becomes the given value. With value 0 the whole mask is cleared.
void TLRMask::Invert(int value)
{
    // Nothing selected: nothing to invert (no selection already stands for the whole picture).
    if (width_ <= 0 || height_ <= 0 || IsEmpty()) return;
    uint8_t* d = Data();
    for (int y = 0; y < height_; ++y) {
        uint8_t* row = d + y * rowLen_;
        if (bits_ == 8) {
            uint8_t v = uint8_t(Clamp(value, 0, 255));
            for (int x = 0; x < width_; ++x) row[x] = row[x] ? 0 : v;
        } else {
            int bytes = (width_ + 7) / 8;
            for (int i = 0; i < bytes; ++i) row[i] = value ? uint8_t(~row[i]) : 0;
            // The complement also turned the padding bits on; they are cleared again so that
            // whole-byte code does not meet them.
            if (width_ & 7) row[bytes - 1] &= uint8_t(0xFF00 >> (width_ & 7));
        }
    }
    RecomputeBounds();
    IsFull();
}

// Moves the selection by dx, dy. Without cut the distances are first reduced so that the box stays
// inside the mask, and the caller gets the distances really used back through the references.
void TLRMask::Translate(int& dx, int& dy, bool cut)
{
    if (IsEmpty() || data_.empty()) return;
    if (!cut) {
        // With width 100 and a box of x = 10..30, dx = -25 is limited to the range -10..69 and
        // becomes -10.
        dx = int(std::clamp<int64_t>(dx, -int64_t(x1_), int64_t(width_ - 1) - x2_));
        dy = int(std::clamp<int64_t>(dy, -int64_t(y1_), int64_t(height_ - 1) - y2_));
    }
    if (dx == 0 && dy == 0) return;
    // A second buffer is needed because the old and new places may overlap. Only pixels of the box
    // are carried over, so the box must cover the whole selection.
    std::vector<uint8_t> moved(data_.size(), 0);
    const int64_t nx1 = int64_t(x1_) + dx, nx2 = int64_t(x2_) + dx;
    const int64_t ny1 = int64_t(y1_) + dy, ny2 = int64_t(y2_) + dy;
    // What stays inside the mask after the move, in source coordinates.
    const int sx1 = int(std::max<int64_t>(x1_, -int64_t(dx)));
    // With cut, the same box and dx = -25 give sx1 = 25 and sx2 = 30, so columns 25..30 land at
    // 0..5 and the rest is lost.
    const int sx2 = int(std::min<int64_t>(x2_, int64_t(width_ - 1) - dx));
    const int sy1 = int(std::max<int64_t>(y1_, -int64_t(dy)));
    const int sy2 = int(std::min<int64_t>(y2_, int64_t(height_ - 1) - dy));
    for (int y = sy1; sx1 <= sx2 && y <= sy2; ++y) {
        const uint8_t* s = Scanline(y);
        uint8_t* t = moved.data() + (int64_t(y) + dy) * rowLen_;
        if (bits_ == 8) {
            std::memcpy(t + sx1 + dx, s + sx1, size_t(sx2 - sx1 + 1));
        } else {
            for (int x = sx1; x <= sx2; ++x)
                if (GetBit(s, x)) SetBit(t, x + dx, true);
        }
    }
    data_ = std::move(moved);
    // If all was moved out, the clipped box is reversed and SetBox empties it.
    int bx1 = int(std::max<int64_t>(nx1, 0)), by1 = int(std::max<int64_t>(ny1, 0));
    int bx2 = int(std::min<int64_t>(nx2, width_ - 1)), by2 = int(std::min<int64_t>(ny2, height_ - 1));
    SetBox(bx1, by1, bx2, by2);
    full_ = false;
}

// Lays the bitmap with its top left corner at (x, y) and lowers the mask where it covers it; mask
// pixels beside the bitmap keep their value. Other formats than the two 8-bit ones do nothing, and
// palette indexes are taken directly as degrees.
void TLRMask::IntersectWithGray(const TLRBitmap& bitmap, int x, int y, bool recompute)
{
    const TLRPixelFormat f = bitmap.PixelFormat();
    if ((f != lr8g && f != lr8p) || data_.empty()) return;
    const int bw = bitmap.Width(), bh = bitmap.Height();
    const int64_t y0 = std::max<int64_t>(0, y), y1 = std::min<int64_t>(height_, int64_t(y) + bh);
    const int64_t x0 = std::max<int64_t>(0, x), x1 = std::min<int64_t>(width_, int64_t(x) + bw);
    for (int64_t my = y0; my < y1; ++my) {
        THeldRow src(bitmap, int(my - y));
        const uint8_t* s = src.Get();
        uint8_t* row = Scanline(int(my));
        if (!s || !row) continue;
        for (int64_t mx = x0; mx < x1; ++mx) {
            uint8_t g = s[mx - x];
            if (bits_ == 1) {
                // A one-bit mask loses a pixel only where the gray is exactly 0; an 8-bit mask
                // takes the smaller degree, so 200 under gray 128 becomes 128.
                if (g == 0) SetBit(row, int(mx), false);
            } else {
                row[mx] = std::min(row[mx], g);
            }
        }
    }
    // Intersecting only removes pixels, so without a recompute the old box still covers the
    // selection, perhaps too widely.
    if (recompute) RecomputeBounds();
    IsFull();
}

// Draws the shape into a gray buffer with the normal canvas and adds the result to the mask. A
// positive border draws an outline of that width, otherwise the shape is solid. A value of 0 or
// less draws nothing, so this method cannot deselect.
void TLRMask::DrawShape(const TRect& rect, TLRMaskShape shape, bool antialias, int border, int value)
{
    TRect r{std::min(rect.left, rect.right), std::min(rect.top, rect.bottom), std::max(rect.left, rect.right),
            std::max(rect.top, rect.bottom)};
    // Only the part over the mask is drawn.
    TRect c{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width_), std::min(r.bottom, height_)};
    if (c.IsEmpty() || value <= 0) return;
    const int w = c.Width(), h = c.Height();
    const int64_t stride = (int64_t(w) + 3) / 4 * 4;
    std::vector<uint8_t> gray(size_t(stride * h), 0);
    {
        TLRPlatformCanvas surface(gray.data(), w, h, stride, TLRImageLayout::Gray8);
        TLRCanvas canvas(surface, nullptr, antialias);
        // The buffer starts at the corner of the clipped part, so the drawing is shifted by it.
        // The full rectangle r is drawn, not c; an ellipse cut by the mask's edge would otherwise
        // be squeezed into the visible part.
        canvas.Translate(-c.left, -c.top);
        canvas.Pen().SetColor(clWhite);
        canvas.Pen().SetWidth(border > 0 ? float(border) : 1.0f);
        canvas.Brush().SetColor(clWhite);
        canvas.Brush().SetStyle(border > 0 ? bsClear : bsSolid);
        if (shape == lrmsRectangle) canvas.Rectangle(r);
        else canvas.Ellipse(r);
    }
    uint8_t* d = Data();
    if (!d) return;
    for (int y = 0; y < h; ++y) {
        const uint8_t* g = gray.data() + y * stride;
        uint8_t* row = Scanline(c.top + y);
        for (int x = 0; x < w; ++x) {
            if (!g[x]) continue;
            int mx = c.left + x;
            if (bits_ == 1) {
                // Without degrees, an edge pixel is selected when it is at least about half
                // covered.
                if (g[x] >= 128) SetBit(row, mx, true);
            } else {
                // The coverage is scaled by the value and the larger degree wins: gray 128 with
                // value 200 gives 100, which does not weaken a pixel already at 150. As pixels are
                // only raised, a full mask stays full.
                row[mx] = std::max<uint8_t>(row[mx], uint8_t(g[x] * std::min(value, 255) / 255));
            }
        }
    }
    RecomputeBounds();
}

// --- copying ---

bool TLRMask::CopyThroughMask(TLRBitmap& target, const TLRBitmap& source, int sourceX, int sourceY)
{
    // Mask and target share their coordinates, and the source lies with its corner at (sourceX,
    // sourceY). False means only that the formats do not fit; equal formats or 24 to 32-bit RGB
    // are accepted. An empty selection copies nothing and returns true.
    const TLRPixelFormat tf = target.PixelFormat(), sf = source.PixelFormat();
    const bool widen = sf == lr24RGB && tf == lr32RGB;
    if (!(tf == sf || widen) || tf == lrNoFormat) return false;
    if (IsEmpty() || data_.empty()) return true;
    // Indexes are copied as plain numbers, so the target needs the palette they refer to.
    if (tf == lr8p) source.CopyPaletteTo(target);
    // The box, limited to the mask, the target and the placed source.
    int64_t x1 = std::max<int64_t>({x1_, 0, sourceX});
    int64_t y1 = std::max<int64_t>({y1_, 0, sourceY});
    // A source 10 wide at sourceX = 5 limits a box of 0..20 to 5..14, which reads source columns
    // 0..9. The limits are 64-bit so that a far placement does not overflow.
    int64_t x2 = std::min<int64_t>({x2_, width_ - 1, target.Width() - 1, int64_t(sourceX) + source.Width() - 1});
    int64_t y2 = std::min<int64_t>({y2_, height_ - 1, target.Height() - 1, int64_t(sourceY) + source.Height() - 1});
    if (x1 > x2 || y1 > y2) return true;
    const int tb = PixelBytes(tf), sb = PixelBytes(sf);
    for (int64_t y = y1; y <= y2; ++y) {
        const uint8_t* m = Scanline(int(y));
        THeldRow trow(target, int(y));
        THeldRow srow(source, int(y - sourceY));
        uint8_t* t = trow.Get();
        const uint8_t* s = srow.Get();
        if (!t || !s) continue;
        for (int64_t x = x1; x <= x2; ++x) {
            // A selected bit becomes 256, a degree no 8-bit pixel can have. It marks the plain
            // copy below, while 1..255 are blended.
            const int mv = bits_ == 1 ? (GetBit(m, int(x)) ? 256 : 0) : m[x];
            if (mv == 0) continue;
            const int64_t sx = x - sourceX;
            // Handled before the byte addresses are formed, as PixelBytes gives 0 for this format.
            // Single bits cannot blend, so half a degree or more takes the source bit.
            if (tf == lr1g) {
                if (mv >= 128) SetBit(t, int(x), GetBit(s, int(sx)));
                continue;
            }
            uint8_t* tp = t + x * tb;
            const uint8_t* sp = s + sx * sb;
            if (mv == 256) {
                // A 24-bit source writes three of the target's four bytes and leaves the fourth as
                // it was.
                std::memcpy(tp, sp, size_t(widen ? 3 : tb));
            } else if (widen) {
                for (int i = 0; i < 3; ++i) tp[i] = Blend8(tp[i], sp[i], mv);
            } else {
                BlendPixel(tf, tp, sp, mv);
            }
        }
    }
    // The pixels were written straight into the rows, so the target is told once after the last of
    // them.
    target.Changed();
    return true;
}

// --- drawing ---

TRect TLRMask::ScreenBox(const TLRMaskView& v) const
{
    // Maps the box to the screen with exclusive right and bottom sides, hence the + 1. For 100
    // source pixels shown on 200 from DstX = 10, box columns 5..9 become 20..30. The result is not
    // clipped.
    if (IsEmpty() || v.SrcWidth <= 0 || v.SrcHeight <= 0) return TRect{};
    auto sx = [&](int64_t mx) { return int(v.DstX + std::floor(double(mx - v.SrcX) * v.DstWidth / v.SrcWidth)); };
    auto sy = [&](int64_t my) { return int(v.DstY + std::floor(double(my - v.SrcY) * v.DstHeight / v.SrcHeight)); };
    return TRect{sx(x1_), sy(y1_), sx(int64_t(x2_) + 1), sy(int64_t(y2_) + 1)};
}

// Selected flags of the screen offsets i1-1..i2+1 x j1-1..j2+1 of the view, nearest sampled
// (16.14 steps); pixels that map outside the mask or its box count as not selected.
std::vector<uint8_t> TLRMask::SampleView(const TLRMaskView& v, int i1, int j1, int i2, int j2) const
{
    // The extra pixel on each side gives OutlinePoints all eight neighbours without edge tests.
    // DstWidth and DstHeight must be positive, which that caller checks.
    const int w = i2 - i1 + 3, h = j2 - j1 + 3;
    std::vector<uint8_t> buf(size_t(w) * size_t(h), 0);
    // Showing 100 source pixels on 200 gives a step of 8192, so offset 3 reads column 24576 >> 14
    // = 1. The shift rounds down, so offset -1 reads column -1, not 0.
    const int64_t stepX = (int64_t(v.SrcWidth) << 14) / v.DstWidth;
    const int64_t stepY = (int64_t(v.SrcHeight) << 14) / v.DstHeight;
    std::vector<int> cols(static_cast<size_t>(w));
    for (int i = 0; i < w; ++i) cols[size_t(i)] = int(v.SrcX + ((int64_t(i1 - 1 + i) * stepX) >> 14));
    for (int j = 0; j < h; ++j) {
        const int my = int(v.SrcY + ((int64_t(j1 - 1 + j) * stepY) >> 14));
        if (my < std::max(0, y1_) || my > y2_) continue;
        const uint8_t* row = Scanline(my);
        uint8_t* out = buf.data() + size_t(j) * size_t(w);
        for (int i = 0; i < w; ++i) {
            int mx = cols[size_t(i)];
            if (mx < x1_ || mx > x2_ || mx < 0 || mx >= width_) continue;
            out[i] = bits_ == 1 ? GetBit(row, mx) : row[mx] != 0;
        }
    }
    return buf;
}

// Returns the selected screen pixels that have an unselected one among their eight neighbours, in
// screen coordinates and limited to the clip.
std::vector<TPoint> TLRMask::OutlinePoints(const TLRMaskView& v, const TRect& clip)
{
    std::vector<TPoint> pts;
    if (IsEmpty() || data_.empty() || v.DstWidth <= 0 || v.DstHeight <= 0 || v.SrcWidth <= 0 || v.SrcHeight <= 0)
        return pts;
    // The ranges below go one pixel beyond this box, as its rounding and the fixed-point sampling
    // can differ slightly.
    const TRect box = ScreenBox(v);
    // Only screen pixels of the box that the clip shows.
    const int i1 = int(std::max<int64_t>({0, int64_t(box.left) - v.DstX - 1, int64_t(clip.left) - v.DstX}));
    const int i2 = int(std::min<int64_t>({v.DstWidth - 1, int64_t(box.right) - v.DstX, int64_t(clip.right) - 1 - v.DstX}));
    const int j1 = int(std::max<int64_t>({0, int64_t(box.top) - v.DstY - 1, int64_t(clip.top) - v.DstY}));
    const int j2 = int(std::min<int64_t>({v.DstHeight - 1, int64_t(box.bottom) - v.DstY, int64_t(clip.bottom) - 1 - v.DstY}));
    if (i1 > i2 || j1 > j2) return pts;
    // The margin holds real samples from beyond the clip, so a selection that continues there gets
    // no false line along the clip's edge.
    outline_ = SampleView(v, i1, j1, i2, j2);
    const int w = i2 - i1 + 3;
    for (int j = j1; j <= j2; ++j) {
        // Row 0 of the buffer is screen offset j1 - 1, so up is the row above j, at is row j and
        // dn the one below. The column is shifted by one likewise.
        const uint8_t* up = outline_.data() + size_t(j - j1) * w;
        const uint8_t* at = up + w;
        const uint8_t* dn = at + w;
        for (int i = i1; i <= i2; ++i) {
            const int c = i - i1 + 1;
            if (!at[c]) continue;
            if (up[c - 1] && up[c] && up[c + 1] && at[c - 1] && at[c + 1] && dn[c - 1] && dn[c] && dn[c + 1])
                continue;
            pts.push_back(TPoint{v.DstX + i, v.DstY + j});
        }
    }
    return pts;
}

TRect TLRMask::DrawOutline(TLRPlatformCanvas& canvas, TColor color1, TColor color2, int phase, const TLRMaskView& v)
{
    if (IsEmpty() || data_.empty() || v.DstWidth <= 0 || v.DstHeight <= 0 || v.SrcWidth <= 0 || v.SrcHeight <= 0)
        return TRect{};
    std::vector<TPoint> first, second;
    // Bit 2 of x + y + phase splits the points into diagonal stripes: sums 4..7 take color1, 0..3
    // and 8..11 take color2. Adding 1 to the phase moves the stripes by one pixel, and adding 4
    // swaps the colours.
    for (const TPoint& p : OutlinePoints(v, canvas.ClipRect())) ((p.x + p.y + phase) & 4 ? first : second).push_back(p);
    if (!first.empty()) canvas.DrawPoints(first.data(), int(first.size()), ResolveColor(color1));
    if (!second.empty()) canvas.DrawPoints(second.data(), int(second.size()), ResolveColor(color2));
    return ScreenBox(v);
}

void TLRMask::DrawXor(TLRPlatformCanvas& canvas, const TLRMaskView& v)
{
    if (bits_ != 1 || IsEmpty() || data_.empty() || v.SrcWidth <= 0 || v.SrcHeight <= 0) return;
    // The whole visible rectangle is stretched: unselected bits are black and leave the
    // screen unchanged, and the mapping is the same as the outline's.
    TRect src{v.SrcX, v.SrcY, v.SrcX + v.SrcWidth, v.SrcY + v.SrcHeight};
    // Only the part over the mask is read, but mapX and mapY keep the scale of the whole view.
    // With SrcX = -10, 100 source pixels on 200 and DstX = 0, mask column 0 lands at 20.
    TRect inside{std::max(src.left, 0), std::max(src.top, 0), std::min(src.right, width_), std::min(src.bottom, height_)};
    if (inside.IsEmpty()) return;
    auto mapX = [&](int mx) { return int(std::lround(v.DstX + double(mx - v.SrcX) * v.DstWidth / v.SrcWidth)); };
    auto mapY = [&](int my) { return int(std::lround(v.DstY + double(my - v.SrcY) * v.DstHeight / v.SrcHeight)); };
    TRect dst{mapX(inside.left), mapY(inside.top), mapX(inside.right), mapY(inside.bottom)};
    canvas.StretchMono(data_.data(), width_, height_, rowLen_, inside, dst, pmXor);
}

// Marks the screen pixels that are not selected, including those beyond the mask, and leaves
// selected ones as they are. A negative opacity gives a checkered gray pattern, otherwise the
// colour is mixed in.
void TLRMask::MarkOutside(TLRBaseBitmap& screen, const TLRMaskView& v, TColor color, int opacity)
{
    const TLRPixelFormat f = screen.PixelFormat();
    if ((f != lr24RGB && f != lr32RGB) || v.DstWidth <= 0 || v.DstHeight <= 0 || v.SrcWidth <= 0 ||
        v.SrcHeight <= 0)
        return;
    const int bpp = f == lr24RGB ? 3 : 4;
    // Offsets into the view that fall on the screen: DstX = -20 starts at 20. The end is
    // exclusive.
    const int i1 = std::max(0, -v.DstX), i2 = std::min(v.DstWidth, screen.Width() - v.DstX);
    const int j1 = std::max(0, -v.DstY), j2 = std::min(v.DstHeight, screen.Height() - v.DstY);
    if (i1 >= i2 || j1 >= j2) return;
    // The steps are the same as in SampleView, so the marked area meets the outline; change both
    // together.
    const int64_t stepX = (int64_t(v.SrcWidth) << 14) / v.DstWidth;
    const int64_t stepY = (int64_t(v.SrcHeight) << 14) / v.DstHeight;
    std::vector<int> cols(static_cast<size_t>(i2));
    for (int i = i1; i < i2; ++i) cols[size_t(i)] = int(v.SrcX + ((int64_t(i) * stepX) >> 14));
    // Per-channel result tables of the blend (blue, green, red order of the pixels).
    uint8_t lut[3][256];
    if (opacity >= 0) {
        const double a = std::min(opacity, 255) / 255.0;
        const TColor c = ResolveColor(color);
        const uint8_t ch[3] = {GetBValue(c), GetGValue(c), GetRValue(c)};
        for (int k = 0; k < 3; ++k)
            for (int p = 0; p < 256; ++p) lut[k][p] = uint8_t(Trunc(a * ch[k] + (1 - a) * p));
    }
    for (int j = j1; j < j2; ++j) {
        const int my = int(v.SrcY + ((int64_t(j) * stepY) >> 14));
        const int y = v.DstY + j;
        uint8_t* row = screen.Scanline(y);
        if (!row) continue;
        for (int i = i1; i < i2; ++i) {
            if (GetPixel(cols[size_t(i)], my) != 0) continue;
            const int x = v.DstX + i;
            uint8_t* p = row + int64_t(x) * bpp;
            if (opacity < 0) {
                // The pattern follows screen coordinates, so it does not move with the picture
                // when the view scrolls. The fourth byte of 32-bit pixels is not touched in either
                // mode.
                if ((x & 1) == (y & 1)) p[0] = p[1] = p[2] = 97;
            } else {
                p[0] = lut[0][p[0]];
                p[1] = lut[1][p[1]];
                p[2] = lut[2][p[2]];
            }
        }
    }
}

}  // namespace lr
