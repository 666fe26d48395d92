// The object clipboard block over arbitrary bytes; whatever parses is committed to a store.
#include <cstddef>
#include <cstdint>

#include "vector/LRVectClipboard.h"
#include "vector/LRVectStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<lr::TClipObject> objects;
    if (!lr::ParseObjectsClipBlock(data, size, objects)) return 0;
    lr::TLRVectStore store;
    for (lr::TClipObject& c : objects) {
        const int h = store.AddRecord(c.Record);
        if (c.Picture) store.SetObjBitmap(h, c.Picture.get());
        store.AddToSelection(h);
    }
    return 0;
}
