/*
 * Turns system colour numbers into plain colour values through a fixed table.
 */
#include "platform/LRTypes.h"

namespace lr {

// Light values of the classic system colour numbers (index = number).
static const TColor kSystemColors[31] = {
    0xC8D0D4, 0xA56E3A, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000,
    0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0xD77800, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x808080, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xD77800, 0xF0F0F0};

TColor ResolveColor(TColor c)
{
    // clNone has 0x1F on top and passes unchanged; 0xFF00000F gives entry 15, 0xF0F0F0. Numbers
    // from 31 up give black.
    if ((c & 0xFF000000u) == 0xFF000000u) {
        unsigned n = c & 0xFFu;
        return n < 31 ? kSystemColors[n] : clBlack;
    }
    return c;
}

}  // namespace lr
