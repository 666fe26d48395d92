// Layer stream reader over arbitrary bytes: the layer host of a picture reads it.
#include <cstddef>
#include <cstdint>

#include "core/LRBitmap.h"
#include "core/LRStream.h"
#include "view/LRLayers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lr::TLRBitmap picture(4, 4, lr::lr24RGB);
    lr::TLRLayers layers;
    layers.CreateBaseLayer(&picture, nullptr);
    lr::TLRMemoryStream s(data, int64_t(size));
    if (lr::TLRLayers::IsLayerStream(s)) layers.LoadFromStream(s);
    return 0;
}
