// The raw bitmap block ("LUMERON RAW FORMAT" on the clipboard): a picture exactly as the
// bitmap holds it - size, pixel format, palette, row alignment, rows, and the alpha
// channel when there is one - so a copy and paste within the program loses nothing.
//
// Layout (little-endian, no padding): "TLRBITMAPRAW", version int32 (0; any value >= 0 is
// read), palette count int32, palette (blue, green, red), width int32, height int32, pixel
// format byte, full flag byte, attributes (int32, two doubles, four int32, byte, int32;
// written as zeros), row alignment int32 (bits), rows top first, has-alpha byte, then the
// alpha rows (8-bit, 32-bit alignment) and the alpha full flag when it is 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lr {

class TLRBitmap;
class TLRStream;

// Largest row alignment a block may ask for, in bits.
inline constexpr int kRawMaxRowAlignment = 1024;

bool WriteRawBitmap(TLRStream& s, const TLRBitmap& bitmap);
std::vector<uint8_t> RawBitmapBlock(const TLRBitmap& bitmap);

// Reads a block that came from outside (the clipboard). Every count, size, format and the
// alignment are checked against the block before anything is allocated; on any fault the
// target is left as it was, the reason is put in `why` (when given) and the result is false.
bool ReadRawBitmap(const uint8_t* data, size_t size, TLRBitmap& target, std::string* why = nullptr);

}  // namespace lr
