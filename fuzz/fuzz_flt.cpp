// Filter-file reader over arbitrary bytes: from memory and from a stream. A file it accepts
// must be written back byte for byte and drive the filter without failing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/LRBitmap.h"
#include "core/LRStream.h"
#include "proc/LREffects.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lr::TLRUserFilter a, b;
    const auto r1 = lr::ReadFilterFile(data, size, a);
    lr::TLRMemoryStream s(data, int64_t(size));
    const auto r2 = lr::ReadFilterFile(s, b);
    if (r1 != r2 || !(a == b)) std::abort();
    if (r1 != lr::TLRFilterFileResult::Ok) {
        if (!(a == lr::TLRUserFilter{})) std::abort();   // a refused file leaves the filter alone
        return 0;
    }
    const auto bytes = lr::FilterFileBytes(a);
    if (size != bytes.size() || std::memcmp(bytes.data(), data, size) != 0) std::abort();
    lr::TLRBitmap pic(5, 4, lr::lr24RGB);
    for (int y = 0; y < 4; ++y)
        for (int i = 0; i < 15; ++i) pic.Scanline(y)[i] = uint8_t(i * 17 + y * 5 + data[3 + (i + y) % 40]);
    lr::ApplyUserFilter(pic, lr::TRect{0, 0, 5, 4}, a);
    return 0;
}
