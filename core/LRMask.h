// The raster form of a selection: a 1-bit (on/off) or 8-bit (degree 0..255) map of the
// picture's size with the inclusive bounding box of its selected pixels. It fills polygons
// and shapes into itself, restricts copies between bitmaps, and draws the selection: the
// marching-ants outline, the XOR fill and the marking of the outside.
//
// Rows are kept top-down (Scanline(r) + RowLen() == Scanline(r + 1)); one-bit rows hold
// the leftmost pixel in the most significant bit. The data block is created zero-filled by
// the first operation that needs it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/LRTypes.h"

namespace lr {

class TLRBaseBitmap;
class TLRBitmap;
class TLRPlatformCanvas;

// Where the mask is shown: the rectangle of mask pixels that is visible and the screen
// rectangle it is stretched onto (nearest sampling).
struct TLRMaskView {
    int SrcX = 0, SrcY = 0, SrcWidth = 0, SrcHeight = 0;
    int DstX = 0, DstY = 0, DstWidth = 0, DstHeight = 0;
};

enum TLRMaskShape : uint8_t { lrmsEllipse, lrmsRectangle };

class TLRMask {
public:
    static constexpr int kEmptyBox = 2147483647;

    TLRMask() = default;
    TLRMask(const TLRMask& o) { Assign(o); }
    TLRMask& operator=(const TLRMask& o) { Assign(o); return *this; }

    int Width() const { return width_; }
    int Height() const { return height_; }
    int BitsPerPixel() const { return bits_; }
    int64_t RowLen() const { return rowLen_; }
    // Inclusive bounding box; X1 = kEmptyBox when nothing is selected.
    int X1() const { return x1_; }
    int Y1() const { return y1_; }
    int X2() const { return x2_; }
    int Y2() const { return y2_; }
    void SetBox(int x1, int y1, int x2, int y2);
    bool HasData() const { return !data_.empty(); }
    // Value of a fully selected pixel: 1 or 255.
    int FullValue() const { return bits_ == 1 ? 1 : 255; }

    // Frees the data and sets the geometry (bits 1 or 8; sizes below 0 give 0). Raises
    // "Invalid size" when the block could not be addressed.
    void Allocate(int width, int height, bool resetBox = true, int bits = 1);
    // Keeps the common part of every common row (the top-left corner); the box is clipped.
    void Resize(int width, int height);
    // Nearest-sampled copy of another size with the same bits (an empty mask for a size of 0).
    std::unique_ptr<TLRMask> ScaledCopy(int width, int height) const;
    void Assign(const TLRMask& source);

    void SetPixel(int x, int y, int value);
    int GetPixel(int x, int y) const;
    bool IsSelected(int x, int y) const { return HasData() && GetPixel(x, y) != 0; }
    // Pixels x1..x2 of row y (clipped) get the value; returns how many were set.
    int SetSpan(int value, int x1, int x2, int y);
    uint8_t* Scanline(int row);                  // null outside the mask
    const uint8_t* Scanline(int row) const;

    void Fill(int value);
    void Clear();
    bool IsEmpty() const { return x1_ == kEmptyBox; }
    bool IsFull();
    bool Full() const { return full_; }
    void RecomputeBounds();

    // Even-odd scan conversion of the closed polygon; the box grows to the filled pixels.
    void FillPolygon(int value, const TPoint* pts, int count);
    // Several polygons separated by separator points, each with its own value when values
    // is given (one per polygon), else with value; then IsFull runs.
    void AddPolygons(int value, const int* values, int count, const TPoint* pts);
    void Invert(int value);
    // Moves the selected content. With cut the move is made in full and what leaves the mask
    // is lost; without, dx and dy are reduced so that the box stays inside.
    void Translate(int& dx, int& dy, bool cut);
    // Combines an lr8g or lr8p bitmap placed at (x, y): one-bit masks keep only pixels over
    // non-zero bitmap pixels, eight-bit masks take the minimum. Pixels outside it stay.
    void IntersectWithGray(const TLRBitmap& bitmap, int x, int y, bool recompute = true);
    // A filled shape (border > 0: a ring of that width) drawn with value into the mask.
    void DrawShape(const TRect& rect, TLRMaskShape shape, bool antialias, int border = 0, int value = 255);

    // Copies source pixels into target wherever the mask selects them, blending by the
    // degree with eight-bit masks. The source's top-left pixel lies at (sourceX, sourceY) in
    // mask coordinates (a crop of the box, or 0, 0 for a whole picture); the target is laid
    // over the mask. Every access is limited to the mask and both bitmaps. Returns false when
    // the formats cannot be combined.
    bool CopyThroughMask(TLRBitmap& target, const TLRBitmap& source, int sourceX = 0, int sourceY = 0);

    // Screen positions of the outline pixels of the visible part inside clip, row by row:
    // selected pixels with an unselected neighbour.
    std::vector<TPoint> OutlinePoints(const TLRMaskView& view, const TRect& clip);
    // Marching ants over the visible part; returns the screen rectangle of the box.
    TRect DrawOutline(TLRPlatformCanvas& canvas, TColor color1, TColor color2, int phase, const TLRMaskView& view);
    // One-bit masks: the box region inverted on the canvas.
    void DrawXor(TLRPlatformCanvas& canvas, const TLRMaskView& view);
    // Marks the pixels of a 24-bit (or 32-bit) screen bitmap outside the selection: opacity -1
    // draws a gray checkerboard, 0..255 blends the colour over them.
    void MarkOutside(TLRBaseBitmap& screen, const TLRMaskView& view, TColor color, int opacity);
    // Screen rectangle of the box under the view.
    TRect ScreenBox(const TLRMaskView& view) const;

private:
    uint8_t* Data();
    void ResetBox() { x1_ = y1_ = kEmptyBox; x2_ = y2_ = 0; }
    void Widen(int x1, int y1, int x2, int y2);
    std::vector<uint8_t> SampleView(const TLRMaskView& view, int i1, int j1, int i2, int j2) const;

    int width_ = 0, height_ = 0, bits_ = 1;
    int64_t rowLen_ = 0;
    std::vector<uint8_t> data_;
    int x1_ = kEmptyBox, y1_ = kEmptyBox, x2_ = 0, y2_ = 0;
    bool full_ = false;
    std::vector<uint8_t> outline_;   // screen-size buffer of the last outline, reused
};

}  // namespace lr
