/*
 * Paints a bar that blends between two colours and lets the user drag a grip along it to choose a
 * position from 0 to 255. The colour setters rebuild a 256-entry table, which paintEvent stretches
 * over the bar's length. Presses and drags go through MoveTo, which turns the mouse point into a
 * position, repaints and calls OnChange; SetPosition repaints without that call.
 */
#include "proc/ui/LRGradientBar.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

namespace lr {

TLRGradientBar::TLRGradientBar(QWidget* parent) : QWidget(parent)
{
    resize(40, 300);
    BuildTable();
}

void TLRGradientBar::BuildTable()
{
    const TRGB b = ColorToRGB(beginColor_), e = ColorToRGB(endColor_);
    // Entry 255 is the begin colour and entry 0 the end colour. With begin 200 and end 100, entry
    // 51 is 100 + 51 * 100 / 255 = 120.
    const auto channel = [](int i, int begin, int end) { return ClampByte(end + i * (begin - end) / 255); };
    for (int i = 0; i < 256; ++i)
        table_[size_t(i)] = TRGB{channel(i, b.b, e.b), channel(i, b.g, e.g), channel(i, b.r, e.r)};
    update();
}

void TLRGradientBar::SetBeginColor(TColor c) { beginColor_ = c; BuildTable(); }
void TLRGradientBar::SetEndColor(TColor c) { endColor_ = c; BuildTable(); }
void TLRGradientBar::SetDirection(TLRGradientDir d) { direction_ = d; update(); }
void TLRGradientBar::SetDragGrip(bool on) { dragGrip_ = on; update(); }
void TLRGradientBar::SetPosition(int p) { position_ = Clamp(p, 0, 255); update(); }

void TLRGradientBar::paintEvent(QPaintEvent*)
{
    const int n = Length();
    if (n < 2) return;
    QImage img(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    const bool vertical = direction_ == gdVertical;
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int along = vertical ? y : x;
            // For a length of 300 the last pixel gives 299 * 255 / 299 = 255, the final entry.
            const TRGB c = table_[size_t(int64_t(along) * 255 / (n - 1))];
            row[x] = qRgb(c.r, c.g, c.b);
        }
    }
    if (dragGrip_) {
        // The grip: an inverted outline across the bar, seven pixels around the position.
        const int p = int(int64_t(position_) * (n - 1) / 255);
        const int across = vertical ? img.width() : img.height();
        auto flip = [&](int a, int c) {
            const int x = vertical ? c : a, y = vertical ? a : c;
            if (x >= 0 && y >= 0 && x < img.width() && y < img.height())
                reinterpret_cast<QRgb*>(img.scanLine(y))[x] ^= 0x00FFFFFF;
        };
        for (int c = 0; c < across; ++c) {
            flip(p - 3, c);
            flip(p + 3, c);
        }
        // Runs from p - 2 to p + 2 because the corners are already inverted, and a second flip
        // would restore them. The test on across avoids the same double flip in a bar one pixel
        // thick.
        for (int a = p - 2; a <= p + 2; ++a) {
            flip(a, 0);
            if (across > 1) flip(a, across - 1);
        }
    }
    QPainter(this).drawImage(0, 0, img);
}

void TLRGradientBar::MoveTo(QPointF pos)
{
    const int n = Length();
    if (n < 2) return;  // the position divides by the length minus one
    const double along = Clamp(direction_ == gdVertical ? pos.y() : pos.x(), 0.0, double(n - 1));
    // Rounds down: pixel 150 of 300 gives 150 / 299 * 255 = 127.9, so 127.
    position_ = Clamp(Trunc(int(along) / double(n - 1) * 255), 0, 255);
    update();
    if (OnChange) OnChange(this);
}

void TLRGradientBar::mousePressEvent(QMouseEvent* e)
{
    if (dragGrip_ && e->button() == Qt::LeftButton) MoveTo(e->position());
}

void TLRGradientBar::mouseMoveEvent(QMouseEvent* e)
{
    // Move events carry no single button, so the held buttons are tested instead.
    if (dragGrip_ && (e->buttons() & Qt::LeftButton)) MoveTo(e->position());
}

}  // namespace lr
