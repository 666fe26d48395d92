// Helpers of the view's widget tests: a shown, borderless view over a noisy picture, and
// mouse gestures sent as real events through QtTest.
#pragma once

#include <memory>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QTest>

#include "core/LRBitmap.h"
#include "view/LumeronView.h"

namespace lrtest {

// A w x h lr24RGB picture of mid-tones that differ from pixel to pixel.
inline void FillNoise(lr::TLRBitmap& b, int w, int h)
{
    b.Allocate(w, h, lr::lr24RGB);
    for (int y = 0; y < h; ++y) {
        uint8_t* r = b.Scanline(y);
        for (int x = 0; x < w; ++x) {
            r[3 * x] = uint8_t(60 + (x * 7 + y * 13) % 131);
            r[3 * x + 1] = uint8_t(50 + (x * 11 + y * 5) % 149);
            r[3 * x + 2] = uint8_t(70 + (x * 3 + y * 17) % 113);
        }
    }
}

// A shown view of client size cw x ch (no border, no centring) over a w x h picture.
inline std::unique_ptr<lr::TLumeronView> ShownView(int cw, int ch, int w, int h)
{
    auto v = std::make_unique<lr::TLumeronView>();
    v->SetBorderStyle(lr::bsNone);
    v->SetCenter(false);
    v->resize(cw, ch);
    FillNoise(*v->Bitmap(), w, h);
    v->Update();
    v->show();
    QApplication::processEvents();
    return v;
}

// A move with the left button held and the modifiers down (QTest's own moves carry none).
inline void MoveHeld(QWidget* w, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, mods);
    QApplication::sendEvent(w, &e);
}

inline void Drag(QWidget* w, QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier, int steps = 4)
{
    QTest::mousePress(w, Qt::LeftButton, mods, from);
    for (int i = 1; i <= steps; ++i)
        MoveHeld(w, from + (to - from) * i / steps, mods);
    QTest::mouseRelease(w, Qt::LeftButton, mods, to);
}

inline void Click(QWidget* w, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier,
                  Qt::MouseButton b = Qt::LeftButton)
{
    QTest::mousePress(w, b, mods, at);
    QTest::mouseRelease(w, b, mods, at);
}

// Selected pixels of the mask inside the rectangle x1..x2-1, y1..y2-1.
inline int SelectedIn(const lr::TLRMask& m, int x1, int y1, int x2, int y2)
{
    int n = 0;
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x) n += m.IsSelected(x, y) ? 1 : 0;
    return n;
}

}  // namespace lrtest

namespace lrtest {

// A move without a button (QTest moves the system cursor for those).
inline void Hover(QWidget* w, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, mods);
    QApplication::sendEvent(w, &e);
}

// One wheel notch (delta 120: away from the user, -120 towards).
inline void Wheel(QWidget* w, QPoint at, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// The press, release, double-click and release of a real double click.
inline void DoubleClick(QWidget* w, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::mousePress(w, Qt::LeftButton, mods, at);
    QTest::mouseRelease(w, Qt::LeftButton, mods, at);
    QTest::mouseDClick(w, Qt::LeftButton, mods, at);
    QTest::mouseRelease(w, Qt::LeftButton, mods, at);
}

}  // namespace lrtest
