// Object block reader over arbitrary bytes: parse, and commit what parsed into a store.
#include <cstddef>
#include <cstdint>

#include "core/LRBitmap.h"
#include "core/LRException.h"
#include "vector/LRPlugins.h"
#include "vector/LRVFile.h"
#include "vector/LRVectStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lr::TLRMemoryStream s(data, int64_t(size));
    lr::TLRVParsedBlock blk;
    try {
        if (!lr::ParseObjectsBlock(s, blk)) return 0;
    } catch (const lr::ELRException&) {
        return 0;
    }
    lr::TLRVectStore store;
    lr::CommitObjectsBlock(store, std::move(blk), false);
    return 0;
}
