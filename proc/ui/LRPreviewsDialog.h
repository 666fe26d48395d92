// The previews dialog: pick a page, set its parameters, watch the result on a scaled copy of
// the picture, and apply the page to the real picture with OK as one undoable step.
// ShowPreviewsDialog runs it for a processing object (TLumeronProc::ShowPreviews reaches it
// through the hook that InstallPreviewsDialog sets).
#pragma once

#include <map>
#include <string>
#include <vector>

#include <QDialog>
#include <QTabWidget>

#include "proc/LRImageEffect.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;

namespace lr {

class TLRBitmap;
class TLRPreviewPage;
class TLumeronProc;
class TLumeronView;

// Hosts the shown pages as tabs (no tab headers when exactly one page is shown).
class TLREditControls : public QTabWidget {
    Q_OBJECT
public:
    explicit TLREditControls(QWidget* parent = nullptr);
    TPreviewEffects PreviewEffects() const { return effects_; }
    // Makes the pages of the set, in page order (peAll: every page that exists).
    void SetPreviewEffects(TPreviewEffects effects);
    // The active page's kind; setting one that is not shown selects the first shown page.
    TPreviewEffect ActiveTab() const;
    void SetActiveTab(TPreviewEffect e);
    TLRPreviewPage* Page(TPreviewEffect e) const;
    std::vector<TLRPreviewPage*> Pages() const;
    bool LivePreview() const { return livePreview_; }
    void SetLivePreview(bool v) { livePreview_ = v; }
    bool EditingEnabled() const { return editingEnabled_; }
    void SetEditingEnabled(bool v) { editingEnabled_ = v; setEnabled(v); }

private:
    TPreviewEffects effects_{peAll};
    bool livePreview_ = true, editingEnabled_ = true;
};

class TfPreviews : public QDialog {
    Q_OBJECT
public:
    // The processing object gives the records, parameters and picture; the source picture
    // is `source` (copied).
    TfPreviews(TLumeronProc& proc, const TLRBitmap& source, TPreviewEffects effects, bool resizable,
               QWidget* parent = nullptr);
    ~TfPreviews() override;

    // The scale factor s: the screen's pixels per inch / 96 (1 with automatic scaling off).
    double ScaleFactor() const { return scale_; }
    TLumeronView* SourceView() const { return lrnOrig_; }
    TLumeronView* ResultView() const { return lrnPrev_; }
    TLREditControls* EditControls() const { return editControls_; }
    QCheckBox* LivePreviewBox() const { return chkLockPreview_; }
    QPushButton* PreviewButton() const { return previewButton_; }
    QPushButton* ResetButton() const { return resetButton_; }
    QPushButton* OkButton() const { return okButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }
    QToolButton* ResultToSourceButton() const { return resultToSource_; }
    QTimer* DelayTimer() const { return delay_; }
    const TLRImageEffect& WorkingRecord() const { return work_; }
    TPRPreviewsParams Params() const;
    // Names of the effects copied to the source, joined by ", " (the undo caption).
    std::string UndoCaption() const;
    const std::vector<std::string>& AppliedEffects() const { return applied_; }
    int PreviewCount() const { return previewCount_; }

    // Rebuilds the result view from what the source view shows, then applies the page.
    void RebuildPreview();
    // Restores the rebuilt preview and applies the page again (after a change).
    void UpdatePreview();
    // Applies the active page to the source at full resolution and starts again from there.
    void CopyResultToSource();
    void Reset();
    // Applies the active page to the full-resolution source (what OK does before the result
    // is written back).
    void ApplyToSource();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void BuildControls(TPreviewEffects effects);
    void LayoutControls();
    void PageChanged();
    void ControlChanged();
    void LoadPage(TLRPreviewPage* page, const TLRImageEffect& record);
    void LoadAllPages(const TLRImageEffect& record);
    void SetLive(bool on);
    void MeasureSource();
    bool ApplyToView(TLumeronView* view, bool preview, double scale, std::string* description);

    TLumeronProc& proc_;
    TLRImageEffect work_;
    TPRPreviewsParams params_;
    double scale_ = 1;
    TLumeronView* lrnOrig_ = nullptr;
    TLumeronView* lrnPrev_ = nullptr;
    QLabel* label1_ = nullptr;
    QLabel* label2_ = nullptr;
    QToolButton* resultToSource_ = nullptr;
    TLREditControls* editControls_ = nullptr;
    QCheckBox* chkLockPreview_ = nullptr;
    QPushButton *okButton_ = nullptr, *cancelButton_ = nullptr, *previewButton_ = nullptr, *resetButton_ = nullptr;
    QTimer* delay_ = nullptr;
    std::map<TPreviewEffect, bool> loaded_;
    std::vector<std::string> undoNames_, applied_;
    double previewScale_ = 1;
    int previewCount_ = 0;
    TPreviewEffect shownPage_ = peAll;
    bool shownOnce_ = false;
};

// The body of TLumeronProc::ShowPreviews.
bool ShowPreviewsDialog(TLumeronProc& proc, TPreviewEffects effects, bool resizable, int width, int height,
                        int left, int top);
// Lets TLumeronProc::ShowPreviews open this dialog (idempotent).
void InstallPreviewsDialog();
// Called with the dialog just before it is shown modally (tests drive it from here and
// close it; the application leaves it empty).
void SetPreviewsDialogShownHook(std::function<void(TfPreviews&)> hook);

}  // namespace lr
