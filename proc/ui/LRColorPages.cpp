// The colour pages of the previews dialog: Color Curve, Equalization, Levels, Auto-Enhance,
// Contrast, HSV, HSL, RGB, Gamma Correction, Transparency and Other Color.
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/LRBitmap.h"
#include "core/LRColorPick.h"
#include "core/LRException.h"
#include "proc/LRHistogram.h"
#include "proc/ui/HSVBox.h"
#include "proc/ui/HistogramBox.h"
#include "proc/ui/LRGradientBar.h"
#include "proc/ui/LRPreviewPage.h"
#include "proc/ui/LRPreviewWidgets.h"

namespace lr {

namespace {

QGridLayout* Grid(QWidget* page)
{
    // Constructing the layout with the widget installs it there, so the widget must not have a
    // layout yet.
    auto* g = new QGridLayout(page);
    g->setContentsMargins(6, 6, 6, 6);
    g->setVerticalSpacing(4);
    return g;
}

// The order of the items is part of the data: pages store the item index as the method number or
// pass it on as the channel. The first item becomes current while the list is filled, before the
// page has connected its handler.
QComboBox* Combo(QWidget* parent, const char* name, std::initializer_list<const char*> items)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    for (const char* i : items) c->addItem(i);
    return c;
}

// A histogram of the source with the "Scale" link and its menu.
THistogramBox* HistogramWithScale(QWidget* page, QLabel*& link)
{
    // The box and the link are children of the page, which frees them. The link is handed back
    // through the reference because each page places it somewhere else in its layout.
    auto* h = new THistogramBox(page);
    h->setObjectName("Histogram");
    h->SetHistogramStyle(hsFilledLines);
    h->SetLabels(0);
    h->SetCompBar(false);
    h->setMinimumHeight(50);
    link = new QLabel("<a href=\"scale\">Scale</a>", page);
    link->setObjectName("Scale");
    // The menu is built anew on each click, so its check mark shows the scale in force at that
    // moment.
    QObject::connect(link, &QLabel::linkActivated, page, [h, link] {
        QMenu menu(link);
        const char* names[] = {"Linear", "Linear Clipped", "Logarithmic"};
        // The loop index is cast to THistogramScale, so the names have to stay in the order of
        // that enum.
        for (int i = 0; i < 3; ++i) {
            QAction* a = menu.addAction(names[i]);
            a->setCheckable(true);
            a->setChecked(h->Scale() == THistogramScale(i));
            QObject::connect(a, &QAction::triggered, h, [h, i] { h->SetScale(THistogramScale(i)); });
        }
        // exec returns only once the menu is closed, which is why the menu and its actions can
        // live on the stack.
        menu.exec(link->mapToGlobal(QPoint(0, link->height())));
    });
    return h;
}

// Replaces the histogram even when there is no picture, so that the counts of an earlier source do
// not stay on display.
void ShowHistogramOf(THistogramBox* h, TLRBitmap* source)
{
    if (source && !source->IsEmpty())
        h->SetHistogram(ComputeHistogram(*source));
    else
        h->SetHistogram(THistogram{});
}

// Both sliders are bound to their fields by member pointer through AddSlider, so the page needs no
// handlers of its own. Row 2 holds nothing and takes the spare height, which keeps the sliders at
// the top.
class TContrastPage : public TLRPreviewPage {
public:
    explicit TContrastPage(QWidget* p) : TLRPreviewPage(peContrast, p)
    {
        QGridLayout* g = Grid(this);
        AddSlider(g, 0, "Contrast", -100, 100, &TLRColorEffectParams::Contrast, 10);
        AddSlider(g, 1, "Brightness", -100, 100, &TLRColorEffectParams::Brightness, 10);
        g->setRowStretch(2, 1);
    }
    void DoLoad(const TLRImageEffect&) override {}
};

// Three sliders edit the HSV change, and two colour boxes show what it does to one sample colour.
// The sample is a preview aid only: choosing another base colour refreshes the second box but
// writes nothing to Work and does not call Changed.
class THSVPage : public TLRPreviewPage {
public:
    explicit THSVPage(QWidget* p) : TLRPreviewPage(peHSV, p)
    {
        auto* h = new QHBoxLayout(this);
        auto* left = new QWidget(this);
        QGridLayout* g = Grid(left);
        g->setContentsMargins(0, 0, 0, 0);
        QSlider* hue = AddSlider(g, 0, "Hue", -180, 180, &TLRColorEffectParams::HsvHue);
        QSlider* sat = AddSlider(g, 1, "Saturation", -100, 100, &TLRColorEffectParams::HsvSat);
        QSlider* val = AddSlider(g, 2, "Value", -100, 100, &TLRColorEffectParams::HsvVal);
        g->setRowStretch(3, 1);
        h->addWidget(left, 1);
        auto* boxes = new QGridLayout();
        boxes->addWidget(new QLabel("Base color", this), 0, 0);
        boxes->addWidget(new QLabel("New color", this), 0, 1);
        base_ = new THSVBox(this);
        base_->setObjectName("BaseColor");
        result_ = new THSVBox(this);
        result_->setObjectName("NewColor");
        for (THSVBox* b : {base_, result_}) b->setFixedSize(105, 105);
        base_->SetFromRGB(255, 0, 0);
        boxes->addWidget(base_, 1, 0);
        boxes->addWidget(result_, 1, 1);
        h->addLayout(boxes);
        // THSVBox raises OnChange for mouse input only, so setting the base colour from code, as
        // above, does not refresh the result. That is why the constructor ends with its own call
        // of ShowNewColor.
        base_->OnChange = [this](void*) { ShowNewColor(); };
        // ShowNewColor reads the amounts from Work and not from the sliders, so it has to run
        // after the fields are written. Qt calls slots in the order of connection, and these are
        // connected after AddSlider has returned.
        for (QSlider* s : {hue, sat, val}) connect(s, &QSlider::valueChanged, this, [this] { ShowNewColor(); });
        ShowNewColor();
    }
    void DoLoad(const TLRImageEffect&) override { ShowNewColor(); }

private:
    // The base colour after the page's change, as the algorithm computes it.
    void ShowNewColor()
    {
        // Runs the real adjustment on a picture of a single pixel, so the sample cannot drift from
        // what AdjustHSV does to a whole picture. The pixel's bytes are in the order blue, green,
        // red, which is why the indexes run backwards both here and when the result is read.
        // Without Work the base colour is shown unchanged.
        TLRBitmap one(1, 1, lr24RGB);
        uint8_t* px = one.Scanline(0);
        px[0] = base_->Blue();
        px[1] = base_->Green();
        px[2] = base_->Red();
        if (Work) AdjustHSV(one, WholeArea(one), Work->Color.HsvHue, Work->Color.HsvSat, Work->Color.HsvVal);
        result_->SetFromRGB(px[2], px[1], px[0]);
    }
    THSVBox* base_ = nullptr;
    THSVBox* result_ = nullptr;
};

// Works on the Hsl fields, which are separate from the Hsv fields of the HSV page, so the two
// pages keep independent settings.
class THSLPage : public TLRPreviewPage {
public:
    explicit THSLPage(QWidget* p) : TLRPreviewPage(peHSL, p)
    {
        QGridLayout* g = Grid(this);
        AddSlider(g, 0, "Hue", -180, 180, &TLRColorEffectParams::HslHue);
        AddSlider(g, 1, "Saturation", -100, 100, &TLRColorEffectParams::HslSat);
        AddSlider(g, 2, "Luminosity", -100, 100, &TLRColorEffectParams::HslLum);
        g->setRowStretch(3, 1);
    }
    void DoLoad(const TLRImageEffect&) override {}
};

class TRGBPage : public TLRPreviewPage {
public:
    explicit TRGBPage(QWidget* p) : TLRPreviewPage(peRGB, p)
    {
        QGridLayout* g = Grid(this);
        int row = 0;
        for (auto [name, field] : {std::pair{"Red", &TLRColorEffectParams::Red},
                                   std::pair{"Green", &TLRColorEffectParams::Green},
                                   std::pair{"Blue", &TLRColorEffectParams::Blue}}) {
            QSlider* s = AddSlider(g, row++, name, -255, 255, field, 15);
            // Marks every 15 steps divide the 510 steps of the range into 34 equal parts, with one
            // mark falling on 0.
            s->setTickInterval(15);
            s->setTickPosition(QSlider::TicksBelow);
        }
        g->setRowStretch(3, 1);
    }
    void DoLoad(const TLRImageEffect&) override {}
};

// Two rulers with two grips each set the equalization and threshold limits, with the histogram of
// the source between them for orientation. The channel check boxes change only which curves the
// histogram shows; the rulers and the Equalize box change the effect.
class TEqualizePage : public TLRPreviewPage {
public:
    explicit TEqualizePage(QWidget* p) : TLRPreviewPage(peEqualize, p)
    {
        QGridLayout* g = Grid(this);
        g->addWidget(new QLabel("Equalization", this), 0, 0);
        equal_ = new TLRGripRuler(2, this);
        equal_->setObjectName("Equalization");
        g->addWidget(equal_, 0, 1);
        QLabel* link = nullptr;
        hist_ = HistogramWithScale(this, link);
        g->addWidget(hist_, 1, 1);
        g->addWidget(new QLabel("Threshold", this), 2, 0);
        thresh_ = new TLRGripRuler(2, this);
        thresh_->setObjectName("Threshold");
        g->addWidget(thresh_, 2, 1);
        auto* side = new QVBoxLayout();
        equalize_ = new QCheckBox("Equalize", this);
        equalize_->setObjectName("Equalize");
        side->addWidget(equalize_);
        int k = 0;
        for (auto [name, bit] : {std::pair{"Red", hkRed}, std::pair{"Green", hkGreen}, std::pair{"Blue", hkBlue},
                                 std::pair{"Gray", hkGray}}) {
            auto* c = new QCheckBox(name, this);
            c->setObjectName(QString("Show") + name);
            // Gray is ticked before the handler is connected, which matches the kind a new
            // histogram box starts with. Another starting choice would also need a call of
            // SetHistogramKind.
            c->setChecked(bit == hkGray);
            connect(c, &QCheckBox::toggled, this, [this, b = bit](bool on) {
                // Sets or clears one bit and leaves the others alone: gray alone is 8, ticking red
                // gives 9, and unticking gray then leaves 1.
                hist_->SetHistogramKind(uint8_t(on ? hist_->HistogramKind() | b : hist_->HistogramKind() & ~b));
            });
            side->addWidget(c);
            ++k;
        }
        side->addWidget(link);
        side->addStretch();
        g->addLayout(side, 0, 2, 3, 1);
        g->setColumnStretch(1, 1);
        // Whichever grip moved, both limits are written, each as a gray with three equal
        // components. DoLoad relies on this when it reads back the red component alone.
        equal_->OnChange = [this](int) {
            if (!Work) return;
            Work->Color.EqualizeLow = Gray(equal_->Value(0));
            Work->Color.EqualizeHigh = Gray(equal_->Value(1));
            Changed();
        };
        thresh_->OnChange = [this](int) {
            if (!Work) return;
            Work->Color.ThresholdLow = Gray(thresh_->Value(0));
            Work->Color.ThresholdHigh = Gray(thresh_->Value(1));
            Changed();
        };
        connect(equalize_, &QCheckBox::toggled, this, [this](bool on) {
            if (Loading() || !Work) return;
            Work->Color.Equalize = on;
            Changed();
        });
    }
    void DoLoad(const TLRImageEffect& r) override
    {
        // A record whose limits have unequal components is shown by its red values, and the next
        // change of the ruler turns both limits into grays.
        equal_->SetValues({r.Color.EqualizeLow.r, r.Color.EqualizeHigh.r});
        thresh_->SetValues({r.Color.ThresholdLow.r, r.Color.ThresholdHigh.r});
        equalize_->setChecked(r.Color.Equalize);
    }
    void SetSource(TLRBitmap* source) override { ShowHistogramOf(hist_, source); }

private:
    // The casts keep the low eight bits only, so v must be in 0..255; 256 would become 0.
    static TRGB Gray(int v) { return TRGB{uint8_t(v), uint8_t(v), uint8_t(v)}; }
    TLRGripRuler* equal_ = nullptr;
    TLRGripRuler* thresh_ = nullptr;
    THistogramBox* hist_ = nullptr;
    QCheckBox* equalize_ = nullptr;
};

// The slider counts in tenths, so its range 1..100 stands for gamma 0.1 to 10.0. The read-only
// field and the plotted table follow it, and three check boxes hold the flags for the channels.
class TGammaPage : public TLRPreviewPage {
public:
    explicit TGammaPage(QWidget* p) : TLRPreviewPage(peGamma, p)
    {
        QGridLayout* g = Grid(this);
        slider_ = new QSlider(Qt::Horizontal, this);
        slider_->setObjectName("Gamma");
        slider_->setRange(1, 100);
        value_ = new QLineEdit(this);
        value_->setObjectName("GammaValue");
        value_->setReadOnly(true);
        value_->setMaximumWidth(60);
        g->addWidget(new QLabel("Gamma", this), 0, 0);
        g->addWidget(slider_, 0, 1);
        g->addWidget(value_, 0, 2);
        auto* checks = new QHBoxLayout();
        for (auto [name, field] : {std::pair{"Red", &TLRColorEffectParams::GammaRed},
                                   std::pair{"Green", &TLRColorEffectParams::GammaGreen},
                                   std::pair{"Blue", &TLRColorEffectParams::GammaBlue}}) {
            auto* c = new QCheckBox(name, this);
            c->setObjectName(name);
            checks->addWidget(c);
            // The member pointer is copied into the handler as f because a structured binding
            // cannot be captured by its own name before C++20. The loader below does the reverse
            // and fills the box from a record.
            connect(c, &QCheckBox::toggled, this, [this, f = field](bool on) {
                if (Loading() || !Work) return;
                Work->Color.*f = on;
                Changed();
            });
            loaders_.push_back([c, f = field](const TLRImageEffect& r) { c->setChecked(r.Color.*f); });
        }
        checks->addStretch();
        g->addLayout(checks, 1, 0, 1, 3);
        plot_ = new TLRTablePlot(this);
        plot_->setObjectName("GammaCurve");
        plot_->setFixedSize(100, 100);
        g->addWidget(plot_, 0, 3, 3, 1);
        g->setRowStretch(2, 1);
        g->setColumnStretch(1, 1);
        connect(slider_, &QSlider::valueChanged, this, [this](int v) {
            // Shown before the check, so that the text and the curve follow the slider during
            // loading too; only the write to the record is held back.
            Show(v / 10.0);
            if (Loading() || !Work) return;
            Work->Color.Gamma = v / 10.0;
            Changed();
        });
    }
    void DoLoad(const TLRImageEffect& r) override
    {
        slider_->setValue(std::clamp(Round(r.Color.Gamma * 10), 1, 100));
        // The slider knows only tenths up to 10.0 and raises nothing when its value stays the
        // same, so the display is set again from the record. A gamma of 12.5 puts the slider at
        // 100, while the field reads 12.5.
        Show(r.Color.Gamma);
    }

private:
    void Show(double gamma)
    {
        value_->setText(QString::number(gamma, 'f', 1));
        plot_->SetTable(GammaTable(gamma));
    }
    QSlider* slider_ = nullptr;
    QLineEdit* value_ = nullptr;
    TLRTablePlot* plot_ = nullptr;
};

// The five level values appear twice, in spin boxes and as ruler grips. The rulers do not write to
// Work: a moved grip sets its spin box, and the change of the spin box then sets the rulers again
// from Work through ShowRulers.
class TLevelsPage : public TLRPreviewPage {
public:
    explicit TLevelsPage(QWidget* p) : TLRPreviewPage(peLevels, p)
    {
        QGridLayout* g = Grid(this);
        QLabel* link = nullptr;
        hist_ = HistogramWithScale(this, link);
        g->addWidget(new QLabel("Input Levels", this), 0, 0);
        g->addWidget(hist_, 0, 1);
        in_ = new TLRGripRuler(3, this);
        in_->setObjectName("InputLevels");
        g->addWidget(in_, 1, 1);
        g->addWidget(new QLabel("Output Levels", this), 2, 0);
        auto* bar = new TLRGradientBar(this);
        bar->setObjectName("OutputBar");
        bar->SetDirection(gdHorizontal);
        bar->SetDragGrip(false);
        bar->SetBeginColor(clWhite);
        bar->SetEndColor(clBlack);
        bar->setFixedHeight(12);
        g->addWidget(bar, 2, 1);
        out_ = new TLRGripRuler(2, this);
        out_->setObjectName("OutputLevels");
        g->addWidget(out_, 3, 1);
        auto* edits = new QGridLayout();
        struct TField {
            const char* Name;
            const char* Label;
            int TLRColorEffectParams::*Field;
        };
        // The order is fixed by the rulers: entries 0 to 2 belong to the grips of the input ruler
        // and entries 3 and 4 to those of the output ruler.
        const TField fields[] = {{"InLow", "Input low", &TLRColorEffectParams::LevelsInLow},
                                 {"InMid", "Input mid", &TLRColorEffectParams::LevelsInMid},
                                 {"InHigh", "Input high", &TLRColorEffectParams::LevelsInHigh},
                                 {"OutLow", "Output low", &TLRColorEffectParams::LevelsOutLow},
                                 {"OutHigh", "Output high", &TLRColorEffectParams::LevelsOutHigh}};
        for (int i = 0; i < 5; ++i)
            edits_[i] = AddSpin(edits, i, 0, fields[i].Label, 0, 255, fields[i].Field, fields[i].Name);
        for (int i = 0; i < 5; ++i)
            connect(edits_[i], &QSpinBox::valueChanged, this, [this] { if (!Loading()) ShowRulers(); });
        edits->addWidget(link, 5, 0, 1, 2);
        g->addLayout(edits, 0, 2, 4, 1);
        g->setColumnStretch(1, 1);
        in_->OnChange = [this](int grip) { Ruled(edits_[grip], in_->Value(grip)); };
        // The offset skips the three input boxes, so grip 1 of the output ruler sets edits_[4],
        // the high output level.
        out_->OnChange = [this](int grip) { Ruled(edits_[3 + grip], out_->Value(grip)); };
    }
    void DoLoad(const TLRImageEffect&) override { ShowRulers(); }
    void SetSource(TLRBitmap* source) override { ShowHistogramOf(hist_, source); }

private:
    // A spin box raises valueChanged only for a new value, so a ruler reporting the value already
    // shown starts no further round between the two.
    void Ruled(QSpinBox* edit, int v) { edit->setValue(v); }
    void ShowRulers()
    {
        if (!Work) return;
        const auto& c = Work->Color;
        in_->SetValues({c.LevelsInLow, c.LevelsInMid, c.LevelsInHigh});
        out_->SetValues({c.LevelsOutLow, c.LevelsOutHigh});
    }
    THistogramBox* hist_ = nullptr;
    TLRGripRuler* in_ = nullptr;
    TLRGripRuler* out_ = nullptr;
    QSpinBox* edits_[5] = {};
};

// The curve editor holds the curve being edited, while the record holds it as text. The channel
// box and the reset buttons act on the editor directly, and the record is written in the editor's
// OnChange handler.
class TCurvePage : public TLRPreviewPage {
public:
    explicit TCurvePage(QWidget* p) : TLRPreviewPage(peColorCurve, p)
    {
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(6, 6, 6, 6);
        edit_ = new TLRCurveEdit(this);
        edit_->setObjectName("Curve");
        edit_->setFixedSize(150, 150);
        h->addWidget(edit_);
        auto* side = new QVBoxLayout();
        channel_ = Combo(this, "Channel", {"All", "Red", "Green", "Blue"});
        side->addWidget(channel_);
        auto* reset = new QPushButton("Reset", this);
        reset->setObjectName("ResetChannel");
        auto* resetAll = new QPushButton("Reset All", this);
        resetAll->setObjectName("ResetAll");
        side->addWidget(reset);
        side->addWidget(resetAll);
        side->addStretch();
        h->addLayout(side);
        h->addStretch();
        // The item index goes straight to SetChannel, so All has to stay first and the three
        // channels have to keep their order.
        connect(channel_, &QComboBox::currentIndexChanged, edit_, &TLRCurveEdit::SetChannel);
        connect(reset, &QPushButton::clicked, edit_, &TLRCurveEdit::ResetChannel);
        connect(resetAll, &QPushButton::clicked, edit_, &TLRCurveEdit::ResetAll);
        edit_->OnChange = [this] {
            if (Loading() || !Work) return;
            // An identity curve is stored as an empty text, so a curve brought back to the
            // identity leaves no curve text in the record.
            Work->Color.CurveText = edit_->Curve().IsIdentity() ? std::string() : CurveText(edit_->Curve());
            Changed();
        };
    }
    void DoLoad(const TLRImageEffect& r) override
    {
        // A malformed text in the record is ignored here: the editor shows the identity.
        try {
            // The text is parsed completely before SetCurve is called, so a text that fails never
            // reaches the editor half read. Exceptions of types other than ELRException pass on to
            // the caller.
            edit_->SetCurve(ParseCurveText(r.Color.CurveText));
        } catch (const ELRException&) {
            edit_->SetCurve(TLRCurve());
        }
    }

private:
    TLRCurveEdit* edit_ = nullptr;
    QComboBox* channel_ = nullptr;
};

// The method decides which fields are visible: General has slope, range and quality, Tone Mapping
// has gamma and saturation, and the other three have none. Each group sits in a widget of its own,
// so a whole group is shown or hidden at once.
class TAutoEnhancePage : public TLRPreviewPage {
public:
    explicit TAutoEnhancePage(QWidget* p) : TLRPreviewPage(peAutoEnhance, p)
    {
        QGridLayout* g = Grid(this);
        method_ = Combo(this, "Method", {"General", "Tone Mapping", "Stretch Colors", "Enhance Contrast", "White Balance"});
        g->addWidget(method_, 0, 0, 1, 2);
        general_ = new QWidget(this);
        QGridLayout* gg = Grid(general_);
        gg->setContentsMargins(0, 0, 0, 0);
        // Makes a spin box inside a host widget, so that it disappears with the host, and binds it
        // both ways: edits go to the field, and the entry in loaders_ fills the box from a record.
        // The inner lambdas copy what they need, so they stay valid after the constructor has
        // ended.
        auto spinOn = [this](QWidget* host, QGridLayout* grid, int row, const char* label, int lo, int hi,
                             int TLRColorEffectParams::*f) {
            auto* l = new QLabel(label, host);
            auto* e = new QSpinBox(host);
            // The label is also the object name, colon included, so a lookup by name has to ask
            // for "Slope:" and not "Slope".
            e->setObjectName(label);
            e->setRange(lo, hi);
            grid->addWidget(l, row, 0);
            grid->addWidget(e, row, 1);
            connect(e, &QSpinBox::valueChanged, this, [this, f](int v) {
                if (Loading() || !Work) return;
                Work->Color.*f = v;
                Changed();
            });
            loaders_.push_back([e, f](const TLRImageEffect& r) { e->setValue(r.Color.*f); });
        };
        spinOn(general_, gg, 0, "Slope:", 0, 90, &TLRColorEffectParams::Slope);
        spinOn(general_, gg, 1, "Range:", 0, 100, &TLRColorEffectParams::Range);
        spinOn(general_, gg, 2, "Quality:", 1, 10, &TLRColorEffectParams::Quality);
        g->addWidget(general_, 1, 0, 1, 2);
        tone_ = new QWidget(this);
        QGridLayout* tg = Grid(tone_);
        tg->setContentsMargins(0, 0, 0, 0);
        // ToneFactor is not an int field, so spinOn cannot bind it and the same wiring is written
        // out here. The box keeps two decimals by default and shows a factor of 1.234 as 1.23.
        auto* factor = new QDoubleSpinBox(tone_);
        factor->setObjectName("Gamma:");
        factor->setRange(0.01, 10);
        factor->setSingleStep(0.05);
        tg->addWidget(new QLabel("Gamma:", tone_), 0, 0);
        tg->addWidget(factor, 0, 1);
        connect(factor, &QDoubleSpinBox::valueChanged, this, [this](double v) {
            if (Loading() || !Work) return;
            Work->Color.ToneFactor = v;
            Changed();
        });
        loaders_.push_back([factor](const TLRImageEffect& r) { factor->setValue(r.Color.ToneFactor); });
        spinOn(tone_, tg, 1, "Saturation:", -100, 200, &TLRColorEffectParams::ToneSaturation);
        g->addWidget(tone_, 2, 0, 1, 2);
        g->setRowStretch(3, 1);
        g->setColumnStretch(2, 1);
        connect(method_, &QComboBox::currentIndexChanged, this, [this](int i) {
            // Comes before the check because the visible group must follow the method during
            // loading as well.
            ShowFields(i);
            if (Loading() || !Work) return;
            Work->Color.AutoEnhanceMethod = i;
            Changed();
        });
    }
    void DoLoad(const TLRImageEffect& r) override
    {
        method_->setCurrentIndex(std::clamp(r.Color.AutoEnhanceMethod, 0, 4));
        // Selecting the index that is already current raises no signal. Without this call a first
        // record with method 0 would leave the tone fields visible beside the general ones.
        ShowFields(method_->currentIndex());
    }

private:
    void ShowFields(int method)
    {
        general_->setVisible(method == 0);
        tone_->setVisible(method == 1);
    }
    QComboBox* method_ = nullptr;
    QWidget* general_ = nullptr;
    QWidget* tone_ = nullptr;
};

// A push button that shows a colour and picks a new one.
QPushButton* ColorButton(QWidget* parent, const char* name)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setFixedSize(40, 22);
    return b;
}

// Platform styles may ignore the palette colour of a push button, so the colour is set as a style
// sheet. Pure red gives "background-color: rgb(255,0,0)".
void PaintColorButton(QPushButton* b, TColor c)
{
    const TRGB t = ColorToRGB(c);
    b->setStyleSheet(QString("background-color: rgb(%1,%2,%3)").arg(t.r).arg(t.g).arg(t.b));
}

// The numeric fields are bound through AddSpin, while the method, the Max Fill box and the colour
// have handlers of their own. All the fields stay visible whatever the method is.
class TTransparencyPage : public TLRPreviewPage {
public:
    explicit TTransparencyPage(QWidget* p) : TLRPreviewPage(peTransparency, p)
    {
        QGridLayout* g = Grid(this);
        method_ = Combo(this, "Method", {"Replace Color with Transparency", "Fill Transparency at Point", "Remove Chroma-Key"});
        g->addWidget(method_, 0, 0, 1, 4);
        AddSpin(g, 1, 0, "X:", 0, 32767, &TLRColorEffectParams::PointX);
        AddSpin(g, 1, 2, "Y:", 0, 32767, &TLRColorEffectParams::PointY);
        color_ = ColorButton(this, "Color");
        g->addWidget(color_, 1, 4);
        AddSpin(g, 2, 0, "Tolerance", 0, 255, &TLRColorEffectParams::Tolerance);
        maxFill_ = new QCheckBox("Max Fill", this);
        maxFill_->setObjectName("MaxFill");
        g->addWidget(maxFill_, 2, 2, 1, 2);
        AddSpin(g, 3, 0, "Saturation", 0, 100, &TLRColorEffectParams::KeySaturation);
        AddSpin(g, 3, 2, "Feathering:", 0, 32767, &TLRColorEffectParams::Feathering);
        g->setRowStretch(4, 1);
        g->setColumnStretch(5, 1);
        connect(method_, &QComboBox::currentIndexChanged, this, [this](int i) {
            if (Loading() || !Work) return;
            Work->Color.TransparencyMethod = i;
            Changed();
        });
        connect(maxFill_, &QCheckBox::toggled, this, [this](bool on) {
            if (Loading() || !Work) return;
            Work->Color.MaxFill = on;
            Changed();
        });
        connect(color_, &QPushButton::clicked, this, [this] {
            if (!Work) return;
            const TRGB t = ColorToRGB(Work->Color.TransparencyColor);
            const QColor c = QColorDialog::getColor(QColor(t.r, t.g, t.b), this);
            // A cancelled dialog returns an invalid colour; leaving here keeps the old colour and
            // does not report a change.
            if (!c.isValid()) return;
            Work->Color.TransparencyColor = RGBColor(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
            // The button does not follow the record by itself, so it has to be painted again after
            // each change of the colour.
            PaintColorButton(color_, Work->Color.TransparencyColor);
            Changed();
        });
    }
    void DoLoad(const TLRImageEffect& r) override
    {
        // A method number outside the list is shown as the nearest item, for example 5 as item 2,
        // instead of leaving the box without a selection.
        method_->setCurrentIndex(std::clamp(r.Color.TransparencyMethod, 0, 2));
        maxFill_->setChecked(r.Color.MaxFill);
        PaintColorButton(color_, r.Color.TransparencyColor);
    }

private:
    QComboBox* method_ = nullptr;
    QCheckBox* maxFill_ = nullptr;
    QPushButton* color_ = nullptr;
};

// The colour button belongs to Colorize, item 2, and is disabled for the other methods. The record
// keeps just a hue and a saturation for it, not a full colour.
class TOtherColorPage : public TLRPreviewPage {
public:
    explicit TOtherColorPage(QWidget* p) : TLRPreviewPage(peOtherColor, p)
    {
        QGridLayout* g = Grid(this);
        method_ = Combo(this, "Method", {"Gray Scale", "Sepia", "Colorize", "Negative", "Gray World"});
        g->addWidget(method_, 0, 0);
        color_ = ColorButton(this, "Color");
        g->addWidget(color_, 0, 1);
        g->setRowStretch(1, 1);
        g->setColumnStretch(2, 1);
        connect(method_, &QComboBox::currentIndexChanged, this, [this](int i) {
            color_->setEnabled(i == 2);
            if (Loading() || !Work) return;
            Work->Color.OtherColorMethod = i;
            Changed();
        });
        connect(color_, &QPushButton::clicked, this, [this] {
            if (!Work) return;
            // The value is fixed at 99, the top of its range, since the record has none. Picking a
            // dark red therefore stores its hue and saturation, and the button then shows a bright
            // red.
            const TRGB t = HsvToRgb(Work->Color.ColorizeHue, Work->Color.ColorizeSat, 99);
            const QColor c = QColorDialog::getColor(QColor(t.r, t.g, t.b), this);
            if (!c.isValid()) return;
            const THSV hsv = RgbToHsv(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
            Work->Color.ColorizeHue = hsv.H;
            Work->Color.ColorizeSat = hsv.S;
            ShowColor();
            Changed();
        });
    }
    void DoLoad(const TLRImageEffect& r) override
    {
        method_->setCurrentIndex(std::clamp(r.Color.OtherColorMethod, 0, 4));
        // Set here as well as in the handler, because no signal comes when the loaded method is
        // already the current one; a new button would otherwise stay enabled for item 0.
        color_->setEnabled(method_->currentIndex() == 2);
        ShowColor(&r);
    }

private:
    void ShowColor(const TLRImageEffect* r = nullptr)
    {
        // After a pick the colour comes from Work, while DoLoad passes the record being loaded.
        // With neither at hand the button keeps its look.
        if (!r) r = Work;
        if (!r) return;
        const TRGB t = HsvToRgb(r->Color.ColorizeHue, r->Color.ColorizeSat, 99);
        PaintColorButton(color_, RGBToColor(t));
    }
    QComboBox* method_ = nullptr;
    QPushButton* color_ = nullptr;
};

// Gives a factory for one page class. The lambda captures nothing, so it can be copied and called
// at any time, and the page it makes is owned by its parent widget.
template <class T>
TLRPreviewPageFactory Maker()
{
    return [](QWidget* parent) -> TLRPreviewPage* { return new T(parent); };
}

}  // namespace

// Stores factories only; a page is built when its factory is called. Each kind here repeats the
// one that the page's constructor passes to its base class, and the two have to be changed
// together. The page classes are local to this unit, so a new page also needs a line here to be
// reachable.
void RegisterColorPreviewPages()
{
    RegisterPreviewPage(peContrast, Maker<TContrastPage>());
    RegisterPreviewPage(peHSV, Maker<THSVPage>());
    RegisterPreviewPage(peHSL, Maker<THSLPage>());
    RegisterPreviewPage(peRGB, Maker<TRGBPage>());
    RegisterPreviewPage(peEqualize, Maker<TEqualizePage>());
    RegisterPreviewPage(peGamma, Maker<TGammaPage>());
    RegisterPreviewPage(peLevels, Maker<TLevelsPage>());
    RegisterPreviewPage(peColorCurve, Maker<TCurvePage>());
    RegisterPreviewPage(peAutoEnhance, Maker<TAutoEnhancePage>());
    RegisterPreviewPage(peTransparency, Maker<TTransparencyPage>());
    RegisterPreviewPage(peOtherColor, Maker<TOtherColorPage>());
}

}  // namespace lr
