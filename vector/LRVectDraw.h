// Drawing of vector objects: the choice between direct drawing and the off-screen work
// bitmap (colour pass, alpha pass, soft shadow, blend and merge), the renderers of every
// object kind, the text, label, ruler and angle layouts, the selection grips and the
// rubber bands of insertion. The renderer knows no window: the view hands it the
// destination, the coordinate mapping and its settings, so the same code draws on screen
// and into bitmaps.
//
// Speed: QPainter draws 32-bit pixels natively and converts every span of any other
// format, so 24-bit destinations are drawn through a 32-bit copy of the rectangle being
// redrawn (TLRNativeSurface). Large redraws run in horizontal bands on several threads,
// each band with its own painter over its own rows and the objects culled by their reach;
// the pixels are the same as on one thread.
#pragma once

#include <array>
#include <atomic>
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
class TLRWorkerPool;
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
    // The part being redrawn (destination pixels before s; empty: all of Visible). Objects
    // are culled by their whole reach against it. A 24-bit destination changes only inside
    // it; a 32-bit one drawn in place may change in the rest of the bands it meets.
    TRect Clip{0, 0, 0, 0};
    // Draws the clip alone, as fast as it can: objects are clipped to it rather than to the
    // fixed bands, so its pixels may differ from a full redraw by a level at antialiased
    // edges (for strips uncovered by a scroll, redrawn in full once scrolling stops).
    bool Approximate = false;

    // Bitmap to destination coordinates (times s), kept far inside int so that sizes and
    // pen margins cannot overflow. Inline: culling maps every object's corners every pass.
    int X(int bx) const { return AxisX ? AxisMapX(bx) : Limit(int64_t(Trunc(bx * ScaleX + OffsetX)) * Supersample); }
    int Y(int by) const { return AxisY ? AxisMapY(by) : Limit(int64_t(Trunc(by * ScaleY + OffsetY)) * Supersample); }
    static int Limit(int64_t v)
    {
        constexpr int64_t k = int64_t(1) << 28;
        return int(v < -k ? -k : v > k ? k : v);
    }
    int AxisMapX(int bx) const;
    int AxisMapY(int by) const;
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
    // Drawing threads: 0 chooses from the processor count, 1 draws on the calling thread.
    // Small redraws, drawing hooks and plug-in objects always use one thread.
    int Threads = 0;
    // Rows of one band, about: the destination's height is cut into equal bands of about
    // this many rows, counted from its top. Every pass clips objects at these rows (so threads
    // and partial redraws give the same pixels): change it only before a full redraw. Taller
    // bands cost less on one thread, shorter ones spread better.
    int BandRows = 256;
    // Units per bitmap pixel of a ruler unit (pixels: 1) and the measure text hook.
    std::function<TLRUnitsPerPixel(TLRUnits)> UnitsPerPixel;
    std::function<void(QString& text, double value, TLRVValType type)> PresentMeasure;
};

// Before and after one object is drawn; `handled` set by the before-handler skips the kind's drawing.
using TLRDrawObjectHook = std::function<void(int hobj, TLRBitmap& destination, TLRCanvas& destCanvas,
                                             const TRect& destRect, bool drawingAlpha, bool& handled)>;

// A 32-bit (lr32RGB) copy of a rectangle of a 24-bit bitmap for drawing with QPainter,
// written back by Commit. The 32-bit bitmap is kept between frames.
class TLRNativeSurface {
public:
    // Copies rect of dest (lr24RGB, rows in one block) into the surface (unless the caller
    // converts the rows itself); false when dest cannot be wrapped or the memory is missing.
    bool Begin(TLRBitmap& dest, const TRect& rect, bool convert = true);
    // Writes the rectangle back into dest and ends the frame.
    void Commit();
    // Ends the frame without writing back (the caller did).
    void End();
    bool Active() const { return dest_ != nullptr; }
    TLRBitmap& Bitmap() { return *bitmap_; }
    const TRect& Rect() const { return rect_; }

    // Row conversions between the two layouts (the fourth byte written 255).
    static void ToNative(const uint8_t* src24, uint8_t* dst32, int count);
    static void FromNative(const uint8_t* src32, uint8_t* dst24, int count);

private:
    std::unique_ptr<TLRBitmap> bitmap_;
    TLRBitmap* dest_ = nullptr;
    TRect rect_{};
};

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
    // layerIndex in a multi-layer view), into destination (lr32RGB drawn in place, lr24RGB
    // through a 32-bit copy of the redrawn rectangle, other formats through a 24-bit copy).
    // Returns whether the last object was drawn.
    bool DrawObjects(TLRVectStore& store, TLRBitmap& destination, const TLRVectMapping& map, int layerIndex, int hobj,
                     bool antialias);
    // The screen rectangle object hobj can paint into (pen, arrow heads, labels, texts,
    // shadow and grips included); empty when it is culled.
    TRect ObjectReach(TLRVectStore& store, int hobj, const TLRVectMapping& map) const;
    // Reaches of the objects of the last full pass over lrhAll, by handle (empty: not drawn).
    const std::vector<TRect>& LastReaches() const { return reaches_; }
    // Threads used by the last pass.
    int LastThreads() const { return lastThreads_; }
    // The 32-bit surface a caller draws objects, grips and rubber bands on before writing
    // the rectangle back into a 24-bit buffer (DrawObjects uses it while it is not active).
    TLRNativeSurface& Surface() { return surface_; }

    // Grips of every selected object (on screen, after the objects).
    void DrawGrips(TLRVectStore& store, TLRBitmap& destination, const TLRVectMapping& map, int layerIndex);
    // The rubber band of an object being inserted: line, box and ellipse outlines in the
    // inverting pen; rulers and angles with the template's settings.
    void DrawRubberBand(TLRVectStore& store, TLRBitmap& destination, const TLRVectMapping& map, int kind,
                        const TRect& bitmapRect, const std::array<TPoint, 3>* anglePoints = nullptr);

    // Objects drawn in the last pass, and the work bitmap (kept between passes).
    int DrawnCount() const { return drawnCount_; }
    const TLRBitmap* WorkBitmap() const { return lastWork_; }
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
    struct TWorkSpace;
    struct TBand;
    struct TCandidate {
        int Handle = -1;
        TLRVObject* Obj = nullptr;
        TRect Reach{};
        int Owner = 0;    // the band that counts the object and writes its run-time fields
    };
    bool DrawNative(TLRVectStore& store, TLRBitmap& destination, const TLRVectMapping& map, int layerIndex, int hobj,
                    bool antialias, bool through32);
    bool DrawBand(TLRVectStore& store, TLRBitmap& destination, const TLRVectMapping& map, TBand& band, bool aa,
                  bool copyPath);
    bool DrawOne(TLRVectStore& store, int hobj, TLRVObject& o, TLRBitmap& target, TLRCanvas& canvas,
                 const TLRVectMapping& map, bool alphaPass, bool forceOpaque, uint8_t gray, TBand& band,
                 TRect* painted = nullptr);
    void DrawKind(TLRVectStore& store, TLRVObject& o, TLRBitmap& target, TLRCanvas& canvas, TDrawState& st);
    void DrawLine(TLRVObject& o, TLRCanvas& c, TDrawState& st);
    void DrawArrow(TLRCanvas& c, TDrawState& st, int shape, double px, double py, double qx, double qy, int w, int h);
    void DrawDirectFillBox(TLRVObject& o, TLRBitmap& target, TDrawState& st);
    bool DrawLayered(TLRVectStore& store, int hobj, TLRVObject& o, TLRBitmap& dest, const TLRVectMapping& map, bool aa,
                     TBand& band);
    template <class EnsureCanvas>
    bool DrawOnePass(TLRVectStore& store, int hobj, TLRVObject& o, TLRBitmap& dest, const TLRVectMapping& map, bool aa,
                     TBand& band, EnsureCanvas&& ensureCanvas, bool& drawn);
    void MergeSpans(TWorkSpace& ws, TLRBitmap& dest, int t);
    void DrawPicture(TLRVectStore& store, TLRVObject& o, TLRBitmap& target, TDrawState& st);
    void DrawText(TLRVObject& o, TLRCanvas& c, TDrawState& st);
    static TSize TextExtent(TLRPlatformCanvas& pc, TWorkSpace* ws, const QString& text);
    void DrawTextCurve(TLRVObject& o, TLRCanvas& c, TDrawState& st, const TLRLogFont& font);
    void DrawLabel(TLRVObject& o, TLRCanvas& c, TDrawState& st);
    void DrawRuler(TLRVObject& o, TLRCanvas& c, TDrawState& st);
    void DrawPolyline(TLRVObject& o, TLRCanvas& c, TDrawState& st);
    void DrawOpenPolyline(TLRCanvas& c, TDrawState& st, const std::vector<TPoint>& pts, const TRect& bounds, int penStyle);
    void DrawAngle(TLRVObject& o, TLRCanvas& c, TDrawState& st);
    void DrawMemoObject(TLRVectStore& store, TLRVObject& o, TLRBitmap& target, TLRCanvas& c, TDrawState& st);
    bool NeedsOffscreen(const TLRVObject& o, const TLRBitmap& dest) const;
    bool NeedsTwoPasses(const TLRVObject& o, const TLRBitmap& dest) const;
    bool DrawOffscreen(TLRVectStore& store, int hobj, TLRVObject& o, TLRBitmap& dest, const TLRVectMapping& map,
                       bool antialias, bool copyPath, TBand& band);
    TRect ObjectExtent(const TLRVObject& o, const TLRVectMapping& map) const;
    TRect ObjectExtent(const TLRVObject& o, const TLRVectMapping& map, int x1, int y1, int x2, int y2, int pw) const;
    TRect ReachOf(const TLRVObject& o, const TLRVectMapping& map, const TRect& extent) const;
    bool EnsureWork(TWorkSpace& ws, int w, int h);
    bool EnsureLayer(TWorkSpace& ws, int w, int h);
    void Merge(TWorkSpace& ws, TLRBitmap& dest, const TRect& r, int blendOp, int s, const TRect& clip);
    TLRCanvas& WorkCanvas(TWorkSpace& ws, bool alpha, bool antialias);
    TWorkSpace& Work(int band);
    int ChooseThreads(const TLRBitmap& dest, const TRect& region, bool sequential) const;
    int GripReach() const;

    std::vector<std::unique_ptr<TWorkSpace>> work_;   // one per band; the first kept for one-thread passes
    const TLRBitmap* lastWork_ = nullptr;
    std::atomic<int> workAllocations_{0};
    int drawnCount_ = 0;
    int lastThreads_ = 1;
    std::vector<TCandidate> candidates_;
    std::vector<TRect> reaches_;
    TLRNativeSurface surface_;
    std::unique_ptr<TLRWorkerPool> pool_;   // the drawing threads, kept between passes (made on first need)
};

// A platform canvas over the rows of an lr24RGB, lr32RGB or lr8g bitmap (null when its
// rows are not one block).
std::unique_ptr<TLRPlatformCanvas> WrapBitmapCanvas(TLRBitmap& b);

}  // namespace lr
