// Targa files: the own reader and writer.
#pragma once

#include <memory>

#include "io/LRCodec.h"

namespace lr {

class TLRStream;
class TLRBitmap;
class TIOParams;
struct TProgressRec;

// Reads one image at the stream's current position. Unless IgnoreAlpha, an alpha channel
// (32-bit pixels or colour map, 16-bit pixels with an alpha bit, gray with alpha) goes to
// *AlphaMask as an lr8g bitmap of the image's size, or into the bitmap's own alpha channel
// when AlphaMask is null; an alpha that is 0 everywhere is dropped. A failure names its
// cause; the bitmap keeps the rows decoded before it.
TLRReadResult ReadTGAStreamEx(TLRStream& s, TLRBitmap& bmp, TIOParams& params, bool IgnoreAlpha,
                              std::unique_ptr<TLRBitmap>* AlphaMask, bool HeaderOnly, TProgressRec& prog);
// Writes one image (1, 4, 8, 24 or 32 bits by the parameters; 32 bits when AlphaMask, an
// lr8g bitmap of the image's size, is given) with the extension area and footer.
void WriteTGAStreamEx(TLRStream& s, TLRBitmap& bmp, TIOParams& params, const TLRBitmap* AlphaMask,
                      TProgressRec& prog);

// The frame's forms (io/LRCodec.h): the alpha goes to and comes from the bitmap's own
// alpha channel.
TLRReadResult ReadTGAStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                            const TLRReadRequest& req);
void WriteTGAStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog);

}  // namespace lr
