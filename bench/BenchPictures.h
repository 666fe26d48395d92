// Pictures shared by several benchmarks, so their figures are taken on the same pixels.
#pragma once

#include <cstdint>

#include "core/LRBitmap.h"
#include "view/LumeronView.h"

namespace lr::bench {

// The painting benchmarks' 6000 x 4000 lr24RGB picture: horizontal and vertical gradients in
// red and green, a 97 x 61 checkerboard in blue.
inline void FillPaintSource(TLRBitmap& b)
{
    b.Allocate(6000, 4000, lr24RGB);
    for (int y = 0; y < 4000; ++y) {
        uint8_t* r = b.Scanline(y);
        for (int x = 0; x < 6000; ++x) {
            r[3 * x] = uint8_t(x * 255 / 6000);
            r[3 * x + 1] = uint8_t(y * 255 / 4000);
            r[3 * x + 2] = uint8_t((x / 97 + y / 61) & 1 ? 220 : 30);
        }
    }
}

// The painting benchmarks' view: borderless, 1600 x 1000, over that picture. Kept to the end
// of the process (made after the application object, like the benchmarks' own).
inline TLumeronView* NewPaintView()
{
    auto* view = new TLumeronView();
    view->SetBorderStyle(bsNone);
    view->resize(1600, 1000);
    view->Bitmap()->SetMemoryThreshold(int64_t(1) << 40);
    FillPaintSource(*view->Bitmap());
    view->Update();
    return view;
}

}  // namespace lr::bench
