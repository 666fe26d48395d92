// The pictures of an object block: PNG streams (BMP streams in the oldest files), and
// the separate compressed alpha rows of some older versions.
#pragma once

#include <memory>

namespace lr {

class TLRBitmap;
class TLRStream;

// Writes the picture (with its alpha channel) as a PNG stream; false when it failed.
bool WritePicturePNG(TLRStream& s, TLRBitmap& picture);
// Reads a PNG or BMP stream at the stream's position, leaving the stream after it;
// null when the data is not a readable picture.
std::unique_ptr<TLRBitmap> ReadPicturePNG(TLRStream& s);
std::unique_ptr<TLRBitmap> ReadPictureBMP(TLRStream& s);
// Versions that kept the alpha channel apart: an int32 length, then a zlib stream of the
// alpha rows, last row first. False when the data is damaged.
bool ReadOldAlphaRows(TLRStream& s, TLRBitmap& picture);

}  // namespace lr
