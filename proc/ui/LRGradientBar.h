// TLRGradientBar: a bar showing a 256-entry colour ramp from EndColor (entry 0) to
// BeginColor (entry 255), with a grip at Position that the mouse can drag.
#pragma once

#include <array>

#include <QWidget>

#include "core/LRProgress.h"
#include "core/LRTypes.h"

namespace lr {

enum TLRGradientDir : uint8_t { gdHorizontal, gdVertical };
enum TLRMouseInteractGrItem : uint8_t { migDragGrip };

class TLRGradientBar : public QWidget {
    Q_OBJECT
public:
    explicit TLRGradientBar(QWidget* parent = nullptr);

    TColor BeginColor() const { return beginColor_; }
    void SetBeginColor(TColor c);
    TColor EndColor() const { return endColor_; }
    void SetEndColor(TColor c);
    TLRGradientDir Direction() const { return direction_; }
    void SetDirection(TLRGradientDir d);
    // The only interaction is dragging the grip; off, the bar is a plain ramp.
    bool DragGrip() const { return dragGrip_; }
    void SetDragGrip(bool on);

    int Position() const { return position_; }
    // Clamped to 0..255 (it indexes the colour table); raises no event.
    void SetPosition(int p);
    TRGB SelectedColor() const { return table_[size_t(position_)]; }
    TRGB TableEntry(int i) const { return table_[size_t(Clamp(i, 0, 255))]; }

    // Raised by mouse input only.
    TNotifyEvent OnChange;

    QSize sizeHint() const override { return QSize(40, 300); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;

private:
    void BuildTable();
    void MoveTo(QPointF pos);
    int Length() const { return direction_ == gdVertical ? height() : width(); }

    TColor beginColor_ = clBlack, endColor_ = clWhite;
    TLRGradientDir direction_ = gdVertical;
    bool dragGrip_ = true;
    int position_ = 0;
    std::array<TRGB, 256> table_{};
};

}  // namespace lr
