// JPEG reader over arbitrary bytes: full size with metadata and orientation, native,
// reduced by the automatic divisor, and with colour management applying the profile.
#include <cstddef>
#include <cstdint>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "core/LRGlobalSettings.h"
#include "io/LRImageLimits.h"
#include "io/codecs/LRJpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const lr::TLRScopedImageLimits limits(lr::TLRImageLimits::ForFuzzing());
    for (int mode = 0; mode < 4; ++mode) {
        lr::GlobalSettings().EnableCMS = mode == 3;
        lr::TLRLocalProgress run;
        lr::TLRMemoryStream s(data, int64_t(size));
        lr::TLRBitmap bmp;
        lr::TIOParams params;
        params.JPEG_EnableAdjustOrientation = mode == 0;
        params.JPEG_GetExifThumbnail = mode == 2;
        if (mode == 2) {
            params.JPEG_Scale = lr::ioJPEG_AUTOCALC;
            params.ImportWidth = params.ImportHeight = 16;
        }
        lr::TJPEGReadOptions opt;
        opt.NativePixelFormat = mode == 1;
        lr::TLRReadResult r;
        lr::ReadJPEGStreamEx(s, bmp, params, run.prog, opt, &r);
        if (!r.Ok() && !run.aborting) __builtin_trap();  // a failure sets the abort flag too
    }
    lr::GlobalSettings().EnableCMS = false;
    return 0;
}
