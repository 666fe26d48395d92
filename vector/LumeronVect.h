// TLumeronVect: the image view that keeps vector objects over its background picture.
//
// The object store (table, drawing order, selection, shared pictures, template and
// per-object properties) is the TLRVectStore base; this class wires its hooks to the
// window (repaints) and to the published events, and adds measurement in physical
// units with the measure hint that follows the mouse.
#pragma once

#include <filesystem>
#include <functional>

#include <QRect>
#include <QString>

#include "vector/LRMeasure.h"
#include "vector/LRVectStore.h"
#include "view/LumeronView.h"

namespace lr {

class TIOParams;
class TLRVectorizedSelection;

// Which measure the hint shows (set by the mouse-mode handling).
enum TLRVMeasureMode : uint8_t { lrmmNone, lrmmArea, lrmmLength, lrmmDragLen };

class TLumeronVect : public TLumeronView, public TLRVectStore {
    Q_OBJECT
public:
    using TVectNotifyEvent = std::function<void(TLumeronVect* sender)>;
    using TObjectEvent = std::function<void(TLumeronVect* sender, int hobj)>;
    using TLRVMeasureHintEvent = std::function<void(TLumeronVect* sender, QString& text, double value)>;
    using TLROnPresentMeasure =
        std::function<void(TLumeronVect* sender, QString& text, double value, TLRVValType valType)>;
    using TLRVDragLenEndEvent = std::function<void(TLumeronVect* sender, double value)>;
    using TObjectMoveResizeEvent =
        std::function<void(TLumeronVect* sender, int hobj, int grip, int& offsetX, int& offsetY)>;

    // The hint coordinate that means "the last position".
    static constexpr int kHintLastPosition = -1000000;

    explicit TLumeronVect(QWidget* parent = nullptr);
    ~TLumeronVect() override;

    // With no source: removes every object. With another vector view: its objects are
    // added in its drawing order (pictures copied, user data not) and its scale taken.
    void Assign(const TLumeronVect* source);

    // Loads a picture file and sets it as the object's picture; false when it cannot be read.
    bool ObjBitmapFromFile(int hobj, const std::filesystem::path& FileName);

    bool ShowLegacyWarning() const { return showLegacyWarning_; }
    void SetShowLegacyWarning(bool v) { showLegacyWarning_ = v; }

    // ---- measurement
    TLRUnits MUnit() const { return mUnit_; }
    void SetMUnit(TLRUnits unit);
    int FloatDigits() const { return floatDigits_; }
    void SetFloatDigits(int v);
    int FloatPrecision() const { return floatPrecision_; }
    void SetFloatPrecision(int v);
    double MeasureScale() const { return measureScale_; }
    void SetMeasureScale(double v);
    // Stores the scale only (object files): units per pixel follow at their next use.
    void SetMeasureScaleValue(double v) { measureScale_ = v; }
    bool LengthIncludesCursor() const { return lengthIncludesCursor_; }
    void SetLengthIncludesCursor(bool v) { lengthIncludesCursor_ = v; }

    // Resolution of the picture (the image parameters), horizontal and vertical.
    double MeasureDpiX() const;
    double MeasureDpiY() const;
    // Units per bitmap pixel of MUnit, or of another unit (rulers), with the scale.
    TLRUnitsPerPixel UnitsPerPixel() const { return UnitsPerPixelOf(mUnit_); }
    TLRUnitsPerPixel UnitsPerPixelOf(TLRUnits unit) const;
    double ConvertUnits(TLRUnits fromUnit, TLRUnits toUnit, double dpi, double value) const
    {
        return lr::ConvertUnits(fromUnit, toUnit, dpi, value);
    }
    QString FormatMeasure(double value) const { return lr::FormatMeasure(value, floatDigits_, floatPrecision_); }
    // The resolution changed: the hint and the rulers follow.
    void DpiChanged();

    // Area and length of the current selection, and the distance of a drag (screen
    // points) in MUnit.
    double MeasureArea() const;
    double MeasureLength(int mouseX, int mouseY) const;
    double MeasureDragLength(int x0, int y0, int x, int y) const;
    double LastMeasuredValue() const { return lastValue_; }

    // ---- measure hint
    TLRVMeasureMode MeasureMode() const { return measureMode_; }
    // Area or length: the hint is switched on and shown at the centre; other modes
    // remove it. The last value is reset either way.
    void SetMeasureMode(TLRVMeasureMode mode);
    // Dragged distance: the press point starts the hint, each move refreshes it, the
    // release removes it and fires OnDragLenEnd.
    void BeginDragMeasure(int x, int y);
    void EndDragMeasure();
    bool MeasureHintOn() const { return hintOn_; }
    void SetMeasureHintOn(bool v) { hintOn_ = v; }
    // Computes the active measure at the client point (kHintLastPosition: the last one),
    // fires OnMeasureHint and OnPresentMeasure and shows the text there.
    void RefreshMeasureHint(int x = kHintLastPosition, int y = kHintLastPosition);
    // Takes the hint box off the screen (its area is repainted).
    void RemoveMeasureHint();
    QString MeasureHintText() const { return hintText_; }
    // The box the hint occupies on screen (empty while it is not shown).
    QRect MeasureHintRect() const { return hintShown_ ? hintArea_ : QRect(); }

    // ---- events
    TVectNotifyEvent OnVectorialChanged;
    TVectNotifyEvent OnBeforeVectorialChanged;
    TVectNotifyEvent OnSelectObject;
    TObjectEvent OnNewObject;
    TObjectEvent OnUserSelectObject;
    TObjectEvent OnUserDeselectObject;
    TObjectEvent OnObjectClick;
    TObjectEvent OnObjectDblClick;
    TObjectEvent OnObjectOver;
    TObjectMoveResizeEvent OnObjectMoveResize;
    TLRVMeasureHintEvent OnMeasureHint;
    TLROnPresentMeasure OnPresentMeasure;
    TLRVDragLenEndEvent OnDragLenEnd;

    // Notifications, each firing the event of the same name.
    void DoVectorialChanged() override;
    virtual void DoBeforeVectorialChanged();
    virtual void DoNewObject(int hobj);
    virtual void DoUserSelectObject(int hobj);
    virtual void DoUserDeselectObject(int hobj);
    virtual void DoObjectMoveResize(int hobj, int grip, int& offsetX, int& offsetY);
    virtual void DoObjectClick(int hobj);
    virtual void DoObjectDblClick(int hobj);
    virtual void DoObjectOver(int hobj);

protected:
    void RepaintObjects() override;
    void DoSelectObject() override;
    void PaintView(QPainter& painter, const QRect& rect) override;

    // What measuring reads: the selection polygon (null: none), whether it is still
    // being drawn, and the image parameters that give the resolution.
    virtual const TLRVectorizedSelection* MeasuredPolygon() const { return nullptr; }
    virtual bool MeasuredPolygonBeingDrawn() const { return false; }
    virtual const TIOParams* MeasureParams() const;

private:
    void InitTemplate();
    double ActiveMeasure(int x, int y) const;
    void DrawMeasureHint(int x, int y);
    void PaintMeasureHint(QPainter& painter) const;

    bool showLegacyWarning_ = true;
    TLRUnits mUnit_ = lruPixels;
    int floatDigits_ = 2;
    int floatPrecision_ = 15;
    double measureScale_ = 1;
    bool lengthIncludesCursor_ = true;
    TLRVMeasureMode measureMode_ = lrmmNone;
    double lastValue_ = 0;
    bool beforeChangeArmed_ = true;
    // Hint state.
    bool hintOn_ = false;
    bool hintShown_ = false;
    QPoint hintMouse_{0, 0};      // last raw mouse position
    QPoint dragStart_{0, 0};
    QRect hintArea_;              // screen area the box covers (the saved area)
    QString hintText_;
    TColor hintFill_ = clWhite;
};

}  // namespace lr
