// The antialiased drawing surface: vector graphics with double coordinates, fractional pen
// widths, transparency and antialiasing over a platform canvas. With antialiasing asked (and
// the vector engine available) every primitive goes to the engine; otherwise the same calls
// go to the plain platform canvas with integer coordinates and no transparency.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include <QString>

#include "core/LRDPointsList.h"
#include "core/LRTypes.h"
#include "platform/LRGraphics.h"
#include "platform/LRPlatformCanvas.h"

namespace lr {

class TLRBitmap;
class TLRCanvas;

// Raised when the engine cannot make one of its objects: the code names which one.
inline constexpr int kEngineGraphicsError = 21001;
inline constexpr int kEnginePenError = 21002;
inline constexpr int kEngineGradientBrushError = 21003;
inline constexpr int kEngineSolidBrushError = 21004;
inline constexpr int kEngineHatchBrushError = 21005;

class TLRPen {
public:
    TColor Color() const { return color_; }
    void SetColor(TColor c) { color_ = c; Changed(); }
    int Transparency() const { return transparency_; }     // 0..255, 255 opaque
    void SetTransparency(int t) { transparency_ = Clamp(t, 0, 255); Changed(); }
    float Width() const { return width_; }
    void SetWidth(float w) { width_ = w; Changed(); }
    TLRPenStyle Style() const { return style_; }
    void SetStyle(TLRPenStyle s) { style_ = s; Changed(); }
    TLRPenMode Mode() const { return mode_; }
    void SetMode(TLRPenMode m) { mode_ = m; Changed(); }
    TLRLineJoin LineJoin() const { return join_; }
    void SetLineJoin(TLRLineJoin j) { join_ = j; Changed(); }
    TLRLineCap StartCap() const { return startCap_; }
    void SetStartCap(TLRLineCap c) { startCap_ = c; Changed(); }
    TLRLineCap EndCap() const { return endCap_; }
    void SetEndCap(TLRLineCap c) { endCap_ = c; Changed(); }

private:
    friend class TLRCanvas;
    explicit TLRPen(TLRCanvas& owner) : owner_(owner) {}
    void Changed();

    TLRCanvas& owner_;
    TColor color_ = clWhite;
    int transparency_ = 255;
    float width_ = 1;
    TLRPenStyle style_ = psSolid;
    TLRPenMode mode_ = pmCopy;
    TLRLineJoin join_ = TLRLineJoin::Miter;
    TLRLineCap startCap_ = TLRLineCap::Flat;
    TLRLineCap endCap_ = TLRLineCap::Flat;
};

class TLRBrush {
public:
    TColor Color() const { return color_; }
    void SetColor(TColor c) { color_ = c; Changed(); }
    int Transparency() const { return transparency_; }
    void SetTransparency(int t) { transparency_ = Clamp(t, 0, 255); Changed(); }
    // Hatch background and gradient end colour.
    TColor Color2() const { return color2_; }
    void SetColor2(TColor c) { color2_ = c; Changed(); }
    int Transparency2() const { return transparency2_; }
    void SetTransparency2(int t) { transparency2_ = Clamp(t, 0, 255); Changed(); }
    TLRBrushStyle Style() const { return style_; }
    void SetStyle(TLRBrushStyle s) { style_ = s; Changed(); }
    // A linear gradient from Color to Color2 along the two points (all 0: no gradient).
    TDPoint GradientStart() const { return gradStart_; }
    TDPoint GradientEnd() const { return gradEnd_; }
    void SetGradient(TDPoint start, TDPoint end) { gradStart_ = start; gradEnd_ = end; Changed(); }
    bool HasGradient() const { return !(gradStart_ == TDPoint{} && gradEnd_ == TDPoint{}); }

private:
    friend class TLRCanvas;
    explicit TLRBrush(TLRCanvas& owner) : owner_(owner) {}
    void Changed();

    TLRCanvas& owner_;
    TColor color_ = clWhite;
    int transparency_ = 255;
    TColor color2_ = 0;
    int transparency2_ = 0;
    TLRBrushStyle style_ = bsSolid;
    TDPoint gradStart_, gradEnd_;
};

// Options of path text: an outline around the glyphs (width 0: none).
class TLRCanvasTextStyling {
public:
    int Mode() const { return mode_; }
    void SetMode(int m) { mode_ = m; Changed(); }
    TColor OutlineColor() const { return outlineColor_; }
    void SetOutlineColor(TColor c) { outlineColor_ = c; Changed(); }
    double OutlineWidth() const { return outlineWidth_; }
    void SetOutlineWidth(double w) { outlineWidth_ = w; Changed(); }
    int FillTransparency() const { return fillTransparency_; }
    void SetFillTransparency(int t) { fillTransparency_ = Clamp(t, 0, 255); Changed(); }
    int OutlineTransparency() const { return outlineTransparency_; }
    void SetOutlineTransparency(int t) { outlineTransparency_ = Clamp(t, 0, 255); Changed(); }
    int ShadowTransparency() const { return shadowTransparency_; }
    void SetShadowTransparency(int t) { shadowTransparency_ = Clamp(t, 0, 255); Changed(); }
    bool Flag() const { return flag_; }
    void SetFlag(bool f) { flag_ = f; Changed(); }
    std::function<void(TLRCanvasTextStyling&)> OnChange;

private:
    void Changed() { if (OnChange) OnChange(*this); }
    int mode_ = 0;
    TColor outlineColor_ = 0;
    double outlineWidth_ = 0;
    int fillTransparency_ = 255, outlineTransparency_ = 255, shadowTransparency_ = 255;
    bool flag_ = false;
};

// Directions of FillGradient.
enum TLRGDIPlusGradient : uint8_t {
    gpgLeftToRight, gpgRightToLeft, gpgTopToBottom, gpgBottomToTop,
    gpgHorizontalCentre,   // start colour on the vertical centre line, end colour at left and right
    gpgVerticalCentre,     // start colour on the horizontal centre line, end colour at top and bottom
    gpgTopLeft, gpgTopRight, gpgBottomLeft, gpgBottomRight  // from that corner across
};

class TLRCanvas {
public:
    // Over a platform canvas (not owned). bitmap: the bitmap whose canvas this is, if any.
    // Raises "Error creating GDI+ object (#21001)" when the engine cannot draw on the canvas.
    TLRCanvas(TLRPlatformCanvas& canvas, TLRBitmap* bitmap, bool antialias, bool highQuality = true);
    TLRCanvas(TLRPlatformCanvas& canvas, bool antialias) : TLRCanvas(canvas, nullptr, antialias) {}
    // Over the bitmap's platform canvas (the bitmap switches to lrTBitmap and must outlive
    // this canvas).
    TLRCanvas(TLRBitmap& bitmap, bool antialias);
    virtual ~TLRCanvas();
    TLRCanvas(const TLRCanvas&) = delete;
    TLRCanvas& operator=(const TLRCanvas&) = delete;

    // Called first when the canvas is freed.
    std::function<void(TLRCanvas&)> OnDestroy;

    bool EngineActive() const { return engine_ != nullptr; }
    bool Antialias() const { return antialias_; }
    TLRPen& Pen() { return pen_; }
    TLRBrush& Brush() { return brush_; }
    TLRCanvasTextStyling& TextStyling() { return textStyling_; }
    TLRBitmap* AttachedBitmap() const { return bitmap_; }
    TLRPlatformCanvas& Handle() { return canvas_; }
    const TLRLogFont& Font() const { return canvas_.Font(); }
    void SetFont(const TLRLogFont& lf) { canvas_.SetFont(lf); }
    TDPoint PenPos() const { return pos_; }

    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void Line(double x1, double y1, double x2, double y2);
    // count must equal the number of points: "Invalid polyline array" / "Invalid polygon array".
    void Polyline(std::span<const TPoint> pts, int count);
    void Polyline(std::span<const TPoint> pts) { Polyline(pts, int(pts.size())); }
    void Polygon(std::span<const TPoint> pts, int count);
    void Polygon(std::span<const TPoint> pts) { Polygon(pts, int(pts.size())); }
    // Figures split at separator points; each closed one drawn as a polygon, the others as
    // open lines; the last figure is closed when `closed` is set. smoothing 0..100 turns
    // figures of more than two points into smooth curves first.
    void PolylineD(const TDPoint* pts, int count, bool closed = false, double smoothing = 0,
                   bool clipToBox = false);
    void PolylineD(const TLRDPointsList& list, bool closed = false, double smoothing = 0)
    {
        PolylineD(list.Data(), list.Count(), closed, smoothing);
    }
    void FillRect(const TRect& r);
    void Rectangle(const TRect& r);
    void Rectangle(int x1, int y1, int x2, int y2) { Rectangle(TRect{x1, y1, x2, y2}); }
    void RoundRect(int x1, int y1, int x2, int y2, int cornerWidth, int cornerHeight);
    void Ellipse(const TRect& r);
    void Ellipse(int x1, int y1, int x2, int y2) { Ellipse(TRect{x1, y1, x2, y2}); }
    // Arc of the ellipse in the box from the radial through (x3, y3) counter-clockwise to
    // the radial through (x4, y4).
    void Arc(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4);
    // A circular arc from (x1, y1) to (x2, y2) bulging by `bulge` = tan(sweep / 4): 1 is a
    // half circle, positive values turn counter-clockwise on screen, 0 a straight line.
    void ArcBetween(double x1, double y1, double x2, double y2, double bulge);
    // Widens r (pixels left..right-1) to hold the points ArcBetween draws.
    static void ArcBetweenExtent(double x1, double y1, double x2, double y2, double bulge, TRect& r);
    // Cardinal curve (tension 0.5) through the points; engine only.
    void Curve(const TDPoint* pts, int count);
    void Curve(std::span<const TPoint> pts);

    void TextOut(double x, double y, const QString& text);
    void TextRect(const TRect& r, int x, int y, const QString& text);
    int TextWidth(const QString& text) { return TextExtent(text).cx; }
    int TextHeight(const QString& text) { return TextExtent(text).cy; }
    TSize TextExtent(const QString& text);
    // Text turned by angle degrees (clockwise on screen) about the centre of its box at (x, y).
    void TextOutRotated(double x, double y, double angle, const QString& text);
    void FillGradient(const TRect& r, TColor startColor, TLRGDIPlusGradient direction, TColor endColor);

    void Rotate(double degrees);          // clockwise on screen
    void Translate(double dx, double dy); // also moves the platform viewport origin
    void ResetTransform();
    void SetCompositing(TLRCompositing mode, bool highQuality);

    // The engine pen/brush as built from Pen and Brush (for callers that draw paths).
    TLRGraphics* Engine() { return engine_.get(); }
    void DrawPath(const TLRGraphicsPath& path, bool fill, bool stroke);

    // Bezier control points of a smooth curve through the figure and its flattened form.
    static std::vector<TDPoint> SmoothFigure(const TDPoint* pts, int count, bool closed, double smoothing);
    static std::vector<TDPoint> CardinalBeziers(const TDPoint* pts, int count, double tension = 0.5);

private:
    friend class TLRPen;
    friend class TLRBrush;
    void PenChanged();
    void BrushChanged();
    bool PrepareEngine();          // rebuilds the engine pen/brush when changed
    bool OutlineVisible() const;   // pen of width > 0 that is not clear
    void DrawFigure(const TDPoint* pts, int count, bool closed);
    void PlatformFigure(const TDPoint* pts, int count, bool closed);

    TLRPlatformCanvas& canvas_;
    TLRBitmap* bitmap_ = nullptr;
    bool antialias_ = false;
    std::unique_ptr<TLRGraphics> engine_;
    TLRPen pen_;
    TLRBrush brush_;
    TLRCanvasTextStyling textStyling_;
    TDPoint pos_;
    bool penDirty_ = true, brushDirty_ = true;
};

// A canvas that draws nowhere visible, for measuring text and extents.
class TLREmptyCanvasSurface {
protected:
    TLREmptyCanvasSurface() : surface_(16, 16) {}
    TLRPlatformCanvas surface_;
};

class TLREmptyCanvas : private TLREmptyCanvasSurface, public TLRCanvas {
public:
    TLREmptyCanvas() : TLRCanvas(surface_, nullptr, true) {}
};

// "Error creating GDI+ object (#code)".
[[noreturn]] void RaiseEngineError(int code);

}  // namespace lr
