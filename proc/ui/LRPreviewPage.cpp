/*
 * Gives the pages of the previews dialog their shared controls and keeps the table that turns an
 * effect kind into a page. Each slider or spin box added here is tied to one integer of
 * Work->Color in two directions: an edit writes the field and calls Changed(), while Load runs a
 * stored loader that sets the control from a record. The loading_ flag separates the two, so
 * filling the controls neither writes to Work nor reports a change.
 */
#include "proc/ui/LRPreviewPage.h"

#include <array>
#include <mutex>

#include <QGridLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>

namespace lr {

namespace {

// A local static is built on first use, so registration does not depend on the start-up order of
// other files.
std::array<TLRPreviewPageFactory, peCount>& Factories()
{
    static std::array<TLRPreviewPageFactory, peCount> table;
    return table;
}

// Every group of pages registers its page makers here, once.
void RegisterBuiltinPreviewPages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterColorPreviewPages();
        RegisterEffectPreviewPages();
    });
}

}  // namespace

TLRPreviewPage::TLRPreviewPage(TPreviewEffect effect, QWidget* parent) : QWidget(parent), effect_(effect)
{
    setObjectName(PreviewEffectTitle(effect));
}

void TLRPreviewPage::Load(const TLRImageEffect& record)
{
    loading_ = true;
    for (auto& l : loaders_) l(record);
    DoLoad(record);
    loading_ = false;
}

void TLRPreviewPage::Changed()
{
    if (!loading_ && OnChange) OnChange();
}

// The slider's handler is the only place that writes the field; the spin box just forwards its
// value to the slider. A record value outside the range shows clamped, while Work keeps it until
// an edit.
QSlider* TLRPreviewPage::AddSlider(QGridLayout* grid, int row, const QString& label, int minimum, int maximum,
                                   int TLRColorEffectParams::*field, int pageStep)
{
    auto* l = new QLabel(label, this);
    auto* s = new QSlider(Qt::Horizontal, this);
    auto* e = new QSpinBox(this);
    s->setObjectName(label);
    e->setObjectName(label + "Edit");
    s->setRange(minimum, maximum);
    s->setPageStep(pageStep);
    e->setRange(minimum, maximum);
    grid->addWidget(l, row, 0);
    grid->addWidget(s, row, 1);
    grid->addWidget(e, row, 2);
    connect(s, &QSlider::valueChanged, this, [this, e, field](int v) {
        // Without the block the spin box would send the value straight back to the slider.
        e->blockSignals(true);
        e->setValue(v);
        e->blockSignals(false);
        if (Loading() || !Work) return;
        Work->Color.*field = v;
        Changed();
    });
    connect(e, &QSpinBox::valueChanged, s, &QSlider::setValue);
    loaders_.push_back([s, field](const TLRImageEffect& r) { s->setValue(r.Color.*field); });
    return s;
}

QSpinBox* TLRPreviewPage::AddSpin(QGridLayout* grid, int row, int column, const QString& label, int minimum,
                                  int maximum, int TLRColorEffectParams::*field, const QString& name)
{
    auto* l = new QLabel(label, this);
    auto* e = new QSpinBox(this);
    e->setObjectName(name.isEmpty() ? label : name);
    e->setRange(minimum, maximum);
    grid->addWidget(l, row, column);
    grid->addWidget(e, row, column + 1);
    connect(e, &QSpinBox::valueChanged, this, [this, field](int v) {
        if (Loading() || !Work) return;
        Work->Color.*field = v;
        Changed();
    });
    loaders_.push_back([e, field](const TLRImageEffect& r) { e->setValue(r.Color.*field); });
    return e;
}

void RegisterPreviewPage(TPreviewEffect e, TLRPreviewPageFactory factory)
{
    if (e < peCount) Factories()[e] = std::move(factory);
}

bool HasPreviewPage(TPreviewEffect e)
{
    // Lookups register the built-in pages first, so callers need no set-up call.
    RegisterBuiltinPreviewPages();
    return e < peCount && bool(Factories()[e]);
}

TLRPreviewPage* CreatePreviewPage(TPreviewEffect e, QWidget* parent)
{
    if (!HasPreviewPage(e)) return nullptr;
    return Factories()[e](parent);
}

}  // namespace lr
