// The portable bitmap family (PBM, PGM, PPM; text forms P1-P3, raw forms P4-P6): the own
// reader and writer.
#pragma once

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

}  // namespace lr
