// Content detection over arbitrary bytes: must answer a type or 0, keep the stream
// position, and never read out of bounds.
#include <cstdint>
#include <cstdlib>

#include "core/LRStream.h"
#include "io/LRFileFormats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lr::TLRMemoryStream s(data, int64_t(size));
    const int type = lr::DetectStreamType(s);
    if (s.Position() != 0 || type < 0) std::abort();
    // The same from an offset inside the data.
    if (size > 3) {
        s.Seek(3);
        lr::DetectStreamType(s);
        if (s.Position() != 3) std::abort();
    }
    return 0;
}
