#include "io/LRIOHooks.h"

#include <mutex>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRBitmapIOHook.h"
#include "core/LRView.h"
#include "io/LRFileFormats.h"
#include "io/LRQuantizer.h"
#include "io/LumeronIO.h"

namespace lr {

namespace {

// A temporary I/O object over the bitmap, with the caller's parameters copied in and,
// after the work, back out.
template <class F>
bool WithIO(TLRBitmap& bmp, TIOParams* params, F&& work)
{
    TLumeronIO io;
    io.AttachBitmap(&bmp);
    io.OnProgress = bmp.OnProgress;
    if (params) io.Params().Assign(*params);
    const bool ok = work(io);
    if (params) params->Assign(io.Params());
    return ok;
}

}  // namespace

void InstallIOHooks()
{
    static std::once_flag once;
    std::call_once(once, [] {
        InstallQuantizeHook();
        TLRBitmapIOHook h;
        // The bitmap itself prepares the format and refreshes its view after the load.
        // A load fills the bitmap's own parameters (the I/O object works on them when the
        // bitmap has some), so the file name, type and resolution stay with the picture.
        h.LoadFromFile = [](TLRBitmap& bmp, const std::filesystem::path& f, TIOParams* p) {
            bmp.Params();
            return WithIO(bmp, p, [&](TLumeronIO& io) { return io.LoadFromFile(f, true); });
        };
        h.LoadFromStream = [](TLRBitmap& bmp, TLRStream& s, TIOParams* p) {
            bmp.Params();
            return WithIO(bmp, p, [&](TLumeronIO& io) { return io.LoadStreamOfType(s, 0); });
        };
        h.SaveToFile = [](TLRBitmap& bmp, const std::filesystem::path& f, TIOParams* p) {
            return WithIO(bmp, p, [&](TLumeronIO& io) { return io.SaveToFile(f, -1); });
        };
        h.SaveToStream = [](TLRBitmap& bmp, TLRStream& s, int type, TIOParams* p) {
            return WithIO(bmp, p, [&](TLumeronIO& io) { return io.SaveFormatStream(s, type); });
        };
        h.RefreshView = [](TLRView& v) {
            v.Update();
            v.ImageChange(lricsNewImage);
        };
        SetBitmapIOHook(std::move(h));
        (void)FindFormatById(0);  // builds the registry, which also answers format names
    });
}

}  // namespace lr
