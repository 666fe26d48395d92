// Painting state and drawing of the image view: the back buffer that mirrors the client
// area, the background styles, the zoomed drawing of a picture (nearest sampling through
// the view's column and row maps, or a resampling filter over the visible rectangle),
// alpha blending, render-time adjustments and the delayed zoom filter. The view holds one
// TLRViewPaint; the drawing functions are free of any widget so they can be tested and
// benchmarked on bitmaps alone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/LRBitmap.h"
#include "core/LRResample.h"
#include "core/LRTypes.h"

class QPainter;
class QTimer;

namespace lr {

class TLumeronView;

enum TLRWallpaperStyle : uint8_t { lrwoNormal, lrwoStretch, lrwoTile };
enum TLRGDIPlusGradient : uint8_t { gpgVertical, gpgHorizontal, gpgForwardDiagonal, gpgBackwardDiagonal };

// Where a picture lands in a 24-bit target: the screen rectangle it covers and, for every
// screen column and row of it, the bitmap column and row shown there.
struct TLRPictureMapping {
    int DestX = 0, DestY = 0;            // target position of the first drawn pixel
    int ScreenW = 0, ScreenH = 0;        // visible screen width and height
    int FirstCol = 0, FirstRow = 0;      // first visible bitmap column and row
    int VisibleCols = 0, VisibleRows = 0;  // visible bitmap width and height
    std::vector<int32_t> ColMap, RowMap; // ScreenW / ScreenH entries, bitmap coordinates
    bool Unit = false;                   // 100 % on both axes

    // The mapping of a plain zoom (for tests and off-screen rendering): the whole picture
    // of w x h at zoomX / zoomY percent, drawn at (destX, destY).
    static TLRPictureMapping ForZoom(int w, int h, double zoomX, double zoomY, int destX = 0, int destY = 0);
};

// How a picture is blended: F = trunc(Opacity x min(Transparency, alpha)).
struct TLRBlendParams {
    bool UseAlpha = true;       // blend the picture's alpha channel (EnableAlphaChannel)
    double Opacity = 1.0;       // layer opacity factor
    int Transparency = 255;     // layer transparency byte
    bool AllowRowReuse = true;  // copy the previous target row when the source row repeats
    bool Active(const TLRBitmap& pic) const;
};

// Draws the picture through the mapping into target (lr24RGB), limited to clip.
// Returns false when nothing could be drawn (empty picture, alpha of another size).
bool DrawPictureNearest(const TLRBitmap& pic, TLRBitmap& target, const TLRPictureMapping& m,
                        const TRect& clip, const TLRBlendParams& blend);

// The filtered path: the visible bitmap rectangle is resampled with filter to the screen
// size (only the part inside clip is computed where the filter allows), then drawn 1:1.
bool DrawPictureFiltered(const TLRBitmap& pic, TLRBitmap& target, const TLRPictureMapping& m,
                         const TRect& clip, const TLRBlendParams& blend, TResampleFilter filter);

// One pixel blended: d + (F x (s - d)) >> 8 (arithmetic shift).
inline uint8_t BlendChannel(int d, int s, int F) { return uint8_t(d + ((F * (s - d)) >> 8)); }

// Render-time adjustment factor K of a contrast value c.
int ContrastFactor(int c);

// The background painter's inputs.
struct TLRBackgroundParams {
    uint8_t Style = 0;                    // a TLRBackgroundStyle (lrbsSolid)
    TColor Background = clBtnFace;
    TColor BackgroundOuter = clNone;
    TColor BackgroundColor2 = clNone;
    TColor GradientEndColor = clBtnShadow;
    TLRGDIPlusGradient GradientDir = gpgVertical;
    int ChessboardSize = 16;
    const TLRBitmap* Wallpaper = nullptr;
    TLRWallpaperStyle WallpaperStyle = lrwoNormal;
    const TLRBitmap* Picture = nullptr;   // for lrbsBlurredImage
};

// The second colour C2 of hatches, chessboard and diagonals.
TColor BackgroundSecondColor(TColor background, TColor color2);

// Draws the background of area into target (lr24RGB); picture is the picture's screen
// rectangle (may be empty). Under the picture the styles put the plain Background, except
// lrbsPhotoLike, which shows its chessboard there.
void DrawViewBackground(TLRBitmap& target, const TRect& area, const TRect& picture,
                        const TLRBackgroundParams& p);

// The painting state a view holds.
class TLRViewPaint {
public:
    using TDrawBackgroundEvent = std::function<void(TLumeronView* sender, QPainter& canvas, const TRect& rect, bool& handled)>;
    using TDrawCanvasEvent = std::function<void(TLumeronView* sender, QPainter& canvas, const TRect& rect)>;
    using TNotify = std::function<void(TLumeronView* sender)>;

    TLRViewPaint();
    ~TLRViewPaint();
    TLRViewPaint(const TLRViewPaint&) = delete;
    TLRViewPaint& operator=(const TLRViewPaint&) = delete;

    // ----- back buffer (lr24RGB, follows the client size)
    TLRBitmap& BackBuffer() { return backBuffer_; }
    bool Dirty() const { return dirty_; }
    void SetDirty(bool v) { dirty_ = v; }
    // Reallocates the buffer when its size differs (and marks it dirty); false when it
    // cannot be had.
    bool FollowSize(int width, int height);

    // ----- partial redraw: a rectangle of the buffer to redraw while it is not dirty as a
    // whole, and a scroll whose pixels still visible are moved instead of redrawn
    void AddDirtyPart(const TRect& r);
    const TRect& DirtyPart() const { return dirtyPart_; }
    void ClearDirtyPart() { dirtyPart_ = TRect{}; }
    // The rectangle being redrawn now (empty outside a redraw).
    const TRect& RedrawRect() const { return redrawRect_; }
    void SetRedrawRect(const TRect& r) { redrawRect_ = r; }
    // Where the buffer's contents were drawn: the screen position of the zoomed origin and
    // what else must be equal for moved pixels to stay right.
    struct TScrollKey {
        int64_t Px = 0, Qx = 0, Py = 0, Qy = 0;   // zoom ratios
        int BitmapW = 0, BitmapH = 0, Width = 0, Height = 0;
        TRect Area{};
        bool operator==(const TScrollKey&) const = default;
    };
    struct TScrollState {
        bool Valid = false;
        TScrollKey Key;
        int OriginX = 0, OriginY = 0;   // Offset - SnappedView per axis
    };
    TScrollState Drawn;          // the state of the last complete buffer
    bool ScrollPending = false;  // a scroll happened on a clean buffer
    // Pixels were moved by a scroll: objects cut by the window's edge are rasterised a
    // little differently there, so the buffer is redrawn in full once scrolling stops.
    bool RefreshAfterScroll = false;
    // True while the strips uncovered by a scroll are drawn (they may be drawn approximately).
    bool DrawingStrips = false;
    // Moves the contents of area by (dx, dy); what comes from outside area is left as it was.
    void ShiftBuffer(const TRect& area, int dx, int dy);

    // ----- background
    TLRBackgroundParams Bg;
    TLRBitmap Wallpaper;   // empty: none

    // ----- picture
    TResampleFilter ZoomFilter = rfNone;
    bool DelayZoomFilter = false;
    bool EnableAlphaChannel = true;

    // ----- delayed filter and outline countdowns (timer ticks left)
    int DelayedFilterCountdown = 0;
    int OutlineCountdown = 0;
    int TimerInterval() const { return timerInterval_; }
    // Lengthens the interval to trunc(ms x 5) when drawing the outline takes longer.
    void NoteOutlineDrawTime(double ms);
    // A change of offsets or zoom: outline countdown 2, and 4 ticks of unfiltered drawing
    // when the delayed filter applies; starts the timer.
    void ViewMoved(double zoomX, double zoomY);
    // One timer tick; returns true when the filtered redraw is due now.
    bool Tick();
    bool TimerActive() const;
    // Whether the filter is used right now at this zoom.
    bool FilterNow(double zoomX, double zoomY) const;
    // Keeps the timer running for an animated selection outline.
    void SetAnimating(bool v);

    // Called on each tick by the timer (the view hooks its update here).
    std::function<void(bool filterDue)> OnTimer;

    // ----- events
    TDrawBackgroundEvent OnDrawBackground;
    TNotify OnDrawBackBuffer;
    TDrawCanvasEvent OnDrawCanvas;
    TNotify OnPaint;

private:
    void EnsureTimer();
    TLRBitmap backBuffer_;
    bool dirty_ = true;
    TRect dirtyPart_{};
    TRect redrawRect_{};
    bool animating_ = false;
    int timerInterval_ = 210;
    std::unique_ptr<QTimer> timer_;
};

}  // namespace lr
