// The GIF reader: GIF87a/GIF89a blocks, variable-width LZW, interlace, transparency, and
// the composition of animation frames on the logical screen with the disposal rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "io/LRReadResult.h"

namespace lr {

class TLRStream;
class TLRBitmap;
class TIOParams;
struct TProgressRec;
struct TLRReadRequest;

struct TGIFReadOptions {
    bool IgnoreTransparency = false;
    // Fill the parameters (frame count, sizes, palette, comments) without decoding pixels.
    bool HeaderOnly = false;
    // The wanted frame alone at its own size, as stored (GIF_RawLoad).
    bool Raw = false;
    // Keep the composed canvas for the next load of the same file (sequential playback).
    bool UseFrameCache = true;
};

// Reads the frame params.ImageIndex() (composed over the frames before it unless Raw) at
// the stream's current position. The frame count goes to params.ImageCount(). A failure
// sets the abort flag; the picture decoded so far stays in the bitmap for truncated and
// corrupt data (the result is then partial).
TLRReadResult ReadGIFStreamEx(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                               const TGIFReadOptions& opt);

// The frame's form (io/LRCodec.h): GIF_RawLoad chooses the raw frame, transparency goes to
// the bitmap's alpha channel.
TLRReadResult ReadGIFStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                            const TLRReadRequest& req);

// Variable-width LZW with codes least significant bit first, as GIF stores it (and as old
// TIFF LZW strips do, with minCodeSize 8). Writes at most outSize indices to out; `written`
// receives how many were written. Codes past the next free code are lrrCorrupt; data that
// ends before the end code or a full output is lrrTruncated (what was decoded stays).
// A first code that is not a clear code is decoded as if a clear code preceded it.
TLRReadCode DecodeGIFLZW(const uint8_t* data, size_t size, int minCodeSize, uint8_t* out, size_t outSize,
                        size_t& written);

// Drops the composed-frame cache (tests and memory pressure).
void ClearGIFFrameCache();

}  // namespace lr
