// Helpers of the drawing tests: objects put into a store, a drawing rendered into a
// picture, and pixel probes.
#pragma once

#include <functional>

#include "core/LRBitmap.h"
#include "vector/LRVectDraw.h"
#include "vector/LRVectStore.h"

namespace lr::test {

// Adds an object of the kind with the corners; pen black, width 1, brush clear.
inline int AddObject(TLRVectStore& s, uint8_t kind, int l, int t, int r, int b)
{
    TLRVObject& tpl = s.TemplateObject();
    tpl.Kind = kind;
    tpl.Left = l; tpl.Top = t; tpl.Right = r; tpl.Bottom = b;
    tpl.PenColor = clBlack;
    tpl.PenStyle = psSolid;
    tpl.PenWidth = 1;
    tpl.BrushStyle = bsClear;
    tpl.Transparency = 255;
    tpl.SoftShadow = TLRVSoftShadow{};
    return s.AddNewObject(false);
}

// Draws every object of the store into a picture of w x h filled with bg, at zoom percent
// (bitmap pixels scaled about the origin). setup may change the renderer's settings.
inline TLRBitmap DrawToPicture(TLRVectStore& s, int w, int h, TColor bg = clWhite, double zoom = 100,
                               bool antialias = false, const std::function<void(TLRVectRenderer&)>& setup = {},
                               TLRVectRenderer* renderer = nullptr)
{
    TLRBitmap pic;
    pic.SetMemoryThreshold(std::numeric_limits<int64_t>::max());
    pic.AllocateAndFill(w, h, bg);
    TLRVectRenderer own;
    TLRVectRenderer& r = renderer ? *renderer : own;
    r.Settings.ObjAntialias = antialias;
    if (setup) setup(r);
    TLRVectMapping m;
    m.ScaleX = m.ScaleY = zoom / 100;
    m.ZoomX = m.ZoomY = zoom;
    m.Visible = TRect{0, 0, w, h};
    r.DrawObjects(s, pic, m, 0, lrhAll, antialias);
    return pic;
}

inline TRGB At(const TLRBitmap& b, int x, int y) { return b.Pixels_ie24RGB(x, y); }
inline bool IsColor(const TLRBitmap& b, int x, int y, TColor c) { return At(b, x, y) == ColorToRGB(c); }
inline bool IsNot(const TLRBitmap& b, int x, int y, TColor c) { return !IsColor(b, x, y, c); }

// Bounding box of the pixels that differ from bg (empty when none).
inline TRect PaintedBox(const TLRBitmap& b, TColor bg = clWhite)
{
    TRect r{};
    bool any = false;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (!IsColor(b, x, y, bg)) {
                if (!any) { r = TRect{x, y, x + 1, y + 1}; any = true; }
                r.left = std::min(r.left, x); r.top = std::min(r.top, y);
                r.right = std::max(r.right, x + 1); r.bottom = std::max(r.bottom, y + 1);
            }
    return r;
}

// Number of pixels of column x (rows y0..y1-1) that differ from bg.
inline int ColumnRun(const TLRBitmap& b, int x, TColor bg = clWhite)
{
    int n = 0;
    for (int y = 0; y < b.Height(); ++y) n += IsColor(b, x, y, bg) ? 0 : 1;
    return n;
}

inline int CountNot(const TLRBitmap& b, TColor bg = clWhite)
{
    int n = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) n += IsColor(b, x, y, bg) ? 0 : 1;
    return n;
}

}  // namespace lr::test
