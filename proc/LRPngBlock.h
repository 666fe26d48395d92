// PNG streams in memory for the clipboards: one place that runs the PNG codec on a block
// with its own parameters, progress record and abort flag.
#pragma once

#include <cstdint>
#include <vector>

namespace lr {

class TLRBitmap;
class TLRStream;

// Writes the picture (with its alpha channel) as PNG at the stream's position.
bool WritePngTo(TLRStream& s, const TLRBitmap& bitmap);
// Reads one PNG at the stream's position; false (out unchanged) when it does not read cleanly.
bool ReadPngFrom(TLRStream& s, TLRBitmap& out);
std::vector<uint8_t> PngBlock(const TLRBitmap& bitmap);
bool ReadPngBlock(const std::vector<uint8_t>& block, TLRBitmap& out);

}  // namespace lr
