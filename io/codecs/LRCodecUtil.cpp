/*
 * Turns pictures into palette form and offers small colour and metadata helpers to the codecs.
 * Reduction first tries to keep the colours exactly and falls back on the quantizer when there are
 * too many. Both routes fill a separate 8-bit bitmap, which replaces the caller's at the end. A
 * colour the quantizer gives no usable index for goes to the nearest-entry search.
 */
#include "io/codecs/LRCodecUtil.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRStream.h"
#include "io/LRQuantizer.h"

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
            // Stops before dst or palette is touched, so the quantizer can start afresh: with 16
            // colours allowed, the 17th distinct one ends the scan.
            if (int(map.size()) >= colours) return false;
            // Indexes follow first appearance and must fit one byte, so colours may be at most
            // 256.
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

// The library's colour quantizer; colours it does not know go to the nearest entry.
bool QuantizedPalette(TLRBitmap& src, TLRBitmap& dst, int colours, std::vector<TRGB>& palette)
{
    std::vector<TRGB> pal(size_t(std::max(colours, 1)));
    TLRQuantizer q(src, colours, pal.data());
    // At least one entry is kept, so the nearest-entry search below has something to return.
    const int produced = std::clamp(q.ColorCount(), 1, colours);
    palette.assign(pal.begin(), pal.begin() + produced);
    const int w = src.Width(), h = src.Height();
    std::vector<uint8_t> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = src.Scanline(y);
        for (int x = 0; x < w; ++x) {
            const TRGB c{s[3 * x], s[3 * x + 1], s[3 * x + 2]};
            int i = q.ColorIndex(c);
            if (i < 0 || i >= produced) i = NearestPaletteIndex(palette, c);
            row[size_t(x)] = uint8_t(i);
        }
        std::memcpy(dst.Scanline(y), row.data(), size_t(w));
    }
    return true;
}

}  // namespace

bool QuantizeToPalette(TLRBitmap& bmp, int colours, std::vector<TRGB>& palette)
{
    // Both routes read three bytes a pixel. The conversion is in place, so a later failure leaves
    // bmp as lr24RGB.
    if (bmp.PixelFormat() != lr24RGB) bmp.SetPixelFormat(lr24RGB);
    TLRBitmap dst;
    if (!dst.Allocate(bmp.Width(), bmp.Height(), lr8p)) return false;
    if (!ExactPalette(bmp, dst, colours, palette) && !QuantizedPalette(bmp, dst, colours, palette)) return false;
    for (int i = 0; i < 256; ++i) dst.SetPaletteEntry(i, i < int(palette.size()) ? palette[size_t(i)] : TRGB{});
    // The alpha has to move to dst first, because Assign replaces the contents of bmp.
    if (bmp.HasAlphaChannel()) dst.ReplaceAlphaChannel(bmp.DetachAlphaChannel(false));
    bmp.Assign(dst);
    return true;
}

bool IsGrayBitmap(const TLRBitmap& bmp)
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
    // The start value exceeds the largest possible distance, 3 * 255 * 255 = 195075, so the first
    // entry examined is taken. Ties keep the lower index; with no entry to examine, `first` itself
    // is returned.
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

std::vector<TIPTCItem> ReadIPTCDataSets(const uint8_t* data, int64_t size)
{
    TLRByteReader d(data, size);
    std::vector<TIPTCItem> items;
    // Five bytes are the fixed header: 1C 02 05 00 03 announces record 2, data set 5 and three
    // data bytes.
    while (d.Remaining() >= 5 && d.U8() == 0x1C) {
        TIPTCItem it;
        it.Record = d.U8();
        it.DataSet = d.U8();
        const int len = d.U16BE();
        // The top bit marks an extended length. The unfinished item is dropped and the earlier
        // ones are returned.
        if ((len & 0x8000) || len > d.Remaining()) break;
        it.Data.resize(size_t(len));
        d.Bytes(it.Data.data(), len);
        items.push_back(std::move(it));
    }
    return items;
}

}  // namespace lr
