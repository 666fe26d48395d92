// Object records of the block layout over arbitrary bytes, without the compression that
// hides them from mutation: the first byte picks the layout version, the rest is a run
// of records. Whatever parsed is committed into a store.
#include <cstddef>
#include <cstdint>

#include "core/LRException.h"
#include "core/LRStream.h"
#include "vector/LRVFile.h"
#include "vector/LRVectStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const int version = lr::kLRVOldestVersion + data[0] % (lr::kLRVVersion - lr::kLRVOldestVersion + 1);
    lr::TLRMemoryStream s(data + 1, int64_t(size - 1));
    lr::TLRByteReader r(s);
    lr::TLRVParsedBlock blk;
    blk.Version = version;
    try {
        while (r.Remaining() > 0 && !r.Failed()) lr::ReadObjectRecord(r, version, blk.Records);
    } catch (const lr::ELRException&) {
    }
    // The block reader refuses records naming pictures it does not have; so does this.
    for (lr::TLRVObject& o : blk.Records) o.BitmapIndex = -1;
    lr::TLRVectStore store;
    lr::CommitObjectsBlock(store, std::move(blk), false);
    return 0;
}
