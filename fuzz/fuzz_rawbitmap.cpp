// The raw bitmap block of the clipboard over arbitrary bytes; what reads is written again.
#include <cstddef>
#include <cstdint>

#include "core/LRBitmap.h"
#include "proc/LRRawBitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lr::TLRBitmap b;
    if (lr::ReadRawBitmap(data, size, b)) lr::RawBitmapBlock(b);
    return 0;
}
