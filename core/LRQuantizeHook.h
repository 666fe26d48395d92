// The colour quantizer used when a true-colour bitmap becomes an 8-bit palette bitmap.
// The quantizer lives in the I/O layer, which core must not link, so the I/O layer installs
// it here once (SetQuantizeHook) and the pixel-format conversion calls it.
#pragma once

#include <functional>
#include <vector>

#include "core/LRTypes.h"

namespace lr {

class TLRBitmap;

// Called with an lr24RGB source, the wanted palette size (the target's palette-used count,
// normally 256) and an lr8p target of the source's size whose rows are already allocated.
// The hook writes the palette (at most paletteSize entries, blue-green-red; entries it does
// not produce are left black) and one palette index per pixel into the target's rows.
// It returns false when it could not quantize; the conversion then fails.
using TLRQuantizeHook = std::function<bool(const TLRBitmap& source24, int paletteSize,
                                           std::vector<TRGB>& palette, TLRBitmap& target8p)>;

// Installs (or, with an empty function, removes) the quantizer. Not thread-safe: install it
// at start-up, before any conversion runs.
void SetQuantizeHook(TLRQuantizeHook hook);
// The installed quantizer, or an empty function.
const TLRQuantizeHook& QuantizeHook();

}  // namespace lr
