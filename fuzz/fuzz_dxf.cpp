// DXF entity reader over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "vector/LRDxf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lr::TLRMemoryStream s(data, int64_t(size));
    int n = 0;
    lr::ReadDXF(s, 640, 480, [&](const lr::TLRDxfEntity&) { ++n; });
    return 0;
}
