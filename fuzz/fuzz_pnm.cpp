// Portable bitmap reader over arbitrary bytes (native and 8-bit, header only), and the
// writer over what decoded: its output must read back with the same visible pixels. The
// row-block reader must refuse a file or give exactly the whole reader's rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/LRImageLimits.h"
#include "io/codecs/LRPnm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const lr::TLRScopedImageLimits limits(lr::TLRImageLimits::ForFuzzing());
    for (int mode = 0; mode < 3; ++mode) {
        lr::TLRLocalProgress run;
        lr::TLRMemoryStream s(data, int64_t(size));
        lr::TLRBitmap bmp;
        lr::TIOParams params;
        params.NativePixelFormat = mode == 1;
        const auto r = lr::ReadPXMStreamEx(s, bmp, params, mode == 2, run.prog);
        if (!r.Ok() || mode == 2 || bmp.IsEmpty()) continue;
        lr::TLRLocalProgress w;
        lr::TLRMemoryStream out;
        lr::TIOParams wp;  // the picture's own depth decides
        wp.BitsPerSample = 8;
        wp.SamplesPerPixel = 3;
        lr::WritePXMStream(out, bmp, wp, w.prog);
        if (w.aborting) std::abort();
        lr::TLRLocalProgress back;
        lr::TLRMemoryStream in(out.Data(), out.Size());
        lr::TLRBitmap again;
        lr::TIOParams p2;
        p2.NativePixelFormat = mode == 1;
        if (!lr::ReadPXMStreamEx(in, again, p2, false, back.prog).Ok() || again.Width() != bmp.Width() ||
            again.Height() != bmp.Height())
            std::abort();
        // The same visible pixels (a 16-bit gray picture comes back as 8-bit colour).
        for (int y = 0; y < bmp.Height(); ++y)
            for (int x = 0; x < bmp.Width(); ++x)
                if (!(again.Pixels(x, y) == bmp.Pixels(x, y))) std::abort();
    }
    // The row-block reader either refuses the file or gives the rows the whole reader gives.
    lr::TLRMemoryStream rs(data, int64_t(size));
    lr::TIOParams rp;
    lr::TLRPnmRawRows rows;
    if (rows.Open(rs, rp)) {
        lr::TLRLocalProgress run;
        lr::TLRMemoryStream s(data, int64_t(size));
        lr::TLRBitmap bmp;
        lr::TIOParams params;
        if (!lr::ReadPXMStreamEx(s, bmp, params, false, run.prog).Ok() || bmp.Width() != rows.Width() ||
            bmp.Height() != rows.Height() || bmp.PixelFormat() != lr::lr24RGB)
            std::abort();
        const int64_t rowBytes = int64_t(rows.Width()) * 3;
        std::vector<uint8_t> block(size_t(rowBytes) * 2);
        for (int y = 0; y < rows.Height(); y += 2) {
            const int n = y + 1 < rows.Height() ? 2 : 1;
            // Bottom-up into the block, as the BMP writer asks.
            if (!rows.ReadRows(y, n, block.data() + (n - 1) * rowBytes, -rowBytes)) std::abort();
            for (int i = 0; i < n; ++i)
                if (std::memcmp(block.data() + (n - 1 - i) * rowBytes, bmp.Scanline(y + i), size_t(rowBytes)) != 0)
                    std::abort();
        }
    }
    return 0;
}
