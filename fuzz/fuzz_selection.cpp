// Selection stream reader over arbitrary bytes: a record that reads is fitted to a picture
// in every load mode, filled into a mask, written again and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/LRMask.h"
#include "core/LRStream.h"
#include "view/LRSelectionStream.h"
#include "view/LRVectorizedSelection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (int mode = 0; mode <= 2; ++mode) {
        lr::TLRMemoryStream s(data, int64_t(size));
        lr::TLRSelectionRecord rec;
        if (!lr::LRReadSelectionRecord(s, rec)) return 0;
        lr::LRFitSelectionRecord(rec, 37, 23, mode, 0, 0);
        if (rec.Mask.Width() != 37 || rec.Mask.Height() != 23) std::abort();
        lr::TLRVectorizedSelection poly;
        poly.SetContent(rec.Points, rec.Values, rec.Box, rec.ShapeKind);
        lr::TLRMask filled;
        filled.Allocate(37, 23, true, rec.Mask.BitsPerPixel());
        poly.FillMask(filled);
        lr::TLRMemoryStream out;
        if (!lr::LRWriteSelectionRecord(out, rec)) std::abort();
        out.Seek(0);
        lr::TLRSelectionRecord again;
        if (!lr::LRReadSelectionRecord(out, again)) std::abort();
    }
    return 0;
}
