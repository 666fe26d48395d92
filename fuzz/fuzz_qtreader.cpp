// The platform reader rows (formats without an own codec, read through Qt's image
// plug-ins) over arbitrary bytes: a clean picture or a failed read with a reason.
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/LRCodec.h"
#include "io/LRImageLimits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_qtreader";
    static char* argv[] = {name, nullptr};
    // The plug-ins need an application object; never destroyed, so Qt's caches are not torn down during exit.
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    static const lr::TLRScopedImageLimits limits(lr::TLRImageLimits::ForFuzzing());
    for (int type : {16, 29, 32, 33, 34, 99}) {
        const lr::TLRCodec* codec = lr::FindCodec(type);
        if (!codec || !codec->Read) continue;
        lr::TLRLocalProgress run;
        lr::TLRMemoryStream s(data, int64_t(size));
        lr::TLRBitmap bmp;
        lr::TIOParams params;
        const lr::TLRReadResult r = codec->Read(s, bmp, params, run.prog, lr::TLRReadRequest{});
        if (r.Ok() && bmp.IsEmpty()) __builtin_trap();
        if (!r.Ok() && r.Text().empty()) __builtin_trap();
    }
    return 0;
}
