/*
 * Converts single pictures of an object block between bitmap and stream, and restores the alpha
 * channel that some older files store apart. Each picture passes through a temporary TLumeronIO
 * attached to the bitmap, with a file type number choosing the format. Failures come back as false
 * or null, and the caller decides what to raise.
 */
#include "vector/LRVFilePictures.h"

#include <vector>
#include <zlib.h>

#include "core/LRBitmap.h"
#include "core/LRStream.h"
#include "io/LumeronIO.h"

namespace lr {

namespace {

constexpr int kFileTypeBMP = 5;
constexpr int kFileTypePNG = 8;

// A temporary I/O object bound to the picture does the work, as for any picture stream.
std::unique_ptr<TLRBitmap> ReadWith(int fileType, TLRStream& s)
{
    auto bmp = std::make_unique<TLRBitmap>();
    bmp->SetLocation(lrMemory);
    TLumeronIO io;
    io.AttachBitmap(bmp.get());
    // A load that reports success but leaves an empty bitmap is treated as a failure too.
    if (!io.LoadFormatStream(s, fileType) || bmp->Width() <= 0 || bmp->Height() <= 0) return nullptr;
    return bmp;
}

}  // namespace

bool WritePicturePNG(TLRStream& s, TLRBitmap& picture)
{
    TLumeronIO io;
    io.AttachBitmap(&picture);
    return io.SaveFormatStream(s, kFileTypePNG);
}

std::unique_ptr<TLRBitmap> ReadPicturePNG(TLRStream& s) { return ReadWith(kFileTypePNG, s); }
std::unique_ptr<TLRBitmap> ReadPictureBMP(TLRStream& s) { return ReadWith(kFileTypeBMP, s); }

bool ReadOldAlphaRows(TLRStream& s, TLRBitmap& picture)
{
    TLRByteReader r(s);
    const int64_t len = r.Count(r.I32LE(), 1, int64_t(1) << 31);
    if (r.Failed()) return false;
    std::vector<uint8_t> packed(static_cast<size_t>(len));
    if (!r.Bytes(packed.data(), len)) return false;

    TLRBitmap* alpha = picture.AlphaChannel();
    if (!alpha) return false;
    const int64_t rowLen = alpha->RowLen();
    const auto total = CheckedMul(rowLen, alpha->Height());
    if (!total) return false;
    std::vector<uint8_t> rows(static_cast<size_t>(*total));
    uLongf outLen = uLongf(rows.size());
    // The data must unpack to exactly RowLen times Height bytes; a shorter result is refused, so
    // the copy below never uses rows that were not filled.
    if (uncompress(rows.data(), &outLen, packed.data(), uLong(packed.size())) != Z_OK || outLen != rows.size())
        return false;
    // With a height of 3, row 0 takes stored row 2 and row 2 takes stored row 0.
    for (int y = 0; y < alpha->Height(); ++y) {
        // Last row first.
        const uint8_t* src = rows.data() + size_t(alpha->Height() - 1 - y) * size_t(rowLen);
        std::copy(src, src + rowLen, alpha->Scanline(y));
    }
    alpha->SetFull(false);
    return true;
}

}  // namespace lr
