// The selection stream: a selection (polygons, values, box, mask) as bytes, written in its
// current layout and read back from every layout that exists. Undo and the saved-selection
// stack of the zoom rectangle keep selections this way.
//
// Layout (little-endian): version 4 (13100) | width 4 | height 4 | point count n 4 |
// n points (x, y as 8-byte doubles) | box x1 y1 x2 y2 (4 each) | value count m 4 |
// m values (4 each) | has selection 1 | layer x 4 | layer y 4 | shape kind 4 |
// mask bits per pixel 4 | mask box 4 x 4 (empty: 2147483647, 2147483647, 0, 0) | full 1 |
// mask rows, bottom row first, each ((width x bits + 31) div 32) x 4 bytes.
//
// Older layouts: a stream whose first four bytes are not 100001 and not in 13100..14100
// has no version field (version 0): points are pairs of 32-bit integers, there is no value
// list (every polygon selects with 1) and no shape kind. Version 100001 has no layout known
// to this program and is refused.
#pragma once

#include <cstdint>
#include <vector>

#include "core/LRMask.h"
#include "core/LRTypes.h"

namespace lr {

class TLRStream;

inline constexpr int32_t kLRSelectionStreamVersion = 13100;

struct TLRSelectionRecord {
    int32_t Version = kLRSelectionStreamVersion;
    int Width = 0, Height = 0;             // mask size
    std::vector<TDPoint> Points;
    TRect Box{};                           // of the polygons (x1, y1, x2, y2)
    std::vector<int32_t> Values;
    bool HasSelection = false;
    int LayerX = 0, LayerY = 0;            // position of the current layer when saved
    int ShapeKind = 0;
    TLRMask Mask;                          // bits, box, full flag and data
};

// Writes the record in the current layout; false when the stream refused bytes.
bool LRWriteSelectionRecord(TLRStream& s, const TLRSelectionRecord& rec);

// Reads a record of any known layout. False (stream position restored, `rec` unspecified)
// when the bytes are damaged: short, inconsistent sizes or boxes, values out of range.
bool LRReadSelectionRecord(TLRStream& s, TLRSelectionRecord& rec);

// Fits a read record to the current picture: mode 2 places the mask by the stored and the
// current layer positions and drops the polygons; otherwise a mask of another size is fitted
// to the picture, and in mode 1 a non-empty one is first moved back inside when its box
// reaches past the new right or bottom edge (the polygons move with it).
void LRFitSelectionRecord(TLRSelectionRecord& rec, int pictureWidth, int pictureHeight, int mode,
                          int currentLayerX, int currentLayerY);

}  // namespace lr
