/*
 * Converts a selection record to bytes and back, and adapts a record that was read to the current
 * picture. LRReadSelectionRecord picks the layout from the first four bytes and leaves the rest to
 * ReadBody, which checks counts and sizes against the bytes that remain before it allocates. The
 * writer stores an empty mask box in the exact form ReadBody demands, so the two must change
 * together. LRFitSelectionRecord belongs after a successful read, since a failed one can leave the
 * record partly filled.
 */
#include "view/LRSelectionStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "core/LRStream.h"
#include "view/LRVectorizedSelection.h"

namespace lr {

namespace {

constexpr int32_t kUnknownLayoutVersion = 100001;
constexpr int kEmpty = TLRMask::kEmptyBox;

// 100001 counts as a version here so that such a stream is not taken for the oldest layout;
// LRReadSelectionRecord then refuses it.
bool IsVersion(int32_t v) { return v == kUnknownLayoutVersion || (v >= 13100 && v <= 14100); }

// Rows are padded to 32 bits: 33 pixels at 1 bit take 8 bytes. Widening to 64 bits first keeps a
// large width from overflowing.
int64_t MaskRowLen(int width, int bits) { return ((int64_t(width) * bits + 31) / 32) * 4; }

bool WriteBox(TLRStream& s, int x1, int y1, int x2, int y2)
{
    return WriteI32LE(s, x1) && WriteI32LE(s, y1) && WriteI32LE(s, x2) && WriteI32LE(s, y2);
}

// A polygon point is a separator or lies on the stored picture (pixel corners 0..size).
bool PointOk(const TDPoint& p, int w, int h)
{
    // Tested before the range, since a separator's x marks it and need not lie on the picture.
    if (TLRVectorizedSelection::IsSeparator(p)) return true;
    return std::isfinite(p.X) && std::isfinite(p.Y) && p.X >= 0 && p.Y >= 0 && p.X <= w && p.Y <= h;
}

bool ReadBody(TLRByteReader& r, int32_t version, TLRSelectionRecord& rec)
{
    rec.Version = version;
    rec.Width = r.I32LE();
    rec.Height = r.I32LE();
    if (r.Failed() || rec.Width < 0 || rec.Height < 0) return false;
    const int32_t n = r.I32LE();
    const int pointSize = version == 0 ? 8 : 16;
    // Checked in 64 bits before the resize, so a damaged count cannot ask for more points than the
    // stream has bytes for.
    if (r.Failed() || n < 0 || int64_t(n) * pointSize > r.Remaining()) return false;
    rec.Points.resize(size_t(n));
    for (TDPoint& p : rec.Points) {
        if (version == 0) {
            p.X = r.I32LE();
            p.Y = r.I32LE();
        } else {
            p.X = r.F64LE();
            p.Y = r.F64LE();
        }
        if (!PointOk(p, rec.Width, rec.Height)) return false;
    }
    rec.Box.left = r.I32LE();
    rec.Box.top = r.I32LE();
    rec.Box.right = r.I32LE();
    rec.Box.bottom = r.I32LE();
    if (r.Failed()) return false;
    const TRect& b = rec.Box;
    // The polygon box: zero without points, else ordered and on the picture.
    if (!(b == TRect{}) &&
        (b.left < 0 || b.top < 0 || b.left > b.right || b.top > b.bottom || b.right > rec.Width || b.bottom > rec.Height))
        return false;
    rec.Values.clear();
    if (version != 0) {
        const int32_t m = r.I32LE();
        if (r.Failed() || m < 0 || int64_t(m) * 4 > r.Remaining()) return false;
        rec.Values.resize(size_t(m));
        for (int32_t& v : rec.Values) v = r.I32LE();
    } else {
        // The oldest layout selects every polygon with 1.
        int polygons = 0;
        // Each separator ends a polygon, and so does a last point that is not one: four points, a
        // separator and three points make 2.
        for (size_t i = 0; i < rec.Points.size(); ++i)
            if (TLRVectorizedSelection::IsSeparator(rec.Points[i]) || i + 1 == rec.Points.size()) ++polygons;
        rec.Values.assign(size_t(polygons), 1);
    }
    const uint8_t has = r.U8();
    rec.LayerX = r.I32LE();
    rec.LayerY = r.I32LE();
    rec.ShapeKind = version == 0 ? 0 : r.I32LE();
    const int32_t bits = r.I32LE();
    int32_t mb[4];
    for (int32_t& v : mb) v = r.I32LE();
    const uint8_t full = r.U8();
    if (r.Failed() || has > 1 || full > 1 || (bits != 1 && bits != 8)) return false;
    rec.HasSelection = has != 0;
    // The mask box holds inclusive pixel indices, so its right and bottom must stay below the
    // size, while the polygon box above may equal it. The empty box must match in all four
    // numbers.
    const bool emptyBox = mb[0] == kEmpty;
    if (emptyBox) {
        if (mb[1] != kEmpty || mb[2] != 0 || mb[3] != 0) return false;
    } else if (mb[0] < 0 || mb[1] < 0 || mb[0] > mb[2] || mb[1] > mb[3] || mb[2] >= rec.Width || mb[3] >= rec.Height) {
        return false;
    }
    // The rows must be in the stream before anything is allocated for them.
    const int64_t rowLen = MaskRowLen(rec.Width, bits);
    const std::optional<int64_t> total = CheckedMul(rowLen, int64_t(rec.Height));
    if (!total || *total > r.Remaining()) return false;
    rec.Mask.Allocate(rec.Width, rec.Height, true, bits);
    for (int k = 0; k < rec.Height; ++k) {
        // The bottom row comes first: with a height of 3 the rows are filled in the order 2, 1, 0.
        uint8_t* row = rec.Mask.Scanline(rec.Height - 1 - k);
        if (!row || !r.Bytes(row, rowLen)) return false;
    }
    if (!emptyBox) rec.Mask.SetBox(mb[0], mb[1], mb[2], mb[3]);
    if (full) rec.Mask.IsFull();   // the flag is a cache: confirmed against the data
    return !r.Failed();
}

}  // namespace

// The size comes from the mask, and rec.Version, rec.Width and rec.Height are ignored, so a record
// read from the oldest layout is written back in the current one. After a failure the bytes
// already written stay in the stream.
bool LRWriteSelectionRecord(TLRStream& s, const TLRSelectionRecord& rec)
{
    const TLRMask& m = rec.Mask;
    const int bits = m.BitsPerPixel() == 8 ? 8 : 1;
    bool ok = WriteI32LE(s, kLRSelectionStreamVersion) && WriteI32LE(s, m.Width()) && WriteI32LE(s, m.Height()) &&
              WriteI32LE(s, int32_t(rec.Points.size()));
    for (size_t i = 0; ok && i < rec.Points.size(); ++i)
        ok = WriteF64LE(s, rec.Points[i].X) && WriteF64LE(s, rec.Points[i].Y);
    ok = ok && WriteBox(s, rec.Box.left, rec.Box.top, rec.Box.right, rec.Box.bottom) &&
         WriteI32LE(s, int32_t(rec.Values.size()));
    for (size_t i = 0; ok && i < rec.Values.size(); ++i) ok = WriteI32LE(s, rec.Values[i]);
    ok = ok && WriteU8(s, rec.HasSelection ? 1 : 0) && WriteI32LE(s, rec.LayerX) && WriteI32LE(s, rec.LayerY) &&
         WriteI32LE(s, rec.ShapeKind) && WriteI32LE(s, bits);
    if (m.IsEmpty()) ok = ok && WriteBox(s, kEmpty, kEmpty, 0, 0);
    else ok = ok && WriteBox(s, m.X1(), m.Y1(), m.X2(), m.Y2());
    ok = ok && WriteU8(s, m.Full() ? 1 : 0);
    const int64_t rowLen = MaskRowLen(m.Width(), bits);
    std::vector<uint8_t> zero;
    for (int k = 0; ok && k < m.Height(); ++k) {
        const int row = m.Height() - 1 - k;
        const uint8_t* p = m.HasData() ? m.Scanline(row) : nullptr;
        // Rows without data are written as zeros, because ReadBody expects every row that the
        // height announces.
        if (!p) {
            zero.assign(size_t(rowLen), 0);
            p = zero.data();
        }
        ok = s.Write(p, rowLen);
    }
    return ok;
}

bool LRReadSelectionRecord(TLRStream& s, TLRSelectionRecord& rec)
{
    const int64_t start = s.Position();
    TLRByteReader r(s);
    int32_t version = r.I32LE();
    bool ok = false;
    if (!r.Failed()) {
        if (!IsVersion(version)) {
            // No version field: the oldest layout, read from the first byte.
            version = 0;
            // The four bytes just read were the width in this layout, so the stream goes back to
            // the start before ReadBody reads them again.
            ok = s.Seek(start) && ReadBody(r, 0, rec);
        } else if (version != kUnknownLayoutVersion) {
            ok = ReadBody(r, version, rec);
        }
    }
    if (!ok) s.Seek(start);
    return ok;
}

void LRFitSelectionRecord(TLRSelectionRecord& rec, int pictureWidth, int pictureHeight, int mode, int currentLayerX,
                          int currentLayerY)
{
    TLRMask& m = rec.Mask;
    const int w = std::max(pictureWidth, 0), h = std::max(pictureHeight, 0);
    auto movePoints = [&](int dx, int dy) {
        for (TDPoint& p : rec.Points)
            if (!TLRVectorizedSelection::IsSeparator(p)) {
                p.X += dx;
                p.Y += dy;
            }
        rec.Box = TRect{rec.Box.left + dx, rec.Box.top + dy, rec.Box.right + dx, rec.Box.bottom + dy};
    };
    if (mode == 2) {
        // Placed where the stored layer lay relative to the current one; the polygons
        // belonged to the old placement.
        // A move of more than the mask's size empties it anyway; the clamp keeps the
        // arithmetic of the move far inside 32 bits.
        int dx = int(std::clamp<int64_t>(int64_t(rec.LayerX) - currentLayerX, -int64_t(m.Width()), m.Width()));
        // A stored layer y of 120 against a current one of 100 moves the mask down by 20.
        int dy = int(std::clamp<int64_t>(int64_t(rec.LayerY) - currentLayerY, -int64_t(m.Height()), m.Height()));
        rec.Points.clear();
        rec.Values.clear();
        rec.Box = TRect{};
        if ((dx != 0 || dy != 0) && !m.IsEmpty()) m.Translate(dx, dy, true);
    } else if ((m.Width() != w || m.Height() != h) && !m.IsEmpty() && mode == 1) {
        // The box is inclusive, so the last valid column is w - 1: X2 = 119 in a width of 100
        // gives dx = -20. The shift is zero or negative, so the selection moves left or up, never
        // right or down.
        int dx = m.X2() >= w ? (w - 1) - m.X2() : 0;
        int dy = m.Y2() >= h ? (h - 1) - m.Y2() : 0;
        if (dx != 0 || dy != 0) {
            m.Translate(dx, dy, true);
            movePoints(dx, dy);
        }
    }
    // Runs after the moves above, which need the mask at its stored size; resizing first could cut
    // off pixels that the move would have brought inside.
    if (m.Width() != w || m.Height() != h) {
        m.Resize(w, h);
        if (!m.IsEmpty()) m.RecomputeBounds();
    }
    // Polygons follow the picture (points on pixel corners 0..size).
    for (TDPoint& p : rec.Points)
        if (!TLRVectorizedSelection::IsSeparator(p)) {
            // Separators are skipped here because a clamped x would no longer mark one, and two
            // polygons would merge.
            p.X = std::clamp(p.X, 0.0, double(w));
            p.Y = std::clamp(p.Y, 0.0, double(h));
        }
    rec.Box = TRect{Clamp(rec.Box.left, 0, w), Clamp(rec.Box.top, 0, h), Clamp(rec.Box.right, 0, w),
                    Clamp(rec.Box.bottom, 0, h)};
}

}  // namespace lr
