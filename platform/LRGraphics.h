// The antialiased vector engine: lines, curves, paths, fills with transparency, hatch and
// linear-gradient brushes, transforms and path text, drawn with double coordinates through
// the painter of a platform canvas (whose plain state it leaves alone: each side re-applies
// its own state when the other drew last).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QString>

#include "platform/LRTypes.h"
#include "platform/LRLogFont.h"
#include "platform/LRPlatformCanvas.h"

namespace lr {

// Colours of the engine: 0xAARRGGBB.
using TLRArgb = uint32_t;
inline TLRArgb MakeArgb(TColor c, int transparency)
{
    if (c == clNone) return 0x00FFFFFFu;  // fully transparent white (c is a plain colour)
    return (uint32_t(Clamp(transparency, 0, 255)) << 24) | (uint32_t(GetRValue(c)) << 16) |
           (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

enum class TLRDashStyle : uint8_t { Solid, Dash, Dot, DashDot, DashDotDot, Custom };
enum class TLRLineCap : uint8_t { Flat = 0, Square = 1, Round = 2, Triangle = 3 };
enum class TLRLineJoin : uint8_t { Miter = 0, Bevel = 1, Round = 2, MiterClipped = 3 };

struct TLRGraphicsPen {
    TLRArgb Color = 0xFF000000u;
    double Width = 1;
    TLRDashStyle Dash = TLRDashStyle::Solid;
    std::vector<double> Pattern;       // Custom: on, off, ... in pen widths
    TLRLineJoin Join = TLRLineJoin::Miter;
    TLRLineCap StartCap = TLRLineCap::Flat;
    TLRLineCap EndCap = TLRLineCap::Flat;
};

enum class TLRBrushKind : uint8_t { Solid, Hatch, LinearGradient };

struct TLRGraphicsBrush {
    TLRBrushKind Kind = TLRBrushKind::Solid;
    TLRArgb Color = 0xFFFFFFFFu;
    TLRArgb Color2 = 0;                // hatch background, gradient end
    int Hatch = 0;                     // 0 horizontal, 1 vertical, 2 forward diagonal,
                                       // 3 backward diagonal, 4 cross, 5 diagonal cross
    TDPoint From, To;                  // gradient axis
    bool Reflect = false;              // gradient mirrored beyond the axis instead of padded
};

// A figure list: moves, lines, cubic Beziers, arcs, closed figures, text outlines.
class TLRGraphicsPath {
public:
    TLRGraphicsPath();
    ~TLRGraphicsPath();
    TLRGraphicsPath(const TLRGraphicsPath&);
    TLRGraphicsPath& operator=(const TLRGraphicsPath&);

    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void CubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y);
    // Arc of the ellipse in the box; angles in degrees, counter-clockwise on screen.
    void ArcTo(double x, double y, double w, double h, double startAngle, double sweep);
    void AddPolygon(const TDPoint* pts, int count);
    void AddEllipse(double x, double y, double w, double h);
    // Glyph outlines of the text with its cell's top-left corner at (x, y).
    void AddText(double x, double y, const QString& text, const TLRLogFont& font);
    void CloseFigure();
    bool IsEmpty() const;
    TDPoint CurrentPoint() const;
    // Flattened figures (curves replaced by line segments), each closed one repeated at its start.
    std::vector<std::vector<TDPoint>> Flatten() const;

    struct TImpl;
    const TImpl& Impl() const { return *d_; }
private:
    std::unique_ptr<TImpl> d_;
};

enum class TLRCompositing : uint8_t { SourceOver = 0, SourceCopy = 1 };

class TLRGraphics {
public:
    // Draws on the canvas's painter with antialiasing (or the engine's high-speed mode
    // without); the painter's state is restored when the graphics goes away.
    TLRGraphics(TLRPlatformCanvas& canvas, bool antialias, bool highQuality);
    ~TLRGraphics();
    TLRGraphics(const TLRGraphics&) = delete;
    TLRGraphics& operator=(const TLRGraphics&) = delete;

    bool IsValid() const;
    TLRPlatformCanvas& Canvas() { return canvas_; }

    // False when the description cannot make a pen or brush (a non-finite width or point).
    bool SetPen(const TLRGraphicsPen& pen);
    bool SetBrush(const TLRGraphicsBrush& brush);
    void SetAntialias(bool on);

    void DrawLine(double x1, double y1, double x2, double y2);
    void DrawLines(const TDPoint* pts, int count);                  // open polyline
    void DrawPolygon(const TDPoint* pts, int count, bool fill, bool stroke);
    void DrawRect(double x, double y, double w, double h, bool fill, bool stroke);
    void DrawEllipse(double x, double y, double w, double h, bool fill, bool stroke);
    // Angles in degrees, counter-clockwise on screen.
    void DrawArc(double x, double y, double w, double h, double startAngle, double sweep);
    void DrawBeziers(const TDPoint* pts, int count);                // 1 + 3k points
    void DrawPath(const TLRGraphicsPath& path, bool fill, bool stroke);

    // Typographic extent of one line of text (advance width, ascent + descent).
    static TDPoint MeasureText(const QString& text, const TLRLogFont& font);

    void Rotate(double degrees);         // clockwise on screen, about the current origin
    void Translate(double dx, double dy);
    void ResetTransform();
    // Device offset of the pixel grid: 0 puts pixel centres at x + 0.5 (Qt's rule), 0.5 puts
    // them on integer coordinates, so that a one-unit line on an integer covers one pixel.
    void SetPixelOffset(double offset);
    void SetCompositing(TLRCompositing mode, bool highQuality);
    void SetClipRect(double x, double y, double w, double h);
    void ResetClip();

private:
    struct TImpl;
    void Activate();
    template <class F> void Paint(bool fill, bool stroke, F&& shape);
    bool StrokeDirect(const TDPoint* pts, int count);

    TLRPlatformCanvas& canvas_;
    std::unique_ptr<TImpl> d_;
    int id_ = 0;
};

}  // namespace lr
