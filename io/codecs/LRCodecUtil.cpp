#include "io/codecs/LRCodecUtil.h"

#include <cstring>
#include <unordered_map>

#include "core/LRBitmap.h"
#include "core/LRQuantizeHook.h"

namespace lr {

namespace {

uint32_t Key(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }

// Exact palette when the picture has at most `colours` distinct colours.
bool ExactPalette(TLRBitmap& src, TLRBitmap& dst, int colours, std::vector<TRGB>& palette)
{
    std::unordered_map<uint32_t, uint8_t> map;
    const int w = src.Width(), h = src.Height();
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = src.Scanline(y);
        for (int x = 0; x < w; ++x) {
            uint32_t k = Key(s + 3 * x);
            if (map.count(k)) continue;
            if (int(map.size()) >= colours) return false;
            map.emplace(k, uint8_t(map.size()));
        }
    }
    palette.assign(map.size(), TRGB{});
    for (auto& [k, i] : map) palette[i] = TRGB{uint8_t(k), uint8_t(k >> 8), uint8_t(k >> 16)};
    std::vector<uint8_t> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = src.Scanline(y);
        for (int x = 0; x < w; ++x) row[size_t(x)] = map[Key(s + 3 * x)];
        std::memcpy(dst.Scanline(y), row.data(), size_t(w));
    }
    return true;
}

// Uniform colour cube (3-3-2 bits for 256 colours, 1-2-1 for 16) when no quantizer exists.
void CubePalette(TLRBitmap& src, TLRBitmap& dst, int colours, std::vector<TRGB>& palette)
{
    const int rb = colours >= 256 ? 3 : colours >= 16 ? 1 : 1;
    const int gb = colours >= 256 ? 3 : colours >= 16 ? 2 : 0;
    const int bb = colours >= 256 ? 2 : colours >= 16 ? 1 : 0;
    auto level = [](int v, int bits) { return bits ? uint8_t(v * 255 / ((1 << bits) - 1)) : uint8_t(0); };
    palette.clear();
    for (int r = 0; r < (1 << rb); ++r)
        for (int g = 0; g < (1 << gb); ++g)
            for (int b = 0; b < (1 << bb); ++b) palette.push_back(TRGB{level(b, bb), level(g, gb), level(r, rb)});
    const int w = src.Width(), h = src.Height();
    std::vector<uint8_t> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = src.Scanline(y);
        for (int x = 0; x < w; ++x) {
            int b = s[3 * x] >> (8 - bb), g = s[3 * x + 1] >> (8 - gb), r = s[3 * x + 2] >> (8 - rb);
            if (!bb) b = 0;
            if (!gb) g = 0;
            row[size_t(x)] = uint8_t((r << (gb + bb)) | (g << bb) | b);
        }
        std::memcpy(dst.Scanline(y), row.data(), size_t(w));
    }
}

}  // namespace

bool QuantizeToPalette(TLRBitmap& bmp, int colours, std::vector<TRGB>& palette)
{
    if (bmp.PixelFormat() != lr24RGB) bmp.SetPixelFormat(lr24RGB);
    TLRBitmap dst;
    if (!dst.Allocate(bmp.Width(), bmp.Height(), lr8p)) return false;
    if (!ExactPalette(bmp, dst, colours, palette)) {
        const TLRQuantizeHook& hook = QuantizeHook();
        palette.clear();
        if (!hook || !hook(bmp, colours, palette, dst)) CubePalette(bmp, dst, colours, palette);
        if (int(palette.size()) > colours) palette.resize(size_t(colours));
    }
    for (int i = 0; i < 256; ++i) dst.SetPaletteEntry(i, i < int(palette.size()) ? palette[size_t(i)] : TRGB{});
    if (bmp.HasAlphaChannel()) dst.ReplaceAlphaChannel(bmp.DetachAlphaChannel(false));
    bmp.Assign(dst);
    return true;
}

bool IsGrayBitmap(TLRBitmap& bmp)
{
    for (int y = 0; y < bmp.Height(); ++y) {
        const uint8_t* s = bmp.Scanline(y);
        for (int x = 0; x < bmp.Width(); ++x)
            if (s[3 * x] != s[3 * x + 1] || s[3 * x] != s[3 * x + 2]) return false;
    }
    return true;
}

int NearestPaletteIndex(const std::vector<TRGB>& palette, TRGB c, int first)
{
    int best = first, bestD = 1 << 30;
    for (int i = first; i < int(palette.size()); ++i) {
        const TRGB& p = palette[size_t(i)];
        int d = (p.r - c.r) * (p.r - c.r) + (p.g - c.g) * (p.g - c.g) + (p.b - c.b) * (p.b - c.b);
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return best;
}

}  // namespace lr
