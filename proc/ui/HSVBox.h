// THSVBox: a saturation/value square with a hue bar beside it. The drawing is kept in an
// off-screen picture of the control's size; markers are drawn by inverting the pixels under
// them, so drawing a marker twice removes it.
#pragma once

#include <QImage>
#include <QWidget>

#include "core/LRColorPick.h"
#include "core/LRProgress.h"
#include "core/LRTypes.h"

namespace lr {

class THSVBox : public QWidget {
    Q_OBJECT
public:
    explicit THSVBox(QWidget* parent = nullptr);

    int Hue() const { return hue_; }
    int Sat() const { return sat_; }
    int Val() const { return val_; }
    // Out-of-range values are clamped (hue to 0..359, saturation and value to 0..99).
    void SetHue(int v);
    void SetSat(int v);
    void SetVal(int v);
    uint8_t Red() const { return rgb_.r; }
    uint8_t Green() const { return rgb_.g; }
    uint8_t Blue() const { return rgb_.b; }
    TColor Color() const { return RGBColor(rgb_.r, rgb_.g, rgb_.b); }
    // Takes the colour as it is and derives hue, saturation and value from it.
    void SetFromRGB(uint8_t r, uint8_t g, uint8_t b);

    TColor Background() const { return background_; }
    void SetBackground(TColor c);
    int HueBarWidth() const { return hueBarWidth_; }
    void SetHueBarWidth(int v);  // negative values are ignored
    int BarsDistance() const { return barsDistance_; }
    void SetBarsDistance(int v);  // negative values are ignored

    // Raised by mouse input only.
    TNotifyEvent OnChange;

    // The off-screen drawing, as painted (for tests and previews).
    const QImage& Picture() { SyncSize(); return picture_; }
    // Width of the square: the control's width minus the gap and the hue bar.
    int SquareWidth() const { return width() - barsDistance_ - hueBarWidth_; }

    QSize sizeHint() const override { return QSize(105, 105); }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    enum class TDrag { None, Square, HueBar };
    void RedrawAll();
    // A hidden control gets its resize event only when shown: redraw at the new size first.
    void SyncSize() { if (picture_.size() != size()) RedrawAll(); }
    void DrawSquare();
    void DrawBars();
    void ToggleMarkers();  // draws the markers, or erases them when drawn
    void InvertRect(int x1, int y1, int x2, int y2);
    void Pick(int x, int y);
    void UpdateColor() { rgb_ = HsvToRgb(hue_, sat_, val_); }
    // Erases the markers, applies `change`, redraws (the square too when asked) and repaints.
    template <class F> void Change(F change, bool squareToo);

    int hue_ = 0, sat_ = 0, val_ = 0;
    TRGB rgb_;
    TColor background_ = clBtnFace;
    int hueBarWidth_ = 20, barsDistance_ = 5;
    TDrag drag_ = TDrag::None;
    QImage picture_;
    bool markersShown_ = false;
};

}  // namespace lr
