// The layer stream of the layer host: written and read back whole, and damaged streams
// that leave the layers as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRStream.h"
#include "view/LRLayers.h"

using namespace lr;

namespace {

// The seed shifts byte 0 and fills byte 2 of each pixel, so pictures made with different seeds
// differ in every pixel.
TLRBitmap Picture(int w, int h, uint8_t seed)
{
    TLRBitmap b(w, h, lr24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = b.Scanline(y) + 3 * x;
            p[0] = uint8_t(x * 11 + seed);
            p[1] = uint8_t(y * 23);
            p[2] = uint8_t(seed);
        }
    return b;
}

// Size and format are compared first, so that the row length of a also holds for b when the rows
// are compared.
bool SamePixels(const TLRBitmap& a, const TLRBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.Scanline(y), b.Scanline(y), size_t(a.RowLen())) != 0) return false;
    return true;
}

}  // namespace

TEST(LayerStream, PictureAndPropertiesRoundTrip)
{
    TLRBitmap picA = Picture(20, 14, 5);
    picA.Params().SetDpiX(72);
    picA.Params().SetDpiY(96);
    TLRLayers a;
    a.CreateBaseLayer(&picA, nullptr);
    a.Layer(0)->SetTransparency(128);
    a.Layer(0)->SetName("base");
    TLRMemoryStream s;
    s.Write("xy", 2);  // the stream need not start at 0
    ASSERT_TRUE(a.SaveToStream(s));
    const int64_t end = s.Position();
    // These extra bytes show that loading stops at the end of its own data and does not run on to
    // the end of the stream.
    s.Write("tail", 4);

    s.Seek(2);
    EXPECT_TRUE(TLRLayers::IsLayerStream(s));
    EXPECT_EQ(s.Position(), 2);
    // Loading must grow this 3 x 3 picture to 20 x 14. The base layer works on the caller's
    // bitmap, which is why picB itself is checked afterwards.
    TLRBitmap picB(3, 3, lr24RGB);
    TLRLayers b;
    b.CreateBaseLayer(&picB, nullptr);
    ASSERT_TRUE(b.LoadFromStream(s));
    EXPECT_EQ(s.Position(), end);  // right after the layer stream
    EXPECT_TRUE(SamePixels(picB, picA));
    EXPECT_EQ(picB.Params().DpiX(), 72);
    EXPECT_EQ(picB.Params().DpiY(), 96);
    EXPECT_EQ(b.Layer(0)->Transparency(), 128);
    EXPECT_EQ(b.Layer(0)->Name(), "base");
    EXPECT_EQ(b.Count(), 1);
}

TEST(LayerStream, DamagedStreamsChangeNothing)
{
    TLRBitmap picA = Picture(16, 16, 9);
    TLRLayers a;
    a.CreateBaseLayer(&picA, nullptr);
    TLRMemoryStream s;
    ASSERT_TRUE(a.SaveToStream(s));
    const std::vector<uint8_t> good = s.Bytes();

    std::vector<std::vector<uint8_t>> bad;
    // Prefixes of 0, 3, 6 and so on bytes, starting with the empty stream. The full length is
    // never reached, as that stream would be undamaged.
    for (size_t n = 0; n < good.size(); n += 3) bad.emplace_back(good.begin(), good.begin() + long(n));
    for (size_t at : {size_t(13), size_t(21), size_t(25), size_t(40), good.size() - 20}) {
        std::vector<uint8_t> b = good;
        b[at] ^= 0xFF;
        bad.push_back(b);
    }
    int accepted = 0;
    for (const auto& bytes : bad) {
        // Each stream gets fresh layers, whose size and seed differ from the saved 16 x 16
        // picture, so a partly applied load would show.
        TLRBitmap picB = Picture(5, 4, 1);
        const TLRBitmap before = picB;
        TLRLayers b;
        b.CreateBaseLayer(&picB, nullptr);
        b.Layer(0)->SetName("kept");
        TLRMemoryStream in(bytes.data(), int64_t(bytes.size()));
        if (b.LoadFromStream(in)) {
            ++accepted;  // a flipped byte inside a property text may still read
            continue;
        }
        EXPECT_EQ(in.Position(), 0);
        EXPECT_TRUE(SamePixels(picB, before));
        EXPECT_EQ(b.Layer(0)->Name(), "kept");
    }
    // The limit counts the cut streams together with the flipped ones.
    EXPECT_LE(accepted, 2);
}
