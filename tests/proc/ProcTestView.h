// A small image view for processing tests: pictures as layers with an identifier and one
// property each, a selection mask with its own stream form, and a record of the image
// changes it was told about. It stands in for the real view so the processing frame and
// its undo can be tested without windows.
#pragma once

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/LRBitmap.h"
#include "core/LRMask.h"
#include "core/LRStream.h"
#include "core/LRView.h"

namespace lrtest {

// Keeps layers, a selection and counters in memory and writes them to streams that it can read
// back. Each layer owns its picture, and the current index picks the one that Bitmap returns.
// Saving and loading use the same field order, so a change to one side needs the same change on
// the other. Loaders read into local objects first and replace the view's state only once
// everything has arrived.
struct TTestLayer {
    std::string Id;
    int Property = 0;
    std::unique_ptr<lr::TLRBitmap> Picture;
};

class TProcTestView : public lr::TLRView {
public:
    TProcTestView()
    {
        // There is a layer from the start, so the current index 0 is valid before a test adds
        // more.
        AddLayer("layer-0");
    }
    // Sent from this destructor because the layers and the mask still exist while its body runs.
    ~TProcTestView() override { NotifyDestroying(); }

    // The returned reference is valid only until the next call, which may move the vector's
    // elements. Pointers to the pictures survive that, since each picture is allocated separately.
    TTestLayer& AddLayer(const std::string& id)
    {
        layers.push_back(TTestLayer{id, 0, std::make_unique<lr::TLRBitmap>()});
        layers.back().Picture->SetMemoryThreshold(int64_t(1) << 40);
        return layers.back();
    }

    lr::TLRBitmap* Bitmap() override { return layers[size_t(current)].Picture.get(); }
    lr::TLRMask* SelectionMask() override { return hasSelection ? &mask : nullptr; }
    void ImageChange(int source) override
    {
        // Recorded before the listeners are told, so a listener that looks at the list already
        // finds this change.
        changes.push_back(source);
        NotifyListeners(lr::lrvnImageChange);
    }
    void Update() override { ++updates; }
    lr::TColor Background() const override { return background; }
    void SetBackground(lr::TColor c) override { background = c; }

    // The selection: a rectangle of full value or any mask set by the test.
    void SelectRect(int x1, int y1, int x2, int y2, int bits = 1)
    {
        // The mask takes the size of the current picture, so the picture needs its size before
        // this call. Row y2 is included.
        mask.Allocate(Bitmap()->Width(), Bitmap()->Height(), true, bits);
        for (int y = y1; y <= y2; ++y) mask.SetSpan(mask.FullValue(), x1, x2, y);
        hasSelection = true;
    }
    void Deselect()
    {
        mask.Allocate(0, 0);
        hasSelection = false;
    }

    void SaveSelectionToStream(lr::TLRStream& s) override
    {
        // A ten-byte header (flag, width, height, bits per pixel) comes before the mask rows. It
        // is written without a selection too, with whatever size the mask then has.
        lr::WriteU8(s, hasSelection ? 1 : 0);
        lr::WriteI32LE(s, mask.Width());
        lr::WriteI32LE(s, mask.Height());
        lr::WriteU8(s, uint8_t(mask.BitsPerPixel()));
        for (int y = 0; y < mask.Height(); ++y) s.Write(mask.Scanline(y), mask.RowLen());
    }
    bool LoadSelectionFromStream(lr::TLRStream& s, int mode) override
    {
        // The mode is only noted for the test to check; it does not change how the selection is
        // loaded.
        lastLoadMode = mode;
        lr::TLRByteReader r(s);
        const bool sel = r.U8() != 0;
        const int w = r.I32LE(), h = r.I32LE(), bits = r.U8();
        // The size and depth are checked before anything is allocated from them.
        if (r.Failed() || w < 0 || h < 0 || w > 100000 || h > 100000 || (bits != 1 && bits != 8)) return false;
        lr::TLRMask m;
        m.Allocate(w, h, true, bits);
        for (int y = 0; y < h; ++y)
            if (!r.Bytes(m.Scanline(y), m.RowLen())) return false;
        // The rows were written directly through Scanline, so the bounds have to be worked out
        // from the new content.
        m.RecomputeBounds();
        mask = m;
        hasSelection = sel;
        return true;
    }

    bool IsImageView() const override { return true; }
    int LayerCount() const override { return int(layers.size()); }
    int CurrentLayerIndex() const override { return current; }
    lr::TLRBitmap* LayerBitmap(int i) override
    {
        return i >= 0 && i < LayerCount() ? layers[size_t(i)].Picture.get() : nullptr;
    }
    std::string LayerIdentifier(int i) const override
    {
        return i >= 0 && i < LayerCount() ? layers[size_t(i)].Id : std::string();
    }
    bool SaveLayerUndoRecord(int i, lr::TLRStream& s, bool withPixels) override
    {
        if (i < 0 || i >= LayerCount()) return false;
        const TTestLayer& l = layers[size_t(i)];
        const lr::TLRBitmap& b = *l.Picture;
        // Every record starts with four bytes of property and one flag byte. A record without
        // pixels ends there.
        bool ok = lr::WriteI32LE(s, l.Property) && lr::WriteU8(s, withPixels ? 1 : 0);
        if (!withPixels) return ok;
        ok = ok && lr::WriteI32LE(s, b.Width()) && lr::WriteI32LE(s, b.Height()) &&
             lr::WriteU8(s, uint8_t(b.PixelFormat()));
        for (int y = 0; ok && y < b.Height(); ++y) ok = s.Write(b.Scanline(y), b.RowLen());
        return ok;
    }
    bool LoadLayerUndoRecord(int i, lr::TLRStream& s, int64_t length) override
    {
        // Counted before the checks, so refused loads count as well.
        ++layerLoads;
        // Five bytes are the shortest record: the property and the pixel flag.
        if (i < 0 || i >= LayerCount() || length < 5) return false;
        lr::TLRByteReader r(s);
        const int prop = r.I32LE();
        const bool px = r.U8() != 0;
        if (r.Failed()) return false;
        if (px) {
            const int w = r.I32LE(), h = r.I32LE();
            const auto f = lr::TLRPixelFormat(r.U8());
            // A stream that ends in the middle of the rows leaves the layer's picture and property
            // as they were.
            lr::TLRBitmap b;
            if (r.Failed() || !b.Allocate(w, h, f)) return false;
            for (int y = 0; y < h; ++y)
                if (!r.Bytes(b.Scanline(y), b.RowLen())) return false;
            *layers[size_t(i)].Picture = b;
        }
        layers[size_t(i)].Property = prop;
        return true;
    }

    std::vector<TTestLayer> layers;
    int current = 0;
    lr::TLRMask mask;
    bool hasSelection = false;
    lr::TColor background = 0;
    std::vector<int> changes;
    int updates = 0;
    int layerLoads = 0;
    // -1 means that no selection has been loaded yet.
    int lastLoadMode = -1;
};

// A picture of noise (every byte different from its neighbours most of the time).
inline void FillNoise(lr::TLRBitmap& b, int w, int h, lr::TLRPixelFormat f, unsigned seed)
{
    b.Allocate(w, h, f);
    // The C++ standard fixes the output of this generator, so a seed gives the same bytes on every
    // platform.
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        uint8_t* r = b.Scanline(y);
        for (int64_t i = 0; i < b.RowLen(); ++i) r[i] = uint8_t(rng() >> 7);
    }
}

// Every pixel byte (the row padding excluded), the geometry and the alpha channel.
inline std::vector<uint8_t> PictureBytes(const lr::TLRBitmap& b)
{
    std::vector<uint8_t> out;
    auto put = [&](int v) {
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
    };
    put(b.Width());
    put(b.Height());
    put(b.PixelFormat());
    // Rounds up to whole bytes: ten one-bit pixels use (10 + 7) / 8 = 2 bytes, five 24-bit pixels
    // use 15.
    const int64_t used = (int64_t(b.Width()) * b.BitCount() + 7) / 8;
    for (int y = 0; y < b.Height(); ++y) {
        const uint8_t* r = b.Scanline(y);
        out.insert(out.end(), r, r + used);
    }
    if (const lr::TLRBitmap* a = b.AlphaChannelIfAny()) {
        // The marker and the alpha picture are added only if there is one, so gaining or losing an
        // alpha channel changes the result's length.
        put(1);
        auto ab = PictureBytes(*a);
        out.insert(out.end(), ab.begin(), ab.end());
    }
    return out;
}

}  // namespace lrtest
