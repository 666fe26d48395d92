// Stream loaders with the 12-byte stream headers (JPEG, PCX, TIFF) over arbitrary bytes:
// the header's length field is never trusted beyond the stream.
#include <cstddef>
#include <cstdint>

#include "core/LRBitmap.h"
#include "core/LRStream.h"
#include "io/LRFileFormats.h"
#include "io/LRImageLimits.h"
#include "io/LumeronIO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const lr::TLRScopedImageLimits limits(lr::TLRImageLimits::ForFuzzing());
    for (int type : {lr::lrfJPEG, lr::lrfPCX, lr::lrfTIFF}) {
        lr::TLumeronIO io;
        io.SetStreamHeaders(true);
        lr::TLRMemoryStream s(data, int64_t(size));
        const bool ok = io.LoadStreamOfType(s, type);
        if (ok && io.Bitmap()->IsEmpty()) __builtin_trap();
        if (!ok && io.LastResult().Ok()) __builtin_trap();  // a failure always says why
        if (s.Position() < 0 || s.Position() > s.Size()) __builtin_trap();
    }
    return 0;
}
