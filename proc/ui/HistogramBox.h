// THistogramBox: draws the histogram of a picture (red, green, blue, gray and hue counts per
// level) as bars, lines or filled lines, with optional labels and a level ramp under the
// plot; the mouse can pick one level or a range of levels.
#pragma once

#include <functional>
#include <optional>

#include <QImage>
#include <QWidget>

#include "core/LRProgress.h"
#include "core/LRTypes.h"
#include "proc/LRHistogram.h"

namespace lr {

enum THistogramKindItem : uint8_t { hkRed = 1, hkGreen = 2, hkBlue = 4, hkGray = 8, hkHue = 16 };
enum THistogramLabelsItem : uint8_t { hlVertical = 1, hlHorizontal = 2 };
enum THistogramStyle : uint8_t { hsBars, hsLines, hsFilledLines };
enum THistogramMouseInteract : uint8_t { mhNone, mhSelectValue, mhSelectRange };

class TLumeronProc;

class THistogramBox : public QWidget {
    Q_OBJECT
public:
    explicit THistogramBox(QWidget* parent = nullptr);
    ~THistogramBox() override;

    // Where the histogram comes from: a function giving the histogram of the working picture,
    // or nothing when there is no picture (the box is then cleared). Without a source the
    // last histogram given by SetHistogram is drawn.
    using TSource = std::function<std::optional<THistogram>()>;
    void SetSource(TSource source) { source_ = std::move(source); Update(); }
    void SetHistogram(const THistogram& h) { histogram_ = h; hasHistogram_ = true; Redraw(); }
    // Measures the working picture of a processing object (null detaches). The owner of both
    // detaches the box before it frees the processing object.
    TLumeronProc* AttachedLumeronProc() const { return proc_; }
    void SetAttachedLumeronProc(TLumeronProc* proc);

    TColor Background() const { return background_; }
    void SetBackground(TColor c) { background_ = c; Redraw(); }
    uint8_t HistogramKind() const { return kind_; }  // a set of hk* bits
    void SetHistogramKind(uint8_t k) { kind_ = k; Redraw(); }
    uint8_t Labels() const { return labels_; }       // a set of hl* bits
    void SetLabels(uint8_t l) { labels_ = l; Redraw(); }
    bool TruncateLabels() const { return truncateLabels_; }
    void SetTruncateLabels(bool v) { truncateLabels_ = v; Redraw(); }
    bool CompBar() const { return compBar_; }
    void SetCompBar(bool v) { compBar_ = v; Redraw(); }
    THistogramStyle HistogramStyle() const { return style_; }
    void SetHistogramStyle(THistogramStyle s) { style_ = s; Redraw(); }
    TColor GrayColor() const { return grayColor_; }
    void SetGrayColor(TColor c) { grayColor_ = c; Redraw(); }
    THistogramMouseInteract MouseInteract() const { return mouse_; }
    void SetMouseInteract(THistogramMouseInteract m) { mouse_ = m; }
    THistogramScale Scale() const { return scale_; }
    void SetScale(THistogramScale s) { scale_ = s; Redraw(); }

    // Recomputes the histogram from the source and redraws.
    void Update();

    // The two selection positions, as columns of the control and as levels 0..255.
    int SelectionPos(int i) const { return pos_[i & 1]; }
    int SelectionLevel(int i) const;
    int PlotLeft() const { return plotLeft_; }
    int PlotWidth() const { return std::max(1, width() - plotLeft_); }
    int PlotHeight() const { return plotHeight_; }
    // Bar height of a count at the current scale, for the given maximum (0 when it is 0).
    int ScaledHeight(uint64_t count, uint64_t maximum) const;
    const QImage& Picture() const { return picture_; }

    TNotifyEvent OnSelectionChanging, OnSelectionChanged;

    QSize sizeHint() const override { return QSize(256, 105); }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override { Redraw(); }
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void Redraw();
    void Layout();
    uint64_t MaximumOf(const std::array<uint64_t, 256>& counts) const;

    TSource source_;
    TLumeronProc* proc_ = nullptr;
    THistogram histogram_;
    bool hasHistogram_ = false;
    TColor background_ = clWhite, grayColor_ = clBlack;
    uint8_t kind_ = hkGray, labels_ = hlVertical | hlHorizontal;
    bool truncateLabels_ = false, compBar_ = true;
    THistogramStyle style_ = hsBars;
    THistogramMouseInteract mouse_ = mhNone;
    THistogramScale scale_ = hscLinearClipped;
    QImage picture_;
    int plotLeft_ = 0, plotHeight_ = 0;
    int pos_[2] = {0, 0};
    int dragging_ = -1;
};

}  // namespace lr
