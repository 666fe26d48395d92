// Drawing of vector objects: the choice between direct drawing and the off-screen work
// bitmap (colour pass, alpha pass, soft shadow, blend and merge), the renderers of every
// object kind, the text, label, ruler and angle layouts, the selection grips and the
// rubber bands of insertion. The renderer knows no window: the view hands it the
// destination, the coordinate mapping and its settings, so the same code draws on screen
// and into bitmaps.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QString>

#include "core/LRResample.h"
#include "core/LRTypes.h"
#include "vector/LRMeasure.h"
#include "vector/LRVectObject.h"

namespace lr {

class TLRBitmap;
class TLRCanvas;
class TLRPlatformCanvas;
class TLRVectStore;
struct TLRAxisGeometry;

// Blend codes of BlendOperation (unknown codes blend as lrboNormal).
enum TLRBlendOperation : uint8_t {
    lrboNormal = 0, lrboMultiply, lrboScreen, lrboDarken, lrboLighten, lrboDifference, lrboAdd, lrboSubtract,
    lrboOverlay
};
// One channel of a blend code (before the alpha mix).
uint8_t BlendOperationChannel(int op, int dest, int src);

// Where bitmap pixels land in the destination. Without axes the mapping is a plain scale
// (ToBitmap drawing, layers other than the picture): dest = (x * ScaleX + OffsetX) * s.
struct TLRVectMapping {
    const TLRAxisGeometry* AxisX = nullptr;   // the view's conversion (screen drawing)
    const TLRAxisGeometry* AxisY = nullptr;
    double ScaleX = 1, ScaleY = 1;            // without axes
    double OffsetX = 0, OffsetY = 0;
    double ZoomX = 100, ZoomY = 100;          // percent; the drawing scales are zoom / 100
    int Supersample = 1;                      // s
    TRect Visible{0, 0, 0, 0};                // visible part of the layer in destination pixels (before s)

    int X(int bx) const;
    int Y(int by) const;
    double Zx() const { return ZoomX / 100.0 * Supersample; }
    double Zy() const { return ZoomY / 100.0 * Supersample; }
};

// The view-level settings the drawing reads.
struct TLRVectDrawSettings {
    bool ObjectsHidden = false;
    bool ObjAntialias = true;
    bool ZoomObjectsWidth = true;
    TResampleFilter BitmapResampleFilter = rfNone;
    int GripSize = 5;                      // half-size
    bool GripRound = true;
    TColor GripPenColor = clBlack;
    TColor GripBrushColor = 10352127;
    int GripOpacity = 180;
    const TLRBitmap* GripImage = nullptr;
    bool CenterGrip = false;
    bool CopyRendering = false;
    bool QuickDrawing = false;
    bool SuspendPictureFilter = false;
    bool UprightRulerText = true;
    bool InnerAngle = false;
    bool SubCanvas = true;
    bool MultiLayer = false;
    int EditedObject = -3;                 // drawn by its editor, not here
    int FloatDigits = 2, FloatPrecision = 15;
    // Units per bitmap pixel of a ruler unit (pixels: 1) and the measure text hook.
    std::function<TLRUnitsPerPixel(TLRUnits)> UnitsPerPixel;
    std::function<void(QString& text, double value, TLRVValType type)> PresentMeasure;
};

// Before and after one object is drawn; `handled` set by the before-handler skips the kind's drawing.
using TLRDrawObjectHook = std::function<void(int hobj, TLRBitmap& destination, TLRCanvas& destCanvas,
                                             const TRect& destRect, bool drawingAlpha, bool& handled)>;

class TLRVectRenderer {
public:
    TLRVectRenderer();
    ~TLRVectRenderer();
    TLRVectRenderer(const TLRVectRenderer&) = delete;
    TLRVectRenderer& operator=(const TLRVectRenderer&) = delete;

    TLRVectDrawSettings Settings;
    TLRDrawObjectHook OnBeforeDrawObject;
    TLRDrawObjectHook OnAfterDrawObject;

    // Draws object hobj, or all objects in drawing order with hobj -3 (only those of
    // layerIndex in a multi-layer view), into destination (lr24RGB; other formats go
    // through a 24-bit copy). Returns whether the last object was drawn.
    bool DrawObjects(TLRVectStore& store, TLRBitmap& destination, const TLRVectMapping& map, int layerIndex, int hobj,
                     bool antialias);
    // Grips of every selected object (on screen, after the objects).
    void DrawGrips(TLRVectStore& store, TLRBitmap& destination, const TLRVectMapping& map, int layerIndex);
    // The rubber band of an object being inserted: line, box and ellipse outlines in the
    // inverting pen; rulers and angles with the template's settings.
    void DrawRubberBand(TLRVectStore& store, TLRBitmap& destination, const TLRVectMapping& map, int kind,
                        const TRect& bitmapRect, const std::array<TPoint, 3>* anglePoints = nullptr);

    // Objects drawn in the last pass, and the work bitmap (kept between passes).
    int DrawnCount() const { return drawnCount_; }
    const TLRBitmap* WorkBitmap() const { return work_.get(); }
    // How many times the work bitmap was (re)allocated.
    int WorkAllocations() const { return workAllocations_; }

    // Measures (pure helpers, also used by tests and hit tests).
    // Angle in degrees at P1 of P0-P1-P2 (0 .. 360), bitmap pixels.
    static double AngleValue(const std::array<TPoint, 3>& p);
    // Text placement of a text object: the drawing box after auto size and the offsets.
    struct TTextPlacement {
        TRect Box;
        int OffsetX = 0, OffsetY = 0;
    };
    static TTextPlacement PlaceText(int x1, int y1, int x2, int y2, int textW, int textH, double angleRad, int align,
                                    bool autoSize, bool mirror180, int penExtra);
    // Where characters of a text path are written (relative to the box) and their angles.
    struct TCurveGlyph {
        TDPoint At;
        int Angle = 0;   // tenths of a degree
    };
    static std::vector<TCurveGlyph> LayoutTextCurve(const std::vector<TDPoint>& path, double boxW, double boxH, int chars,
                                                    double textWidth, bool stretch, int fixedAngle);
    // Tick positions of a graduated ruler: the distance of every drawn tick from the start
    // (destination pixels) and its index in tenths of a unit; ticks closer than one pixel are skipped.
    struct TRulerTick {
        double At = 0;
        int64_t Index = 0;
    };
    static std::vector<TRulerTick> RulerTicks(double lengthPixels, double pixelsPerTenth);

private:
    struct TDrawState;
    bool DrawOne(TLRVectStore& store, int hobj, TLRVObject& o, TLRBitmap& target, TLRCanvas& canvas,
                 const TLRVectMapping& map, bool alphaPass, bool forceOpaque, uint8_t gray);
    void DrawKind(TLRVectStore& store, TLRVObject& o, TLRBitmap& target, TLRCanvas& canvas, TDrawState& st);
    void DrawLine(TLRVObject& o, TLRCanvas& c, TDrawState& st);
    void DrawArrow(TLRCanvas& c, TDrawState& st, int shape, double px, double py, double qx, double qy, int w, int h);
    void DrawDirectFillBox(TLRVObject& o, TLRBitmap& target, TDrawState& st);
    void DrawPicture(TLRVectStore& store, TLRVObject& o, TLRBitmap& target, TDrawState& st);
    void DrawText(TLRVObject& o, TLRCanvas& c, TDrawState& st);
    void DrawTextCurve(TLRVObject& o, TLRCanvas& c, TDrawState& st, const TLRLogFont& font);
    void DrawLabel(TLRVObject& o, TLRCanvas& c, TDrawState& st);
    void DrawRuler(TLRVObject& o, TLRCanvas& c, TDrawState& st);
    void DrawPolyline(TLRVObject& o, TLRCanvas& c, TDrawState& st);
    void DrawAngle(TLRVObject& o, TLRCanvas& c, TDrawState& st);
    void DrawMemoObject(TLRVectStore& store, TLRVObject& o, TLRBitmap& target, TLRCanvas& c, TDrawState& st);
    bool NeedsOffscreen(const TLRVObject& o, const TLRBitmap& dest) const;
    bool DrawOffscreen(TLRVectStore& store, int hobj, TLRVObject& o, TLRBitmap& dest, const TLRVectMapping& map,
                       bool antialias, bool copyPath);
    TRect ObjectExtent(const TLRVObject& o, const TLRVectMapping& map) const;
    bool EnsureWork(int w, int h);
    void Merge(TLRBitmap& dest, const TRect& r, int blendOp, int s);
    TLRCanvas& WorkCanvas(bool alpha, bool antialias);

    std::unique_ptr<TLRBitmap> work_;
    std::unique_ptr<TLRPlatformCanvas> workPlat_, alphaPlat_;
    std::unique_ptr<TLRCanvas> workCanvas_, alphaCanvas_;
    bool workCanvasAA_ = false, alphaCanvasAA_ = false;
    int workAllocations_ = 0;
    int drawnCount_ = 0;
    TRect workClip_{};
};

// A platform canvas over the rows of an lr24RGB or lr8g bitmap (null when its rows are
// not one block).
std::unique_ptr<TLRPlatformCanvas> WrapBitmapCanvas(TLRBitmap& b);

}  // namespace lr
