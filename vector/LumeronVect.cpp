/*
 * Ties the vector-object store to the window and the published events, and measures areas, lengths
 * and drags in physical units. A measure starts in ActiveMeasure, which picks the calculation by
 * measureMode_. RefreshMeasureHint formats the result and lets handlers change the text,
 * DrawMeasureHint places the box and requests a repaint, and PaintView finally draws it. Changes
 * of unit, digits, scale or resolution rerun that path from the last mouse position. Two flags
 * steer it: hintOn_ permits the hint, hintShown_ says that a box is currently placed.
 */
#include "vector/LumeronVect.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QThread>
#include <QTimer>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "core/LRMask.h"
#include "io/LumeronIO.h"
#include "view/LRVectorizedSelection.h"
#include "vector/LumeronVectFile.h"
#include "vector/tools/LRVectTool.h"

namespace lr {

namespace {
// DrawMeasureHint sizes the box and PaintMeasureHint draws the text with this same font; if the
// two differed, the text would no longer fit its box.
QFont HintFont(const QFont& base)
{
    QFont f = base;
    f.setBold(true);
    return f;
}
}  // namespace

TLumeronVect::TLumeronVect(QWidget* parent) : TLumeronView(parent)
{
    InstallVectorFileRoutines();
    hintFill_ = GlobalSettings().HintStyle.FillColor;
    InitTemplate();
    // The I/O object exists from the start, so that every load through it (whoever asks
    // for it) tells this view about the picture's resolution.
    IO();
}

// Defaulted here because the header only forward-declares TLRVectTool and QTimer, and the
// unique_ptr members need the complete types to delete them.
TLumeronVect::~TLumeronVect() = default;

void TLumeronVect::InitTemplate()
{
    TLRVObject& t = TemplateObject();
    ResetRecord(t);
    t.LabelRect = TRect{};
    t.Kind = lrokNone;
    t.TextEditable = true;
    t.AspectRatioLocked = false;
    t.Tag = 0;
    t.Style = lrvsSelectable | lrvsMoveable | lrvsSizeable | lrvsVisible;
    // Still the member's default, as the constructor runs this before a setter can be called;
    // SetMUnit copies later units into the template.
    t.RulerUnit = mUnit_;
    t.RulerType = 2;
    t.BlendOperation = 0;
    t.Layer = 0;
    t.PolylineClosed = false;
    t.AnglePoints = {TPoint{0, 0}, TPoint{50, 0}, TPoint{50, 50}};
    t.Transparency = 255;
    t.SoftShadow = TLRVSoftShadow{};
    t.SoftShadow.OffsetX = 0;
    t.SoftShadow.OffsetY = 0;

    // The font of the view's canvas with the face "Arial"; its colour becomes the pen.
    QFont f = font();
    f.setFamily(QStringLiteral("Arial"));
    TLRLogFont lf = QFontToLogFont(f);
    lf.SetFace(u"Arial");
    SetObjFont(lrhTemplate, lf, clBlack);

    // The platform's stop sign at 64 x 64 on a 24-bit picture.
    QImage img(64, 64, QImage::Format_RGB888);
    // A new QImage has uninitialised pixels and RGB888 carries no alpha, so this white is what
    // shows through the icon's transparent parts.
    img.fill(Qt::white);
    {
        // The inner block ends the painter before the bitmap is built from img.
        QPainter p(&img);
        const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical);
        icon.paint(&p, QRect(0, 0, 64, 64));
    }
    const TLRBitmap stop(img);
    SetObjBitmap(lrhTemplate, &stop);
}

// ---------------------------------------------------------------- store hooks

void TLumeronVect::RepaintObjects()
{
    Invalidate();
    PlaceTextEditor();   // an edited object's properties changed
}

void TLumeronVect::DoSelectObject()
{
    if (OnSelectObject) OnSelectObject(this);
}

// Re-arms after the handler has run, so a DoBeforeVectorialChanged call made inside the handler
// does not fire if the flag was already down.
void TLumeronVect::DoVectorialChanged()
{
    if (OnVectorialChanged) OnVectorialChanged(this);
    beforeChangeArmed_ = true;
}

void TLumeronVect::DoBeforeVectorialChanged()
{
    // Only the first call after a change fires.
    if (!beforeChangeArmed_) return;
    // Lowered before the event, so a handler that leads back here returns at once instead of
    // recursing.
    beforeChangeArmed_ = false;
    if (OnBeforeVectorialChanged) OnBeforeVectorialChanged(this);
}

void TLumeronVect::DoNewObject(int hobj)
{
    if (OnNewObject) OnNewObject(this, hobj);
    ImageChange(lricsInteraction);
}

void TLumeronVect::DoUserSelectObject(int hobj)
{
    if (OnUserSelectObject) OnUserSelectObject(this, hobj);
}

void TLumeronVect::DoUserDeselectObject(int hobj)
{
    if (OnUserDeselectObject) OnUserDeselectObject(this, hobj);
}

// The offsets are references: a handler can alter the movement, and without a handler they keep
// the caller's values.
void TLumeronVect::DoObjectMoveResize(int hobj, int grip, int& offsetX, int& offsetY)
{
    if (OnObjectMoveResize) OnObjectMoveResize(this, hobj, grip, offsetX, offsetY);
}

void TLumeronVect::DoObjectClick(int hobj)
{
    if (OnObjectClick) OnObjectClick(this, hobj);
}

void TLumeronVect::DoObjectDblClick(int hobj)
{
    if (OnObjectDblClick) OnObjectDblClick(this, hobj);
}

void TLumeronVect::DoObjectOver(int hobj)
{
    if (OnObjectOver) OnObjectOver(this, hobj);
}

// ---------------------------------------------------------------- object set

void TLumeronVect::Assign(const TLumeronVect* source)
{
    CancelInteraction();
    AssignObjects(source);
    // A null source ends here, with the measure scale left as it was.
    if (!source) return;
    SetMeasureScale(source->MeasureScale());
    DoVectorialChanged();
    Invalidate();
}

// Loads through a local I/O object into a temporary picture, so a failed or empty load leaves the
// object's present picture alone. The handle is checked first, which spares reading the file for
// an unknown object.
bool TLumeronVect::ObjBitmapFromFile(int hobj, const std::filesystem::path& FileName)
{
    if (!std::as_const(*this).GetObj(hobj)) return false;
    TLRBitmap picture;
    TLumeronIO io;
    io.AttachBitmap(&picture);
    if (!io.LoadFromFile(FileName) || picture.IsEmpty()) return false;
    SetObjBitmap(hobj, &picture);
    return true;
}

// ---------------------------------------------------------------- measurement

void TLumeronVect::SetMUnit(TLRUnits unit)
{
    mUnit_ = UnitFromInt(unit);
    TemplateObject().RulerUnit = mUnit_;
    RefreshMeasureHint();
}

void TLumeronVect::SetFloatDigits(int v)
{
    floatDigits_ = v;
    RefreshMeasureHint();
}

void TLumeronVect::SetFloatPrecision(int v)
{
    floatPrecision_ = v;
    RefreshMeasureHint();
}

void TLumeronVect::SetMeasureScale(double v)
{
    measureScale_ = v;
    // The store receives the scale for both axes as well, whereas SetMeasureScaleValue changes
    // measureScale_ alone.
    SetMeasureScaleXY(v, v);
    RefreshMeasureHint();
    Invalidate();
}

// The parameters of the picture the view shows: those of the view's I/O object (the
// bitmap's own when it has some, as the I/O object itself reads them).
const TIOParams* TLumeronVect::MeasureParams() const
{
    auto* self = const_cast<TLumeronVect*>(this);
    TIOParams& p = self->IO().Params();
    // Params() may be a different object from the OwnParams() hooked in ConnectIO, so the hook is
    // repeated at each read; WatchDpi skips an object that already has one.
    self->WatchDpi(p);
    return &p;
}

void TLumeronVect::ConnectIO(TLumeronIO& io)
{
    WatchDpi(io.OwnParams());
}

void TLumeronVect::WatchDpi(TIOParams& p)
{
    if (p.OnDpiChanged) return;
    // The parameters can outlive the view; the QPointer then turns null and the notice does
    // nothing.
    QPointer<TLumeronVect> self(this);
    p.OnDpiChanged = [self] {
        if (self) self->DpiNotice();
    };
}

void TLumeronVect::DpiNotice()
{
    if (QThread::currentThread() != thread()) {
        // Widgets may only be touched from their own thread. Qt runs the queued call in the view's
        // event loop and drops it if the view is deleted first.
        QMetaObject::invokeMethod(this, [this] { DpiChanged(); }, Qt::QueuedConnection);
        return;
    }
    DpiChanged();
}

double TLumeronVect::MeasureDpiX() const
{
    const TIOParams* p = MeasureParams();
    return p ? p->DpiX() : GlobalSettings().DefaultDpiX;
}

double TLumeronVect::MeasureDpiY() const
{
    const TIOParams* p = MeasureParams();
    return p ? p->DpiY() : GlobalSettings().DefaultDpiY;
}

TLRUnitsPerPixel TLumeronVect::UnitsPerPixelOf(TLRUnits unit) const
{
    return lr::UnitsPerPixel(unit, MeasureDpiX(), MeasureDpiY(), measureScale_);
}

void TLumeronVect::DpiChanged()
{
    RefreshMeasureHint();
    Invalidate();
}

// A polygon of three or more points is measured geometrically, otherwise mask pixels are counted:
// 200 set pixels at 0.5 by 0.5 units each give 50. A missing, empty or deeper than one-bit mask
// gives 0.
double TLumeronVect::MeasureArea() const
{
    const TLRUnitsPerPixel u = UnitsPerPixel();
    const TLRVectorizedSelection* poly = MeasuredPolygon();
    if (poly && poly->PointsCount() >= 3) return PolygonArea(poly->Points(), u.X, u.Y);
    // Fewer points: count the pixels of a one-bit mask.
    TLRMask* mask = const_cast<TLumeronVect*>(this)->SelectionMask();
    if (!mask || mask->IsEmpty() || mask->BitsPerPixel() != 1) return 0;
    int64_t n = 0;
    // The mask's bounds are inclusive and are clipped to its picture: X1 = -2 and X2 = 4 in a mask
    // 4 wide visit columns 0 to 3.
    for (int y = std::max(mask->Y1(), 0); y <= std::min(mask->Y2(), mask->Height() - 1); ++y)
        for (int x = std::max(mask->X1(), 0); x <= std::min(mask->X2(), mask->Width() - 1); ++x)
            n += mask->GetPixel(x, y) ? 1 : 0;
    return double(n) * u.X * u.Y;
}

double TLumeronVect::MeasureLength(int mouseX, int mouseY) const
{
    const TLRVectorizedSelection* poly = MeasuredPolygon();
    if (!poly || poly->PointsCount() < 2) return 0;
    const TLRUnitsPerPixel u = UnitsPerPixel();
    const bool drawing = MeasuredPolygonBeingDrawn();
    if (drawing && lengthIncludesCursor_) {
        // The mouse comes in client coordinates and must become bitmap coordinates, like the
        // polygon's points, before the two are combined.
        const TDPoint cursor{double(ScreenToBitmapX(mouseX)), double(ScreenToBitmapY(mouseY))};
        return PolygonLength(poly->Points(), u.X, u.Y, false, &cursor);
    }
    return PolygonLength(poly->Points(), u.X, u.Y, !drawing);
}

double TLumeronVect::MeasureDragLength(int x0, int y0, int x, int y) const
{
    const TLRUnitsPerPixel u = UnitsPerPixel();
    // Bitmap pixels per screen pixel.
    const double fx = ZoomX() > 0 ? 100.0 / ZoomX() : 1.0;
    // Zoom is a percentage: at 200 the factor is 0.5, so 100 screen pixels cover 50 bitmap pixels.
    // A zoom of zero or less uses 1 and avoids the division.
    const double fy = ZoomY() > 0 ? 100.0 / ZoomY() : 1.0;
    return DragDistance(x0, y0, x, y, u.X, u.Y, fx, fy);
}

// ---------------------------------------------------------------- measure hint

void TLumeronVect::SetMeasureMode(TLRVMeasureMode mode)
{
    measureMode_ = mode;
    // Cleared before the refresh below, which would otherwise show the former mode's value when
    // the new measure is 0.
    lastValue_ = 0;
    if (mode == lrmmArea || mode == lrmmLength) {
        hintOn_ = true;
        RefreshMeasureHint(width() / 2, height() / 2);
    } else {
        // lrmmDragLen comes here too: its hint stays off until BeginDragMeasure turns it on.
        RemoveMeasureHint();
        hintOn_ = false;
    }
}

// Leaves measureMode_ alone, so dragStart_ counts only if the mode is lrmmDragLen. Setting
// hintMouse_ as well makes a refresh at the last position measure from the press point.
void TLumeronVect::BeginDragMeasure(int x, int y)
{
    dragStart_ = QPoint(x, y);
    hintMouse_ = QPoint(x, y);
    hintOn_ = true;
}

void TLumeronVect::EndDragMeasure()
{
    RemoveMeasureHint();
    hintOn_ = false;
    // Reports the value of the latest refresh; the release point itself is not measured here.
    if (OnDragLenEnd) OnDragLenEnd(this, lastValue_);
}

double TLumeronVect::ActiveMeasure(int x, int y) const
{
    switch (measureMode_) {
    case lrmmArea: return MeasureArea();
    case lrmmLength: return MeasureLength(x, y);
    case lrmmDragLen: return MeasureDragLength(dragStart_.x(), dragStart_.y(), x, y);
    default: return 0;
    }
}

void TLumeronVect::RefreshMeasureHint(int x, int y)
{
    if (!hintOn_) return;
    if (x == kHintLastPosition) x = hintMouse_.x();
    if (y == kHintLastPosition) y = hintMouse_.y();
    // The raw position is kept for the drag measure; the box never starts off-screen.
    hintMouse_ = QPoint(x, y);
    double value = ActiveMeasure(x, y);
    // A zero result keeps the previous value: after 12.5, a selection reduced to one point still
    // shows 12.5.
    if (value == 0) value = lastValue_;
    lastValue_ = value;
    const bool area = measureMode_ == lrmmArea;
    QString text = MeasureText(value, mUnit_, area ? lrvtArea : lrvtLength, floatDigits_, floatPrecision_);
    // The text goes by reference through both handlers in turn, so OnPresentMeasure sees what
    // OnMeasureHint wrote, and hintText_ takes the final wording.
    if (OnMeasureHint) OnMeasureHint(this, text, value);
    if (OnPresentMeasure) OnPresentMeasure(this, text, value, area ? lrvtArea : lrvtLength);
    hintText_ = text;
    DrawMeasureHint(std::max(x, 0), std::max(y, 0));
}

void TLumeronVect::DrawMeasureHint(int x, int y)
{
    const QFontMetrics fm(HintFont(font()));
    const int w = fm.horizontalAdvance(hintText_);
    const int h = fm.height();
    // The box is w + 12 wide and 13 keeps one column free: in a view 400 wide with w = 100, x is
    // at most 287 and the box ends at 398. The outer max wins in a view too narrow for the text,
    // so the box starts at 0.
    x = std::max(0, std::min(x, width() - w - 13));
    y = std::max(0, std::min(y, height() - h - 13));
    const QRect area(x, y, w + 12, h + 12);
    // A moved box needs its old area repainted too, or its image would remain there.
    if (hintShown_ && area != hintArea_) update(hintArea_);
    hintArea_ = area;
    hintShown_ = true;
    update(hintArea_);
}

void TLumeronVect::RemoveMeasureHint()
{
    if (!hintShown_) return;
    // Cleared before the repaint is requested, so PaintMeasureHint skips the box when that paint
    // arrives.
    hintShown_ = false;
    update(hintArea_);  // repainting the area restores what lay under the box
}

void TLumeronVect::PaintMeasureHint(QPainter& painter) const
{
    if (!hintShown_ || !hintOn_) return;
    const int x = hintArea_.x(), y = hintArea_.y();
    // Takes off the 12 added by DrawMeasureHint to regain the text size. With x = 0 and w = 100
    // the area spans 0 to 111, the fill 6 to 111 and the frame 6 to 110.
    const int w = hintArea_.width() - 12, h = hintArea_.height() - 12;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRect(QPoint(x + 6, y + 6), QPoint(x + w + 11, y + h + 11)), ToQColor(hintFill_));
    // Raised frame: light top-left, gray bottom-right.
    const QRect frame(QPoint(x + 6, y + 6), QPoint(x + w + 10, y + h + 10));
    painter.setPen(QColor(255, 255, 255));
    painter.drawLine(frame.topLeft(), frame.topRight());
    painter.drawLine(frame.topLeft(), frame.bottomLeft());
    painter.setPen(QColor(128, 128, 128));
    painter.drawLine(frame.bottomLeft(), frame.bottomRight());
    painter.drawLine(frame.topRight(), frame.bottomRight());
    painter.setFont(HintFont(font()));
    painter.setPen(Qt::black);
    const QFontMetrics fm(painter.font());
    // drawText expects the baseline, hence the ascent added to the top of the text.
    painter.drawText(QPoint(x + 9, y + 9 + fm.ascent()), hintText_);
    painter.restore();
}

// The order sets the stacking: the base view's painting, then the tool's overlay, then the hint on
// top.
void TLumeronVect::PaintView(QPainter& painter, const QRect& rect)
{
    StartQuickDrawing();
    TLumeronView::PaintView(painter, rect);
    if (tool_) tool_->PaintOverlay(painter);
    PaintMeasureHint(painter);
}

}  // namespace lr
