/*
 * Builds a fixed-size modal dialog with two level bars, a colour box and Apply and Cancel buttons,
 * placed by pixel coordinates without layouts. Moving a control runs its OnChange callback, which
 * rewrites a label; nothing else is stored, since the colour getters read the bars and the box at
 * the moment of the call. A caller runs the dialog, checks for the accepted result and then asks
 * for the three colours.
 */
#include "app/GrayForce.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "proc/ui/HSVBox.h"
#include "proc/ui/LRGradientBar.h"

namespace {

constexpr int kClientWidth = 390;
constexpr int kClientHeight = 347;

// A negative width, the default, lets the widget take its own preferred size, as the labels do;
// otherwise width and height must both be given.
template <class W> W* Place(W* w, const char* name, int x, int y, int width = -1, int height = -1)
{
    w->setObjectName(name);
    if (width < 0) {
        w->adjustSize();
        w->move(x, y);
    } else {
        w->setGeometry(x, y, width, height);
    }
    return w;
}

QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, int x, int y)
{
    return Place(new QLabel(text, parent), name, x, y);
}

}  // namespace

TGrayForce::TGrayForce(QWidget* parent) : QDialog(parent)
{
    setObjectName("GrayForce");
    setWindowTitle("GrayForce");
    setModal(true);
    // Set before any child exists, so the labels inherit this font and AddLabel measures them with
    // it.
    setFont(QFont("Tahoma", 8));
    setFixedSize(kClientWidth, kClientHeight);

    auto* ranges = Place(new QGroupBox(" Ranges ", this), "GroupBox1", 8, 16, 105, 281);
    AddLabel(ranges, "Label2", "Top", 8, 16);
    AddLabel(ranges, "Label1", "Bottom", 56, 16);
    bar2_ = Place(new lr::TLRGradientBar(ranges), "LRGradientBar2", 8, 40, 33, 217);
    bar1_ = Place(new lr::TLRGradientBar(ranges), "LRGradientBar1", 56, 40, 33, 217);
    label3_ = AddLabel(ranges, "Label3", "0", 19, 262);
    label4_ = AddLabel(ranges, "Label4", "255", 64, 262);

    auto* mark = Place(new QGroupBox(" Mark color ", this), "GroupBox2", 120, 16, 257, 281);
    hsv_ = Place(new lr::THSVBox(mark), "HSVBox1", 8, 40, 241, 217);
    label6_ = AddLabel(mark, "Label6", "R:0, G:0, B:0", 8, 262);
    // HSVBox1Change does not call adjustSize, so the label needs room from the start for a text as
    // long as R:255, G:255, B:255.
    label6_->setMinimumWidth(150);

    auto* apply = Place(new QPushButton("Apply", this), "Button1", 220, 308, 75, 25);
    apply->setDefault(true);
    connect(apply, &QPushButton::clicked, this, &QDialog::accept);
    auto* cancel = Place(new QPushButton("Cancel", this), "Button2", 301, 308, 75, 25);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // FormCreate: lower bound at white, upper at black, so the first "Apply" marks nothing.
    bar1_->SetPosition(0);
    bar2_->SetPosition(255);
    // Attached after the starting positions are set, so those calls do not reach the labels, whose
    // initial texts 0 and 255 already match.
    bar1_->OnChange = [this](void*) { LRGradientBar1Change(); };
    bar2_->OnChange = [this](void*) { LRGradientBar2Change(); };
    hsv_->OnChange = [this](void*) { HSVBox1Change(); };

    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - QPoint(kClientWidth / 2, kClientHeight / 2));
}

TGrayForce::~TGrayForce() = default;

void TGrayForce::LRGradientBar1Change() { label3_->setText(QString::number(bar1_->Position())); label3_->adjustSize(); }
void TGrayForce::LRGradientBar2Change() { label4_->setText(QString::number(bar2_->Position())); label4_->adjustSize(); }

void TGrayForce::HSVBox1Change()
{
    label6_->setText(QStringLiteral("R:%1, G:%2, B:%3").arg(hsv_->Red()).arg(hsv_->Green()).arg(hsv_->Blue()));
}

lr::TRGB TGrayForce::LowerColor() const { return bar1_->SelectedColor(); }
lr::TRGB TGrayForce::UpperColor() const { return bar2_->SelectedColor(); }
lr::TRGB TGrayForce::MarkColor() const { return lr::ColorToTriple(hsv_->Color()); }
