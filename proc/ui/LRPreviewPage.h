// One page of the previews dialog, and the table of page makers by effect kind.
//
// A page edits the dialog's working effect record (Work) and calls Changed() after every
// edit; Load fills its controls from a record. Pages are made by the factory registered for
// their effect kind: the colour pages register theirs in RegisterColorPreviewPages
// (proc/ui/LRColorPages.cpp); another group of pages adds its own file with its registration
// function and one call in RegisterBuiltinPreviewPages (proc/ui/LRPreviewPage.cpp), without
// touching the existing pages. The dialog places the pages in the fixed page order whatever
// the order of registration.
#pragma once

#include <functional>
#include <vector>

#include <QWidget>

#include "proc/LRImageEffect.h"

class QGridLayout;
class QSlider;
class QSpinBox;

namespace lr {

class TLRBitmap;

class TLRPreviewPage : public QWidget {
    Q_OBJECT
public:
    TLRPreviewPage(TPreviewEffect effect, QWidget* parent);
    TPreviewEffect Effect() const { return effect_; }
    // Fills the controls from a record; raises no change.
    void Load(const TLRImageEffect& record);
    // The full-resolution source picture changed (histograms); null when there is none.
    virtual void SetSource(TLRBitmap* source) { (void)source; }
    // The working record the controls edit (set by the dialog before the first Load).
    TLRImageEffect* Work = nullptr;
    std::function<void()> OnChange;

protected:
    virtual void DoLoad(const TLRImageEffect& record) = 0;
    // Called after every edit of a control (not while loading).
    void Changed();
    bool Loading() const { return loading_; }
    // A labelled slider with an edit box kept in step, bound to an integer of the colour
    // parameters. Returns the slider.
    QSlider* AddSlider(QGridLayout* grid, int row, const QString& label, int minimum, int maximum,
                       int TLRColorEffectParams::*field, int pageStep = 10);
    // A labelled spin box bound to an integer of the colour parameters.
    // The spin box is named `name`, or after the label when empty.
    QSpinBox* AddSpin(QGridLayout* grid, int row, int column, const QString& label, int minimum, int maximum,
                      int TLRColorEffectParams::*field, const QString& name = QString());
    // Loaders run by Load, in the order added.
    std::vector<std::function<void(const TLRImageEffect&)>> loaders_;

private:
    TPreviewEffect effect_;
    bool loading_ = false;
};

using TLRPreviewPageFactory = std::function<TLRPreviewPage*(QWidget* parent)>;
void RegisterPreviewPage(TPreviewEffect e, TLRPreviewPageFactory factory);
// Null for a kind without a registered page.
TLRPreviewPage* CreatePreviewPage(TPreviewEffect e, QWidget* parent);
bool HasPreviewPage(TPreviewEffect e);
void RegisterColorPreviewPages();
// The effect pages (proc/ui/LREffectPages.cpp).
void RegisterEffectPreviewPages();

}  // namespace lr
