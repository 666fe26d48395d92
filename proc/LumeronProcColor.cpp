// TLumeronProc's colour operations on the working picture: marking a box of colours
// ("Cast Color Range") and the histogram query.
#include <mutex>

#include "core/LRMessages.h"
#include "proc/LRColorRange.h"
#include "proc/LumeronProc.h"

namespace lr {

namespace {

std::string ColorCaption(int id)
{
    static std::once_flag once;
    std::call_once(once, [] { RegisterDefaultMessages({{lrmsgProcCastColorRange, "Cast Color Range"}}); });
    return LRMsg(id);
}

}  // namespace

void TLumeronProc::CastColorRange(TRGB lower, TRGB upper, TRGB mark)
{
    TLROperation op;
    // The operation is limited to 24-bit RGB, the format asked of BeginOperation; if it refuses,
    // nothing is marked and EndOperation is not called.
    if (!BeginOperation(TLRPixelFormats{lr24RGB}, true, lrocCastColorRange, ColorCaption(lrmsgProcCastColorRange), op))
        return;
    int last = -1;
    // op.Y2 is exclusive while RowProgress takes the last row itself: rows 10 to 20 give ylast =
    // 19.
    const int y1 = op.Y1, ylast = op.Y2 - 1;
    MarkColorBox(*op.Bitmap, op.X1, op.Y1, op.X2, op.Y2, lower, upper, mark,
                 [&](int y) { ReportProgress(RowProgress(y, y1, ylast), last); });
    EndOperation(op);
    FinishWork();
}

std::optional<THistogram> TLumeronProc::Histogram() const
{
    TLRBitmap* b = Bitmap();
    // No bitmap and an empty one both give nullopt, so callers must test the result before using
    // it.
    if (!b || b->IsEmpty()) return std::nullopt;
    return ComputeHistogram(*b);
}

}  // namespace lr

namespace lr {

namespace {

TLRShowPreviewsHook& PreviewsHook()
{
    // Being local, the hook is constructed on first use, so it can be set even during static
    // initialisation.
    static TLRShowPreviewsHook hook;
    return hook;
}

}  // namespace

void SetShowPreviewsHook(TLRShowPreviewsHook hook) { PreviewsHook() = std::move(hook); }

bool TLumeronProc::ShowPreviews(TPreviewEffects effects, bool resizable, int width, int height, int left, int top)
{
    CheckBitmap();
    // Without a hook the answer is false; passing an empty one to SetShowPreviewsHook switches
    // previews off again.
    if (!PreviewsHook()) return false;
    return PreviewsHook()(*this, effects, resizable, width, height, left, top);
}

}  // namespace lr
