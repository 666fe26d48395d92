// Small helpers shared by the BMP, PNG and JPEG codecs.
#pragma once

#include <cstdint>
#include <vector>

#include "core/LRTypes.h"

namespace lr {

class TLRBitmap;
struct TIPTCItem;

// Reduces bmp (any format) in place to an lr8p bitmap of at most `colours` palette
// entries; `palette` receives the colours used (at most `colours`, blue-green-red).
// Pictures with no more distinct colours than asked keep them exactly; others go through
// the library's colour quantizer.
bool QuantizeToPalette(TLRBitmap& bmp, int colours, std::vector<TRGB>& palette);

// True when every pixel of an lr24RGB bitmap has equal red, green and blue.
bool IsGrayBitmap(const TLRBitmap& bmp);

// Index of the palette entry nearest to c (squared distance), searching from `first`.
int NearestPaletteIndex(const std::vector<TRGB>& palette, TRGB c, int first = 0);

// IPTC data sets (0x1C, record, data set, 16-bit length; no extended lengths) from a block
// of them, up to the first that is not one or does not fit.
std::vector<TIPTCItem> ReadIPTCDataSets(const uint8_t* data, int64_t size);

}  // namespace lr
