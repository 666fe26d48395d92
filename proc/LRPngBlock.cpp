/*
 * Runs the PNG codec on a stream with default parameters and a local abort flag, and wraps both
 * directions for byte blocks by way of a memory stream.
 */
#include "proc/LRPngBlock.h"

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/codecs/LRPng.h"

namespace lr {

bool WritePngTo(TLRStream& s, const TLRBitmap& b)
{
    TIOParams params;
    bool aborting = false;
    TProgressRec prog;
    prog.Aborting = &aborting;
    WritePNGStreamEx(s, b, params, b.AlphaChannelIfAny(), prog);
    return !aborting;
}

bool ReadPngFrom(TLRStream& s, TLRBitmap& out)
{
    TIOParams params;
    bool aborting = false;
    TProgressRec prog;
    prog.Aborting = &aborting;
    // Decoding goes into a separate bitmap, so a half-read picture never reaches the caller.
    TLRBitmap b;
    ReadPNGStreamEx(s, b, params, false, prog);
    if (aborting || b.IsEmpty()) return false;
    out = b;
    return true;
}

std::vector<uint8_t> PngBlock(const TLRBitmap& b)
{
    TLRMemoryStream s;
    // A failed write gives an empty block, which ReadPngBlock refuses.
    if (!WritePngTo(s, b)) return {};
    return std::move(s.Bytes());
}

bool ReadPngBlock(const std::vector<uint8_t>& block, TLRBitmap& out)
{
    if (block.empty()) return false;
    TLRMemoryStream s(block.data(), int64_t(block.size()));
    return ReadPngFrom(s, out);
}

}  // namespace lr
