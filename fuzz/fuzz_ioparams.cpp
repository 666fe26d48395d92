// The parameters' own stream form over arbitrary bytes: either a clean load or the one
// "Invalid TIOParams stream" exception; a loaded record must save and load again.
#include <cstdint>
#include <cstdlib>

#include "core/IOParams.h"
#include "core/LRException.h"
#include "core/LRStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lr::TLRMemoryStream s(data, int64_t(size));
    lr::TIOParams p;
    try {
        p.LoadFromStream(s);
    } catch (const lr::ELRException&) {
        return 0;
    }
    lr::TLRMemoryStream out;
    if (!p.SaveToStream(out)) std::abort();
    out.Seek(0);
    lr::TIOParams q;
    q.LoadFromStream(out);  // must not throw
    if (q.FileType != p.FileType || q.Width != p.Width || q.Palette != p.Palette) std::abort();
    return 0;
}
