// Viewport geometry of the image view, free of any window: the exact zoom ratio, the
// layout of one axis (zoomed size, drawn size, offset, visible range), the column/row
// maps and the conversions between screen and bitmap coordinates.
//
// The zoom is held as an exact ratio P/Q (zoomed pixels per bitmap pixel), so that exact
// multiples land on their own column: at 300 % every bitmap column is exactly three
// screen columns, and at any zoom the bitmap column of zoomed column i is
// floor(i * Q / P). The maps are a cache of the same integer formulas that the
// conversions use outside the mapped range, so painting and conversion always agree.
#pragma once

#include <cstdint>
#include <vector>

namespace lr {

// Largest zoomed picture size per axis. Keeps every zoomed coordinate far inside 32 bits
// and bounds the maps (one 32-bit entry per zoomed column) to 64 MB at the very worst.
inline constexpr int64_t kLRMaxZoomedSize = int64_t(1) << 24;
// Smallest zoom in percent that the view accepts.
inline constexpr double kLRMinZoom = 0.001;

// Exact zoom ratio: zoomed size = bitmap size * P / Q.
struct TLRZoomRatio {
    int64_t P = 1, Q = 1;

    // From a zoom in percent, taken to a millionth of a percent.
    static TLRZoomRatio FromPercent(double zoom);

    // Bitmap column shown by zoomed column i: floor(i * Q / P).
    int64_t BitmapOf(int64_t i) const;
    // First zoomed column that shows bitmap column j (ceil(j * P / Q)) when magnifying;
    // when reducing, the zoomed column whose sample cell contains j (ceil((j + 1) P / Q) - 1).
    int64_t ZoomedOf(int64_t j) const;
    // round(n * P / Q) with halves to even, and floor(n * P / Q).
    int64_t RoundScale(int64_t n) const;
    int64_t FloorScale(int64_t n) const;
    bool Magnifies() const { return P > Q; }
    friend bool operator==(const TLRZoomRatio&, const TLRZoomRatio&) = default;
};

// Largest zoom in percent at which a picture of n pixels stays within kLRMaxZoomedSize.
double LRMaxZoomFor(int64_t n);

// One axis of the viewport. Inputs are set by the owner, Layout() derives the rest.
struct TLRAxisGeometry {
    // Inputs.
    double Zoom = 100;          // percent
    int BitmapSize = 0;         // w or h
    int AreaSize = 0;           // image-area width or height (client minus rulers)
    int RulerBefore = 0;        // left / top ruler
    int RulerAfter = 0;         // right / bottom ruler
    int Centering = 1;          // 0 left/top, 1 centre, 2 right/bottom
    int View = 0;               // ViewX / ViewY: zoomed column at the image area's edge

    // Derived by Layout().
    TLRZoomRatio Ratio;
    int Zoomed = 0;             // zoomed picture size
    int Drawn = 0;              // min(Zoomed, AreaSize)
    int Offset = 0;             // client position of the picture's first drawn pixel
    int FirstVisible = 0;       // first visible bitmap column
    int SnappedView = 0;        // View snapped to the first zoomed column of FirstVisible
    int VisibleBitmap = 0;      // bitmap columns on screen
    int VisibleScreen = 0;      // screen columns covered by the picture

    // Maps (full zoomed and bitmap ranges), rebuilt by BuildMaps when ratio or size change.
    std::vector<int32_t> BitmapOfZoomed;  // Zoomed + 2 entries, clamped to BitmapSize - 1
    std::vector<int32_t> ZoomedOfBitmap;  // BitmapSize + 2 entries

    void Layout();
    // Rebuilds the maps when their inputs changed since the last build; true when rebuilt.
    bool BuildMaps();
    bool MapsValid() const { return !BitmapOfZoomed.empty(); }

    // Conversions relative to the client area (offset and snapped view included). Inside
    // the maps they read the maps; outside, the same formulas the maps were built from.
    int ScreenToBitmap(int x) const
    {
        const int64_t d = int64_t(x) - Offset;
        if (d >= 0 && d < VisibleScreen) {
            const uint64_t z = uint64_t(SnappedView + d);
            if (z < BitmapOfZoomed.size()) return BitmapOfZoomed[z];
        }
        return ScreenToBitmapFormula(x);
    }
    int BitmapToScreen(int x) const
    {
        if (x >= 0 && uint64_t(x) < ZoomedOfBitmap.size()) {
            const int64_t s = int64_t(ZoomedOfBitmap[uint64_t(x)]) - SnappedView + Offset;
            if (s >= INT32_MIN && s <= INT32_MAX) return int(s);
        }
        return BitmapToScreenFormula(x);
    }
    int ScreenToBitmapFormula(int x) const;
    int BitmapToScreenFormula(int x) const;

    // Scroll room: A = floor(n * P / Q) (from n + 1 with extraPixel); max = A - AreaSize,
    // 0 when negative or when the bitmap column there is 0.
    int MaxView(bool extraPixel) const;
    int64_t ScaledFloor(bool extraPixel) const;

private:
    TLRZoomRatio mapRatio_;
    int mapBitmapSize_ = -1;
    int mapZoomed_ = -1;
};

}  // namespace lr
