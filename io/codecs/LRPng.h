// PNG through libpng: the reader and writer adapters.
#pragma once

#include "io/LRCodec.h"

namespace lr {

class TLRStream;
class TLRBitmap;
class TIOParams;
struct TProgressRec;

// Full forms. AlphaMask (lr8g, the image's size) adds an alpha channel to the written file
// when it is not fully opaque; null writes the picture opaque.
// A failure also sets prog's Aborting flag (for readers that embed PNG data, such as icons).
TLRReadResult ReadPNGStreamEx(TLRStream& s, TLRBitmap& bmp, TIOParams& params, bool HeaderOnly, TProgressRec& prog);
void WritePNGStreamEx(TLRStream& s, const TLRBitmap& bmp, TIOParams& params, const TLRBitmap* AlphaMask,
                      TProgressRec& prog);

// The frame's forms (io/LRCodec.h): the writer takes the bitmap's own alpha channel.
TLRReadResult ReadPNGStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                            const TLRReadRequest& req);
void WritePNGStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog);

// Whether the stream (at its current position, which is kept) starts with the PNG signature.
bool IsPNGStream(TLRStream& s);

}  // namespace lr
