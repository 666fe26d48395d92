// TLRQuantizer: reduces the colours of a bitmap to a palette of at most n entries and then
// maps any colour of that bitmap to its palette index. Strategies by source: the exact
// colours when there are few enough, a gray ramp for gray pictures, the source palette for
// palette bitmaps, and for true colour a neural-network quantizer or a variance-driven box
// splitter over a 32-level histogram.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/LRTypes.h"

namespace lr {

class TLRBitmap;

enum TLRQuantizerStrategy : uint8_t { lrqNone, lrqExact, lrqGrayRamp, lrqSourcePalette, lrqNeural, lrqBoxes };

class TLRQuantizer {
public:
    // Analyses the bitmap and writes the palette into `palette` (room for ColorCount
    // entries; entries beyond the produced count are left as they were).
    TLRQuantizer(const TLRBitmap& bitmap, int colorCount, TRGB* palette);
    ~TLRQuantizer();
    TLRQuantizer(const TLRQuantizer&) = delete;
    TLRQuantizer& operator=(const TLRQuantizer&) = delete;

    // Palette index of a colour of the source; -1 for a colour the exact-colour or
    // source-palette strategy does not know.
    int ColorIndex(TRGB c) const;
    int ColorIndex(TColor c) const { return ColorIndex(ColorToRGB(c)); }
    bool IsGray() const { return isGray_; }
    int ColorCount() const { return produced_; }
    TLRQuantizerStrategy Strategy() const { return strategy_; }
    // The sampling factor the neural network used (0 for the other strategies).
    int SamplingFactor() const { return samplingFactor_; }

    // The neural network's sampling factor for a picture size and a quality setting.
    static int NeuralSamplingFactor(int64_t pixels, int quality);

private:
    struct TNeural;
    struct TBoxes;
    bool TryExact(const TLRBitmap& b, int n, TRGB* palette);

    TLRQuantizerStrategy strategy_ = lrqNone;
    bool isGray_ = false;
    int requested_ = 0, produced_ = 0, samplingFactor_ = 0;
    std::unordered_map<uint32_t, int> exact_;      // colour -> first position
    std::vector<TRGB> sourcePalette_;
    std::unique_ptr<TNeural> neural_;
    std::unique_ptr<TBoxes> boxes_;
};

// Installs the quantizer as core's conversion hook for lr24RGB -> lr8p.
void InstallQuantizeHook();

}  // namespace lr
