// The portable bitmap family (PBM, PGM, PPM; text forms P1-P3, raw forms P4-P6): the own
// reader and writer.
#pragma once

#include <cstdint>
#include <vector>

#include "io/LRCodec.h"

namespace lr {

class TLRStream;
class TLRBitmap;
class TIOParams;
struct TProgressRec;

// Reads one image at the stream's current position. A failure names its cause; rows decoded
// before it stay in the bitmap.
TLRReadResult ReadPXMStreamEx(TLRStream& s, TLRBitmap& bmp, TIOParams& params, bool HeaderOnly, TProgressRec& prog);
// Writes one image (P4, P5 or P6 by the parameters and the pixel format, see the source).
void WritePXMStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog);

// The frame's reader form (io/LRCodec.h).
TLRReadResult ReadPXMStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                            const TLRReadRequest& req);

// The rows of a raw colour file with 8-bit samples (P6, maximum value 255) from a seekable
// stream, a block at a time in any order, for converting a picture without holding it whole.
class TLRPnmRawRows {
public:
    // Reads the header at the stream's position with the rules, limits and parameters of
    // ReadPXMStreamEx. False for every other kind of file and for one whose data is shorter
    // than its picture: those are for the whole reader, which reports what it finds.
    bool Open(TLRStream& s, TIOParams& params);
    int Width() const { return w_; }
    int Height() const { return h_; }
    // Rows first .. first + count - 1 in the lr24RGB layout (blue first), row first + i at
    // out + i * stride; false when they cannot be read.
    bool ReadRows(int first, int count, uint8_t* out, int64_t stride);

private:
    TLRStream* s_ = nullptr;
    int64_t data_ = 0;
    int w_ = 0, h_ = 0;
    std::vector<uint8_t> buf_;
};

}  // namespace lr
