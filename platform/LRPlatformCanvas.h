// The platform drawing context: a device-context-like canvas over a QPainter on a QImage
// that wraps rows owned elsewhere (or a private image), or over a painter owned by a widget.
// Drawing follows the classic raster conventions: integer coordinates on pixels, the right
// and bottom edges of rectangles and ellipses excluded, the last pixel of a line not drawn,
// raster modes (XOR and NOT for rubber bands). No antialiasing is done here; the
// antialiased engine (platform/LRGraphics.h) draws through the same painter. On 32-bit
// images of its own the canvas writes solid shapes and wide pens as spans itself, by the
// same conventions (the painter's per-shape setup cost more than the pixels).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QString>

#include "platform/LRTypes.h"
#include "platform/LRLogFont.h"

class QColor;
class QFont;
class QImage;
class QPainter;
class QTransform;

namespace lr {

// Pen and brush styles, in the order of the drawing files and object properties.
enum TLRPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TLRBrushStyle : uint8_t {
    bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross
};
// Raster modes: how the pen and brush combine with the pixels already there.
enum TLRPenMode : uint8_t {
    pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot, pmMergeNotPen,
    pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
};

// Pixel layouts a canvas can wrap without copying (rows top-down in memory).
enum class TLRImageLayout : uint8_t {
    Mono,        // 1 bit, most significant bit leftmost, 0 black, 1 white
    Indexed8,    // palette index (drawn through a 32-bit shadow, see Flush)
    Gray8,
    BGR24,       // blue, green, red
    BGRX32,      // blue, green, red, unused (written 255)
    BGRA32Premultiplied
};

struct TSize {
    int cx = 0, cy = 0;
    friend constexpr bool operator==(const TSize&, const TSize&) = default;
};

// The font's vertical measures in pixels.
struct TLRTextMetrics {
    int Height = 0;           // ascent + descent (the cell height)
    int Ascent = 0;
    int Descent = 0;
    int InternalLeading = 0;  // cell height - character (em) height
    int ExternalLeading = 0;
    int AveCharWidth = 0;
    int MaxCharWidth = 0;
};

// Text alignment flags: horizontal (left, right, centre) + vertical (top, bottom, baseline).
inline constexpr unsigned taLeft = 0, taRight = 2, taCenter = 6;
inline constexpr unsigned taTop = 0, taBottom = 8, taBaseline = 24;
inline constexpr unsigned taUpdateCP = 1;  // text starts at, and moves, the current position

class TLRPlatformCanvas {
public:
    // Wraps rows in memory (top-down, `stride` bytes apart); nothing is copied and the rows
    // must outlive the canvas. For Indexed8 the palette (BGR triples) is used for the shadow.
    TLRPlatformCanvas(uint8_t* rows, int width, int height, int64_t stride, TLRImageLayout layout,
                      const TRGB* palette = nullptr, int paletteCount = 0);
    // A private 24-bit image of the given size (white), e.g. for measuring.
    TLRPlatformCanvas(int width, int height);
    // Draws on an image owned by the caller (it must outlive the canvas).
    explicit TLRPlatformCanvas(QImage& image);
    // Draws through a painter that is already active (a widget's paint event); the painter's
    // state is saved here and restored at destruction.
    explicit TLRPlatformCanvas(QPainter& painter);
    ~TLRPlatformCanvas();
    TLRPlatformCanvas(const TLRPlatformCanvas&) = delete;
    TLRPlatformCanvas& operator=(const TLRPlatformCanvas&) = delete;

    bool IsValid() const;          // the painter is active
    int Width() const;
    int Height() const;

    // --- pen, brush, font, modes ---
    TColor PenColor() const { return penColor_; }
    void SetPenColor(TColor c);
    int PenWidth() const { return penWidth_; }
    void SetPenWidth(int w);
    TLRPenStyle PenStyle() const { return penStyle_; }
    void SetPenStyle(TLRPenStyle s);
    TLRPenMode PenMode() const { return penMode_; }
    void SetPenMode(TLRPenMode m);
    TColor BrushColor() const { return brushColor_; }
    void SetBrushColor(TColor c);
    TLRBrushStyle BrushStyle() const { return brushStyle_; }
    void SetBrushStyle(TLRBrushStyle s);
    // Colour behind hatch lines and dash gaps (clNone, or a clear brush: transparent).
    TColor BackColor() const { return backColor_; }
    void SetBackColor(TColor c);

    const TLRLogFont& Font() const { return font_; }
    void SetFont(const TLRLogFont& lf);
    TColor FontColor() const { return fontColor_; }
    void SetFontColor(TColor c);
    unsigned TextAlign() const { return textAlign_; }
    void SetTextAlign(unsigned flags) { textAlign_ = flags; }

    // --- position, origin, clip ---
    TPoint PenPos() const { return pos_; }
    void MoveTo(int x, int y) { pos_ = {x, y}; }
    TPoint ViewportOrigin() const { return origin_; }
    void SetViewportOrigin(int x, int y);
    void SetClipRect(const TRect& r);   // in logical coordinates
    void ResetClip();
    bool HasClip() const { return clipOn_; }
    TRect ClipRect() const;             // the clip, or the whole surface, in logical coordinates

    // --- drawing (logical coordinates) ---
    void LineTo(int x, int y);                          // last pixel not drawn
    void Polyline(const TPoint* pts, int count);        // last pixel not drawn
    void Polygon(const TPoint* pts, int count);         // filled (alternate rule), outlined
    void Rectangle(int x1, int y1, int x2, int y2);
    void FillRect(const TRect& r);                      // brush only, no outline
    void FrameRect(const TRect& r);                     // one-pixel frame in the brush colour
    void Ellipse(int x1, int y1, int x2, int y2);
    void RoundRect(int x1, int y1, int x2, int y2, int cornerWidth, int cornerHeight);
    // Arc of the ellipse in the box from the radial through (x3, y3) counter-clockwise to
    // the radial through (x4, y4).
    void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
    void Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
    void SetPixel(int x, int y, TColor c);
    TColor Pixel(int x, int y) const;                   // clNone outside
    void DrawPoints(const TPoint* pts, int count, TColor c);  // single pixels, pen mode applies

    // Text at (x, y) aligned by TextAlign, rotated by the font's escapement; the background
    // is filled with the brush colour unless the brush is clear.
    void TextOut(int x, int y, const QString& text);
    // The same, clipped to the rectangle (which is filled first when the brush is not clear).
    void TextRect(const TRect& r, int x, int y, const QString& text);
    TSize TextExtent(const QString& text);
    int TextWidth(const QString& text) { return TextExtent(text).cx; }
    int TextHeight(const QString& text) { return TextExtent(text).cy; }
    TLRTextMetrics TextMetrics();

    // Stretches the source rectangle of a 1-bit image (0 black, 1 white, MSB leftmost) onto
    // the destination rectangle with the raster mode (pmXor inverts where bits are set).
    void StretchMono(const uint8_t* bits, int width, int height, int64_t stride, const TRect& src,
                     const TRect& dst, TLRPenMode mode);
    // Copies a 24-bit (BGR) block onto the canvas, stretched to the destination.
    void StretchBGR24(const uint8_t* bits, int width, int height, int64_t stride, const TRect& src,
                      const TRect& dst);

    // Writes the shadow of an Indexed8 or Mono surface back into the wrapped rows (done at
    // destruction too). Other layouts are drawn in place and need no flush.
    void Flush();
    // Ends drawing without writing anything back: for when the wrapped rows are gone.
    void Detach();

    // --- for the platform layer itself (the antialiased engine shares the painter) ---
    QPainter& Painter();
    QImage* Image();                      // null when drawing through an outside painter
    // The rows of a 32-bit target this canvas paints itself (for direct span writes):
    // false for other layouts and outside painters.
    bool Rows32(uint8_t*& bits, int64_t& stride) const;
    QTransform DeviceTransform() const;   // logical to device: viewport origin, outside painter
    // The painter's state is shared by the plain canvas and any engine over it; whoever
    // draws next re-applies its own state when another client drew last.
    int ActiveClient() const { return activeClient_; }
    void SetActiveClient(int id) { activeClient_ = id; }
    int NewClientId() { return ++lastClientId_; }
    const QFont& QtFont();

    // Recording (one pass for translucent objects): the spans this canvas would write into
    // a 32-bit target are kept instead, in device pixels inside the clip and in drawing
    // order; whatever would need the painter (or an engine over it) is not drawn and leaves
    // the recording incomplete. EndRecording tells whether everything went into spans.
    struct TRecordedSpan {
        int Y, X0, X1;   // pixels X0..X1 of row Y
        uint32_t Pixel;  // 0xAARRGGBB, opaque
    };
    void BeginRecording(std::vector<TRecordedSpan>& spans);
    bool EndRecording();
    bool Recording() const { return record_ != nullptr; }
    void MarkIncomplete() { recordIncomplete_ = true; }
    // Spans (and nothing the painter draws) are also kept inside this device rectangle: a
    // redraw of part of a band need not write the rest, and spans are the same whatever
    // cuts them.
    void SetSpanLimit(const TRect& device);

private:
    struct TImpl;
    // Direct stores of opaque spans into a 32-bit target (device coordinates inside clip).
    struct TSpanStore {
        uint8_t* bits = nullptr;
        int64_t stride = 0;
        TRect clip;
        TPoint origin;
        std::vector<TRecordedSpan>* record = nullptr;
        void operator()(int x0, int x1, int y, uint32_t v) const;  // logical x0..x1 of row y
        static uint32_t Pixel(TColor c);
    };
    bool SpanStore(TSpanStore& store) const;
    TColor ModeColor(TColor c) const;  // the colour drawn in the pen mode (black, white or c)
    bool StrokeWide(const double* xy, int count, bool closed);  // x, y pairs
    void RoundShape(bool ellipse, int l, int t, int r, int bt, int cw, int ch, bool pen, bool brush);
    void Begin();
    void UseImage(QImage& image);
    bool Prepare(bool pen, bool brush);  // false while recording
    void ApplyPen();
    void ApplyBrush();
    void ApplyMode();
    bool PenVisible() const;
    bool BrushVisible() const;
    void StrokeOrFill(int kind, int x1, int y1, int x2, int y2, int a, int b, int c, int d);
    void DrawTextAt(int x, int y, const QString& text, const TRect* clip);

    std::unique_ptr<TImpl> d_;
    TColor penColor_ = clBlack;
    int penWidth_ = 1;
    TLRPenStyle penStyle_ = psSolid;
    TLRPenMode penMode_ = pmCopy;
    TColor brushColor_ = clWhite;
    TLRBrushStyle brushStyle_ = bsSolid;
    TColor backColor_ = clWhite;
    TLRLogFont font_;
    TColor fontColor_ = clBlack;
    unsigned textAlign_ = taLeft | taTop;
    TPoint pos_;
    TPoint origin_;
    TRect clip_;
    bool clipOn_ = false;
    bool fontDirty_ = true;
    // Which parts of the painter's state must be applied before the next drawing call.
    enum : unsigned { kPenDirty = 1, kBrushDirty = 2, kModeDirty = 4, kAllDirty = 7 };
    unsigned dirty_ = kAllDirty;
    int activeClient_ = 0;
    int lastClientId_ = 0;
    std::vector<TRecordedSpan>* record_ = nullptr;
    bool recordIncomplete_ = false;
    TRect spanLimit_;
    bool spanLimitOn_ = false;
};

// Qt colour of a 0x00BBGGRR value (clNone gives transparent). The platform layer takes plain
// colours: system colours are resolved by the layers above before they get here.
QColor ToQColor(TColor c, int alpha = 255);

}  // namespace lr
