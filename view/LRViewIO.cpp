// The view's companions: its image I/O object and the measure scale.
#include "io/LumeronIO.h"
#include "view/LumeronView.h"

namespace lr {

TLumeronIO& TLumeronView::IO()
{
    TLumeronIO& io = ViewIO(*this);
    if (!ioConnected_) {
        ioConnected_ = true;
        // Forwarded rather than copied, so handlers assigned later are reached too.
        if (!io.OnProgress)
            io.OnProgress = [this](void* sender, int per) {
                if (OnProgress) OnProgress(sender, per);
            };
        if (!io.OnFinishWork)
            io.OnFinishWork = [this](void* sender) {
                if (OnFinishWork) OnFinishWork(sender);
            };
        ConnectIO(io);
    }
    return io;
}

void TLumeronView::SetMeasureScaleXY(double x, double y)
{
    if (x == measureScaleX_ && y == measureScaleY_) return;
    measureScaleX_ = x;
    measureScaleY_ = y;
    Invalidate();
}

}  // namespace lr
