// Icon (ICO) and cursor (CUR) files: the own readers and the icon writer.
#pragma once

#include <memory>

#include "io/LRCodec.h"

namespace lr {

class TLRStream;
class TLRBitmap;
class TIOParams;
struct TProgressRec;

// Read one image of the file at the stream's current position (params.ImageIndex(), also
// ICO_ImageIndex / CUR_ImageIndex). Unless IgnoreAlpha, the transparency goes to
// *AlphaMask as an lr8g bitmap of the image's size, or into the bitmap's own alpha channel
// when AlphaMask is null. Icons may hold PNG images and a file that is a plain BMP reads as
// one. A failure names its cause.
TLRReadResult ReadICOStreamEx(TLRStream& s, TLRBitmap& bmp, TIOParams& params, bool IgnoreAlpha,
                              std::unique_ptr<TLRBitmap>* AlphaMask, bool HeaderOnly, TProgressRec& prog);
TLRReadResult ReadCURStreamEx(TLRStream& s, TLRBitmap& bmp, TIOParams& params, bool IgnoreAlpha,
                              std::unique_ptr<TLRBitmap>* AlphaMask, bool HeaderOnly, TProgressRec& prog);

// Writes an icon file: one image for each leading entry of ICO_Sizes whose width is above 0
// (at most 32), resampled to that size, at the bit count at the same position of
// ICO_BitCount (1, 4, 8, 24 or 32; 0 chooses 32 for a picture with alpha, else 24). Without
// such entries one image of the picture's size (fitted into 256 x 256). The bitmap's alpha
// channel gives the transparency.
void WriteICOStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog);

// The frame's reader forms (io/LRCodec.h).
TLRReadResult ReadICOStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                            const TLRReadRequest& req);
TLRReadResult ReadCURStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                            const TLRReadRequest& req);

}  // namespace lr
