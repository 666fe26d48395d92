/*
 * Runs the modal previews dialog: a copy of the processed rectangle in one view, the edited result
 * in the other, and tabbed pages that all edit one working record, work_. With live preview on, an
 * edit restarts a delay timer; when it fires, the result view is undone to its unedited state and
 * the active page's effect is applied again. RebuildPreview makes that unedited state from the
 * visible part of the source, so it runs again whenever the size, the page or the source changes.
 * The edited settings are stored and applied to the caller's picture only after OK, when the
 * effect runs at full resolution.
 */
#include "proc/ui/LRPreviewsDialog.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSizeGrip>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

#include "core/LRBitmap.h"
#include "core/LRException.h"
#include "core/LRGlobalSettings.h"
#include "core/LRMask.h"
#include "core/LRMessages.h"
#include "core/LRResample.h"
#include "proc/LumeronProc.h"
#include "proc/ui/LRPreviewPage.h"
#include "view/LumeronView.h"

namespace lr {

namespace {

// Message numbers of the dialog's own texts (OK, Cancel and Preview are shared ones).
enum : int {
    lrmsgPrevCaption = 6200, lrmsgPrevOriginal, lrmsgPrevResult, lrmsgPrevLive, lrmsgPrevLiveHint, lrmsgPrevCopy,
    lrmsgPrevReset
};

// The default texts are registered before the first lookup, and only once, so every text of the
// dialog has to be fetched through here.
QString Msg(int id)
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterDefaultMessages({{lrmsgPrevCaption, "Previews"},
                                 {lrmsgPrevOriginal, "Original"},
                                 {lrmsgPrevResult, "Result"},
                                 {lrmsgPrevLive, "Live Preview"},
                                 {lrmsgPrevLiveHint, "Automatically update the preview as you specify changes"},
                                 {lrmsgPrevCopy, "Copy Result to Original"},
                                 {lrmsgPrevReset, "Reset"}});
    });
    return QString::fromStdString(LRMsg(id));
}

std::function<void(TfPreviews&)>& ShownHook()
{
    static std::function<void(TfPreviews&)> hook;
    return hook;
}

// Default client size and the smallest one, in units of the scale factor.
constexpr int kDefaultW = 619, kDefaultH = 462, kMinW = 548, kMinH = 454;

// Makes a separate bitmap for ReplaceAlphaChannel to take over, so the channel being copied stays
// with its own picture.
std::unique_ptr<TLRBitmap> CopyWithAlpha(const TLRBitmap& b)
{
    auto c = std::make_unique<TLRBitmap>(b);
    return c;
}

}  // namespace

// ---------------------------------------------------------------- edit controls

TLREditControls::TLREditControls(QWidget* parent) : QTabWidget(parent) { setObjectName("EditControls"); }

// Replaces all pages. Kinds are taken in the order of PreviewPageOrder, whatever the set holds,
// and a kind without a registered page is skipped. The new pages have neither Work nor OnChange
// yet; the caller must set both before the controls can edit anything.
void TLREditControls::SetPreviewEffects(TPreviewEffects effects)
{
    effects_ = effects;
    while (count() > 0) {
        QWidget* w = widget(0);
        removeTab(0);
        // removeTab only takes the page out of the tabs and does not delete it.
        delete w;
    }
    int n = 0;
    const TPreviewEffect* order = PreviewPageOrder(n);
    for (int i = 0; i < n; ++i) {
        const TPreviewEffect e = order[i];
        if (!effects.Contains(peAll) && !effects.Contains(e)) continue;
        if (TLRPreviewPage* page = CreatePreviewPage(e, this)) addTab(page, PreviewEffectTitle(e));
    }
    // Tabs with more than one page or with all pages asked for; one page fills the control.
    tabBar()->setVisible(count() > 1 || effects.Contains(peAll));
}

// peAll stands for "no page", which is the answer while there are no tabs.
TPreviewEffect TLREditControls::ActiveTab() const
{
    auto* page = qobject_cast<TLRPreviewPage*>(currentWidget());
    return page ? page->Effect() : peAll;
}

// Falls back to the first page when the wanted one is not among the tabs, as can happen when the
// stored last page is not offered this time.
void TLREditControls::SetActiveTab(TPreviewEffect e)
{
    for (int i = 0; i < count(); ++i)
        if (static_cast<TLRPreviewPage*>(widget(i))->Effect() == e) {
            setCurrentIndex(i);
            return;
        }
    if (count() > 0) setCurrentIndex(0);
}

TLRPreviewPage* TLREditControls::Page(TPreviewEffect e) const
{
    // The cast relies on SetPreviewEffects being the one that fills the tabs, with nothing but
    // TLRPreviewPage objects.
    for (int i = 0; i < count(); ++i)
        if (auto* p = static_cast<TLRPreviewPage*>(widget(i)); p->Effect() == e) return p;
    return nullptr;
}

std::vector<TLRPreviewPage*> TLREditControls::Pages() const
{
    std::vector<TLRPreviewPage*> out;
    for (int i = 0; i < count(); ++i) out.push_back(static_cast<TLRPreviewPage*>(widget(i)));
    return out;
}

// ---------------------------------------------------------------- dialog

TfPreviews::TfPreviews(TLumeronProc& proc, const TLRBitmap& source, TPreviewEffects effects, bool resizable,
                       QWidget* parent)
    : QDialog(parent), proc_(proc), work_(proc.ImageEffect()), params_(proc.PreviewsParams())
{
    setObjectName("fPreviews");
    setWindowTitle(Msg(lrmsgPrevCaption));
    // At 144 dpi the factor is 1.5, which makes the default height 462 * 1.5 = 693. It never drops
    // below 1.
    scale_ = GlobalSettings().AutoScaleDialogs ? std::max(1.0, logicalDpiX() / 96.0) : 1.0;
    if (resizable) {
        setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
        setSizeGripEnabled(true);
    } else {
        setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    }
    BuildControls(effects);
    // The source view: a copy of the picture (alpha included).
    lrnOrig_->Bitmap()->Assign(source);
    if (const TLRBitmap* a = source.AlphaChannelIfAny()) lrnOrig_->Bitmap()->ReplaceAlphaChannel(CopyWithAlpha(*a));
    lrnOrig_->ImageChange(0);
    // Needs both the pages made by BuildControls and the picture assigned to the source view
    // above.
    MeasureSource();
    const int w = Round(kDefaultW * scale_), h = Round(kDefaultH * scale_);
    setMinimumSize(Round(kMinW * scale_), Round(kMinH * scale_));
    resize(w, h);
    if (!resizable) setFixedSize(w, h);
}

TfPreviews::~TfPreviews() = default;

// The order matters: the pages are made and given Work and OnChange first, then the starting tab
// and the check box are set, and the signals are connected last. That way the starting state
// triggers no page load and no preview; showEvent does both once the dialog has its size.
void TfPreviews::BuildControls(TPreviewEffects effects)
{
    label1_ = new QLabel(Msg(lrmsgPrevOriginal) + ":", this);
    label1_->setObjectName("Label1");
    label2_ = new QLabel(Msg(lrmsgPrevResult) + ":", this);
    label2_->setObjectName("Label2");
    lrnOrig_ = new TLumeronView(this);
    lrnOrig_->setObjectName("lrnOrig");
    lrnPrev_ = new TLumeronView(this);
    lrnPrev_->setObjectName("lrnPrev");
    for (TLumeronView* v : {lrnOrig_, lrnPrev_}) {
        v->SetBackground(proc_.Background());
        v->SetAutoShrink(true);
        v->SetCenter(true);
    }
    // Without an attached viewer the cast gives null and the two views keep their own alpha
    // setting.
    if (auto* owner = dynamic_cast<TLumeronView*>(proc_.AttachedLumeron()))
        for (TLumeronView* v : {lrnOrig_, lrnPrev_}) v->SetEnableAlphaChannel(owner->EnableAlphaChannel());
    // The result view's processing object keeps the rebuilt preview as its one undo state.
    TLumeronProc& rp = lrnPrev_->Processing();
    rp.SetAutoUndo(false);
    rp.SetUndoStorage(lrMemory);
    rp.SetUndoLimit(1);
    resultToSource_ = new QToolButton(this);
    resultToSource_->setObjectName("ResultToSourceButton");
    resultToSource_->setText("<");
    resultToSource_->setToolTip(Msg(lrmsgPrevCopy));
    editControls_ = new TLREditControls(this);
    chkLockPreview_ = new QCheckBox(Msg(lrmsgPrevLive), this);
    chkLockPreview_->setObjectName("chkLockPreview");
    chkLockPreview_->setToolTip(Msg(lrmsgPrevLiveHint));
    okButton_ = new QPushButton(QString::fromStdString(LRMsg(lrmsgOK)), this);
    okButton_->setObjectName("OkButton");
    okButton_->setDefault(true);
    cancelButton_ = new QPushButton(QString::fromStdString(LRMsg(lrmsgCancel)), this);
    cancelButton_->setObjectName("CancelButton");
    previewButton_ = new QPushButton(QString::fromStdString(LRMsg(lrmsgPreview)), this);
    previewButton_->setObjectName("PreviewButton");
    resetButton_ = new QPushButton(Msg(lrmsgPrevReset), this);
    resetButton_->setObjectName("ResetButton");
    resetButton_->setVisible(params_.Contains(prppShowResetButton));
    delay_ = new QTimer(this);
    delay_->setSingleShot(true);
    delay_->setInterval(std::max(1, GlobalSettings().PreviewDelay));

    editControls_->SetPreviewEffects(effects);
    for (TLRPreviewPage* page : editControls_->Pages()) {
        // All pages share the one record, so edits made on one page are still there after a change
        // of tab.
        page->Work = &work_;
        page->OnChange = [this] { ControlChanged(); };
    }
    editControls_->SetActiveTab(work_.LastPage);
    SetLive(params_.Contains(prppDefaultLockPreview));
    chkLockPreview_->setChecked(params_.Contains(prppDefaultLockPreview));

    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(previewButton_, &QPushButton::clicked, this, [this] { UpdatePreview(); });
    connect(resetButton_, &QPushButton::clicked, this, [this] { Reset(); });
    connect(resultToSource_, &QToolButton::clicked, this, [this] { CopyResultToSource(); });
    connect(chkLockPreview_, &QCheckBox::toggled, this, [this](bool on) {
        SetLive(on);
        if (on) UpdatePreview();
    });
    connect(delay_, &QTimer::timeout, this, [this] { UpdatePreview(); });
    connect(editControls_, &QTabWidget::currentChanged, this, [this] { PageChanged(); });
}

// Returns the parameters the dialog was opened with, except that the live preview flag follows the
// check box.
TPRPreviewsParams TfPreviews::Params() const
{
    TPRPreviewsParams p = params_;
    if (chkLockPreview_->isChecked())
        p.Include(prppDefaultLockPreview);
    else
        p.Exclude(prppDefaultLockPreview);
    return p;
}

// Joins the titles of the effects copied to the source so far: two titles A and B give "A, B", and
// none gives an empty string.
std::string TfPreviews::UndoCaption() const
{
    std::string s;
    for (const std::string& n : undoNames_) s += (s.empty() ? "" : ", ") + n;
    return s;
}

// The Preview button is offered only while live preview is off. Switching it off also stops a
// waiting timer, so no late update follows.
void TfPreviews::SetLive(bool on)
{
    editControls_->SetLivePreview(on);
    previewButton_->setVisible(!on);
    previewButton_->setEnabled(!on);
    if (!on) delay_->stop();
}

// Must run after each change of the source picture, because the channel means in work_ and
// whatever the pages derive from the source describe that picture.
void TfPreviews::MeasureSource()
{
    work_.Means = ChannelMeans(*lrnOrig_->Bitmap());
    for (TLRPreviewPage* p : editControls_->Pages()) p->SetSource(lrnOrig_->Bitmap());
}

void TfPreviews::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A later show keeps the loaded pages and the preview. shownOnce_ is set before the layout
    // because LayoutControls and PageChanged rebuild the preview only when it is true.
    if (shownOnce_) return;
    shownOnce_ = true;
    LayoutControls();
    PageChanged();
}

void TfPreviews::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    LayoutControls();
}

// Places everything from the default size: d is half of the extra width and e the whole extra
// height. At scale 1 and a size of 719 by 512, both are 50, so each view grows from 232 by 188 to
// 282 by 238 and the result view moves from x = 275 to 325. The edit area keeps its height of 205,
// since its top and the check box below it move down by the same 50.
void TfPreviews::LayoutControls()
{
    const double s = scale_;
    auto S = [s](double v) { return Round(v * s); };
    const int cw = width(), ch = height();
    const int d = (cw - S(kDefaultW)) / 2, e = ch - S(kDefaultH);
    const int top = S(24), viewW = S(232) + d, viewH = S(188) + e;
    lrnOrig_->setGeometry(S(8), top, std::max(1, viewW), std::max(1, viewH));
    lrnPrev_->setGeometry(d + S(275), top, std::max(1, viewW), std::max(1, viewH));
    label1_->setGeometry(S(8), S(6), viewW, S(16));
    label2_->setGeometry(d + S(275), S(6), viewW, S(16));
    resultToSource_->setGeometry(d + S(249), S(103) + e / 2, S(22), S(22));
    const int chkH = S(17);
    const int chkTop = ch - S(11) - chkH;
    chkLockPreview_->setGeometry(S(8), chkTop, S(200), chkH);
    const int editTop = top + viewH + S(10);
    editControls_->setGeometry(S(8), editTop, cw - S(12) - S(8), std::max(1, chkTop - S(7) - editTop));
    const int bw = S(75), bh = S(25), bx = cw - bw - S(12);
    okButton_->setGeometry(bx, top, bw, bh);
    cancelButton_->setGeometry(bx, top + bh + S(6), bw, bh);
    const int viewBottom = top + viewH;
    resetButton_->setGeometry(bx, viewBottom - bh, bw, bh);
    previewButton_->setGeometry(bx, viewBottom - bh - S(6) - bh, bw, bh);
    // The fit comes before the rebuild, which reads the zoom and visible rectangle of the source
    // view.
    lrnOrig_->Fit(false);
    if (shownOnce_) RebuildPreview();
}

void TfPreviews::LoadPage(TLRPreviewPage* page, const TLRImageEffect& record)
{
    page->Load(record);
    loaded_[page->Effect()] = true;
}

void TfPreviews::LoadAllPages(const TLRImageEffect& record)
{
    for (TLRPreviewPage* p : editControls_->Pages()) LoadPage(p, record);
}

// Pages are loaded on their first visit and marked in loaded_, so returning to a page keeps its
// controls as they were. The preview is rebuilt instead of updated because the result view may
// still hold the output of the previous page's effect.
void TfPreviews::PageChanged()
{
    TLRPreviewPage* page = editControls_->Page(editControls_->ActiveTab());
    if (!page) return;
    if (params_.Contains(prppSingleEffectOnly) && shownPage_ != peAll && shownPage_ != page->Effect()) {
        // Only one page's edits count: every page starts again from the stored record.
        const TLRChannelMeans means = work_.Means;
        work_.Color = proc_.ImageEffect().Color;
        work_.Effects = proc_.ImageEffect().Effects;
        work_.Means = means;
        // With the marks gone, each page is filled again from the restored record when it is next
        // shown.
        loaded_.clear();
    }
    if (!loaded_[page->Effect()]) LoadPage(page, work_);
    shownPage_ = page->Effect();
    work_.LastPage = page->Effect();
    if (shownOnce_) RebuildPreview();
}

void TfPreviews::ControlChanged()
{
    if (!editControls_->LivePreview()) return;
    // Starting a running timer begins its interval again, so a quick series of edits, such as a
    // slider drag, ends in one update after the last of them.
    delay_->start();
}

// Runs the active page's effect on the picture of the given view. A geometric effect works
// directly on the whole bitmap, as the size may change; the others run between BeginOperation and
// EndOperation on the area these supply. Returns whether the effect reported a change. If the
// operation cannot begin or the effect throws ELRException, the result is false and *description
// is left untouched, so callers start with an empty string and test it afterwards.
bool TfPreviews::ApplyToView(TLumeronView* view, bool preview, double scale, std::string* description)
{
    const TPreviewEffect e = editControls_->ActiveTab();
    work_.LastPage = e;
    TLumeronProc& p = view->Processing();
    TLREffectContext ctx;
    ctx.Preview = preview;
    ctx.Scale = scale;
    std::string desc;
    bool changed = false;
    // Full-resolution work reports its rows through the processing object's progress.
    int last = -1, y1 = 0, ylast = 0;
    // Previews leave AfterRow unset, so the frequent small runs do not move the caller's progress
    // display.
    if (!preview)
        ctx.AfterRow = [&](int y) {
            // The row rule passes 100 on the last row; progress stays within 0..100.
            proc_.ReportProgress(std::min(100, TLumeronProc::RowProgress(y, y1, ylast)), last);
        };
    try {
        if (IsGeometricEffect(e)) {
            ctx.Bitmap = view->Bitmap();
            ctx.Area = WholeArea(*ctx.Bitmap);
            // Y2 lies one past the last row: an area of 100 rows starting at 0 ends with row 99.
            ylast = ctx.Area.Y2 - 1;
            changed = ApplyImageEffect(e, work_, ctx, desc);
            p.RefreshAttached();
        } else {
            TLROperation op;
            if (!p.BeginOperation(TLRPixelFormats{lr24RGB, lr32RGB}, true, -1, std::string(), op)) return false;
            ctx.Bitmap = op.Bitmap;
            ctx.Area = TLRArea{op.X1, op.Y1, op.X2, op.Y2};
            y1 = op.Y1;
            ylast = op.Y2 - 1;
            try {
                changed = ApplyImageEffect(e, work_, ctx, desc);
            } catch (...) {
                // Each operation that began has to be ended, also when the effect throws; the
                // exception then goes on to the outer handler.
                p.EndOperation(op);
                throw;
            }
            p.EndOperation(op);
        }
    } catch (const ELRException&) {
        // An effect that cannot run (a malformed curve text) leaves the picture as it is.
        return false;
    }
    if (description) *description = desc;
    return changed;
}

// Cuts out the visible part of the source, scales it to the size seen on screen and applies the
// effect to that small picture, so the cost depends on the view and not on the full picture. A
// visible part of 800 by 600 at 50 % zoom gives a result of 400 by 300. The effect receives the
// same factor as its scale.
void TfPreviews::RebuildPreview()
{
    TLRBitmap* src = lrnOrig_->Bitmap();
    if (!src || src->IsEmpty()) return;
    // Exactly what the source view shows: its visible rectangle at its zoom.
    const int x1 = std::clamp(lrnOrig_->ScreenToBitmapX(0), 0, src->Width() - 1);
    const int y1 = std::clamp(lrnOrig_->ScreenToBitmapY(0), 0, src->Height() - 1);
    // The lower limit x1 + 1 keeps the crop at least one pixel wide. x2 and y2 are exclusive, so
    // the crop below is given x2 - 1 and y2 - 1.
    const int x2 = std::clamp(lrnOrig_->ScreenToBitmapX(lrnOrig_->ClientWidthForImage()), x1 + 1, src->Width());
    const int y2 = std::clamp(lrnOrig_->ScreenToBitmapY(lrnOrig_->ClientHeightForImage()), y1 + 1, src->Height());
    const double z = lrnOrig_->Zoom() > 0 ? lrnOrig_->Zoom() / 100.0 : 1.0;
    // Kept for UpdatePreview, which applies the effect again without measuring the view.
    previewScale_ = z;
    TLRBitmap crop(*src, x1, y1, x2 - 1, y2 - 1);
    const int w = std::max(1, Round((x2 - x1) * z)), h = std::max(1, Round((y2 - y1) * z));
    TLRBitmap* dst = lrnPrev_->Bitmap();
    TLRBitmap scaled;
    if (!ResampleBitmap(crop, scaled, w, h, GlobalSettings().PreviewsZoomFilter)) return;
    dst->Assign(scaled);
    if (const TLRBitmap* a = crop.AlphaChannelIfAny()) {
        auto alpha = std::make_unique<TLRBitmap>();
        alpha->SetPixelFormat(lr8g);
        if (ResampleBitmap(*a, *alpha, w, h, GlobalSettings().PreviewsZoomFilter) && alpha->PixelFormat() == lr8g)
            dst->ReplaceAlphaChannel(std::move(alpha));
    } else {
        // Otherwise the alpha channel of an earlier preview would stay on a picture that has none.
        dst->RemoveAlphaChannel();
    }
    TLumeronProc& rp = lrnPrev_->Processing();
    // The scaled, still unedited picture has to be the stored undo state, so the old store is
    // cleared and the new state pushed before the effect runs.
    rp.ClearUndoStore();
    rp.PushUndo(std::string(), lruImage, false, 0);
    ApplyToView(lrnPrev_, true, z, nullptr);
    ++previewCount_;
    lrnPrev_->ImageChange(0);
    lrnPrev_->Fit(editControls_->ActiveTab() != peResize);
}

// Applies the current settings again without scaling the source a second time. Undo brings back
// the unedited picture, so effects do not pile up on one another; with no such state yet, the
// preview is built from the start.
void TfPreviews::UpdatePreview()
{
    // The update may also come from a button or the check box, and a timer still waiting would
    // only repeat it.
    delay_->stop();
    TLumeronProc& rp = lrnPrev_->Processing();
    if (!rp.HasUndo()) {
        RebuildPreview();
        return;
    }
    rp.Undo(false);
    // The undo step has used up the stored state, so it is pushed again for the next update before
    // the effect changes the picture.
    rp.PushUndo(std::string(), lruImage, false, 0);
    ApplyToView(lrnPrev_, true, previewScale_, nullptr);
    ++previewCount_;
    lrnPrev_->ImageChange(0);
    lrnPrev_->Update();
}

// Applies the active page's settings to the dialog's own copy at full size; the caller's picture
// is not touched here. ShowPreviewsDialog takes the result from the source view afterwards.
void TfPreviews::ApplyToSource()
{
    std::string desc;
    ApplyToView(lrnOrig_, false, 1.0, &desc);
    if (!desc.empty()) applied_.push_back(desc);
}

// Makes the current result the new starting picture, so that several effects can be applied one
// after another. The effect is run anew on the full-size source, because the result view holds
// only a scaled part of it.
void TfPreviews::CopyResultToSource()
{
    const TPreviewEffect e = editControls_->ActiveTab();
    std::string desc;
    ApplyToView(lrnOrig_, false, 1.0, &desc);
    undoNames_.push_back(PreviewEffectTitle(e));
    if (!desc.empty()) applied_.push_back(desc);
    lrnOrig_->Fit(false);
    // The settings are now part of the picture; if they stayed, the next preview would apply them
    // a second time. The means are measured after this, from the new picture, and the pages then
    // load the cleared record.
    work_.ResetParams();
    MeasureSource();
    LoadAllPages(work_);
    RebuildPreview();
}

void TfPreviews::Reset()
{
    if (params_.Contains(prppHardReset)) {
        // A reset changes the settings but not the picture, so its measured means are carried
        // over.
        const TLRChannelMeans means = work_.Means;
        work_.ResetParams();
        work_.Means = means;
        LoadAllPages(work_);
    } else if (params_.Contains(prppResetSelectedTab)) {
        if (TLRPreviewPage* p = editControls_->Page(editControls_->ActiveTab())) {
            const TLRChannelMeans means = work_.Means;
            // These are the values stored in the processing object, which need not be the defaults
            // that ResetParams gives.
            work_.Color = proc_.ImageEffect().Color;
            work_.Effects = proc_.ImageEffect().Effects;
        work_.Effects = proc_.ImageEffect().Effects;
            work_.Means = means;
            LoadPage(p, work_);
        }
    } else {
        loaded_.clear();
        undoNames_.clear();
        if (TLRPreviewPage* p = editControls_->Page(editControls_->ActiveTab())) LoadPage(p, work_);
    }
    UpdatePreview();
}

// ---------------------------------------------------------------- ShowPreviews

void SetPreviewsDialogShownHook(std::function<void(TfPreviews&)> hook) { ShownHook() = std::move(hook); }

// Connects the dialog to the processing code through a hook; it has to be called before that code
// can show previews.
void InstallPreviewsDialog() { SetShowPreviewsHook(ShowPreviewsDialog); }

// Shows the dialog for the processing rectangle and returns true when it was accepted. It returns
// false without showing anything when there is no usable picture or a side is shorter than 2
// pixels. An explicit size or position wins over the remembered one, which in turn wins over the
// default size and a centred position. On Cancel the settings and the picture are not written
// back, but the size and place of the dialog are still remembered.
bool ShowPreviewsDialog(TLumeronProc& proc, TPreviewEffects effects, bool resizable, int width, int height, int left,
                        int top)
{
    proc.CheckBitmap();
    TLRBitmap* b = proc.Bitmap();
    if (!proc.EnsureFormat(TLRPixelFormats{}, false) || !b || b->Width() < 2 || b->Height() < 2) return false;
    int x1, y1, x2, y2;
    TLRMask* mask = nullptr;
    bool hasSelection = false;
    proc.ProcessingRect(x1, y1, x2, y2, mask, hasSelection);

    // The dialog works on this copy of the rectangle, and the conversion below changes only the
    // copy. x2 and y2 are exclusive.
    TLRBitmap source(*b, x1, y1, x2 - 1, y2 - 1);
    if (proc.AutoConvertFormat() && source.PixelFormat() != lr24RGB) source.ConvertTo(lr24RGB);
    QWidget* parent = dynamic_cast<QWidget*>(proc.AttachedLumeron());
    TfPreviews dlg(proc, source, effects, resizable, parent ? parent->window() : nullptr);

    TLRImageEffect& rec = proc.ImageEffect();
    // Remembered sizes and positions are stored without the scale: at a factor of 1.5 a width of
    // 930 is saved as 620 and opens as 930 again.
    const double s = dlg.ScaleFactor();
    if (width >= 1 && height >= 1)
        dlg.resize(width, height);
    else if (rec.DialogWidth >= 1 && rec.DialogHeight >= 1)
        dlg.resize(Round(rec.DialogWidth * s), Round(rec.DialogHeight * s));
    bool centred = false;
    QPoint startPos;
    if (left >= 0 || top >= 0) {
        // One given coordinate is enough; a negative other one becomes 0, so left = 100 and top =
        // -1 place the dialog at (100, 0).
        dlg.move(std::max(0, left), std::max(0, top));
    } else if (rec.DialogLeft >= 0 && rec.DialogTop >= 0) {
        dlg.move(Round(rec.DialogLeft * s), Round(rec.DialogTop * s));
    } else {
        centred = true;
        QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            // On a small screen the dialog is cut to the available area before it is centred.
            const QSize size = dlg.size().boundedTo(area.size());
            dlg.resize(size);
            dlg.move(std::max(area.left(), area.left() + (area.width() - size.width()) / 2),
                     std::max(area.top(), area.top() + (area.height() - size.height()) / 2));
        }
    }
    // Taken after the placement, to tell at the end whether the dialog was moved.
    startPos = dlg.pos();

    // Both callbacks get the finished dialog before exec blocks, so they can still adjust it.
    if (proc.OnPreview) proc.OnPreview(&proc, &dlg);
    if (ShownHook()) ShownHook()(dlg);
    const bool ok = dlg.exec() == QDialog::Accepted;

    if (ok) {
        proc.SetPreviewsParams(dlg.Params());
        // rec refers to the record of the processing object itself, so this stores the settings
        // for the next time the dialog opens.
        rec.Color = dlg.WorkingRecord().Color;
        rec.Effects = dlg.WorkingRecord().Effects;
        rec.Means = dlg.WorkingRecord().Means;
        rec.LastPage = dlg.EditControls()->ActiveTab();
        rec.Valid = 1;
        proc.AppliedEffects() = dlg.AppliedEffects();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // A picture that may not be converted stays as it is: no undo entry, no change.
        const bool convertible = b->PixelFormat() == lr24RGB || proc.AutoConvertFormat();
        if (convertible) {
            // Pushed before the conversion and the edit, so the undo entry holds the picture as it
            // was before both.
            if (proc.AutoUndo()) proc.PushUndo(dlg.UndoCaption(), lruImage, true, 0);
            proc.EnsureFormat(TLRPixelFormats{lr24RGB}, true);
            dlg.ApplyToSource();
            // Read again because ApplyToSource may have added the last effect; the assignment
            // above covers the case where the picture is not converted.
            proc.AppliedEffects() = dlg.AppliedEffects();
            TLRBitmap& result = *dlg.SourceView()->Bitmap();
            const bool sameSize = result.Width() == x2 - x1 && result.Height() == y2 - y1;
            // Without a selection the result replaces the whole picture, which may change its
            // size. The alpha channel follows the result, so an old one is removed when the result
            // has none.
            if (!hasSelection) {
                b->Assign(result);
                if (const TLRBitmap* a = result.AlphaChannelIfAny())
                    b->ReplaceAlphaChannel(CopyWithAlpha(*a));
                else
                    b->RemoveAlphaChannel();
            } else if (sameSize && mask) {
                // Only selected pixels change, for pages that keep the size.
                mask->CopyThroughMask(*b, result, x1, y1);
                if (const TLRBitmap* a = result.AlphaChannelIfAny()) {
                    TLRBitmap* ba = b->AlphaChannel();
                    mask->CopyThroughMask(*ba, *a, x1, y1);
                    ba->SetFull(false);
                }
            } else {
                // A page that changes the size works on the whole picture instead of the box.
                TLRBitmap whole(*b);
                if (const TLRBitmap* a = b->AlphaChannelIfAny()) whole.ReplaceAlphaChannel(CopyWithAlpha(*a));
                TLREffectContext ctx;
                ctx.Bitmap = &whole;
                ctx.Area = WholeArea(whole);
                std::string desc;
                try {
                    // rec already holds the accepted settings and page here, which is why they are
                    // stored before the picture is processed.
                    ApplyImageEffect(rec.LastPage, rec, ctx, desc);
                } catch (const ELRException&) {
                }
                b->Assign(whole);
                if (const TLRBitmap* a = whole.AlphaChannelIfAny()) b->ReplaceAlphaChannel(CopyWithAlpha(*a));
            }
            proc.RefreshAttached();
        }
        QApplication::restoreOverrideCursor();
    }
    rec.DialogWidth = Round(dlg.width() / s);
    rec.DialogHeight = Round(dlg.height() / s);
    // A dialog that was centred and not moved stores no position, so it can be centred again next
    // time, even on another screen.
    if (!centred || dlg.pos() != startPos) {
        rec.DialogLeft = Round(dlg.x() / s);
        rec.DialogTop = Round(dlg.y() / s);
    }
    proc.FinishWork();
    return ok;
}

}  // namespace lr
