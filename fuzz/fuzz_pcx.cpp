// PCX and DCX readers over arbitrary bytes (whole data, short data length, header only),
// and the writer over what decoded: its output must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/LRImageLimits.h"
#include "io/codecs/LRPcx.h"

// Three passes go through the PCX reader and the fourth through the DCX reader. Stream, parameters
// and abort flag are made anew for each pass, so a failed pass cannot influence the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const lr::TLRScopedImageLimits limits(lr::TLRImageLimits::ForFuzzing());
    for (int mode = 0; mode < 4; ++mode) {
        lr::TLRLocalProgress run;
        lr::TLRMemoryStream s(data, int64_t(size));
        lr::TLRBitmap bmp;
        lr::TIOParams params;
        // The length picks page 0, 1 or 2, so the same input asks for the same page on each run.
        params.SetImageIndex(int(size % 3));
        lr::TLRReadResult r;
        if (mode == 3) r = lr::ReadDCXStreamEx(s, bmp, params, false, run.prog);
        else r = lr::ReadPCXStreamEx(s, bmp, params, mode == 2, run.prog, mode == 1 ? int64_t(size / 2) : int64_t(size));
        if (!r.Ok() || mode == 2 || bmp.IsEmpty()) continue;
        lr::TLRLocalProgress w;
        lr::TLRMemoryStream out;
        lr::WritePCXStream(out, bmp, params, w.prog);
        // The writer returns nothing, so a refusal shows only in its abort flag and is not counted
        // as an error.
        if (w.aborting) continue;
        lr::TLRLocalProgress back;
        lr::TLRMemoryStream in(out.Data(), out.Size());
        lr::TLRBitmap again;
        lr::TIOParams p2;
        if (!lr::ReadPCXStreamEx(in, again, p2, false, back.prog, out.Size()).Ok()) std::abort();
    }
    return 0;
}
