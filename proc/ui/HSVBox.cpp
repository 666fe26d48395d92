/*
 * Shows a colour picker with a saturation and value square on the left and a hue bar on the right,
 * and turns mouse drags into colour values. Everything is drawn into picture_, which painting
 * merely copies to the screen. The markers are drawn by inverting pixels, so a second pass with
 * the same values erases them; they must therefore be removed before hue, saturation or value
 * changes and drawn again afterwards. Setters do this through Change and the mouse through Pick,
 * and of these two only Pick calls OnChange.
 */
#include "proc/ui/HSVBox.h"

#include <QMouseEvent>
#include <QPainter>

namespace lr {

namespace {

QRgb ToQRgb(TRGB c) { return qRgb(c.r, c.g, c.b); }

}  // namespace

THSVBox::THSVBox(QWidget* parent) : QWidget(parent)
{
    resize(105, 105);
    UpdateColor();
    RedrawAll();
}

template <class F> void THSVBox::Change(F change, bool squareToo)
{
    SyncSize();
    // This must run before change(), since the old markers can be found only from the old values.
    // The square depends on hue alone, so callers ask for its redraw only when the hue may differ.
    if (markersShown_) ToggleMarkers();
    change();
    if (squareToo) DrawSquare();
    DrawBars();
    ToggleMarkers();
    update();
}

void THSVBox::SetHue(int v)
{
    v = Clamp(v, 0, 359);
    const bool changed = v != hue_;
    Change([&] { hue_ = v; UpdateColor(); }, changed);
}

void THSVBox::SetSat(int v)
{
    Change([&] { sat_ = Clamp(v, 0, 99); UpdateColor(); }, false);
}

void THSVBox::SetVal(int v)
{
    Change([&] { val_ = Clamp(v, 0, 99); UpdateColor(); }, false);
}

void THSVBox::SetFromRGB(uint8_t r, uint8_t g, uint8_t b)
{
    Change([&] {
        const THSV hsv = RgbToHsv(r, g, b);
        hue_ = hsv.H;
        sat_ = hsv.S;
        val_ = hsv.V;
        // The given colour is stored directly rather than recomputed by UpdateColor, as
        // whole-number HSV cannot represent every RGB value. TRGB lists blue first.
        rgb_ = TRGB{b, g, r};
    }, true);
}

void THSVBox::SetBackground(TColor c)
{
    background_ = c;
    RedrawAll();
}

void THSVBox::SetHueBarWidth(int v)
{
    if (v < 0) return;
    hueBarWidth_ = v;
    RedrawAll();
}

void THSVBox::SetBarsDistance(int v)
{
    if (v < 0) return;
    barsDistance_ = v;
    RedrawAll();
}

void THSVBox::RedrawAll()
{
    picture_ = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    picture_.fill(ToQRgb(ColorToRGB(background_)));
    // The fresh image carries no markers, so the flag must be false for the toggle below to leave
    // it true.
    markersShown_ = false;
    DrawSquare();
    DrawBars();
    ToggleMarkers();
    update();
}

void THSVBox::DrawSquare()
{
    const int h = picture_.height(), s = SquareWidth();
    if (s < 1 || h < 1) return;
    const float valueStep = 100.0f / float(h), satStep = 100.0f / float(s);
    for (int k = 0; k < h; ++k) {
        const int value = int(float(k) * valueStep);
        // Rows are filled from the bottom up, so value 0 lies at the bottom; at height 105 the top
        // row gets int(104 * 100 / 105) = 99.
        auto* row = reinterpret_cast<QRgb*>(picture_.scanLine(h - 1 - k));
        for (int x = 0; x < s; ++x) row[x] = ToQRgb(HsvToRgb(hue_, int(float(x) * satStep), value));
    }
}

void THSVBox::DrawBars()
{
    const int w = picture_.width(), h = picture_.height(), s = SquareWidth();
    if (s < 1 || h < 1) return;
    const QRgb gap = ToQRgb(ColorToRGB(background_));
    for (int k = 0; k < h; ++k) {
        auto* row = reinterpret_cast<QRgb*>(picture_.scanLine(h - 1 - k));
        // Hue also rises from the bottom: at height 105 the top row has 104 * 360 / 105 = 356.
        const QRgb hue = ToQRgb(HsvToRgb(int(int64_t(k) * 360 / h), 99, 99));
        for (int x = s; x < w; ++x) row[x] = x < s + barsDistance_ ? gap : hue;
    }
}

// GDI-style outline: the pixels of the rectangle's edges, right and bottom edges excluded.
void THSVBox::InvertRect(int x1, int y1, int x2, int y2)
{
    const int w = picture_.width(), h = picture_.height();
    auto flip = [&](int x, int y) {
        // Markers near a border reach past the picture, so each pixel is checked before it is
        // touched.
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        auto* p = reinterpret_cast<QRgb*>(picture_.scanLine(y)) + x;
        *p ^= 0x00FFFFFF;
    };
    if (x2 - x1 < 1 || y2 - y1 < 1) return;
    for (int x = x1; x < x2; ++x) {
        flip(x, y1);
        // In a rectangle one pixel high both edges are the same row, and flipping it twice would
        // erase it. The side edges below skip the corners for the same reason.
        if (y2 - 1 != y1) flip(x, y2 - 1);
    }
    for (int y = y1 + 1; y < y2 - 1; ++y) {
        flip(x1, y);
        if (x2 - 1 != x1) flip(x2 - 1, y);
    }
}

void THSVBox::ToggleMarkers()
{
    const int w = picture_.width(), h = picture_.height(), s = SquareWidth();
    // The flag changes even if the picture is too small to draw on, keeping it in step with the
    // calls.
    markersShown_ = !markersShown_;
    if (s < 2 || h < 2) return;
    const int hy = Round((h - 1) * (359 - hue_) / 360.0);
    InvertRect(s + barsDistance_, hy - 2, w, hy + 2);
    const int sx = Round(sat_ / 99.0 * (s - 1));
    const int sy = h - Round((h - 1) * val_ / 99.0);
    InvertRect(sx - 3, sy - 4, sx + 3, sy + 2);
}

void THSVBox::Pick(int x, int y)
{
    const int h = picture_.height(), s = SquareWidth();
    if (s < 2 || h < 2) return;  // every division below is by a size minus one
    if (markersShown_) ToggleMarkers();
    if (drag_ == TDrag::Square) {
        sat_ = Clamp(Round(double(x) / (s - 1) * 99), 0, 99);
        val_ = Clamp(99 - Round(double(y) / (h - 1) * 99), 0, 99);
    } else {
        // The inverse of the bar's direction: at height 105, y = 0 gives 359 and y = 104 gives 0.
        // The square shows the chosen hue, so it is redrawn while the markers are off.
        hue_ = Clamp(359 - Round(double(y) / (h - 1) * 359), 0, 359);
        DrawSquare();
    }
    UpdateColor();
    if (OnChange) OnChange(this);
    ToggleMarkers();
    update();
}

void THSVBox::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    const int s = SquareWidth(), x = int(e->position().x()), y = int(e->position().y());
    if (s <= 0) return;
    // The press decides which part the whole drag controls; one in the gap between them starts no
    // drag.
    if (x < s) drag_ = TDrag::Square;
    else if (x >= picture_.width() - hueBarWidth_) drag_ = TDrag::HueBar;
    else {
        drag_ = TDrag::None;
        return;
    }
    Pick(x, y);
}

void THSVBox::mouseMoveEvent(QMouseEvent* e)
{
    const int s = SquareWidth();
    if (drag_ == TDrag::None || s <= 0 || !(e->buttons() & Qt::LeftButton)) return;
    int x = std::max(0, int(e->position().x()));
    const int y = Clamp(int(e->position().y()), 0, picture_.height() - 1);
    // The position is held inside the part where the drag began, so moving beyond it stays at the
    // edge value instead of switching parts.
    if (drag_ == TDrag::Square) x = std::min(x, s - 1);
    else x = Clamp(x, s + barsDistance_, picture_.width() - 1);
    Pick(x, y);
}

void THSVBox::mouseReleaseEvent(QMouseEvent*)
{
    drag_ = TDrag::None;
}

void THSVBox::resizeEvent(QResizeEvent*)
{
    RedrawAll();
}

void THSVBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, picture_);
}

}  // namespace lr
