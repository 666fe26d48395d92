/*
 * Paints small cursor shapes into pixmaps and hands them out as QCursor objects. LRCursor checks
 * the id and looks in its cache; on a miss Build picks a path helper, paints the path with Stroke
 * or Filled and sets the hot spot. The finished cursors stay in a static map until the program
 * ends. Because QPixmap is used, the application object must exist before the first call.
 */
#include "view/LRCursors.h"

#include <map>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "view/LRViewMouseTypes.h"

namespace lr {

namespace {

constexpr int kSize = 32;

// Draws a path twice: a white halo so the shape shows on dark pictures, then black.
void Stroke(QPainter& p, const QPainterPath& path, qreal width = 1.0)
{
    // The brush is cleared so that closed paths stay hollow. White is 2 wider than black, which
    // leaves one pixel of halo on each side: width 3 is drawn over white 5.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, width + 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPath(path);
    p.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPath(path);
}

void Filled(QPainter& p, const QPainterPath& path)
{
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::black);
    p.drawPath(path);
}

// The thin cross with a small open square at its centre (hot spot 15, 15).
QPainterPath Cross(bool square)
{
    QPainterPath path;
    // 15.5 is the middle of pixel 15, so a one-pixel line fills that column or row exactly. With
    // the square, the arms stop at 11.5 and restart at 19.5, around a box from 12.5 to 18.5.
    const qreal c = 15.5;
    const qreal gap = square ? 3 : 0;
    path.moveTo(c, 4); path.lineTo(c, c - gap - 1);
    path.moveTo(c, c + gap + 1); path.lineTo(c, 27);
    path.moveTo(4, c); path.lineTo(c - gap - 1, c);
    path.moveTo(c + gap + 1, c); path.lineTo(27, c);
    if (square) path.addRect(QRectF(c - gap, c - gap, 2 * gap, 2 * gap));
    return path;
}

QPainterPath Plus(qreal x, qreal y, bool vertical)
{
    QPainterPath path;
    path.moveTo(x - 3, y); path.lineTo(x + 3, y);
    if (vertical) { path.moveTo(x, y - 3); path.lineTo(x, y + 3); }
    return path;
}

// A double arrow through the centre along (dx, dy).
QPainterPath DoubleArrow(qreal dx, qreal dy)
{
    // n is d turned by a right angle. Callers pass a direction of length 1, otherwise the arrow
    // changes size; (1, 0) puts the tips at x 25.5 and 5.5.
    const QPointF c(15.5, 15.5), d(dx, dy), n(-dy, dx);
    const QPointF a = c + d * 10, b = c - d * 10;
    QPainterPath path;
    path.moveTo(a - d * 4 + n * 4); path.lineTo(a); path.lineTo(a - d * 4 - n * 4); path.closeSubpath();
    path.moveTo(b + d * 4 + n * 4); path.lineTo(b); path.lineTo(b + d * 4 - n * 4); path.closeSubpath();
    path.moveTo(a - d * 3 + n * 1); path.lineTo(b + d * 3 + n * 1);
    path.lineTo(b + d * 3 - n * 1); path.lineTo(a - d * 3 - n * 1); path.closeSubpath();
    return path;
}

QCursor Build(int id)
{
    QPixmap pm(kSize, kSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // This depends on the numeric order of the ids: only shapes numbered between these two get
    // smooth edges here.
    p.setRenderHint(QPainter::Antialiasing, id >= crLRSizeNWSE && id <= crLRMove);
    QPoint hot(15, 15);
    switch (id) {
    case crLRZoomIn:
    case crLRZoomOut: {
        QPainterPath lens;
        lens.addEllipse(QRectF(3.5, 3.5, 16, 16));
        Stroke(p, lens, 2);
        QPainterPath handle;
        handle.moveTo(17, 17); handle.lineTo(27, 27);
        Stroke(p, handle, 3);
        Stroke(p, Plus(11.5, 11.5, id == crLRZoomIn), 2);
        // The lens runs from 3.5 to 19.5, so its centre lies in pixel 11.
        hot = QPoint(11, 11);
        break;
    }
    case crLRGrabbing: {
        QPainterPath hand;
        hand.addRoundedRect(QRectF(7.5, 10.5, 17, 14), 5, 5);
        for (int f = 0; f < 4; ++f) hand.addRoundedRect(QRectF(8.5 + f * 4, 7.5, 3, 6), 1.5, 1.5);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        p.drawPath(hand.simplified());
        break;
    }
    // Since y grows downwards, equal signs run from top left to bottom right.
    case crLRSizeNWSE: Filled(p, DoubleArrow(0.7071, 0.7071)); break;
    case crLRSizeNESW: Filled(p, DoubleArrow(0.7071, -0.7071)); break;
    case crLRSizeNS: Filled(p, DoubleArrow(0, 1)); break;
    case crLRSizeWE: Filled(p, DoubleArrow(1, 0)); break;
    case crLRMove: {
        QPainterPath path = DoubleArrow(1, 0);
        path.addPath(DoubleArrow(0, 1));
        Filled(p, path.simplified());
        break;
    }
    case crLRSelectAdd:
    case crLRAltAdd:
        Stroke(p, Cross(false));
        Stroke(p, Plus(24.5, 24.5, true));
        break;
    case crLRSelectSub:
        Stroke(p, Cross(false));
        Stroke(p, Plus(24.5, 24.5, false));
        break;
    case crLRAltDefault: Stroke(p, Cross(false)); break;
    // An id within the range but without a case of its own gets this cross.
    default: Stroke(p, Cross(true)); break;
    }
    // The painter has to let go of the pixmap before the cursor is made from it.
    p.end();
    return QCursor(pm, hot.x(), hot.y());
}

}  // namespace

const QCursor& LRCursor(int id)
{
    static std::map<int, QCursor> cache;
    static const QCursor arrow(Qt::ArrowCursor);
    if (id < kLRFirstCursorId || id > kLRLastCursorId) return arrow;
    auto it = cache.find(id);
    // Map entries do not move when others are added, so references handed out earlier stay valid.
    if (it == cache.end()) it = cache.emplace(id, Build(id)).first;
    return it->second;
}

}  // namespace lr
