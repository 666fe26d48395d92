// Targa reader over arbitrary bytes (with and without alpha, header only), and the writer
// over what decoded: its output must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/LRImageLimits.h"
#include "io/codecs/LRTga.h"

// Each pass reads the input from its start with new objects. Only a picture that decoded, is not
// empty and was accepted by the writer reaches the read-back check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const lr::TLRScopedImageLimits limits(lr::TLRImageLimits::ForFuzzing());
    for (int mode = 0; mode < 3; ++mode) {
        lr::TLRLocalProgress run;
        lr::TLRMemoryStream s(data, int64_t(size));
        lr::TLRBitmap bmp;
        lr::TIOParams params;
        // Owned here and null until the reader fills it, so the writer below may get a null alpha.
        std::unique_ptr<lr::TLRBitmap> alpha;
        const auto r = lr::ReadTGAStreamEx(s, bmp, params, mode == 1, &alpha, mode == 2, run.prog);
        if (!r.Ok() || mode == 2 || bmp.IsEmpty()) continue;
        lr::TLRLocalProgress w;
        lr::TLRMemoryStream out;
        lr::WriteTGAStreamEx(out, bmp, params, alpha.get(), w.prog);
        // A refused write leaves nothing reliable to read back, so the pass ends here.
        if (w.aborting) continue;
        lr::TLRLocalProgress back;
        lr::TLRMemoryStream in(out.Data(), out.Size());
        lr::TLRBitmap again;
        lr::TIOParams p2;
        // Failing to read the writer's own output is the one result that aborts.
        if (!lr::ReadTGAStreamEx(in, again, p2, false, nullptr, false, back.prog).Ok()) std::abort();
    }
    return 0;
}
