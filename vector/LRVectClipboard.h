// The object clipboard block: the number of objects (int32), then each object's record in the
// object-block record layout, a picture object's (or a memo's background) picture as a PNG
// stream right after its record.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/LRBitmap.h"
#include "vector/LRVectObject.h"

namespace lr {

struct TClipObject {
    TLRVObject Record;
    std::unique_ptr<TLRBitmap> Picture;
};

// Reads a block that came from any program; false (and no objects) when it does not hold
// together: a count beyond the data, a damaged record or picture.
bool ParseObjectsClipBlock(const uint8_t* data, size_t size, std::vector<TClipObject>& objects);

}  // namespace lr
