// Controls of the previews dialog's pages: a ruler with draggable grips over the levels
// 0..255, and the colour-curve editor.
#pragma once

#include <functional>
#include <vector>

#include <QWidget>

#include "core/LRTypes.h"
#include "proc/LRColorAdjust.h"

namespace lr {

// A horizontal ruler 0..255 with one to three grips. The grips keep their order: a grip stops
// at its neighbours.
class TLRGripRuler : public QWidget {
    Q_OBJECT
public:
    explicit TLRGripRuler(int grips, QWidget* parent = nullptr);
    int GripCount() const { return int(values_.size()); }
    int Value(int grip) const { return values_[size_t(grip)]; }
    // Clamped into 0..255 and between the neighbouring grips; raises no event.
    void SetValue(int grip, int v);
    // All grips at once (each clamped to 0..255, then put in order); raises no event.
    void SetValues(std::vector<int> v);
    // The grip's centre column in the control.
    int GripX(int grip) const;
    int ValueAt(int x) const;
    // Raised by mouse input only, with the grip moved.
    std::function<void(int grip)> OnChange;
    QSize sizeHint() const override { return QSize(256, 16); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    int Span() const { return std::max(1, width() - 1 - 2 * kMargin); }
    static constexpr int kMargin = 5;
    std::vector<int> values_;
    int drag_ = -1;
};

// Edits the four channels of a colour curve: a press on empty space adds a point, a press on
// a point drags it between its neighbours, a right click deletes it. The first and last points
// cannot be deleted and a channel holds at most 32 points (a message says so).
class TLRCurveEdit : public QWidget {
    Q_OBJECT
public:
    explicit TLRCurveEdit(QWidget* parent = nullptr);
    const TLRCurve& Curve() const { return curve_; }
    void SetCurve(const TLRCurve& c);
    // 0 master (all channels), 1 red, 2 green, 3 blue.
    int Channel() const { return channel_; }
    void SetChannel(int c);
    void ResetChannel();
    void ResetAll();
    // Curve coordinates (0..255, y up) of a control position and back.
    TPoint ToCurve(QPoint p) const;
    QPoint ToControl(TPoint c) const;
    // Raised after every edit by the mouse or a reset.
    std::function<void()> OnChange;
    // Shows a refusal ("You cannot add more than 32 points", ...); a message box by default.
    std::function<void(const QString&)> OnMessage;
    QSize sizeHint() const override { return QSize(160, 160); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    int PointAt(QPoint p) const;
    void Message(const QString& text);
    std::vector<TPoint>& Points() { return curve_.Channels[size_t(channel_)]; }
    TLRCurve curve_;
    int channel_ = 0;
    int drag_ = -1;
};

// Plots a 256-entry transfer table (the gamma page's curve).
class TLRTablePlot : public QWidget {
    Q_OBJECT
public:
    explicit TLRTablePlot(QWidget* parent = nullptr) : QWidget(parent) {}
    void SetTable(const TLRByteTable& t) { table_ = t; update(); }
    QSize sizeHint() const override { return QSize(100, 100); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TLRByteTable table_{};
};

}  // namespace lr
