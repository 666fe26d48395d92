// The TIFF reader on files built here (and, for LZW, written by Qt's TIFF writer): byte
// orders, directory chains, photometric conversions, resolution, compressions, predictors,
// planes, tiles, a table of damaged files with each boundary, and decoding on several
// threads against one (same pixels, result, progress and abort point).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <map>
#include <string>
#include <vector>
#include <unistd.h>
#include <zlib.h>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/LRImageLimits.h"
#include "io/codecs/LRJpeg.h"
#include "io/codecs/LRTiff.h"
#include "io/codecs/LRTiffDecoders.h"

using namespace lr;

namespace {

using TBytes = std::vector<uint8_t>;

// A TIFF file builder: directories of (tag, type, values), each with its strips or tiles
// stored after the directories. Offsets of tag 273/324 are filled in from the data.
struct TTag {
    // The type number decides how Values() encodes a tag: 3 as two bytes per value, 4 as four, 5
    // as a pair taken from reals, and any other as one byte. A test can thus give a known tag an
    // unusual type.
    int tag, type;
    std::vector<uint64_t> values;      // integer types
    // A tag fills either values or reals. The count written to the file is the larger of the two
    // sizes, so the unused one has to stay empty.
    std::vector<double> reals = {};    // RATIONAL: numerator / 1000 each
};

struct TDir {
    // The order is free, since Build() sorts the entries. Tags for offsets and byte counts may be
    // left out; given ones are kept, which is how a test gets a wrong table into the file.
    std::vector<TTag> tags;
    std::vector<TBytes> units;  // strips or tiles
    bool tiled = false;
    // 0 selects the usual pair, 273 and 279 for strips or 324 and 325 for tiles.
    int offsetTag = 0, countTag = 0;  // other tags for the units' offsets and sizes (EXIF thumbnails)
};

// Writes a whole TIFF in one pass: each directory gets its entries, then the values that do not
// fit an entry, then its strips or tiles. The links between directories are patched in at the end.
// Byte order touches just Put() and Patch(), apart from the two letters at the start.
class TTiffBuilder {
public:
    explicit TTiffBuilder(bool bigEndian = false) : be_(bigEndian) {}

    // Directory chain: next[i] is the directory index that directory i points to (-1 none).
    TBytes Build(std::vector<TDir> dirs, std::vector<int> next = {})
    {
        if (next.empty())
            for (size_t i = 0; i < dirs.size(); ++i) next.push_back(i + 1 < dirs.size() ? int(i + 1) : -1);
        TBytes f = {uint8_t(be_ ? 'M' : 'I'), uint8_t(be_ ? 'M' : 'I')};
        Put(f, 42, 2);
        // The first directory starts right behind this 8-byte header, so its offset is known in
        // advance.
        Put(f, 8, 4);
        // Layout: header, then per directory its entries, its out-of-line values, its data.
        std::vector<size_t> dirAt(dirs.size()), nextField(dirs.size());
        for (size_t d = 0; d < dirs.size(); ++d) {
            TDir& dir = dirs[d];
            const int offTag = dir.offsetTag ? dir.offsetTag : (dir.tiled ? 324 : 273);
            const int cntTag = dir.countTag ? dir.countTag : (dir.tiled ? 325 : 279);
            bool hasCounts = false;
            for (auto& t : dir.tags) hasCounts |= t.tag == cntTag;
            if (!hasCounts) {
                TTag counts{cntTag, 4, {}};
                for (auto& u : dir.units) counts.values.push_back(u.size());
                dir.tags.push_back(counts);
            }
            bool hasOffsets = false;
            for (auto& t : dir.tags) hasOffsets |= t.tag == offTag;
            // Zeros of the right number stand in for the offsets. The space an entry takes depends
            // on how many values it has, not on what they are, so the layout can be worked out
            // before the offsets are known.
            if (!hasOffsets) dir.tags.push_back({offTag, 4, std::vector<uint64_t>(dir.units.size(), 0)});
            // TIFF wants the entries in ascending tag order, and the tags added above were put
            // last.
            std::sort(dir.tags.begin(), dir.tags.end(), [](const TTag& a, const TTag& b) { return a.tag < b.tag; });
            dirAt[d] = f.size();
            const size_t n = dir.tags.size();
            // The first byte after this directory: 2 for the entry count, 12 for each entry and 4
            // for the link. A first directory with the 9 entries of a plain picture ends at 8 + 2
            // + 108 + 4 = 122.
            size_t extra = f.size() + 2 + 12 * n + 4;
            std::vector<TBytes> blobs;
            for (auto& t : dir.tags) blobs.push_back(Values(t));
            size_t dataAt = extra;
            // Values of up to 4 bytes sit inside their entry; longer ones take room here, rounded
            // up to an even size.
            for (auto& b : blobs)
                if (b.size() > 4) dataAt += b.size() + (b.size() & 1);
            // Fill in the offsets of the units now that the data position is known.
            std::vector<uint64_t> offs;
            size_t p = dataAt;
            for (auto& u : dir.units) {
                offs.push_back(p);
                p += u.size();
            }
            // Offsets a test gave itself, such as 100000, are left alone: the real ones go in only
            // where the values are all 0 and as many as there are units.
            for (size_t i = 0; i < n; ++i)
                if (dir.tags[i].tag == offTag && dir.tags[i].values.size() == offs.size() &&
                    std::all_of(dir.tags[i].values.begin(), dir.tags[i].values.end(), [](uint64_t v) { return v == 0; })) {
                    dir.tags[i].values = offs;
                    // The blob was encoded from the zeros and has to be made again; its size does
                    // not change, so dataAt still holds.
                    blobs[i] = Values(dir.tags[i]);
                }
            Put(f, n, 2);
            size_t at = extra;
            for (size_t i = 0; i < n; ++i) {
                Put(f, uint64_t(dir.tags[i].tag), 2);
                Put(f, uint64_t(dir.tags[i].type), 2);
                Put(f, std::max(dir.tags[i].values.size(), dir.tags[i].reals.size()), 4);
                if (blobs[i].size() <= 4) {
                    // Short values fill the field from its first byte in either byte order: a
                    // 16-bit 3 in a big-endian file is 00 03 00 00.
                    TBytes v = blobs[i];
                    v.resize(4, 0);
                    f.insert(f.end(), v.begin(), v.end());
                } else {
                    Put(f, at, 4);
                    // This has to advance exactly as the blobs are written further down, padding
                    // included, or later entries would point into the wrong values.
                    at += blobs[i].size() + (blobs[i].size() & 1);
                }
            }
            // The link stays 0, the end of the chain, unless it is patched below.
            nextField[d] = f.size();
            Put(f, 0, 4);
            for (auto& b : blobs)
                if (b.size() > 4) {
                    f.insert(f.end(), b.begin(), b.end());
                    if (b.size() & 1) f.push_back(0);
                }
            for (auto& u : dir.units) f.insert(f.end(), u.begin(), u.end());
        }
        // Patching after the directories are placed lets a link point backwards or at its own
        // directory, which the loop tests need.
        for (size_t d = 0; d < dirs.size(); ++d)
            if (next[d] >= 0) Patch(f, nextField[d], dirAt[size_t(next[d])], 4);
        return f;
    }

private:
    void Put(TBytes& f, uint64_t v, int n) const
    {
        // The shift picks the highest byte first for big-endian and the lowest first for
        // little-endian: 42 in two bytes is 00 2A or 2A 00.
        for (int i = 0; i < n; ++i) f.push_back(uint8_t(v >> (8 * (be_ ? n - 1 - i : i))));
    }
    void Patch(TBytes& f, size_t at, uint64_t v, int n) const
    {
        for (int i = 0; i < n; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * (be_ ? n - 1 - i : i)));
    }
    TBytes Values(const TTag& t) const
    {
        TBytes b;
        if (t.type == 5) {
            for (double r : t.reals) {
                // Rounding rather than cutting keeps 118.11 at 118110 / 1000 even if the product
                // falls slightly short.
                Put(b, uint64_t(std::llround(r * 1000)), 4);
                Put(b, 1000, 4);
            }
            return b;
        }
        // Types 1, 2 and 7 in the tests are byte data and take the last branch.
        const int size = t.type == 3 ? 2 : (t.type == 4 ? 4 : 1);
        for (uint64_t v : t.values) Put(b, v, size);
        return b;
    }
    bool be_;
};

// Type 3 keeps the low 16 bits of a value, so anything above 65535, such as an offset past the
// end, needs L instead.
TTag S(int tag, std::vector<uint64_t> v) { return {tag, 3, std::move(v)}; }
TTag L(int tag, std::vector<uint64_t> v) { return {tag, 4, std::move(v)}; }

// The tags of a plain strip image.
std::vector<TTag> Basic(int w, int h, int spp, int bps, int photometric, int compression = 1, int rowsPerStrip = 0)
{
    // The tile tests drop the last entry to get rid of the rows per strip, so tag 278 has to stay
    // at the end. A rowsPerStrip of 0 means one strip with the whole picture, and the bit depth is
    // repeated once per sample.
    return {S(256, {uint64_t(w)}), S(257, {uint64_t(h)}), S(258, std::vector<uint64_t>(size_t(spp), uint64_t(bps))),
            S(259, {uint64_t(compression)}), S(262, {uint64_t(photometric)}), S(277, {uint64_t(spp)}),
            S(278, {uint64_t(rowsPerStrip ? rowsPerStrip : h)})};
}

struct TRead {
    TLRBitmap bmp;
    std::unique_ptr<TIOParams> P = std::make_unique<TIOParams>();
    TLRReadResult result;
};

// Reads one page from memory with fresh parameters. With native set the bitmap keeps the file's
// own sample format, otherwise 8-bit gray comes back converted to 24-bit colour.
TRead Read(const TBytes& file, bool native = false, int index = 0)
{
    TRead r;
    TLRLocalProgress run;
    TLRMemoryStream s(file.data(), int64_t(file.size()));
    r.P->NativePixelFormat = native;
    r.P->SetImageIndex(index);
    r.result = ReadTIFFStreamEx(s, r.bmp, *r.P, run.prog, TTIFFReadOptions{});
    // Checked on each read that goes through this helper: the abort flag must be set exactly when
    // the read failed.
    EXPECT_EQ(run.aborting, !r.result.Ok()) << r.result.Text();
    return r;
}

// Mid-tone gradients that differ in every row and column.
TBytes Gray8(int w, int h)
{
    TBytes b;
    // Steps of 13 across and 29 down make a shifted row or column show. Sums past 255 wrap in the
    // cast, which does no harm as the tests compare with these same bytes.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.push_back(uint8_t(37 + x * 13 + y * 29 + (x * y) % 7));
    return b;
}
TBytes Rgb8(int w, int h)
{
    // Red depends on the column alone, green on the row alone and blue on both, so swapped
    // channels or axes show.
    TBytes b;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.insert(b.end(), {uint8_t(20 + x * 17), uint8_t(200 - y * 11), uint8_t(x * y * 5 + 3)});
    return b;
}

TBytes Deflate(const TBytes& raw)
{
    // n goes in as the room available, the worst case for this input, and comes out as the size
    // used, to which the buffer is then cut.
    uLongf n = compressBound(uLong(raw.size()));
    TBytes out(n);
    compress(out.data(), &n, raw.data(), uLong(raw.size()));
    out.resize(n);
    return out;
}

// TIFF LZW codes of 9 bits, most significant bit first.
TBytes PackLZW(std::vector<int> codes)
{
    TBytes out;
    uint32_t acc = 0;
    int bits = 0;
    for (int c : codes) {
        // Old bits falling off the top of acc do no harm: fewer than 8 are pending before a code
        // is added. The codes 256 and 258 come out as 80 40 80, the last byte filled up with zeros
        // by the final push.
        acc = (acc << 9) | uint32_t(c);
        bits += 9;
        while (bits >= 8) {
            out.push_back(uint8_t(acc >> (bits - 8)));
            bits -= 8;
        }
    }
    if (bits) out.push_back(uint8_t(acc << (8 - bits)));
    return out;
}

}  // namespace

TEST(TiffReader, GrayAndRgbStripsInBothByteOrders)
{
    const int w = 11, h = 7;
    const TBytes g = Gray8(w, h), c = Rgb8(w, h);
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "big-endian" : "little-endian");
        TTiffBuilder b(be);
        // Three strips of 3, 3 and 1 rows.
        std::vector<TBytes> strips = {TBytes(g.begin(), g.begin() + 3 * w), TBytes(g.begin() + 3 * w, g.begin() + 6 * w),
                                      TBytes(g.begin() + 6 * w, g.end())};
        TRead r = Read(b.Build({{Basic(w, h, 1, 8, 1, 1, 3), strips}}), true);
        ASSERT_TRUE(r.result.Ok()) << r.result.Text();
        ASSERT_EQ(r.bmp.PixelFormat(), lr8g);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) EXPECT_EQ(r.bmp.Pixels_ie8(x, y), g[size_t(y * w + x)]);
        EXPECT_EQ(r.P->TIFF_ByteOrder, be ? 1 : 0);
        TRead rgb = Read(b.Build({{Basic(w, h, 3, 8, 2), {c}}}));
        ASSERT_TRUE(rgb.result.Ok());
        ASSERT_EQ(rgb.bmp.PixelFormat(), lr24RGB);
        // The last pixel of the picture: a row-length or channel-order mistake would have piled up
        // by here.
        const TRGB p = rgb.bmp.Pixels(10, 6);
        EXPECT_EQ(p.r, c[size_t((6 * w + 10) * 3)]);
        EXPECT_EQ(p.g, c[size_t((6 * w + 10) * 3 + 1)]);
        EXPECT_EQ(p.b, c[size_t((6 * w + 10) * 3 + 2)]);
    }
}

TEST(TiffReader, SixteenBitGrayIsTheSameInBothByteOrders)
{
    const int w = 5, h = 3;
    std::vector<uint16_t> v;
    // The step 4099 is 0x1003, so both bytes change from sample to sample, and the largest value,
    // 62046, still fits 16 bits.
    for (int i = 0; i < w * h; ++i) v.push_back(uint16_t(i * 4099 + 0x1234));
    TRead twins[2];
    for (int be = 0; be < 2; ++be) {
        TBytes raw;
        for (uint16_t s : v) {
            raw.push_back(uint8_t(be ? s >> 8 : s));
            raw.push_back(uint8_t(be ? s : s >> 8));
        }
        twins[be] = Read(TTiffBuilder(be).Build({{Basic(w, h, 1, 16, 1), {raw}}}), true);
        ASSERT_TRUE(twins[be].result.Ok());
        ASSERT_EQ(twins[be].bmp.PixelFormat(), lr16g);
        for (int i = 0; i < w * h; ++i) EXPECT_EQ(twins[be].bmp.Pixels_ie16g(i % w, i / w), v[size_t(i)]) << i;
        // Converted: the high byte.
        TRead c = Read(TTiffBuilder(be).Build({{Basic(w, h, 1, 16, 1), {raw}}}));
        // Sample 7 is 7 * 4099 + 4660 = 33353, or 0x8249, so the converted gray is 0x82.
        EXPECT_EQ(c.bmp.Pixels(2, 1).g, v[7] >> 8);
    }
}

TEST(TiffReader, WhiteIsZeroIsInverted)
{
    const int w = 6, h = 2;
    const TBytes g = Gray8(w, h);
    const TBytes file = TTiffBuilder().Build({{Basic(w, h, 1, 8, 0), {g}}});
    for (bool native : {false, true}) {
        TRead r = Read(file, native);
        ASSERT_TRUE(r.result.Ok());
        EXPECT_EQ(r.bmp.PixelFormat(), native ? lr8g : lr24RGB);
        for (int x = 0; x < w; ++x) EXPECT_EQ(r.bmp.Pixels(x, 1).r, 255 - g[size_t(w + x)]);
    }
    // Bilevel white-is-zero: a 0 bit is white. Ten pixels: past the first byte.
    const TBytes bits = {0b10110000, 0b01000000};
    TRead b = Read(TTiffBuilder().Build({{Basic(10, 1, 1, 1, 0), {bits}}}));
    ASSERT_EQ(b.bmp.PixelFormat(), lr1g);
    // true is white. The bits 1011 0000 01 come out inverted, and the six bits left in the second
    // byte belong to no pixel.
    const bool want[10] = {false, true, false, false, true, true, true, true, true, false};
    for (int x = 0; x < 10; ++x) EXPECT_EQ(b.bmp.Pixels_ie1(x, 0), want[x]) << x;
}

TEST(TiffReader, ResolutionUnitsGiveDpi)
{
    struct TCase {
        double x, y;
        int unit, dpiX, dpiY;
    } cases[] = {{118.11, 100, 3, 300, 254}, {300, 72, 2, 300, 72}, {254, 254, 1, 254, 254}, {0, 0, 2, 300, 300}};
    // Unit 3 counts per centimetre: 118.11 * 2.54 is 299.9994 and must round to 300. Unit 1 names
    // no unit and is taken as dots per inch, and a resolution of 0 falls back to 300.
    for (const TCase& c : cases) {
        auto tags = Basic(2, 2, 1, 8, 1);
        tags.push_back({282, 5, {}, {c.x}});
        tags.push_back({283, 5, {}, {c.y}});
        tags.push_back(S(296, {uint64_t(c.unit)}));
        TRead r = Read(TTiffBuilder().Build({{tags, {Gray8(2, 2)}}}));
        ASSERT_TRUE(r.result.Ok());
        EXPECT_EQ(r.P->DpiX(), c.dpiX) << c.x;
        EXPECT_EQ(r.P->DpiY(), c.dpiY) << c.y;
    }
}

TEST(TiffReader, DirectoryChainsEndAtLoopsAndSelectPages)
{
    std::vector<TDir> pages;
    // Each page is one pixel wider than the one before, so the width read back tells which page it
    // was.
    for (int i = 0; i < 3; ++i) pages.push_back({Basic(2 + i, 2, 1, 8, 1), {Gray8(2 + i, 2)}});
    struct TCase {
        const char* what;
        std::vector<int> next;
        int count;
    } cases[] = {{"plain", {1, 2, -1}, 3}, {"last to first", {1, 2, 0}, 3}, {"to itself", {0, 2, -1}, 1},
                 {"middle back", {1, 1, -1}, 2}};
    // The chain ends at the first directory already seen. In the last case directory 1 points to
    // itself, so the count is 2 and the third directory is unreachable.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TBytes file = TTiffBuilder().Build(pages, c.next);
        // The loop goes one past the last page: that index must fail, with the page count still
        // reported.
        for (int index = 0; index <= c.count; ++index) {
            TRead r = Read(file, false, index);
            EXPECT_EQ(r.P->ImageCount(), c.count);
            if (index < c.count) {
                ASSERT_TRUE(r.result.Ok()) << r.result.Text();
                EXPECT_EQ(r.bmp.Width(), 2 + index);
            } else {
                EXPECT_EQ(r.result.Code, lrrCorrupt) << "index " << index;
            }
        }
    }
}

TEST(TiffReader, AssociatedAlphaIsDividedOut)
{
    // Premultiplied 100,50,25 at alpha 128 is 199,100,50; unassociated alpha keeps colour.
    for (int kind : {1, 2}) {
        auto tags = Basic(2, 1, 4, 8, 2);
        tags.push_back(S(338, {uint64_t(kind)}));
        TRead r = Read(TTiffBuilder().Build({{tags, {{100, 50, 25, 128, 10, 20, 30, 255}}}}));
        ASSERT_TRUE(r.result.Ok());
        ASSERT_NE(r.bmp.AlphaChannelIfAny(), nullptr);
        EXPECT_EQ(r.bmp.AlphaChannelIfAny()->Pixels_ie8(0, 0), 128);
        const TRGB p = r.bmp.Pixels(0, 0);
        // Dividing by alpha rounds to nearest: 100 * 255 / 128 is 199.2, 50 gives 99.6 and 25
        // gives 49.8. Cutting the fraction off would show in green and blue.
        if (kind == 1) {
            EXPECT_EQ(p.r, 199);
            EXPECT_EQ(p.g, 100);
            EXPECT_EQ(p.b, 50);
        } else {
            EXPECT_EQ(p.r, 100);
        }
        // At alpha 255 the division changes nothing, so this holds for both kinds.
        EXPECT_EQ(r.bmp.Pixels(1, 0).g, 20);
    }
}

TEST(TiffReader, TilesOfAPictureNotAMultipleOfTheTileSize)
{
    const int w = 37, h = 21, t = 16;
    const TBytes g = Gray8(w, h);
    std::vector<TBytes> tiles;
    for (int ty = 0; ty < h; ty += t)
        for (int tx = 0; tx < w; tx += t) {
            // 37 x 21 takes 3 x 2 tiles. The parts beyond the right and bottom edges stay 0 and
            // must not reach the picture.
            TBytes tile(size_t(t * t), 0);
            for (int y = 0; y < t; ++y)
                for (int x = 0; x < t; ++x)
                    if (tx + x < w && ty + y < h) tile[size_t(y * t + x)] = g[size_t((ty + y) * w + tx + x)];
            tiles.push_back(tile);
        }
    auto tags = Basic(w, h, 1, 8, 1);
    tags.erase(tags.end() - 1);  // no rows per strip
    tags.push_back(S(322, {uint64_t(t)}));
    tags.push_back(S(323, {uint64_t(t)}));
    TDir d{tags, tiles, true};
    TRead r = Read(TTiffBuilder().Build({d}), true);
    ASSERT_TRUE(r.result.Ok()) << r.result.Text();
    ASSERT_EQ(r.bmp.Width(), w);
    ASSERT_EQ(r.bmp.Height(), h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(r.bmp.Pixels_ie8(x, y), g[size_t(y * w + x)]) << x << "," << y;
    // One tile alone: the fourth (second row, first column).
    TIOParams p;
    p.NativePixelFormat = true;
    // Tiles count from 0 along the rows, three to a row here.
    p.TIFF_GetTile = 3;
    TLRLocalProgress run;
    const TBytes file = TTiffBuilder().Build({d});
    TLRMemoryStream s(file.data(), int64_t(file.size()));
    TLRBitmap one;
    ASSERT_TRUE(ReadTIFFStreamEx(s, one, p, run.prog, TTIFFReadOptions{}).Ok());
    // A single tile comes back at its full width of 16 pixels, and its row 3 is row 19 of the
    // picture.
    EXPECT_EQ(one.Width(), t);
    EXPECT_EQ(one.Pixels_ie8(2, 3), g[size_t((16 + 3) * w + 2)]);
}

TEST(TiffReader, CompressionsAndPredictorsGiveTheSamePixels)
{
    const int w = 13, h = 6;
    const TBytes c = Rgb8(w, h);
    TBytes diffed = c;  // horizontal differencing per sample
    for (int y = 0; y < h; ++y)
        for (int x = w - 1; x > 0; --x)
            for (int k = 0; k < 3; ++k) {
                // The first pixel of a row has no left neighbour and stays as it is. Differences
                // are taken from the untouched copy c and wrap modulo 256, which the reader's sums
                // undo.
                const size_t i = size_t((y * w + x) * 3 + k);
                diffed[i] = uint8_t(c[i] - c[i - 3]);
            }
    TBytes packbits;  // literal runs, then a no-op header byte
    for (size_t i = 0; i < c.size(); i += 100) {
        const size_t n = std::min<size_t>(100, c.size() - i);
        // The header byte is the literal count less one. The 234 bytes split into runs of 100, 100
        // and 34, so runs cross row ends.
        packbits.push_back(uint8_t(n - 1));
        packbits.insert(packbits.end(), c.begin() + std::ptrdiff_t(i), c.begin() + std::ptrdiff_t(i + n));
        packbits.push_back(0x80);
    }
    struct TCase {
        const char* what;
        int compression, predictor;
        TBytes data;
    } cases[] = {
        {"none", 1, 1, c},
        {"deflate", 8, 1, Deflate(c)},
        {"deflate, old code", 32946, 1, Deflate(c)},
        {"deflate, predictor", 8, 2, Deflate(diffed)},
        {"packbits", 32773, 1, packbits},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.what);
        auto tags = Basic(w, h, 3, 8, 2, k.compression);
        if (k.predictor != 1) tags.push_back(S(317, {uint64_t(k.predictor)}));
        TRead r = Read(TTiffBuilder().Build({{tags, {k.data}}}));
        ASSERT_TRUE(r.result.Ok()) << r.result.Text();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const TRGB p = r.bmp.Pixels(x, y);
                ASSERT_EQ(p.r, c[size_t((y * w + x) * 3)]) << x << "," << y;
                ASSERT_EQ(p.b, c[size_t((y * w + x) * 3 + 2)]) << x << "," << y;
            }
    }
    // Separate planes give the same picture.
    std::vector<TBytes> planes(3);
    // The three planes become three strips, one for each sample, which tag 284 set to 2 announces.
    for (int i = 0; i < w * h; ++i)
        for (int k = 0; k < 3; ++k) planes[size_t(k)].push_back(c[size_t(i * 3 + k)]);
    auto tags = Basic(w, h, 3, 8, 2);
    tags.push_back(S(284, {2}));
    TRead r = Read(TTiffBuilder().Build({{tags, planes}}));
    ASSERT_TRUE(r.result.Ok()) << r.result.Text();
    EXPECT_EQ(r.bmp.Pixels(12, 5).g, c[size_t((5 * w + 12) * 3 + 1)]);
}

TEST(TiffReader, LzwWrittenByQtsWriterMatches)
{
    QImage src(45, 23, QImage::Format_RGB32);
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) src.setPixel(x, y, qRgb(x * 5 + 7, 250 - y * 9, (x * y) & 255));
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    QImageWriter wr(&buf, "tiff");
    wr.setCompression(1);  // LZW
    ASSERT_TRUE(wr.write(src));
    const TBytes file(data.begin(), data.end());
    TRead r = Read(file);
    ASSERT_TRUE(r.result.Ok()) << r.result.Text();
    // Confirms that Qt really chose LZW; otherwise the comparison would pass without touching that
    // decoder.
    EXPECT_EQ(r.P->TIFF_Compression, 5);
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) {
            const QRgb q = src.pixel(x, y);
            const TRGB p = r.bmp.Pixels(x, y);
            ASSERT_EQ(p.r, qRed(q)) << x << "," << y;
            ASSERT_EQ(p.g, qGreen(q));
            ASSERT_EQ(p.b, qBlue(q));
        }
}

TEST(TiffReader, CcittRowsDecode)
{
    // Two rows of 8 pixels, white 3, black 2, white 3, in three codings.
    struct TCase {
        const char* what;
        int compression;
        TBytes data;
    } cases[] = {
        {"modified Huffman", 2, {0x8E, 0x00, 0x8E, 0x00}},  // 1000 11 1000, each row from a byte
        {"group 3, EOLs", 3, {0x00, 0x18, 0xE0, 0x00, 0x63, 0x80}},  // EOL, row, EOL, row
        {"group 4", 4, {0x31, 0xF8}},  // horizontal W3 B2, V0; then V0 V0 V0
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Photometric 0 makes white runs read back as set pixels, so columns 3 and 4 are the two
        // clear ones. In the group 3 data the second EOL follows the first row's bits directly,
        // without filling up to a byte.
        TRead r = Read(TTiffBuilder().Build({{Basic(8, 2, 1, 1, 0, c.compression), {c.data}}}));
        ASSERT_TRUE(r.result.Ok()) << r.result.Text();
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 8; ++x) EXPECT_EQ(r.bmp.Pixels_ie1(x, y), x < 3 || x > 4) << x << "," << y;
    }
    // A run past the row is clamped and reported.
    const TBytes runs = {0xD9, 0xA8};  // white 64 + 0 (11011 00110101) in a row of 8
    // The make-up code for 64 already passes the 8 pixels of the row.
    TRead o = Read(TTiffBuilder().Build({{Basic(8, 1, 1, 1, 0, 2), {runs}}}));
    EXPECT_EQ(o.result.Code, lrrCorrupt) << o.result.Text();
}

TEST(TiffReader, FloatSamplesClampNaNAndRange)
{
    const float v[4] = {0.25f, std::nanf(""), 2.5f, -1.0f};
    TBytes raw(16);
    std::memcpy(raw.data(), v, 16);
    auto tags = Basic(4, 1, 1, 32, 1);
    // Marks the samples as floating point; the bit depth alone does not say so.
    tags.push_back(S(339, {3}));
    TRead r = Read(TTiffBuilder().Build({{tags, {raw}}}), true);
    ASSERT_TRUE(r.result.Ok()) << r.result.Text();
    ASSERT_EQ(r.bmp.PixelFormat(), lr32f);
    // Normalised to their own range (-1 .. 2.5); NaN reads 0 before that.
    EXPECT_NEAR(r.bmp.Pixels_ie32f(0, 0), (0.25f + 1) / 3.5f, 1e-6);
    // NaN counts as 0, so it lands at (0 + 1) / 3.5, about 0.286, while 0.25 goes to about 0.357.
    EXPECT_NEAR(r.bmp.Pixels_ie32f(1, 0), 1 / 3.5f, 1e-6);
    EXPECT_EQ(r.bmp.Pixels_ie32f(2, 0), 1.0f);
    EXPECT_EQ(r.bmp.Pixels_ie32f(3, 0), 0.0f);
}

TEST(TiffReader, DamagedFilesFailWithTheirCode)
{
    const int w = 8, h = 4;
    const TBytes g = Gray8(w, h);
    auto file = [&](std::vector<TTag> tags, std::vector<TBytes> units = {}) {
        if (units.empty()) units = {g};
        return TTiffBuilder().Build({{tags, units}});
    };
    // Gives a copy of the tags with one replaced, or added if it was not there. The list is passed
    // by value, so base stays as it is for the next case.
    auto with = [&](std::vector<TTag> tags, const TTag& t) {
        for (auto& x : tags)
            if (x.tag == t.tag) {
                x = t;
                return tags;
            }
        tags.push_back(t);
        return tags;
    };
    const auto base = Basic(w, h, 1, 8, 1);
    TBytes cut = file(base);
    // The strip is the last thing in the file, so losing the file's final byte shortens the strip
    // and leaves the directory whole.
    cut.resize(cut.size() - 1);  // the strip one byte short
    const TBytes lzwPast = PackLZW({256, 258});  // after a clear only a root can follow
    struct TCase {
        const char* what;
        TBytes file;
        TLRReadCode code;
    } cases[] = {
        {"not TIFF", {'I', 'X', 42, 0, 8, 0, 0, 0}, lrrBadSignature},
        {"header cut", {'I', 'I', 42}, lrrBadSignature},
        {"first directory past the end", {'I', 'I', 42, 0, 100, 0, 0, 0, 0, 0}, lrrTruncated},
        {"strip one byte short", cut, lrrTruncated},
        {"strip offset past the end", file(with(base, L(273, {100000}))), lrrTruncated},
        {"too few strips", file(with(base, S(278, {2}))), lrrTruncated},
        {"zero samples", file(with(base, S(277, {0}))), lrrCorrupt},
        {"zero width", file(with(base, S(256, {0}))), lrrCorrupt},
        {"bits differ", file(with(Basic(w, h, 3, 8, 2), S(258, {8, 8, 16}))), lrrUnsupported},
        {"unknown compression", file(with(base, S(259, {50001}))), lrrUnsupported},
        {"LZW code past the next", file(with(base, S(259, {5})), {lzwPast}), lrrCorrupt},
        {"tile size 0", file(with(with(base, S(322, {0})), S(323, {16}))), lrrCorrupt},
        {"palette without a map", file(with(base, S(262, {3}))), lrrCorrupt},
        {"no strip offsets", TTiffBuilder().Build({{base, {}}}), lrrCorrupt},
        // Subsampled chroma keeps Y and CbCr together in one packed unit: separate planes of
        // it would be interleaved as if every pixel had its three samples.
        {"planes of subsampled YCbCr", file(with(with(Basic(w, h, 3, 8, 6), S(284, {2})), S(530, {2, 1})),
                                            {TBytes(64, 90), TBytes(64, 140), TBytes(64, 110)}),
         lrrUnsupported},
        // Two Y, Cb, Cr take 4 bytes: summing 3 bytes a pixel would run past the rows.
        {"predictor over subsampled YCbCr",
         file(with(with(with(Basic(w, h, 3, 8, 6, 8), S(317, {2})), S(530, {2, 1})), S(278, {uint64_t(h)})),
              {Deflate(TBytes(64, 77))}),
         lrrUnsupported},
    };
    // The loop goes on through the table after a mismatch, with the case named in the message. In
    // the case of too few strips, 2 rows a strip need two strips for 4 rows while the file lists
    // one.
    for (const TCase& c : cases) {
        TRead r = Read(c.file);
        EXPECT_EQ(r.result.Code, c.code) << c.what << ": " << r.result.Text();
    }
    TRead second = Read(file(base), false, 1);
    EXPECT_EQ(second.result.Code, lrrCorrupt);
    EXPECT_EQ(second.P->ImageCount(), 1);
    // A truncated strip keeps the rows above it and its own whole rows.
    TRead t = Read(TTiffBuilder().Build({{with(base, S(278, {2})), {TBytes(g.begin(), g.begin() + 2 * w),
                                                                     TBytes(g.begin() + 2 * w, g.end() - 3)}}}), true);
    // The second strip has 13 of its 16 bytes: one row of 8 and 5 bytes that do not count.
    EXPECT_EQ(t.result.Code, lrrTruncated);
    EXPECT_EQ(t.result.RowsKept, 3);  // two rows of the first strip and the one whole row of the second
    EXPECT_EQ(t.bmp.Pixels_ie8(7, 1), g[15]);
    // A colour map shorter than 2^bits pads with black; one longer reads its first entries.
    auto pal = Basic(4, 1, 1, 2, 3);
    // The map lists its reds, then its greens, then its blues. The pixel byte 00 01 10 11 uses the
    // indices 0 to 3, so pixel 0 takes the first red and pixel 3 lies past the two entries given.
    pal.push_back(S(320, {65535, 0, 0, 65535, 0, 65535}));  // two entries per channel of four
    TRead p = Read(TTiffBuilder().Build({{pal, {{0b00011011}}}}));
    ASSERT_TRUE(p.result.Ok()) << p.result.Text();
    EXPECT_EQ(p.bmp.Pixels(0, 0).r, 255);
    EXPECT_EQ(p.bmp.Pixels(3, 0).r, 0);
    // Beyond the limits: refused before the bitmap is touched.
    TLRImageLimits small;
    small.MaxPixels = 16;
    // Lasts to the end of the test, so it has to come after the reads that need the normal limits.
    // The picture's 32 pixels are twice what is allowed now.
    TLRScopedImageLimits scope(small);
    TRead big = Read(file(base));
    EXPECT_EQ(big.result.Code, lrrBeyondLimits);
    EXPECT_TRUE(big.bmp.IsEmpty());
}

TEST(TiffReader, PredictorSumsStayInsideTheirRows)
{
    // Rows of 8 bytes asked to sum 4 pixels of 3 bytes: only the 2 whole pixels a row holds.
    std::vector<uint8_t> rows = {10, 20, 30, 1, 2, 3, 99, 98, 5, 6, 7, 8, 9, 10, 11, 12};
    std::unique_ptr<uint8_t[]> exact(new uint8_t[rows.size()]);  // no slack for a sanitizer to miss
    std::memcpy(exact.get(), rows.data(), rows.size());
    // The sizes passed are 8 bytes a row, 2 rows, 4 pixels and 3 samples; 4 pixels would need 12
    // bytes. In the first row 1, 2, 3 become 11, 22, 33, and 99, 98 stay since they are no whole
    // pixel. The second row starts again from 5, 6, 7.
    UndoHorizontalPredictor(exact.get(), 8, 2, 4, 3, 8, false);
    const std::vector<uint8_t> got(exact.get(), exact.get() + rows.size());
    EXPECT_EQ(got, (std::vector<uint8_t>{10, 20, 30, 11, 22, 33, 99, 98, 5, 6, 7, 13, 15, 17, 11, 12}));
}

TEST(TiffReader, LzwDecoderBoundaries)
{
    // Codes MSB first, 9 bits: clear 256, 'A', 'B', 258 ("AB"), end 257.
    auto pack = PackLZW;
    uint8_t out[8] = {};
    TBytes ok = pack({256, 'A', 'B', 258, 257});
    EXPECT_EQ(DecodeTIFFLZW(ok.data(), ok.size(), out, 4), tdOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "ABAB");
    TBytes kwk = pack({256, 'A', 258, 257});  // the code being defined: "AA"
    // Code 258 arrives right after 'A', before the decoder has an entry for it. It stands for the
    // previous string plus that string's first character, so the output is A and AA.
    EXPECT_EQ(DecodeTIFFLZW(kwk.data(), kwk.size(), out, 3), tdOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "AAA");
    TBytes past = pack({256, 'A', 259, 257});
    // After 'A' the next free code is 258, so 259 can refer to nothing.
    EXPECT_EQ(DecodeTIFFLZW(past.data(), past.size(), out, 8), tdCorrupt);
    TBytes afterClear = pack({256, 258});
    EXPECT_EQ(DecodeTIFFLZW(afterClear.data(), afterClear.size(), out, 8), tdCorrupt);
    TBytes cut = pack({256, 'A', 'B'});
    // Three codes take 27 bits in 4 bytes. The 3 bytes passed hold two whole codes and part of the
    // third, with the output far from full.
    EXPECT_EQ(DecodeTIFFLZW(cut.data(), cut.size() - 1, out, 8), tdTruncated);
    // Output beyond the buffer is dropped.
    uint8_t two[2] = {};
    // A full buffer counts as success: the strip's size decides when decoding is done, not the end
    // code.
    EXPECT_EQ(DecodeTIFFLZW(ok.data(), ok.size(), two, 2), tdOk);
    // Inflate stops at the strip's size even when the stream holds more.
    TBytes big(1000, 7);
    const TBytes z = Deflate(big);
    uint8_t small[10] = {};
    EXPECT_EQ(DecodeDeflate(z.data(), z.size(), small, 10), tdOk);
    EXPECT_EQ(small[9], 7);
}

TEST(TiffReader, RgbRowsSwapAndSumAtEveryWidth)
{
    // Widths around the five-pixel groups the row functions work in, with a guard byte after
    // the row that must stay untouched, and differences that wrap past 255.
    for (int n = 1; n <= 23; ++n) {
        SCOPED_TRACE(n);
        TBytes src;
        // Steps of 97 wrap past 255 often, so the running sums have to work modulo 256 as bytes
        // do.
        for (int i = 0; i < 3 * n; ++i) src.push_back(uint8_t(i * 97 + 201));
        TBytes swapped(size_t(3 * n) + 1, 0xA5), summed(size_t(3 * n) + 1, 0xA5);
        RGB8ToBGR(src.data(), n, swapped.data());
        UndoPredictorRGB8ToBGR(src.data(), n, summed.data());
        uint8_t sum[3] = {0, 0, 0};
        for (int x = 0; x < n; ++x)
            for (int k = 0; k < 3; ++k) {
                sum[k] = uint8_t(sum[k] + src[size_t(3 * x + k)]);
                // The output runs blue, green, red, so sample k of the source sits at 2 - k in its
                // pixel.
                ASSERT_EQ(swapped[size_t(3 * x + 2 - k)], src[size_t(3 * x + k)]) << x << "/" << k;
                ASSERT_EQ(summed[size_t(3 * x + 2 - k)], sum[k]) << x << "/" << k;
            }
        EXPECT_EQ(swapped.back(), 0xA5);
        EXPECT_EQ(summed.back(), 0xA5);
    }
}

TEST(TiffReader, OrientationTurnsThePictureWhenAsked)
{
    // Stored 3 x 2: a b c / d e f. Orientation 6 (row 0 is the right side) shows d a / e b / f c.
    const TBytes g = {10, 20, 30, 40, 50, 60};
    struct TCase {
        int orientation, w, h;
        std::vector<uint8_t> shown;
    } cases[] = {{1, 3, 2, {10, 20, 30, 40, 50, 60}}, {2, 3, 2, {30, 20, 10, 60, 50, 40}},
                 {3, 3, 2, {60, 50, 40, 30, 20, 10}}, {6, 2, 3, {40, 10, 50, 20, 60, 30}},
                 {8, 2, 3, {30, 60, 20, 50, 10, 40}}};
    for (const TCase& c : cases) {
        auto tags = Basic(3, 2, 1, 8, 1);
        tags.push_back(S(274, {uint64_t(c.orientation)}));
        const TBytes file = TTiffBuilder().Build({{tags, {g}}});
        TIOParams p;
        p.NativePixelFormat = true;
        p.TIFF_EnableAdjustOrientation = true;
        TLRLocalProgress run;
        TLRMemoryStream s(file.data(), int64_t(file.size()));
        TLRBitmap bmp;
        ASSERT_TRUE(ReadTIFFStreamEx(s, bmp, p, run.prog, TTIFFReadOptions{}).Ok());
        ASSERT_EQ(bmp.Width(), c.w) << c.orientation;
        ASSERT_EQ(bmp.Height(), c.h);
        for (int i = 0; i < c.w * c.h; ++i) EXPECT_EQ(bmp.Pixels_ie8(i % c.w, i / c.w), c.shown[size_t(i)]) << c.orientation << " " << i;
        // The turn has been applied, so the tag is reset to 1; left at 6 it would make the next
        // program turn the picture again.
        EXPECT_EQ(p.TIFF_Orientation, 1);
        // Without the switch the picture stays as stored and the tag is reported.
        TRead plain = Read(file);
        EXPECT_EQ(plain.bmp.Width(), 3);
        EXPECT_EQ(plain.P->TIFF_Orientation, c.orientation);
    }
}

TEST(TiffReader, ExifBlockOfAJpegFile)
{
    // The TIFF structure of an "Exif" APP1: the main directory, then the thumbnail's.
    auto ascii = [](int tag, const std::string& t) {
        TTag a{tag, 2, {}};
        for (char c : t) a.values.push_back(uint8_t(c));
        // The closing zero is part of the tag's count, but the strings expected below come without
        // it.
        a.values.push_back(0);
        return a;
    };
    const TBytes thumb = {0xFF, 0xD8, 0xFF, 0xD9, 7};
    for (bool be : {false, true}) {
        TDir main{{ascii(271, "Maker"), ascii(272, "Model 7"), S(274, {6}), {282, 5, {}, {350}}, {283, 5, {}, {72}},
                   S(296, {2})},
                  {}};
        // The thumbnail's directory has no tags of its own; Build() adds 513 and 514 with the
        // place and size of the five bytes.
        TDir second{{}, {thumb}, false, 513, 514};
        const TBytes block = TTiffBuilder(be).Build({main, second});
        TIOParams p;
        ASSERT_TRUE(ReadEXIFBlock(block.data(), block.size(), p));
        EXPECT_TRUE(p.EXIF_HasEXIFData);
        EXPECT_EQ(p.EXIF_Make, "Maker");
        EXPECT_EQ(p.EXIF_Model, "Model 7");
        EXPECT_EQ(p.EXIF_Orientation, 6);
        EXPECT_DOUBLE_EQ(p.EXIF_XResolution, 350);
        EXPECT_DOUBLE_EQ(p.EXIF_YResolution, 72);
        EXPECT_EQ(p.EXIF_Thumbnail, thumb);
        // Cut blocks keep what lies inside them and never read past the end.
        for (size_t n = 0; n < block.size(); ++n) {
            TIOParams c;
            const bool ok = ReadEXIFBlock(block.data(), n, c);
            // The 8 header bytes are enough for success, even when the directory behind them is
            // cut or missing. Fewer than 8 fail.
            EXPECT_EQ(ok, n >= 8);
        }
    }
    TIOParams none;
    const TBytes junk = {'I', 'I', 43, 0, 8, 0, 0, 0};
    EXPECT_FALSE(ReadEXIFBlock(junk.data(), junk.size(), none));
    EXPECT_FALSE(none.EXIF_HasEXIFData);
}

TEST(TiffReader, IptcXmpAndProfileBlocks)
{
    auto bytes = [](int tag, int type, const std::string& t) {
        TTag a{tag, type, {}};
        for (char c : t) a.values.push_back(uint8_t(c));
        return a;
    };
    // Two IPTC data sets (2:5 title, 2:120 caption), the second cut short; XMP as BYTE.
    const std::string iptc = std::string("\x1c\x02\x05\x00\x03", 5) + "Sky" + std::string("\x1c\x02\x78\x00\x09", 5) + "cut";
    auto tags = Basic(2, 2, 1, 8, 1);
    tags.push_back(bytes(33723, 7, iptc));
    tags.push_back(bytes(700, 1, "<x:xmpmeta/>"));
    tags.push_back(bytes(34675, 7, "icc-profile-bytes"));
    TRead r = Read(TTiffBuilder().Build({{tags, {Gray8(2, 2)}}}));
    ASSERT_TRUE(r.result.Ok());
    // The second set claims 9 bytes but has 3, so it is dropped and the first stays.
    ASSERT_EQ(r.P->IPTC.size(), 1u);
    EXPECT_EQ(r.P->IPTC[0].DataSet, 5);
    EXPECT_EQ(std::string(r.P->IPTC[0].Data.begin(), r.P->IPTC[0].Data.end()), "Sky");
    EXPECT_EQ(r.P->XMP, "<x:xmpmeta/>");
    EXPECT_EQ(r.P->InputICCProfile.size(), 17u);
}

TEST(TiffReader, OldStyleJpegFromItsInterchangeStream)
{
    // A JPEG written by our writer, stored as an old-style JPEG TIFF's interchange stream.
    TLRBitmap src(24, 16, lr24RGB);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) src.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 10), uint8_t(y * 15), uint8_t(100 + x + y)});
    TLRMemoryStream js;
    TIOParams wp;
    TLRLocalProgress wrun;
    WriteJPEGStreamEx(js, src, wp, wrun.prog);
    ASSERT_FALSE(wrun.aborting);
    const TBytes jpeg(js.Bytes().begin(), js.Bytes().end());
    // JPEG loses detail, so the pixels of src cannot serve as the reference. The same stream
    // decoded directly by the JPEG reader does.
    TLRBitmap direct;
    {
        TLRMemoryStream in(jpeg.data(), int64_t(jpeg.size()));
        TIOParams p;
        TLRLocalProgress run;
        ReadJPEGStreamEx(in, direct, p, run.prog, TJPEGReadOptions{});
        ASSERT_FALSE(direct.IsEmpty());
    }
    auto tags = Basic(24, 16, 3, 8, 6, 6);
    tags.push_back(S(512, {1}));
    // The stream is listed under 513 and 514, and the file has no strip offsets or counts, so the
    // reader has to find the picture there.
    TDir d{tags, {jpeg}, false, 513, 514};
    TRead r = Read(TTiffBuilder().Build({d}));
    ASSERT_TRUE(r.result.Ok()) << r.result.Text();
    EXPECT_EQ(r.P->TIFF_Compression, 6);
    ASSERT_EQ(r.bmp.Width(), 24);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) ASSERT_EQ(r.bmp.Pixels(x, y), direct.Pixels(x, y)) << x << "," << y;
}

TEST(TiffReader, ATileTableFarTooShortEndsTheRead)
{
    // 8192 x 8192 in 1 x 1 tiles would be 67 million tiles; the file lists one. The read
    // stops after the first tile row with the rest cleared, instead of visiting each tile.
    auto tags = Basic(8192, 8192, 1, 8, 1);
    tags.erase(tags.end() - 1);
    tags.push_back(S(322, {1}));
    tags.push_back(S(323, {1}));
    TRead r = Read(TTiffBuilder().Build({{tags, {{77}}, true}}), true);
    EXPECT_EQ(r.result.Code, lrrTruncated) << r.result.Text();
    ASSERT_EQ(r.bmp.Width(), 8192);
    EXPECT_EQ(r.bmp.Pixels_ie8(0, 0), 77);
    EXPECT_EQ(r.bmp.Pixels_ie8(5000, 5000), 255);
}

// ---- strips and tiles decoded on several threads

namespace {

// TIFF LZW of 9-bit codes only: a clear code before the table would need 10 bits.
TBytes EncodeLZW9(const TBytes& raw)
{
    // The stream opens with a clear code, and new strings are numbered from 258, after clear 256
    // and end 257.
    std::vector<int> codes = {256};
    std::map<std::pair<int, uint8_t>, int> table;
    int next = 258, prefix = -1;
    for (uint8_t c : raw) {
        if (prefix < 0) {
            prefix = c;
            continue;
        }
        if (auto it = table.find({prefix, c}); it != table.end()) {
            prefix = it->second;
            continue;
        }
        // The longest known string goes out, that string plus c becomes a new entry, and c begins
        // the next string.
        codes.push_back(prefix);
        table[{prefix, c}] = next++;
        // Clearing at 510 keeps the codes in use at 509 or below, so PackLZW can write them all in
        // 9 bits. The pending byte c is a root and outlives the clear.
        if (next == 510) {  // the decoder widens codes at 511
            codes.push_back(256);
            table.clear();
            next = 258;
        }
        prefix = c;
    }
    // The last string is still pending here; empty input has none and gives just clear and end.
    if (prefix >= 0) codes.push_back(prefix);
    codes.push_back(257);
    return PackLZW(codes);
}

// Noise over gradients, `spp` samples per pixel, so that each strip compresses differently.
TBytes NoisyPicture(int w, int h, int spp)
{
    TBytes b;
    // A fixed seed gives the same picture on each run, so a failure can be repeated.
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < spp; ++k) {
                seed = seed * 1103515245u + 12345u;
                b.push_back(uint8_t(x * (k + 1) + y * 3 + k * 50 + int((seed >> 16) % 23)));
            }
    return b;
}

// Horizontal differencing per row and sample, as predictor 2 stores it.
TBytes Differenced(const TBytes& raw, int w, int spp)
{
    TBytes d = raw;
    const size_t row = size_t(w) * size_t(spp);
    // The first spp bytes of a row stay as they are. The differences come from raw, not from d, so
    // the order of the loop does not matter.
    for (size_t y = 0; y < raw.size() / row; ++y)
        for (size_t i = row - 1; i >= size_t(spp); --i) d[y * row + i] = uint8_t(raw[y * row + i] - raw[y * row + i - size_t(spp)]);
    return d;
}

// Each name stands for a pair of settings: Deflate goes with predictor 2, LZW with none.
enum TCodec { kDeflatePredictor, kLZW };

struct TStripFile {
    // 151 rows in strips of 2 make 76 strips, the last with a single row.
    int w = 203, h = 151, spp = 3, rowsPerStrip = 2;
    TCodec codec = kDeflatePredictor;
    // Kept with the samples of a pixel side by side even for planar files, so tests compare both
    // kinds the same way.
    TBytes pixels;
    std::vector<TBytes> strips;

    bool planar = false;  // every strip of the first sample, then of the second, ...

    TStripFile(TCodec c, int samples, bool planes = false, int width = 203) : w(width), spp(samples), codec(c), planar(planes)
    {
        pixels = NoisyPicture(w, h, spp);
        const size_t row = size_t(w) * size_t(spp);
        // The planes form the outer loop, so the strips of one sample lie together. Three planes
        // give 228 strips.
        for (int plane = 0; plane < (planar ? spp : 1); ++plane)
            for (int y = 0; y < h; y += rowsPerStrip) {
                const int rows = std::min(rowsPerStrip, h - y);
                TBytes raw(pixels.begin() + std::ptrdiff_t(size_t(y) * row),
                           pixels.begin() + std::ptrdiff_t(size_t(y + rows) * row));
                int stride = spp;
                if (planar) {
                    TBytes one;
                    for (size_t i = size_t(plane); i < raw.size(); i += size_t(spp)) one.push_back(raw[i]);
                    raw = one;
                    // Within a plane the left neighbour is one byte away, no longer spp bytes.
                    stride = 1;
                }
                strips.push_back(codec == kLZW ? EncodeLZW9(raw) : Deflate(Differenced(raw, w, stride)));
            }
    }
    TBytes Build() const
    {
        // Builds from strips as they are now, so a test may damage some first. The byte counts
        // follow the damaged sizes: a cut strip is listed at its short length and the file itself
        // stays whole.
        auto tags = Basic(w, h, spp, 8, spp == 1 ? 1 : 2, codec == kLZW ? 5 : 8, rowsPerStrip);
        if (planar) tags.push_back(S(284, {2}));
        if (codec == kDeflatePredictor) tags.push_back(S(317, {2}));
        if (spp == 4) tags.push_back(S(338, {2}));  // unassociated alpha
        return TTiffBuilder().Build({{tags, strips}});
    }
};

struct TThreadedRead {
    TLRBitmap bmp;
    TLRReadResult result;
    std::vector<int> progress;
};

// Reads with `threads` threads; sets the abort flag once progress reaches abortAt.
TThreadedRead ReadThreaded(const TBytes& file, int threads, int abortAt = -1, bool native = false)
{
    TThreadedRead r;
    TLRLocalProgress run;
    run.prog.fn = [&](void*, int per) {
        r.progress.push_back(per);
        // The report is stored before the flag is set, so the one that triggers the abort is the
        // last a test should see.
        if (abortAt >= 0 && per >= abortAt) run.aborting = true;
    };
    TLRMemoryStream s(file.data(), int64_t(file.size()));
    TIOParams p;
    p.NativePixelFormat = native;
    TTIFFReadOptions opt;
    opt.Threads = threads;
    r.result = ReadTIFFStreamEx(s, r.bmp, p, run.prog, opt);
    return r;
}

// Every pixel byte of the picture and of its alpha channel.
TBytes PixelBytes(const TLRBitmap& b)
{
    TBytes out;
    // Rounded up to whole bytes, without the padding a row may carry, whose content says nothing
    // about the picture.
    const size_t row = size_t((int64_t(b.Width()) * PixelFormatBits(b.PixelFormat()) + 7) / 8);
    for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.Scanline(y), b.Scanline(y) + row);
    if (const TLRBitmap* a = b.AlphaChannelIfAny())
        for (int y = 0; y < a->Height(); ++y) out.insert(out.end(), a->Scanline(y), a->Scanline(y) + a->Width());
    return out;
}

// The one-thread read is the reference. Messages and the full list of progress values must match
// too, so threads may not report out of order or blame another strip.
void ExpectSameRead(const TThreadedRead& one, const TThreadedRead& many)
{
    EXPECT_EQ(many.result.Code, one.result.Code);
    EXPECT_EQ(many.result.Message, one.result.Message);
    EXPECT_EQ(many.result.RowsKept, one.result.RowsKept);
    EXPECT_EQ(many.progress, one.progress);
    EXPECT_EQ(many.bmp.AlphaChannelIfAny() != nullptr, one.bmp.AlphaChannelIfAny() != nullptr);
    EXPECT_TRUE(PixelBytes(many.bmp) == PixelBytes(one.bmp)) << "pixels differ";
}

}  // namespace

TEST(TiffThreads, GrayStripsDecodeIntoTheBitmapRowsAsOnOneThread)
{
    // 204 bytes a row fill the bitmap's rows exactly, so strips decode straight into them;
    // 203 leaves row padding and goes through the strip buffer. Both must give the picture,
    // and a garbled strip 31 must end the read with white rows below on any thread count.
    for (TCodec codec : {kDeflatePredictor, kLZW})
        for (int w : {204, 203}) {
            SCOPED_TRACE((codec == kLZW ? "LZW, " : "Deflate, ") + std::to_string(w) + " wide");
            TStripFile f(codec, 1, false, w);
            const TThreadedRead one = ReadThreaded(f.Build(), 1, -1, true);
            ASSERT_TRUE(one.result.Ok()) << one.result.Text();
            ASSERT_EQ(one.bmp.PixelFormat(), lr8g);
            for (int y = 0; y < f.h; ++y)
                for (int x = 0; x < w; ++x) ASSERT_EQ(one.bmp.Pixels_ie8(x, y), f.pixels[size_t(y * w + x)]) << x << "," << y;
            for (int threads : {3, 8}) ExpectSameRead(one, ReadThreaded(f.Build(), threads, -1, true));
            // Index 30 is strip 31, covering rows 60 and 61, so 60 rows are kept. In LZW, 300 is
            // far past the first free code 258; in Deflate, FF after the two header bytes selects
            // an invalid block type.
            f.strips[30] = codec == kLZW ? PackLZW({256, 65, 300, 257}) : TBytes{0x78, 0x9C, 0xFF, 0xFF};
            const TThreadedRead bad = ReadThreaded(f.Build(), 1, -1, true);
            EXPECT_EQ(bad.result.Code, lrrCorrupt) << bad.result.Text();
            EXPECT_EQ(bad.result.RowsKept, 60);
            EXPECT_EQ(bad.bmp.Pixels_ie8(w - 1, 59), f.pixels[size_t(59 * w + w - 1)]);
            EXPECT_EQ(bad.bmp.Pixels_ie8(w - 1, 62), 255);
            for (int threads : {3, 8}) ExpectSameRead(bad, ReadThreaded(f.Build(), threads, -1, true));
        }
}

TEST(TiffThreads, ManyStripsDecodeAsOnOneThread)
{
    for (TCodec codec : {kDeflatePredictor, kLZW})
        for (int variant : {3, 4, -3}) {
            // -3 stands for three samples in separate planes.
            const int spp = std::abs(variant);
            SCOPED_TRACE((codec == kLZW ? "LZW, " : "Deflate, ") + std::to_string(spp) + " samples" +
                         (variant < 0 ? ", planes" : ""));
            const TStripFile f(codec, spp, variant < 0);
            const TBytes file = f.Build();
            const TThreadedRead one = ReadThreaded(file, 1);
            ASSERT_TRUE(one.result.Ok()) << one.result.Text();
            // One thread gives the stored picture (blue-green-red rows, alpha apart).
            for (int y : {0, 1, 2, 75, f.h - 1})
                for (int x : {0, 1, f.w - 1}) {
                    // Rows 1 and 2 lie on both sides of the first strip boundary, and the last row
                    // is the strip of a single row.
                    const size_t i = (size_t(y) * size_t(f.w) + size_t(x)) * size_t(spp);
                    const TRGB p = one.bmp.Pixels(x, y);
                    ASSERT_EQ(p.r, f.pixels[i]) << x << "," << y;
                    ASSERT_EQ(p.g, f.pixels[i + 1]) << x << "," << y;
                    ASSERT_EQ(p.b, f.pixels[i + 2]) << x << "," << y;
                    if (spp == 4) {
                        ASSERT_EQ(one.bmp.AlphaChannelIfAny()->Scanline(y)[x], f.pixels[i + 3]);
                    }
                }
            for (int threads : {2, 3, 8}) {
                SCOPED_TRACE(std::to_string(threads) + " threads");
                ExpectSameRead(one, ReadThreaded(file, threads));
            }
        }
}

TEST(TiffThreads, ADamagedStripInTheMiddleEndsTheReadAsOnOneThread)
{
    for (TCodec codec : {kDeflatePredictor, kLZW}) {
        SCOPED_TRACE(codec == kLZW ? "LZW" : "Deflate");
        const TStripFile good(codec, 3);
        struct TDamage {
            const char* what;
            std::vector<int> strips;  // strips damaged, in file order
            bool cut;                 // cut short (truncated) instead of garbled (corrupt)
            TLRReadCode code;
            int64_t rowsKept;         // rows above the first damaged strip, plus what it filled
        } damages[] = {
            {"garbled strip 31", {30}, false, lrrCorrupt, 60},
            {"garbled strips 31 and 12: the first decides", {11, 30}, false, lrrCorrupt, 22},
            {"strip 2 garbled, last strip garbled", {1, 75}, false, lrrCorrupt, 2},
            {"strip 41 cut short", {40}, true, lrrTruncated, -1},
        };
        for (const TDamage& d : damages) {
            SCOPED_TRACE(d.what);
            TStripFile f = good;
            for (int s : d.strips) {
                TBytes& strip = f.strips[size_t(s)];
                if (d.cut) strip.resize(strip.size() / 3);
                else if (codec == kLZW) strip = PackLZW({256, 65, 300, 257});  // a code past the next free one
                else std::fill(strip.begin() + 2, strip.end(), uint8_t(0xFF));  // an invalid block type
            }
            const TBytes file = f.Build();
            const TThreadedRead one = ReadThreaded(file, 1);
            EXPECT_EQ(one.result.Code, d.code) << one.result.Text();
            // -1 leaves the number unchecked, as the rows a cut stream still yields depend on how
            // far it decodes. The others follow from the strip: index 11 times 2 rows gives 22.
            if (d.rowsKept >= 0) {
                EXPECT_EQ(one.result.RowsKept, d.rowsKept) << one.result.Text();
            }
            // The strips are listed in file order, so the front one is the first damaged and the
            // one the message has to name, counted from 1.
            const int first = d.strips.front();
            EXPECT_NE(one.result.Message.find("strip " + std::to_string(first + 1) + " of 76"), std::string::npos)
                << one.result.Text();
            // The rows above the damage are the picture's; a fatal one leaves the rows below white.
            const size_t row = size_t(f.w) * 3;
            const int y = first * f.rowsPerStrip - 1;
            EXPECT_EQ(one.bmp.Pixels(f.w - 1, y).r, f.pixels[size_t(y) * row + row - 3]);
            if (d.code == lrrCorrupt) {
                EXPECT_EQ(one.bmp.Pixels(7, f.h - 1), (TRGB{255, 255, 255}));
            }
            for (int threads : {2, 4, 8}) {
                SCOPED_TRACE(std::to_string(threads) + " threads");
                ExpectSameRead(one, ReadThreaded(file, threads));
            }
        }
    }
}

TEST(TiffThreads, ADamagedTileClearsTheRestOfItsTileRow)
{
    // 70 x 50 in 16 x 16 tiles: five across, four down; tile 8 (second row, fourth column) is
    // garbled, so tile 9 beside it and the rows below its tile row hold white.
    const int w = 70, h = 50, t = 16;
    const TBytes pix = NoisyPicture(w, h, 3);
    std::vector<TBytes> tiles;
    for (int ty = 0; ty < h; ty += t)
        for (int tx = 0; tx < w; tx += t) {
            TBytes tile(size_t(t * t * 3), 0);
            for (int y = 0; y < t && ty + y < h; ++y)
                for (int x = 0; x < t && tx + x < w; ++x)
                    for (int k = 0; k < 3; ++k)
                        tile[size_t((y * t + x) * 3 + k)] = pix[size_t(((ty + y) * w + tx + x) * 3 + k)];
            tiles.push_back(Deflate(tile));
        }
    // The two header bytes stay, so the damage is met in the compressed data itself.
    std::fill(tiles[8].begin() + 2, tiles[8].end(), uint8_t(0xFF));
    auto tags = Basic(w, h, 3, 8, 2, 8);
    tags.erase(tags.end() - 1);
    tags.push_back(S(322, {uint64_t(t)}));
    tags.push_back(S(323, {uint64_t(t)}));
    const TBytes file = TTiffBuilder().Build({{tags, tiles, true}});
    const TThreadedRead one = ReadThreaded(file, 1);
    EXPECT_EQ(one.result.Code, lrrCorrupt) << one.result.Text();
    // Rows count as kept in whole tile rows: the three good tiles before the damaged one add
    // nothing.
    EXPECT_EQ(one.result.RowsKept, 16);
    auto source = [&](int x, int y) {
        const size_t i = size_t((y * w + x) * 3);
        TRGB c;
        c.r = pix[i];
        c.g = pix[i + 1];
        c.b = pix[i + 2];
        return c;
    };
    // Tile 8 covers columns 48 to 63, so 47 is the last good column and 64 the first of tile 9.
    EXPECT_EQ(one.bmp.Pixels(47, 16), source(47, 16));  // the tile before the damaged one
    EXPECT_EQ(one.bmp.Pixels(64, 16), (TRGB{255, 255, 255}));
    EXPECT_EQ(one.bmp.Pixels(69, 31), (TRGB{255, 255, 255}));
    EXPECT_EQ(one.bmp.Pixels(0, 32), (TRGB{255, 255, 255}));
    EXPECT_EQ(one.bmp.Pixels(69, 15), source(69, 15));
    for (int threads : {2, 5, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ExpectSameRead(one, ReadThreaded(file, threads));
    }
}

TEST(TiffThreads, AbortMidwayStopsAtTheSameStrip)
{
    const TBytes file = TStripFile(kDeflatePredictor, 3).Build();
    for (int at : {1, 40, 97}) {
        SCOPED_TRACE("abort at " + std::to_string(at) + "%");
        const TThreadedRead one = ReadThreaded(file, 1, at);
        ASSERT_EQ(one.result.Code, lrrCancelled) << one.result.Text();
        ASSERT_GE(one.progress.size(), 2u);
        // The last report is the first to reach the mark, and the one before it is still below.
        EXPECT_GE(one.progress.back(), at);  // nothing is reported after the abort
        EXPECT_LT(one.progress[one.progress.size() - 2], at);
        EXPECT_EQ(one.bmp.Pixels(3, one.bmp.Height() - 1), (TRGB{255, 255, 255}));
        for (int threads : {2, 4, 8}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            ExpectSameRead(one, ReadThreaded(file, threads, at));
        }
    }
}

TEST(TiffThreads, AFileStreamIsReadByThreadsInTurn)
{
    const TStripFile f(kLZW, 4);
    const TBytes file = f.Build();
    // The process number keeps test programs running at the same time from sharing the file.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("lr_tiff_threads_" + std::to_string(::getpid()) + ".tif");
    {
        std::FILE* out = std::fopen(path.string().c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), out), file.size());
        std::fclose(out);
    }
    const TThreadedRead one = ReadThreaded(file, 1);
    ASSERT_TRUE(one.result.Ok()) << one.result.Text();
    TThreadedRead many;
    {
        // Six threads share one open file with a single position, so a seek and its read must not
        // be split by another thread.
        TLRFileStream s;
        ASSERT_TRUE(s.Open(path, TLRFileStream::fmRead));
        TLRLocalProgress run;
        run.prog.fn = [&](void*, int per) { many.progress.push_back(per); };
        TIOParams p;
        TTIFFReadOptions opt;
        opt.Threads = 6;
        many.result = ReadTIFFStreamEx(s, many.bmp, p, run.prog, opt);
    }
    // The inner block has closed the stream by now, which some systems demand before a file can
    // go.
    std::filesystem::remove(path);
    ExpectSameRead(one, many);
}
