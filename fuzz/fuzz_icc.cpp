// ICC profiles over arbitrary bytes with colour management on: a transform for every
// input layout, applied to a row; unusable profiles give none.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/LRGlobalSettings.h"
#include "io/codecs/LRIcc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lr::GlobalSettings().EnableCMS = true;
    lr::GlobalSettings().ColorManagement = true;
    const std::vector<uint8_t> profile(data, data + size);
    const lr::TLRIccTransform::TInput inputs[] = {lr::TLRIccTransform::iccRGB, lr::TLRIccTransform::iccGray,
                                                  lr::TLRIccTransform::iccCMYK};
    for (auto input : inputs) {
        auto t = lr::TLRIccTransform::ToSRGB(profile, input);
        if (!t) continue;
        uint8_t src[17 * 4], dst[17 * 3];
        for (int i = 0; i < int(sizeof src); ++i) src[i] = uint8_t(i * 15);
        t->ConvertRow(src, dst, 17);
    }
    return 0;
}
