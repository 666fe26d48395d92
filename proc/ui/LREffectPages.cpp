// The effect pages of the previews dialog: User filter, Bump map, Lens, Morph filters, FFT and
// Other Effects, and the pages of the all-pages dialog: Rotate, Resize, Cropping, Sharpen,
// Smoothing, Pixelize and Soft Shadow. Each control edits one field of the record's effect
// parameters.
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>

#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "proc/LRFFT.h"
#include "proc/ui/HSVBox.h"
#include "proc/ui/LRPreviewPage.h"

namespace lr {

namespace {

using TIntField = std::function<int&(TLREffectPageParams&)>;
using TBoolField = std::function<bool&(TLREffectPageParams&)>;

// A page whose controls are bound to fields of TLRImageEffect::Effects.
class TEffectPage : public TLRPreviewPage {
public:
    // The layout is built with the page as its parent, which installs it on the page, so widgets
    // the helpers add to grid_ are laid out there without a further call.
    TEffectPage(TPreviewEffect e, QWidget* parent) : TLRPreviewPage(e, parent), grid_(new QGridLayout(this))
    {
        grid_->setContentsMargins(6, 6, 6, 6);
        grid_->setVerticalSpacing(4);
    }

protected:
    // Empty because each helper below pushes a loader for the control it makes. A page overrides
    // this only for controls it creates itself, such as the filter coefficients, the light colour
    // or the spectrum view.
    void DoLoad(const TLRImageEffect&) override {}
    // Dereferences Work, which can be null, so callers test Work before they use this.
    TLREffectPageParams& P() { return Work->Effects; }
    // Lets one accessor serve both directions: it returns a writable reference, yet the loaders
    // have to apply it to a const record. Loaders must only read through the result.
    static TLREffectPageParams& Of(const TLRImageEffect& r) { return const_cast<TLRImageEffect&>(r).Effects; }

    // Binds a spin box to the int field that f selects. f is copied into two lambdas: one writes
    // an edit to Work, the other, kept in loaders_, copies a record's value into the box. QSpinBox
    // clamps what it is given, so a stored 0 shows as 1 in a box that runs from 1 to 50. The step
    // affects arrows and wheel only; typed values in between are accepted.
    QSpinBox* Int(int row, int col, const QString& label, int lo, int hi, TIntField f, int step = 1)
    {
        auto* e = new QSpinBox(this);
        e->setObjectName(label);
        e->setRange(lo, hi);
        e->setSingleStep(step);
        grid_->addWidget(new QLabel(label, this), row, col);
        grid_->addWidget(e, row, col + 1);
        connect(e, &QSpinBox::valueChanged, this, [this, f](int v) {
            // setValue in a loader emits valueChanged as well. Without the Loading() test that
            // echo would count as a user's edit, and a value the box had clamped would replace the
            // stored one.
            if (Loading() || !Work) return;
            f(P()) = v;
            Changed();
        });
        loaders_.push_back([e, f](const TLRImageEffect& r) { e->setValue(f(Of(r))); });
        return e;
    }
    // The check box carries its own text, so it spans the two columns that the other helpers use
    // for label and editor.
    QCheckBox* Check(int row, int col, const QString& label, TBoolField f)
    {
        auto* c = new QCheckBox(label, this);
        c->setObjectName(label);
        grid_->addWidget(c, row, col, 1, 2);
        connect(c, &QCheckBox::toggled, this, [this, f](bool v) {
            if (Loading() || !Work) return;
            f(P()) = v;
            Changed();
        });
        loaders_.push_back([c, f](const TLRImageEffect& r) { c->setChecked(f(Of(r))); });
        return c;
    }
    // Stores the item index itself, so the order of items defines the numbers in the record: an
    // entry inserted in the middle shifts the meaning of the values after it. The items go in
    // before the signal is connected, because adding the first one already moves the index from -1
    // to 0.
    QComboBox* Combo(int row, int col, const QString& label, const QStringList& items, TIntField f)
    {
        auto* c = new QComboBox(this);
        c->setObjectName(label);
        c->addItems(items);
        grid_->addWidget(new QLabel(label, this), row, col);
        grid_->addWidget(c, row, col + 1);
        connect(c, &QComboBox::currentIndexChanged, this, [this, f](int v) {
            // A combo box with nothing selected reports -1, which is no item and must not reach
            // the field.
            if (Loading() || !Work || v < 0) return;
            f(P()) = v;
            Changed();
        });
        loaders_.push_back([c, f](const TLRImageEffect& r) { c->setCurrentIndex(f(Of(r))); });
        return c;
    }
    // A button showing a colour that opens the colour dialog.
    QPushButton* ColorButton(int row, int col, const QString& label, std::function<TColor&(TLREffectPageParams&)> f)
    {
        auto* b = new QPushButton(this);
        b->setObjectName(label);
        b->setFixedSize(40, 20);
        grid_->addWidget(new QLabel(label, this), row, col);
        grid_->addWidget(b, row, col + 1);
        // The icon is the only display of the current value, so this has to run both after a load
        // and after a pick. It captures the button pointer by value because the two lambdas that
        // hold it outlive this call.
        auto paint = [b](TColor c) {
            QPixmap pm(32, 12);
            pm.fill(QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
            b->setIcon(QIcon(pm));
            b->setIconSize(pm.size());
        };
        // No Loading() test here: the loader only repaints the icon and so cannot emit clicked.
        connect(b, &QPushButton::clicked, this, [this, f, paint] {
            if (!Work) return;
            const TColor old = f(P());
            const QColor c = QColorDialog::getColor(QColor(GetRValue(old), GetGValue(old), GetBValue(old)), this);
            // An invalid colour means the dialog was cancelled; the field keeps its value and no
            // change is reported.
            if (!c.isValid()) return;
            f(P()) = RGBColor(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
            paint(f(P()));
            Changed();
        });
        loaders_.push_back([f, paint](const TLRImageEffect& r) { paint(f(Of(r))); });
        return b;
    }
    // Gives the spare height to an empty row below the last control, so the rows above stay
    // together at the top.
    void Stretch(int row) { grid_->setRowStretch(row, 1); }
    QGridLayout* grid_;
};

// ----- User filter

class TUserFilterPage : public TEffectPage {
public:
    // The nine coefficients fill a 3 by 3 grid row by row: index 5 lands in row 1, column 2. These
    // boxes have no label and are filled by DoLoad rather than through loaders_, so they are
    // connected by hand with the same guard as in Int.
    explicit TUserFilterPage(QWidget* parent) : TEffectPage(peUserFilt, parent)
    {
        for (int i = 0; i < 9; ++i) {
            auto* e = new QSpinBox(this);
            e->setObjectName(QString("K%1").arg(i));
            e->setRange(-100, 100);
            grid_->addWidget(e, i / 3, i % 3);
            k_[i] = e;
            connect(e, &QSpinBox::valueChanged, this, [this, i](int v) {
                if (Loading() || !Work) return;
                P().UserFilter.K[size_t(i)] = v;
                Changed();
            });
        }
        grid_->addWidget(new QLabel("Divisor", this), 3, 0);
        divisor_ = new QSpinBox(this);
        divisor_->setObjectName("Divisor");
        divisor_->setRange(-100, 100);
        grid_->addWidget(divisor_, 3, 1);
        connect(divisor_, &QSpinBox::valueChanged, this, [this](int v) {
            if (Loading() || !Work) return;
            P().UserFilter.Divisor = v;
            Changed();
        });
        presets_ = new QComboBox(this);
        presets_->setObjectName("Presets");
        int n = 0;
        const TLRUserFilterPreset* p = UserFilterPresets(n);
        for (int i = 0; i < n; ++i) presets_->addItem(p[i].Name);
        grid_->addWidget(new QLabel("Presets", this), 0, 3);
        grid_->addWidget(presets_, 1, 3);
        // activated fires only for a user's choice, and also when the same item is picked again,
        // so a preset can be reapplied after its coefficients were edited. The list is fetched
        // anew and the index checked against its count.
        connect(presets_, &QComboBox::activated, this, [this](int i) {
            int count = 0;
            const TLRUserFilterPreset* list = UserFilterPresets(count);
            if (i >= 0 && i < count) SetFilter(list[i].Filter);
        });
        auto* load = new QPushButton("Load", this);
        load->setObjectName("Load");
        auto* save = new QPushButton("Save", this);
        save->setObjectName("Save");
        grid_->addWidget(load, 2, 3);
        grid_->addWidget(save, 3, 3);
        connect(load, &QPushButton::clicked, this, [this] { LoadFile(); });
        connect(save, &QPushButton::clicked, this, [this] { SaveFile(); });
        Stretch(4);
    }
    // The filter into the controls and the record, one change.
    void SetFilter(const TLRUserFilter& f)
    {
        if (!Work) return;
        // The record is set first, then the controls are refreshed from it, then the change is
        // reported once. Setting the ten boxes through their own handlers would report a change
        // for each box whose value differs, with the filter half replaced in between.
        P().UserFilter = f;
        Load(*Work);
        Changed();
    }

protected:
    void DoLoad(const TLRImageEffect& r) override
    {
        for (int i = 0; i < 9; ++i) k_[i]->setValue(r.Effects.UserFilter.K[size_t(i)]);
        divisor_->setValue(r.Effects.UserFilter.Divisor);
    }

private:
    // Reads into a local filter, so a cancelled dialog or a failing file leaves the record and the
    // controls as they were. An empty error string means success.
    void LoadFile()
    {
        const QString path = QFileDialog::getOpenFileName(this, "Load Filter", QString::fromStdString(GlobalSettings().FiltersInitialDir),
                                                          "Filter (*.flt);;All Files (*)");
        if (path.isEmpty()) return;
        TLRUserFilter f;
        const std::string err = LoadFilterFile(path.toStdString(), f);
        if (!err.empty()) {
            QMessageBox::warning(this, "Load Filter", QString::fromStdString(err));
            return;
        }
        SetFilter(f);
    }
    void SaveFile()
    {
        if (!Work) return;
        QString path = QFileDialog::getSaveFileName(this, "Save Filter", QString::fromStdString(GlobalSettings().FiltersInitialDir),
                                                    "Filter (*.flt)");
        if (path.isEmpty()) return;
        // "edge" becomes "edge.flt" and "edge.txt" becomes "edge.txt.flt", while "edge.FLT" is
        // kept as typed.
        if (!path.endsWith(".flt", Qt::CaseInsensitive)) path += ".flt";
        const std::string err = SaveFilterFile(path.toStdString(), P().UserFilter);
        if (!err.empty()) QMessageBox::warning(this, "Save Filter", QString::fromStdString(err));
    }
    QSpinBox* k_[9] = {};
    QSpinBox* divisor_ = nullptr;
    QComboBox* presets_ = nullptr;
};

// ----- Bump map, lens, morphology

class TBumpMapPage : public TEffectPage {
public:
    // Controls stand in pairs here: a helper puts the label in the given column and the editor in
    // the next, so the second control of a row starts at column 2. The light colour is a TRGB,
    // which ColorButton cannot bind to, so its box is connected and loaded separately.
    explicit TBumpMapPage(QWidget* parent) : TEffectPage(peBumpMap, parent)
    {
        Int(0, 0, "Light X", 0, 32767, [](TLREffectPageParams& p) -> int& { return p.BumpMap.LightX; }, 10);
        Int(0, 2, "Light Y", 0, 32767, [](TLREffectPageParams& p) -> int& { return p.BumpMap.LightY; }, 10);
        Int(1, 0, "Light width", 0, 32767, [](TLREffectPageParams& p) -> int& { return p.BumpMap.LightWidth; }, 10);
        Int(1, 2, "Light height", 0, 32767, [](TLREffectPageParams& p) -> int& { return p.BumpMap.LightHeight; }, 10);
        Int(2, 0, "Source image quantity (%)", 0, 100, [](TLREffectPageParams& p) -> int& { return p.BumpMap.SourceQuantity; }, 10);
        hsv_ = new THSVBox(this);
        hsv_->setObjectName("LightColor");
        hsv_->setMinimumSize(120, 80);
        grid_->addWidget(new QLabel("Light color", this), 3, 0);
        grid_->addWidget(hsv_, 3, 1, 1, 3);
        hsv_->OnChange = [this](void*) {
            if (Loading() || !Work) return;
            const TColor c = hsv_->Color();
            // TRGB is filled blue first: red 255, green 128, blue 0 is stored as {0, 128, 255}.
            // Listing red first would still compile and would swap the two channels.
            P().BumpMap.LightColor = TRGB{GetBValue(c), GetGValue(c), GetRValue(c)};
            Changed();
        };
    }

protected:
    void DoLoad(const TLRImageEffect& r) override
    {
        // If the colour box answers this call through OnChange, the Loading() test in that handler
        // keeps the value from being written back.
        const TRGB c = r.Effects.BumpMap.LightColor;
        hsv_->SetFromRGB(c.r, c.g, c.b);
    }

private:
    THSVBox* hsv_ = nullptr;
};

class TLensPage : public TEffectPage {
public:
    // The refraction box stores its raw value, not the index derived from it. By the integer
    // division noted below, edit values 0 to 9 all mean index 1, 10 means 2 and 1000 means 101.
    explicit TLensPage(QWidget* parent) : TEffectPage(peLens, parent)
    {
        Int(0, 0, "Center X", 0, 32767, [](TLREffectPageParams& p) -> int& { return p.Lens.CenterX; }, 10);
        Int(0, 2, "Center Y", 0, 32767, [](TLREffectPageParams& p) -> int& { return p.Lens.CenterY; }, 10);
        Int(1, 0, "Width", 0, 32767, [](TLREffectPageParams& p) -> int& { return p.Lens.Width; }, 10);
        Int(1, 2, "Height", 0, 32767, [](TLREffectPageParams& p) -> int& { return p.Lens.Height; }, 10);
        // The edit value v is the index v / 10 + 1, so every value the box takes applies.
        Int(2, 0, "Refraction", 0, 1000, [](TLREffectPageParams& p) -> int& { return p.LensRefractionEdit; });
        Stretch(3);
    }
};

class TMorphPage : public TEffectPage {
public:
    explicit TMorphPage(QWidget* parent) : TEffectPage(peMorph, parent)
    {
        Combo(0, 0, "Filter", {"Maximum", "Minimum", "Opening", "Closing"}, [](TLREffectPageParams& p) -> int& { return p.MorphFilter; });
        // The entered number goes into MorphRadius unchanged; nothing here converts between a
        // window size and a radius.
        Int(1, 0, "Window size", 1, 64, [](TLREffectPageParams& p) -> int& { return p.MorphRadius; });
        Stretch(2);
    }
};

// ----- FFT

// The centred spectrum, on which the mouse draws the kept rectangles.
class TFrequencyView : public QWidget {
public:
    explicit TFrequencyView(QWidget* parent) : QWidget(parent) { setObjectName("lrnFFT"); setMinimumSize(128, 128); }
    // Copies the picture into an image of its own, so the bitmap need not live on after the call.
    // It takes one byte per pixel from each line, so the bitmap has to be 8-bit gray. Lines are
    // copied one at a time because QImage pads each to a multiple of four bytes. Regions is left
    // untouched.
    void SetSpectrum(const TLRBitmap& shown)
    {
        image_ = QImage(shown.Width(), shown.Height(), QImage::Format_Grayscale8);
        auto& b = const_cast<TLRBitmap&>(shown);
        for (int y = 0; y < shown.Height(); ++y) std::copy_n(b.Scanline(y), shown.Width(), image_.scanLine(y));
        update();
    }
    // Kept in spectrum pixels, not widget pixels, so the rectangles stay on the same frequencies
    // when the view is resized.
    std::vector<TRect> Regions;
    // Called after a drag has added a rectangle. Code that changes Regions directly gets no call
    // and has to ask for the repaint itself.
    std::function<void()> OnRegions;
    // Widget position to spectrum position.
    QPoint ToSpectrum(QPoint p) const
    {
        // With a picture 512 wide shown 256 wide from left edge 10, widget x 74 gives (74 - 10) *
        // 512 / 256 = 128. The clamp allows the full width and height as results, because right
        // and bottom edges lie one past the last pixel; a drag that leaves the picture ends at its
        // border.
        const QRect r = Target();
        if (r.isEmpty()) return {};
        return QPoint(std::clamp(int(int64_t(p.x() - r.left()) * image_.width() / r.width()), 0, image_.width()),
                      std::clamp(int(int64_t(p.y() - r.top()) * image_.height() / r.height()), 0, image_.height()));
    }

protected:
    // Painting and mouse mapping both start from this rectangle, which keeps drawn regions under
    // the pointer. A 512 by 512 picture in a 400 by 200 widget becomes 200 by 200, centred at left
    // 100.
    QRect Target() const
    {
        if (image_.isNull()) return {};
        const QSize s = image_.size().scaled(size(), Qt::KeepAspectRatio);
        return QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        const QRect t = Target();
        if (t.isEmpty()) return;
        p.drawImage(t, image_);
        p.setPen(Qt::yellow);
        // The opposite direction of ToSpectrum: these factors take stored regions back to widget
        // pixels.
        const double sx = double(t.width()) / image_.width(), sy = double(t.height()) / image_.height();
        for (const TRect& r : Regions)
            p.drawRect(QRectF(t.left() + r.left * sx, t.top() + r.top * sy, r.Width() * sx, r.Height() * sy));
        // The rectangle being dragged is still in widget pixels and needs no scaling. normalized()
        // lets the drag run up or to the left.
        if (dragging_) p.drawRect(QRect(down_, now_).normalized());
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        // Without a picture there are no spectrum coordinates to map to, so no drag begins.
        if (e->button() != Qt::LeftButton || image_.isNull()) return;
        dragging_ = true;
        down_ = now_ = e->position().toPoint();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (!dragging_) return;
        now_ = e->position().toPoint();
        update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (!dragging_) return;
        dragging_ = false;
        const QPoint a = ToSpectrum(down_), b = ToSpectrum(e->position().toPoint());
        // The corners are sorted, so a drag in any direction gives left <= right and top <=
        // bottom.
        const TRect r{std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()), std::max(a.y(), b.y())};
        // A click without movement encloses nothing and is dropped. So is a drag wholly to one
        // side of the picture, since both its ends clamp to the same edge.
        if (!r.IsEmpty()) {
            Regions.push_back(r);
            if (OnRegions) OnRegions();
        }
        update();
    }

private:
    QImage image_;
    bool dragging_ = false;
    QPoint down_, now_;
};

// The view owns the rectangles while they are edited and this page remembers the size of the
// spectrum they were drawn on. StoreRegions copies both into the record, after a drag, Clear or
// Reset.
class TFFTPage : public TEffectPage {
public:
    explicit TFFTPage(QWidget* parent) : TEffectPage(peFFT, parent)
    {
        view_ = new TFrequencyView(this);
        grid_->addWidget(view_, 0, 0, 1, 4);
        grid_->setRowStretch(0, 1);
        gray_ = Check(1, 0, "Gray scale", [](TLREffectPageParams& p) -> bool& { return p.FFTGray; });
        auto* clear = new QPushButton("Clear", this);
        clear->setObjectName("Clear");
        auto* reset = new QPushButton("Reset", this);
        reset->setObjectName("Reset");
        grid_->addWidget(clear, 1, 2);
        grid_->addWidget(reset, 1, 3);
        view_->OnRegions = [this] { StoreRegions(); };
        // Clear removes the rectangles but keeps the spectrum on display. Changing Regions here
        // does not go through OnRegions, hence the explicit store.
        connect(clear, &QPushButton::clicked, this, [this] {
            view_->Regions.clear();
            view_->update();
            StoreRegions();
        });
        // The spectrum is recomputed before the store, so the size saved in the record is that of
        // the current source.
        connect(reset, &QPushButton::clicked, this, [this] {
            view_->Regions.clear();
            ShowSpectrum();
            StoreRegions();
        });
        // A second handler on the same signal: the one made by Check stores FFTGray, this one
        // refreshes the picture. It has no Loading() test, so a loaded gray setting shows at once;
        // ShowSpectrum writes nothing to the record.
        connect(gray_, &QCheckBox::toggled, this, [this] { ShowSpectrum(); });
    }
    // Keeps the pointer without taking ownership. The bitmap has to stay alive while it is set,
    // because Reset and the gray check box read it again later.
    void SetSource(TLRBitmap* source) override
    {
        source_ = source;
        ShowSpectrum();
    }
    TFrequencyView* View() const { return view_; }

protected:
    void DoLoad(const TLRImageEffect& r) override
    {
        // Assigning the list does not call OnRegions, so loading a record stores nothing back.
        view_->Regions = r.Effects.FFTRegions;
        view_->update();
    }

private:
    void ShowSpectrum()
    {
        // With no source, or when the transform fails below, the previous picture and its size
        // stay in place.
        if (!source_ || source_->IsEmpty()) return;
        // The display is made from a copy no larger than 1024 on a side: enough to choose from.
        TLRSpectrum s;
        if (!ForwardSpectrum(*source_, gray_->isChecked(), s)) return;
        TLRBitmap shown;
        SpectrumDisplay(s, shown);
        // Taken from the same spectrum that is displayed, so that StoreRegions can save the size
        // together with the rectangles.
        fw_ = s.FWidth, fh_ = s.FHeight;
        view_->SetSpectrum(shown);
    }
    void StoreRegions()
    {
        if (Loading() || !Work) return;
        // The whole list is replaced each time, not appended to. The size goes with it because the
        // coordinates mean nothing without the dimensions they refer to; both dimensions are 0
        // until a spectrum has been computed.
        P().FFTRegions = view_->Regions;
        P().FFTWidth = fw_, P().FFTHeight = fh_;
        Changed();
    }
    TFrequencyView* view_ = nullptr;
    QCheckBox* gray_ = nullptr;
    TLRBitmap* source_ = nullptr;
    int fw_ = 0, fh_ = 0;
};

// ----- Other effects

class TOtherEffectsPage : public TEffectPage {
public:
    // The index in the Method list is the stored OtherMethod, so Reflection is 1. The wave
    // controls stay enabled whichever method is chosen.
    explicit TOtherEffectsPage(QWidget* parent) : TEffectPage(peOtherEffects, parent)
    {
        Combo(0, 0, "Method", {"Wave", "Reflection", "Pencil Sketch", "Pencil Sketch (Color)"},
              [](TLREffectPageParams& p) -> int& { return p.OtherMethod; });
        Int(1, 0, "Amplitude", 0, 32767, [](TLREffectPageParams& p) -> int& { return p.Wave.Amplitude; });
        Int(2, 0, "Wave length", 0, 32767, [](TLREffectPageParams& p) -> int& { return p.Wave.WaveLength; });
        Int(3, 0, "Phase", 0, 359, [](TLREffectPageParams& p) -> int& { return p.Wave.Phase; });
        Check(4, 0, "Reflective", [](TLREffectPageParams& p) -> bool& { return p.Wave.Reflective; });
        Stretch(5);
    }
};

// ----- The all-pages dialog's pages

class TRotatePage : public TEffectPage {
public:
    explicit TRotatePage(QWidget* parent) : TEffectPage(peRotate, parent)
    {
        // The field holds hundredths of a degree: 4550 is 45.5 degrees. The range is half a turn
        // either way, and one arrow step of 100 is a whole degree.
        Int(0, 0, "Angle (1/100 degree)", -18000, 18000, [](TLREffectPageParams& p) -> int& { return p.Rotate.Angle; }, 100);
        Check(1, 0, "Flip horizontally", [](TLREffectPageParams& p) -> bool& { return p.Rotate.FlipHorizontal; });
        Check(2, 0, "Flip vertically", [](TLREffectPageParams& p) -> bool& { return p.Rotate.FlipVertical; });
        cropAs_ = 0;
        auto* c = Combo(3, 0, "And Crop as:", {"Document", "Photo"}, [this](TLREffectPageParams& p) -> int& {
            cropAs_ = p.Rotate.CropPhoto ? 1 : 0;
            return cropAs_;
        });
        connect(c, &QComboBox::currentIndexChanged, this, [this](int v) {
            if (Loading() || !Work) return;
            P().Rotate.CropPhoto = v == 1;
        });
        ColorButton(4, 0, "Background", [](TLREffectPageParams& p) -> TColor& { return p.Rotate.Background; });
        Check(5, 0, "Highest quality", [](TLREffectPageParams& p) -> bool& { return p.Rotate.HighQuality; });
        Stretch(6);
    }

private:
    // Holds CropPhoto as 0 or 1, because Combo binds to an int& and the record's field is a bool.
    // The accessor refreshes it from the record on each call.
    int cropAs_ = 0;
};

class TResizePage : public TEffectPage {
public:
    // The same two numbers serve as pixels or percent. Ticking Percent only sets the flag: an
    // entered 50 stays 50. Maintain aspect ratio is likewise just a flag, and changing one box
    // does not adjust the other.
    explicit TResizePage(QWidget* parent) : TEffectPage(peResize, parent)
    {
        Int(0, 0, "New width", 1, 65535, [](TLREffectPageParams& p) -> int& { return p.ResizeWidth; });
        Int(1, 0, "New height", 1, 65535, [](TLREffectPageParams& p) -> int& { return p.ResizeHeight; });
        Check(2, 0, "Percent", [](TLREffectPageParams& p) -> bool& { return p.ResizeInPercent; });
        Check(3, 0, "Maintain aspect ratio", [](TLREffectPageParams& p) -> bool& { return p.ResizeKeepAspect; });
        Check(4, 0, "Highest quality", [](TLREffectPageParams& p) -> bool& { return p.ResizeHighQuality; });
        Stretch(5);
    }
};

class TCropPage : public TEffectPage {
public:
    // The four edges are stored independently and may be negative, so a crop can reach beyond the
    // top left of the image.
    explicit TCropPage(QWidget* parent) : TEffectPage(peCrop, parent)
    {
        Int(0, 0, "Left", -32767, 32767, [](TLREffectPageParams& p) -> int& { return p.CropLeft; });
        Int(0, 2, "Top", -32767, 32767, [](TLREffectPageParams& p) -> int& { return p.CropTop; });
        Int(1, 0, "Right", -32767, 32767, [](TLREffectPageParams& p) -> int& { return p.CropRight; });
        Int(1, 2, "Bottom", -32767, 32767, [](TLREffectPageParams& p) -> int& { return p.CropBottom; });
        ColorButton(2, 0, "Background", [](TLREffectPageParams& p) -> TColor& { return p.CropBackground; });
        Stretch(3);
    }
};

class TSharpenPage : public TEffectPage {
public:
    explicit TSharpenPage(QWidget* parent) : TEffectPage(peSharpen, parent)
    {
        // An amplitude of 0 can be entered, but the window size starts at 1.
        Int(0, 0, "Amplitude", 0, 100, [](TLREffectPageParams& p) -> int& { return p.SharpenAmplitude; });
        Int(1, 0, "Window size", 1, 30, [](TLREffectPageParams& p) -> int& { return p.SharpenWindow; });
        Check(2, 0, "Auto sharpen", [](TLREffectPageParams& p) -> bool& { return p.SharpenAuto; });
        Stretch(3);
    }
};

class TSmoothingPage : public TEffectPage {
public:
    explicit TSmoothingPage(QWidget* parent) : TEffectPage(peSmoothing, parent)
    {
        // The list position is the stored SmoothingMethod, for example Gaussian is 5, so a new
        // method belongs at the end. One strength field serves all the methods: switching the
        // method keeps the number.
        Combo(0, 0, "Method", {"Smoothing", "Unsharpen", "Blur", "Denoising", "Convolution", "Gaussian", "Median", "Bilateral"},
              [](TLREffectPageParams& p) -> int& { return p.SmoothingMethod; });
        Int(1, 0, "Strength", 1, 30, [](TLREffectPageParams& p) -> int& { return p.SmoothingStrength; });
        Stretch(2);
    }
};

class TPixelizePage : public TEffectPage {
public:
    explicit TPixelizePage(QWidget* parent) : TEffectPage(pePixelize, parent)
    {
        // The minimum of 1 keeps a block size of zero from being entered.
        Int(0, 0, "Block size", 1, 50, [](TLREffectPageParams& p) -> int& { return p.PixelizeSize; });
        Stretch(1);
    }
};

class TSoftShadowPage : public TEffectPage {
public:
    explicit TSoftShadowPage(QWidget* parent) : TEffectPage(peSoftShadow, parent)
    {
        Int(0, 0, "Radius", 0, 200, [](TLREffectPageParams& p) -> int& { return p.SoftShadow.Radius; });
        Int(1, 0, "Offset", 0, 200, [](TLREffectPageParams& p) -> int& { return p.SoftShadow.Offset; });
        ColorButton(2, 0, "Color", [](TLREffectPageParams& p) -> TColor& { return p.SoftShadow.Color; });
        // The item order has to match the values of TLRShadowPosition, since the index is cast to
        // that type: Bottom Left is stored as value 2.
        auto* c = Combo(3, 0, "Position", {"Top Left", "Top Right", "Bottom Left", "Bottom Right", "All (Glow)", "Inner (Glow)"},
                        [this](TLREffectPageParams& p) -> int& {
                            pos_ = int(p.SoftShadow.Position);
                            return pos_;
                        });
        connect(c, &QComboBox::currentIndexChanged, this, [this](int v) {
            if (Loading() || !Work || v < 0) return;
            P().SoftShadow.Position = TLRShadowPosition(v);
        });
        Stretch(4);
    }

private:
    // An int copy of the enum field, needed because Combo binds to an int&; the accessor refreshes
    // it from the record on each call.
    int pos_ = 0;
};

// Ties a page class to an effect through a factory that captures nothing. No page exists until the
// factory is called, and the parent widget passed to it then owns the page.
template <class T>
void Register(TPreviewEffect e)
{
    RegisterPreviewPage(e, [](QWidget* parent) -> TLRPreviewPage* { return new T(parent); });
}

}  // namespace

// The page classes are local to this file, so this call is what makes them reachable and has to
// come before any of them is requested. The effect given here must equal the one the page's
// constructor passes to its base, as with TLensPage and peLens; the compiler does not check that.
void RegisterEffectPreviewPages()
{
    Register<TUserFilterPage>(peUserFilt);
    Register<TBumpMapPage>(peBumpMap);
    Register<TLensPage>(peLens);
    Register<TMorphPage>(peMorph);
    Register<TFFTPage>(peFFT);
    Register<TOtherEffectsPage>(peOtherEffects);
    Register<TRotatePage>(peRotate);
    Register<TResizePage>(peResize);
    Register<TCropPage>(peCrop);
    Register<TSharpenPage>(peSharpen);
    Register<TSmoothingPage>(peSmoothing);
    Register<TPixelizePage>(pePixelize);
    Register<TSoftShadowPage>(peSoftShadow);
}

}  // namespace lr
