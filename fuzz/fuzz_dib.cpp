// Clipboard DIBs (first byte even: no file header) and BMP files (odd) over arbitrary bytes;
// what reads is written again as a DIB.
#include <cstddef>
#include <cstdint>

#include "core/LRBitmap.h"
#include "proc/LRDib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    lr::TLRBitmap b;
    double dx = 0, dy = 0;
    if (lr::ReadDib(data + 1, size - 1, (data[0] & 1) != 0, b, &dx, &dy)) lr::DibBlock(b, dx, dy);
    return 0;
}
