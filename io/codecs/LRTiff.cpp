// The TIFF reader.
//
// Limits and checks (the file is outside input):
//   - the picture (or the one tile asked for) within the image limits record
//     (io/LRImageLimits.h), checked before allocation;
//   - samples per pixel 1..kMaxSamples, bits per sample 1..16, 32 or 64, all equal;
//   - one decompressed strip or tile within the limits' largest allocation; strip and tile counts must
//     cover the image (a missing one is reported as truncated and its rows stay blank);
//   - directory chains: loops, offsets outside the stream and zero offsets end the chain,
//     at most kMaxDirectories directories; a tag whose count x type size overflows or whose
//     data lies outside the stream reads as missing; rationals with a zero denominator
//     count it as 1;
//   - strip and tile offsets and sizes are cut to the stream; decompressors never write
//     past their unit (inflate, LZW, PackBits, CCITT runs past the row); LZW codes past the
//     next free code are corrupt data;
//   - colour maps: 2^bits entries per channel (at most 256), a shorter map is padded with
//     black; float samples that are NaN read 0, others are clamped to 0..1 (after the
//     normalisation to their own range when asked);
//   - layouts the reader cannot convert fail as unsupported instead of loading blank;
//   - memory while decoding: one strip or tile (all planes) per thread, at most
//     kMaxDecodeThreads threads and no more than the largest allocation allows together.
#include "io/codecs/LRTiff.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRColorSpace.h"
#include "core/LRGlobalSettings.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "core/LRTypes.h"
#include "io/LRCodec.h"
#include "io/LRImageLimits.h"
#include "io/codecs/LRCodecUtil.h"
#include "io/codecs/LRGif.h"
#include "io/codecs/LRJpeg.h"
#include "io/codecs/LRTiffDecoders.h"
#include "platform/LRWorkerPool.h"

namespace lr {

namespace {

// A side above this is clamped to kMaxSide + 1, which still counts as too large for the later
// checks and yet fits an int. Two such sides multiply to about 2^48, so int64_t arithmetic on them
// cannot overflow.
constexpr int64_t kMaxSide = int64_t(1) << 24;  // tag values are clamped here before the limits check
constexpr int64_t kMaxUnits = int64_t(1) << 28;  // strips or tiles listed
constexpr int64_t kMaxDecodeThreads = 8;                // strips or tiles decoded at once
constexpr int64_t kMinThreadedBytes = int64_t(2) << 20;  // less decoded data stays on one thread
constexpr int kMaxSamples = 16;
constexpr int kMaxDirectories = 65536;
// At 20 bytes an entry this bounds the buffer of one BigTIFF directory to 20 MiB. A classic
// directory needs no such constant because its entry count has 16 bits.
constexpr uint64_t kMaxBigTIFFEntries = 1u << 20;

}  // namespace

// Bytes of one value of a TIFF field type. An unknown type gives 0, which the readers below take
// as a missing tag, so a new type becomes readable once it has a size here.
int TIFFTypeSize(int type)
{
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: case 16: case 17: case 18: return 8;
        default: return 0;
    }
}

// ---------------------------------------------------------------------------------------
// Directory reader

uint64_t TLRTIFFIFDReader::Decode(const uint8_t* p, int size) const
{
    // The value is built from its least significant byte upwards, and for big-endian files the
    // index is mirrored. The bytes 01 02 in a big-endian file give 2 | 1 << 8 = 258. This does not
    // depend on the byte order of the machine.
    uint64_t v = 0;
    for (int i = 0; i < size; ++i) v |= uint64_t(p[bigEndian_ ? size - 1 - i : i]) << (8 * i);
    return v;
}

// Loads n entries that start at stream position `at`, in one read. The callers have bounded n
// already. On success the stream stands just behind the last entry, where ReadDirectoryAt expects
// the offset of the next directory.
bool TLRTIFFIFDReader::ReadEntries(int64_t at, uint64_t n)
{
    const int es = bigTIFF_ ? 20 : 12;
    const auto bytes = CheckedMul(int64_t(n), es);
    if (!bytes || at < 0 || *bytes > s_.Size() - at || !s_.Seek(at)) return false;
    std::vector<uint8_t> buf(static_cast<size_t>(*bytes));
    if (!s_.ReadExact(buf.data(), *bytes)) return false;
    entries_.clear();
    entries_.reserve(size_t(n));
    const int cs = bigTIFF_ ? 8 : 4;
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t* p = buf.data() + i * uint64_t(es);
        TTIFFEntry e;
        e.Tag = uint16_t(Decode(p, 2));
        e.Type = uint16_t(Decode(p + 2, 2));
        e.Count = Decode(p + 4, cs);
        // The raw bytes are kept beside the decoded Value because short values are packed from the
        // left. A big-endian 16-bit 1 is stored as 00 01 00 00: Value would be 65536, while
        // decoding the first two inline bytes gives 1.
        std::memcpy(e.Inline, p + 4 + cs, size_t(cs));
        e.Value = Decode(p + 4 + cs, cs);
        entries_.push_back(e);
    }
    return true;
}

// Loads the one directory at an offset relative to base_, without following a chain. Sub-images,
// EXIF, GPS and thumbnail directories come in this way. On failure the reader may be left empty,
// so the entries loaded before are gone.
bool TLRTIFFIFDReader::ReadDirectoryAt(uint64_t offset)
{
    entries_.clear();
    next_ = 0;
    const int64_t size = s_.Size();
    // The sum of base_ and offset is tested as a subtraction, since a 64-bit offset from the file
    // could overflow an addition. The first test on size also makes the cast to int64_t exact.
    if (offset == 0 || offset > uint64_t(size) || base_ > size - int64_t(offset)) return false;
    const int64_t at = base_ + int64_t(offset);
    uint8_t c[8];
    const int cs = bigTIFF_ ? 8 : 2;
    if (!s_.Seek(at) || !s_.ReadExact(c, cs)) return false;
    const uint64_t n = Decode(c, cs);
    if (n > (bigTIFF_ ? kMaxBigTIFFEntries : 65535)) return false;
    if (!ReadEntries(at + cs, n)) return false;
    uint8_t nx[8];
    const int ns = bigTIFF_ ? 8 : 4;
    // A file that ends right after the entries still has a usable directory; next_ then stays 0,
    // which means no further directory.
    if (s_.ReadExact(nx, ns)) next_ = Decode(nx, ns);
    return true;
}

// Walks the chain from firstOffset to its end, because the caller wants the number of images as
// well as one of them. Entries are loaded for the directory at `index` alone; the others are
// merely counted. When the index is not reached, the entry list ends up empty and the result is
// false.
bool TLRTIFFIFDReader::ReadDirectory(int index, int& count, uint64_t firstOffset)
{
    count = 0;
    bool found = false;
    std::set<uint64_t> visited;
    const int64_t size = s_.Size();
    const int cs = bigTIFF_ ? 8 : 2, es = bigTIFF_ ? 20 : 12, ns = bigTIFF_ ? 8 : 4;
    uint64_t off = firstOffset;
    std::vector<TTIFFEntry> wanted;
    uint64_t wantedNext = 0;
    while (off != 0 && count < kMaxDirectories) {
        // Offsets below 8 would point into the file header. The visited set ends a loop: with
        // directories at 8, then 200, then 8 again, the third step fails to insert and count stays
        // 2. It also stops a ring of empty directories, which never raises count.
        if (off < 8 || off >= uint64_t(size) || base_ > size - int64_t(off) || !visited.insert(off).second) break;
        const int64_t at = base_ + int64_t(off);
        uint8_t c[8];
        if (!s_.Seek(at) || !s_.ReadExact(c, cs)) break;
        const uint64_t n = Decode(c, cs);
        if (n > (bigTIFF_ ? kMaxBigTIFFEntries : 65535)) break;
        // The next offset is read from behind the entries before the entries themselves, so
        // passing over an unwanted directory costs two small reads and no entry buffer.
        const int64_t nextAt = at + cs + int64_t(n) * es;
        uint8_t nx[8];
        const bool haveNext = nextAt <= size - ns && s_.Seek(nextAt) && s_.ReadExact(nx, ns);
        const uint64_t next = haveNext ? Decode(nx, ns) : 0;
        if (n == 0) {  // empty directories are passed over, not counted
            if (next == off) break;
            off = next;
            continue;
        }
        if (count == index) {
            // If the wanted directory cannot be loaded, the walk ends before it is counted. The
            // caller then gets false, with count equal to index.
            if (!ReadEntries(at + cs, n)) break;
            wanted = entries_;
            wantedNext = next;
            found = true;
        }
        ++count;
        // A directory whose next offset is cut off has been counted and possibly loaded by now; it
        // is simply the last one.
        if (!haveNext) break;
        off = next;
    }
    entries_ = std::move(wanted);
    next_ = wantedNext;
    return found;
}

// A linear search, so directories whose tags are not in ascending order still work. If a tag
// occurs twice, the first entry wins, and every accessor of this class goes through here and sees
// the same one.
int TLRTIFFIFDReader::Find(int tag) const
{
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].Tag == tag) return int(i);
    return -1;
}

uint64_t TLRTIFFIFDReader::Count(int tag) const
{
    const int i = Find(tag);
    return i < 0 ? 0 : entries_[size_t(i)].Count;
}

int TLRTIFFIFDReader::Type(int tag) const
{
    const int i = Find(tag);
    return i < 0 ? 0 : entries_[size_t(i)].Type;
}

// Finds where a tag's data lies and how many bytes it has. An offset of -1 means the data sits in
// the entry itself. In a classic file two 16-bit values (4 bytes) are inline and three (6 bytes)
// are elsewhere; BigTIFF keeps up to 8 bytes inline.
bool TLRTIFFIFDReader::DataRange(int tag, int64_t& offset, int64_t& size) const
{
    const int k = Find(tag);
    if (k < 0) return false;
    const TTIFFEntry& e = entries_[size_t(k)];
    const int ts = TIFFTypeSize(e.Type);
    // Limiting the count to a eighth of the int64_t range makes the cast below exact and the
    // product with a size of at most 8 representable.
    if (ts == 0 || e.Count > uint64_t(std::numeric_limits<int64_t>::max() / 8)) return false;
    const auto total = CheckedMul(int64_t(e.Count), ts);
    if (!total) return false;
    size = *total;
    if (size <= (bigTIFF_ ? 8 : 4)) {
        offset = -1;  // inline
        return true;
    }
    const int64_t ss = s_.Size();
    if (e.Value > uint64_t(ss) || base_ > ss - int64_t(e.Value)) return false;
    offset = base_ + int64_t(e.Value);
    // The data has to fit entirely. A tag that runs past the end of the stream is rejected as a
    // whole and not shortened, so the array readers never hand out half a table.
    return size <= ss - offset;
}

// Copies value i, still in file byte order, to out, which must have room for 8 bytes. Data outside
// the entry is fetched with a seek for each call, so this moves the shared stream's position; long
// tables are better read through Array.
bool TLRTIFFIFDReader::ElementBytes(const TTIFFEntry& e, uint64_t i, uint8_t* out) const
{
    const int ts = TIFFTypeSize(e.Type);
    if (ts == 0 || i >= e.Count) return false;
    int64_t off, size;
    if (!DataRange(e.Tag, off, size)) return false;
    if (off < 0) {
        std::memcpy(out, e.Inline + i * uint64_t(ts), size_t(ts));
        return true;
    }
    return s_.Seek(off + int64_t(i) * ts) && s_.ReadExact(out, ts);
}

// Value i of a tag as an integer, or def when the tag, the index or the data is missing. Signed
// types keep their sign. Rationals and floats go through Real, which handles these four types
// itself, so the two functions cannot call each other endlessly.
int64_t TLRTIFFIFDReader::Int(int tag, uint64_t i, int64_t def) const
{
    const int k = Find(tag);
    if (k < 0) return def;
    const TTIFFEntry& e = entries_[size_t(k)];
    uint8_t b[8];
    if (!ElementBytes(e, i, b)) return def;
    const int ts = TIFFTypeSize(e.Type);
    switch (e.Type) {
        case 6: return int8_t(b[0]);
        case 8: return int16_t(Decode(b, 2));
        case 9: return int32_t(Decode(b, 4));
        case 17: return int64_t(Decode(b, 8));
        case 5: case 10: case 11: case 12: return Round64(Real(tag, i, double(def)));
        default: {
            const uint64_t v = Decode(b, ts);
            // An unsigned 64-bit value above the int64_t range would turn negative in the cast, so
            // it reads as the default.
            return v > uint64_t(std::numeric_limits<int64_t>::max()) ? def : int64_t(v);
        }
    }
}

double TLRTIFFIFDReader::Real(int tag, uint64_t i, double def) const
{
    const int k = Find(tag);
    if (k < 0) return def;
    const TTIFFEntry& e = entries_[size_t(k)];
    uint8_t b[8];
    if (!ElementBytes(e, i, b)) return def;
    if (e.Type == 5 || e.Type == 10) {
        // A rational is two 32-bit numbers, numerator first, and each is decoded in the file's
        // byte order on its own. Decoding the eight bytes as one number would swap the two in
        // big-endian files.
        const uint32_t n = uint32_t(Decode(b, 4)), d = uint32_t(Decode(b + 4, 4));
        const double num = e.Type == 10 ? double(int32_t(n)) : double(n);
        const double den = e.Type == 10 ? double(int32_t(d)) : double(d);
        return num / (den == 0 ? 1.0 : den);
    }
    if (e.Type == 11) {
        const uint32_t v = uint32_t(Decode(b, 4));
        float f;
        // The bits are decoded into an integer first and then copied, so the file's byte order is
        // resolved before the value is treated as a float.
        std::memcpy(&f, &v, 4);
        return f;
    }
    if (e.Type == 12) {
        const uint64_t v = Decode(b, 8);
        double f;
        std::memcpy(&f, &v, 8);
        return f;
    }
    return double(Int(tag, i, int64_t(def)));
}

// A whole integer table, or nothing: a missing tag, a rational or float type, more than maxCount
// values, or data outside the stream all give an empty vector. Callers can therefore test for
// empty and otherwise rely on the full count. Values are widened as unsigned, without sign
// extension for the signed types.
std::vector<uint64_t> TLRTIFFIFDReader::Array(int tag, uint64_t maxCount) const
{
    std::vector<uint64_t> out;
    const int k = Find(tag);
    if (k < 0) return out;
    const TTIFFEntry& e = entries_[size_t(k)];
    const int ts = TIFFTypeSize(e.Type);
    if (ts == 0 || e.Type == 5 || e.Type == 10 || e.Type == 11 || e.Type == 12 || e.Count > maxCount) return out;
    const std::vector<uint8_t> raw = Raw(tag);
    // Raw returns an empty vector on failure, and this comparison turns that into an empty table.
    // A count of 0 passes and gives an empty table too.
    if (raw.size() != e.Count * uint64_t(ts)) return out;
    out.resize(size_t(e.Count));
    for (size_t i = 0; i < out.size(); ++i) out[i] = Decode(raw.data() + i * size_t(ts), ts);
    return out;
}

// A tag's bytes exactly as stored, with no byte swapping. This suits opaque blocks such as colour
// profiles and JPEG tables; numbers have to go through Decode afterwards, as Array does.
std::vector<uint8_t> TLRTIFFIFDReader::Raw(int tag) const
{
    std::vector<uint8_t> out;
    const int k = Find(tag);
    int64_t off, size;
    if (k < 0 || !DataRange(tag, off, size) || size == 0) return out;
    out.resize(size_t(size));
    if (off < 0) std::memcpy(out.data(), entries_[size_t(k)].Inline, size_t(size));
    else if (!s_.Seek(off) || !s_.ReadExact(out.data(), size)) out.clear();
    return out;
}

std::string TLRTIFFIFDReader::String(int tag) const
{
    const std::vector<uint8_t> raw = Raw(tag);
    // The text ends at the first zero byte, or at the end of the data when none is there, so an
    // unterminated string cannot run past its tag.
    const auto end = std::find(raw.begin(), raw.end(), uint8_t(0));
    return std::string(raw.begin(), end);
}

// UTF-16 text stored as bytes. The low byte comes first whatever the byte order of the file, which
// is why this does not use Decode. An odd last byte is ignored.
std::u16string TLRTIFFIFDReader::XPString(int tag) const
{
    const std::vector<uint8_t> raw = Raw(tag);
    std::u16string out;
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
        const char16_t c = char16_t(raw[i] | raw[i + 1] << 8);
        if (c == 0) break;
        out.push_back(c);
    }
    return out;
}

namespace {

// ---------------------------------------------------------------------------------------
// Reading one image

enum TLayout : uint8_t { lyBilevel, lyPalette, lyGray, lyRGB, lyCMYK, lyLab, lyYCbCr };

// Everything known about the image being read. ReadImageTags fills in the plain tags, ChooseLayout
// the derived fields at the end, and ReadUnitTables the strip or tile tables. The decoder relies
// on all three having succeeded.
struct TTiffImage {
    int width = 0, height = 0;
    int spp = 1, bps = 1, sampleFormat = 1, photometric = 2, planar = 1, compression = 1, predictor = 1;
    int fillOrder = 1, t4 = 0;
    int64_t rowsPerStrip = 0;
    bool tiled = false;
    int64_t tileW = 0, tileH = 0;
    std::vector<uint64_t> offsets, counts;
    std::vector<uint8_t> jpegTables;
    std::vector<uint64_t> extra;
    int subH = 2, subV = 2;
    // All entries start out black, which is what pixels get whose index lies beyond a short colour
    // map. Red, green and blue are held in the order of a 24-bit bitmap pixel, so an entry can be
    // copied into a row as three bytes.
    TRGB palette[256] = {};
    int paletteEntries = 0;
    std::string software;
    bool bigEndian = false;
    // Derived.
    TLayout layout = lyRGB;
    // RGB, Lab and YCbCr keep this default; ChooseLayout changes it for the others. It is also the
    // index of the first extra sample, where the alpha is read.
    int colourChannels = 3;
    bool useAlpha = false, associated = false;
    TLRPixelFormat out = lr24RGB;
    bool ccittWhiteIsOne = false;  // rows from the CCITT decoder (1 = white run)
};

// The outcome of one read. The first failure stays: later calls of Fail change neither status nor
// message, so a consequence cannot hide its cause. Fail returns false so that a bool function can
// report and leave in one statement.
struct TResult {
    TLRReadCode status = lrrOk;
    std::string message;
    int64_t rowsKept = -1;  // rows above the first failed strip or tile row (-1: every row)
    bool Fail(TLRReadCode s, std::string m)
    {
        if (status == lrrOk) {
            status = s;
            message = std::move(m);
        }
        return false;
    }
};

inline uint8_t Reverse(uint8_t b)
{
    // Swaps the nibbles, then the pairs, then the single bits. For 0x01 the steps give 0x10, 0x40
    // and 0x80.
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// The palette of tag 320: three tables of 2^bits values, 8-bit when every value is below
// 256, else the high bytes.
void ReadColorMap(const TLRTIFFIFDReader& ifd, TTiffImage& im)
{
    // The depth is capped at 8 bits because this runs before ChooseLayout has rejected deeper
    // palette images, and the palette array has 256 places.
    const int entries = 1 << std::min(im.bps, 8);
    const std::vector<uint64_t> map = ifd.Array(320, 3 * 65536);
    if (map.empty()) return;
    // Each table's length is taken from the data and not from the bit depth, so the green and blue
    // tables are found correctly even when the map is shorter than it should be.
    const size_t per = map.size() / 3;
    // The width of the values is decided over the whole map. A single value above 255 means 16-bit
    // entries, of which the high byte counts: 65535 >> 8 is 255. Deciding per value would mix two
    // scales in one palette.
    bool eightBit = true;
    for (uint64_t v : map)
        if (v > 255) eightBit = false;
    // Set only once a map has been found; ReadImageTags takes a 0 here as a missing colour map.
    im.paletteEntries = entries;
    for (int i = 0; i < entries && size_t(i) < per; ++i) {
        auto chan = [&](size_t table) {
            const uint64_t v = map[table * per + size_t(i)];
            return uint8_t(eightBit ? v : (v >> 8) & 0xFF);
        };
        // The file stores the red table first, then green, then blue, while TRGB starts with blue.
        im.palette[i] = TRGB{chan(2), chan(1), chan(0)};
    }
}

// Turns the tags into a layout the row converter knows, the place of the alpha and the bitmap's
// pixel format, or fails as unsupported. The first matching branch wins, so the order of the tests
// matters. It has to run before the bitmap is allocated, since im.out is set here.
bool ChooseLayout(TTiffImage& im, bool native, bool ignoreAlpha, TResult& r)
{
    int ph = im.photometric;
    if (im.compression == 7 && ph == 6) ph = 2;  // libjpeg turns YCbCr into RGB
    const int bps = im.bps, spp = im.spp;
    const bool isFloat = im.sampleFormat == 3;
    // A single 1-bit sample is bilevel whatever the photometric tag says, except for a palette.
    // Bilevel::invert later tells the two polarities apart.
    if (spp == 1 && bps == 1 && ph != 3) {
        im.layout = lyBilevel;
        im.colourChannels = 1;
    } else if (ph == 3 && bps <= 8 && !isFloat && spp <= 2) {
        im.layout = lyPalette;
        im.colourChannels = 1;
    } else if (ph <= 1) {
        im.layout = lyGray;
        im.colourChannels = 1;
    } else if (ph == 2 && spp >= 3) {
        im.layout = lyRGB;
    } else if (ph == 5 && spp >= 4) {
        im.layout = lyCMYK;
        im.colourChannels = 4;
    } else if (ph == 8 && spp >= 3 && bps == 8) {
        im.layout = lyLab;
    } else if (ph == 6 && spp == 3 && bps == 8 && im.subV == 1 && (im.subH == 1 || im.subH == 2)) {
        im.layout = lyYCbCr;
    } else {
        return r.Fail(lrrUnsupported, "photometric " + std::to_string(im.photometric) + " with " +
                                          std::to_string(spp) + " samples of " + std::to_string(bps) + " bits");
    }
    // Floats must have 32 or 64 bits and belong to gray or colour layouts. Integers may have up to
    // 16 bits, or 32; a 64-bit integer sample passes the tag check but is turned down here.
    const bool okBits = isFloat ? (bps == 32 || bps == 64) && im.layout != lyPalette && im.layout != lyBilevel &&
                                      im.layout != lyCMYK
                                : (bps <= 16 || bps == 32);
    // This comparison uses the order of TLayout: from lyRGB onwards, integer samples must have 8
    // or 16 bits, while the layouts before it accept more depths. A new layout has to be put on
    // the right side of lyRGB.
    if (!okBits || (im.layout >= lyRGB && !isFloat && bps != 8 && bps != 16) ||
        (im.layout == lyPalette && spp == 2 && bps != 8))
        return r.Fail(lrrUnsupported, "" + std::to_string(bps) + "-bit samples (format " +
                                          std::to_string(im.sampleFormat) + ") for photometric " +
                                          std::to_string(im.photometric));
    // Separate planes are interleaved by copying bps / 8 bytes per sample, which would be 0 bytes
    // for a 4-bit sample and would lose bits for a 12-bit one.
    if (im.planar == 2 && spp > 1 && bps % 8 != 0)
        return r.Fail(lrrUnsupported, "separate planes of " + std::to_string(bps) + "-bit samples");
    // Subsampled chroma is read as packed units (two Y, Cb, Cr); planes of it have other sizes.
    if (im.planar == 2 && im.layout == lyYCbCr && im.subH != 1)
        return r.Fail(lrrUnsupported, "separate planes of subsampled YCbCr");
    // LZW and the two Deflate codes are the compressions for which DecodeUnit undoes a predictor.
    // With any other compression the predictor tag has no effect, so it is no reason to refuse the
    // file.
    const bool predicted = (im.compression == 5 || im.compression == 8 || im.compression == 32946) &&
                           (im.predictor == 2 || im.predictor == 3);
    if (predicted && im.layout == lyYCbCr && im.subH != 1)
        return r.Fail(lrrUnsupported, "a predictor over subsampled YCbCr");
    // Alpha: an extra sample past the colour channels.
    if (!ignoreAlpha && spp > im.colourChannels && im.layout != lyYCbCr && im.layout != lyLab) {
        const int first = im.extra.empty() ? -1 : int(im.extra[0]);
        // The extra sample is taken as alpha when the file declares extra samples, and also
        // without a declaration for four-sample RGB, two-sample 8-bit pixels and CMYK. RGB with
        // five undeclared samples therefore loses the surplus ones.
        im.useAlpha = !im.extra.empty() || (im.layout == lyRGB && spp == 4) || (spp == 2 && bps == 8) ||
                      im.layout == lyCMYK;
        if (im.layout == lyCMYK && spp < 5) im.useAlpha = false;
        // An extra sample type of 1 marks colours already multiplied by alpha; the RGB conversion
        // divides them again.
        im.associated = first == 1;
    }
    switch (im.layout) {
        case lyBilevel: im.out = lr1g; break;
        case lyPalette: im.out = native ? lr8p : lr24RGB; break;
        case lyGray:
            // Float gray is decoded as floats even when no native format was asked for. The value
            // range is known only after all rows are there, so ReadTIFFStreamEx normalises first
            // and reduces to 24 bits afterwards.
            if (isFloat) im.out = lr32f;
            else if (!native) im.out = lr24RGB;
            else im.out = bps > 8 ? lr16g : lr8g;
            break;
        case lyRGB: im.out = native && (bps == 16 || isFloat) ? lrRGB48 : lr24RGB; break;
        case lyCMYK: im.out = native && bps == 8 ? lrCMYK : lr24RGB; break;
        default: im.out = lr24RGB; break;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Row conversion

// Sample idx (0-based) of a packed row of bps-bit samples, bps at most 32.
inline uint32_t SampleBits(const uint8_t* row, size_t idx, int bps, bool bigEndian)
{
    if (bps == 8) return row[idx];
    if (bps == 16) {
        const uint8_t* p = row + 2 * idx;
        return bigEndian ? uint32_t(p[0] << 8 | p[1]) : uint32_t(p[1] << 8 | p[0]);
    }
    if (bps == 32) {
        const uint8_t* p = row + 4 * idx;
        return bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                         : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    // Sub-byte and odd widths: most significant bit first.
    uint32_t v = 0;
    // The bit position of the sample counted from the start of the row. For 12-bit samples, index
    // 1 starts at bit 12: the low half of byte 1, then all of byte 2. Samples may cross byte
    // borders, hence the loop over single bits.
    size_t bit = idx * size_t(bps);
    for (int i = 0; i < bps; ++i, ++bit) v = (v << 1) | ((row[bit >> 3] >> (7 - (bit & 7))) & 1);
    return v;
}

inline double FloatSample(const uint8_t* row, size_t idx, int bps, bool bigEndian)
{
    if (bps == 32) {
        const uint32_t v = SampleBits(row, idx, 32, bigEndian);
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    const uint8_t* p = row + 8 * idx;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(p[bigEndian ? 7 - i : i]) << (8 * i);
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}

inline double Clamp01(double v)
{
    // NaN has to be caught first. Both comparisons below are false for it, so it would pass
    // through as a value in range and then be converted to an integer.
    if (std::isnan(v)) return 0;
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// A sample scaled to 8 bits.
inline uint8_t To8(uint32_t v, int bps)
{
    if (bps == 8) return uint8_t(v);
    if (bps == 16) return uint8_t(v >> 8);
    if (bps == 32) return uint8_t(v >> 24);
    // Depths between 9 and 15 keep their top eight bits, so a 12-bit 4095 becomes 4095 >> 4 = 255.
    if (bps > 8) return uint8_t(v >> (bps - 8));
    // Narrow samples are stretched so that the largest one becomes 255, with rounding. For 4 bits
    // and v = 7 this is (1785 + 7) / 15 = 119. A plain shift would leave full white at 240.
    const uint32_t max = (1u << bps) - 1;
    return uint8_t((v * 255 + max / 2) / max);
}
// A sample scaled to 16 bits.
inline uint16_t To16(uint32_t v, int bps)
{
    if (bps == 16) return uint16_t(v);
    if (bps == 32) return uint16_t(v >> 16);
    if (bps > 16) return uint16_t(v >> (bps - 16));
    // The top four bits are repeated below the value, so that 0xFFF becomes 0xFFFF and 0 stays 0,
    // without a division.
    if (bps == 12) return uint16_t(v << 4 | v >> 8);
    // At most 15 bits get here, so v * 65535 is below 2^31 and the rounding term cannot overflow
    // the 32-bit arithmetic.
    const uint32_t max = (1u << bps) - 1;
    return uint16_t((v * 65535 + max / 2) / max);
}

// Converts decoded rows to the bitmap's pixel format. Its methods are const and keep nothing
// between rows, so all workers share one converter; the two settings below have to be final before
// the first row is converted.
struct TRowConverter {
    const TTiffImage& im;
    int grayShift = 8;  // 16-bit gray to 8 bits (4 for one old scanner's files)
    // 8-bit RGB rows still hold predictor-2 differences: summed while converting, in one pass.
    bool sumsPredictor = false;

    // n pixels of a chunky row into dst (in im.out) and, when used, alpha.
    void Convert(const uint8_t* src, int n, uint8_t* dst, uint8_t* alpha) const
    {
        switch (im.layout) {
            case lyBilevel: Bilevel(src, n, dst); break;
            case lyPalette: Palette(src, n, dst, alpha); break;
            case lyGray: Gray(src, n, dst, alpha); break;
            case lyRGB: RGB(src, n, dst, alpha); break;
            case lyCMYK: CMYK(src, n, dst, alpha); break;
            case lyLab: Lab(src, n, dst); break;
            case lyYCbCr: YCbCr(src, n, dst); break;
        }
    }

    void Bilevel(const uint8_t* src, int n, uint8_t* dst) const
    {
        // lr1g has 1 for white. CCITT rows arrive with 1 for a white run, which is white for
        // white-is-zero files; other data stores 1 as black there.
        const bool invert = im.ccittWhiteIsOne ? im.photometric == 1 : im.photometric != 1;
        // Whole bytes are copied or inverted, padding bits included. This writes no more than a
        // 1-bit row of n pixels occupies, and src has at least as many bytes.
        const size_t bytes = size_t((n + 7) / 8);
        for (size_t i = 0; i < bytes; ++i) dst[i] = invert ? uint8_t(~src[i]) : src[i];
    }

    // The sample right behind the colour channels, scaled to 8 bits. The same number is returned
    // and stored in value, which the RGB conversion uses to divide associated colours.
    uint8_t Alpha(const uint8_t* src, size_t pixel, int& value) const
    {
        const size_t idx = pixel * size_t(im.spp) + size_t(im.colourChannels);
        value = To8(SampleBits(src, idx, im.bps, im.bigEndian), im.bps);
        return uint8_t(value);
    }

    void Palette(const uint8_t* src, int n, uint8_t* dst, uint8_t* alpha) const
    {
        for (int x = 0; x < n; ++x) {
            // The step is the number of samples per pixel, so that an index followed by an extra
            // sample is read correctly.
            const uint32_t i = SampleBits(src, size_t(x) * size_t(im.spp), im.bps, im.bigEndian) & 0xFF;
            if (im.out == lr8p) dst[x] = uint8_t(i);
            else std::memcpy(dst + 3 * x, &im.palette[i], 3);
            if (alpha) {
                int a;
                alpha[x] = Alpha(src, size_t(x), a);
            }
        }
    }

    void Gray(const uint8_t* src, int n, uint8_t* dst, uint8_t* alpha) const
    {
        const bool invert = im.photometric == 0;
        const bool isFloat = im.sampleFormat == 3;
        const bool isSigned = im.sampleFormat == 2;
        const int bps = im.bps;
        // Plain 8-bit gray needs no unpacking. Any extra sample, sign or float takes the general
        // loop below, and so does alpha, which needs a second sample per pixel.
        if (bps == 8 && im.spp == 1 && !isFloat && !isSigned && im.out != lr16g) {  // the common gray rows
            if (im.out == lr8g && !invert) {
                std::memcpy(dst, src, size_t(n));
                return;
            }
            for (int x = 0; x < n; ++x) {
                const uint8_t g = invert ? uint8_t(255 - src[x]) : src[x];
                if (im.out == lr8g) dst[x] = g;
                else dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = g;
            }
            return;
        }
        for (int x = 0; x < n; ++x) {
            const size_t idx = size_t(x) * size_t(im.spp);
            if (isFloat) {
                float f = float(FloatSample(src, idx, bps, im.bigEndian));
                if (std::isnan(f)) f = 0;
                if (invert) f = 1.0f - f;
                std::memcpy(dst + 4 * x, &f, 4);
            } else {
                uint32_t v = SampleBits(src, idx, bps, im.bigEndian);
                // Flipping the top bit moves signed values onto the unsigned scale: for 8 bits,
                // -128 becomes 0, 0 becomes 128 and 127 becomes 255. It has to come before the
                // inversion, which assumes an unsigned value.
                if (isSigned && (bps == 8 || bps == 16 || bps == 32)) v ^= 1u << (bps - 1);
                // 32 bits are handled apart because shifting a 32-bit 1 by 32 is undefined in C++.
                if (invert) v = (bps == 32 ? 0xFFFFFFFFu : (1u << bps) - 1) - v;
                if (im.out == lr16g) {
                    const uint16_t g = To16(v, bps);
                    std::memcpy(dst + 2 * x, &g, 2);
                } else {
                    // With the usual shift of 8 the result always fits. With a shift of 4, 12-bit
                    // data in 16-bit words fills the range (4095 >> 4 = 255) and anything larger
                    // is held at 255 instead of wrapping round.
                    const uint8_t g = bps == 16 ? uint8_t(std::min<uint32_t>(v >> grayShift, 255)) : To8(v, bps);
                    if (im.out == lr8g) dst[x] = g;
                    else dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = g;
                }
            }
            if (alpha) {
                int a;
                alpha[x] = Alpha(src, size_t(x), a);
            }
        }
    }

    // Colour divided by associated alpha, rounded and limited to 255.
    static uint8_t Unassociate(int c, int a)
    {
        // Undoes a multiplication by alpha. For c = 64 and a = 128 the result is (16320 + 64) /
        // 128 = 128. An alpha of 0 is divided as 1, which avoids a division by zero; a colour
        // larger than its alpha is limited to 255.
        if (a >= 255) return uint8_t(c);
        const int d = std::max(a, 1);
        return uint8_t(std::min(255, (c * 255 + d / 2) / d));
    }

    void RGB(const uint8_t* src, int n, uint8_t* dst, uint8_t* alpha) const
    {
        const int bps = im.bps, spp = im.spp;
        if (im.sampleFormat == 3) {
            for (int x = 0; x < n; ++x) {
                const size_t idx = size_t(x) * size_t(spp);
                double c[3];
                for (int k = 0; k < 3; ++k) c[k] = Clamp01(FloatSample(src, idx + size_t(k), bps, im.bigEndian));
                if (im.out == lrRGB48) {
                    // 48-bit pixels are stored red first, while 24-bit pixels are stored blue
                    // first, hence the index 2 - k in the other branch and none here.
                    const uint16_t w[3] = {uint16_t(Round(c[0] * 65535)), uint16_t(Round(c[1] * 65535)),
                                           uint16_t(Round(c[2] * 65535))};
                    std::memcpy(dst + 6 * x, w, 6);
                } else {
                    for (int k = 0; k < 3; ++k) dst[3 * x + 2 - k] = uint8_t(Round(c[k] * 255));
                }
                if (alpha) alpha[x] = uint8_t(Round(Clamp01(FloatSample(src, idx + 3, bps, im.bigEndian)) * 255));
            }
            return;
        }
        if (bps == 8 && spp == 3 && !alpha) {
            // This is the one place that honours sumsPredictor. Run sets the flag for exactly the
            // rows that reach this branch (8 bits, three samples, no alpha); if the two conditions
            // drift apart, rows would be shown as differences.
            if (sumsPredictor) UndoPredictorRGB8ToBGR(src, n, dst);
            else RGB8ToBGR(src, n, dst);
            return;
        }
        // Extra samples that are not wanted as alpha are stepped over by advancing src by spp.
        if (bps == 8 && !alpha) {
            for (int x = 0; x < n; ++x, src += spp, dst += 3) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
            return;
        }
        for (int x = 0; x < n; ++x) {
            const size_t idx = size_t(x) * size_t(spp);
            uint32_t c[3];
            for (int k = 0; k < 3; ++k) c[k] = SampleBits(src, idx + size_t(k), bps, im.bigEndian);
            int a = 255;
            if (alpha) alpha[x] = Alpha(src, size_t(x), a);
            if (im.out == lrRGB48) {
                uint16_t w[3];
                for (int k = 0; k < 3; ++k) w[k] = To16(c[k], bps);
                // The 16-bit colours are divided by the 8-bit alpha: 16384 with alpha 128 gives
                // 16384 * 255 / 128 = 32640. The product is formed in 64 bits and the quotient
                // held at 65535.
                if (im.associated && alpha && a < 255)
                    for (int k = 0; k < 3; ++k) w[k] = uint16_t(std::min<int64_t>(65535, int64_t(w[k]) * 255 / std::max(a, 1)));
                std::memcpy(dst + 6 * x, w, 6);
            } else {
                for (int k = 0; k < 3; ++k) {
                    int v = To8(c[k], bps);
                    if (im.associated && alpha) v = Unassociate(v, a);
                    dst[3 * x + 2 - k] = uint8_t(v);
                }
            }
        }
    }

    void CMYK(const uint8_t* src, int n, uint8_t* dst, uint8_t* alpha) const
    {
        for (int x = 0; x < n; ++x) {
            const size_t idx = size_t(x) * size_t(im.spp);
            uint8_t k4[4];  // the library's CMYK bytes are the complements of the ink amounts
            for (int k = 0; k < 4; ++k) k4[k] = uint8_t(255 - To8(SampleBits(src, idx + size_t(k), im.bps, im.bigEndian), im.bps));
            // A native CMYK bitmap takes the four complemented bytes as they are; otherwise the
            // same bytes are the input of the conversion to RGB.
            if (im.out == lrCMYK) std::memcpy(dst + 4 * x, k4, 4);
            else {
                uint8_t r, g, b;
                CMYKToRGBPixel(k4, r, g, b);
                dst[3 * x] = b;
                dst[3 * x + 1] = g;
                dst[3 * x + 2] = r;
            }
            if (alpha) {
                int a;
                alpha[x] = Alpha(src, size_t(x), a);
            }
        }
    }

    void Lab(const uint8_t* src, int n, uint8_t* dst) const
    {
        for (int x = 0; x < n; ++x) {
            const uint8_t* p = src + size_t(x) * size_t(im.spp);
            uint8_t r, g, b;
            LabToRGB(p, r, g, b);
            dst[3 * x] = b;
            dst[3 * x + 1] = g;
            dst[3 * x + 2] = r;
        }
    }

    static void YCbCrPixel(int y, int cb, int cr, uint8_t* dst)
    {
        // Chroma is centred on 128, so Cb = Cr = 128 gives a gray equal to Y. With Y = 100, Cb =
        // 128 and Cr = 228 the sums are r = 240.2, g = 28.59 and b = 100. They can leave 0..255,
        // hence the clamping.
        const double r = y + 1.402 * (cr - 128), g = y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128),
                     b = y + 1.772 * (cb - 128);
        dst[0] = ClampByte(Round(b));
        dst[1] = ClampByte(Round(g));
        dst[2] = ClampByte(Round(r));
    }

    // Works on 8-bit samples with no vertical subsampling and a horizontal factor of 1 or 2, the
    // combinations ChooseLayout admits.
    void YCbCr(const uint8_t* src, int n, uint8_t* dst) const
    {
        if (im.subH == 1) {
            for (int x = 0; x < n; ++x) YCbCrPixel(src[3 * x], src[3 * x + 1], src[3 * x + 2], dst + 3 * x);
            return;
        }
        for (int x = 0; x < n; x += 2) {  // data units Y0 Y1 Cb Cr
            const uint8_t* u = src + size_t(x / 2) * 4;
            YCbCrPixel(u[0], u[2], u[3], dst + 3 * x);
            // With an odd width the last unit still holds two Y values, and the second one belongs
            // to no pixel of the row.
            if (x + 1 < n) YCbCrPixel(u[1], u[2], u[3], dst + 3 * (x + 1));
        }
    }
};

// Bytes of one stored row of `width` pixels with `samples` samples.
int64_t StoredRowBytes(const TTiffImage& im, int64_t width, int samples)
{
    // Subsampled rows consist of four-byte units for two pixels, so a width of 5 takes 3 units or
    // 12 bytes.
    if (im.layout == lyYCbCr && im.subH == 2) return (width + 1) / 2 * 4;
    // Rows are padded to whole bytes: 5 pixels of one 4-bit sample are 20 bits and take 3 bytes.
    // An overflow gives -1, which Run refuses together with 0.
    const auto bits = CheckedMul(width, samples, im.bps);
    return bits ? (*bits + 7) / 8 : -1;
}

// ---------------------------------------------------------------------------------------
// Strips and tiles
//
// Strips and tiles are independent of one another. With several threads, workers take them
// in file order, each decoding into buffers of its own and then into its own rows (strips)
// or columns (tiles) of the bitmap. The calling thread takes the outcomes in file order: it
// reports each failure, the progress and the abort flag exactly as a single thread would,
// and the first strip or tile that ends the read decides the result. Whatever workers wrote
// past that point is cleared once they have stopped.

// The buffers of one decoding thread.
struct TUnitScratch {
    // The buffers live as long as their thread and are reused from one strip or tile to the next,
    // so memory is allocated mainly for the first one. Their old contents remain, which is why
    // DecodeUnit clears whatever the new data does not fill.
    std::vector<uint8_t> buf, chunky, raw, reversed, tmp, atmp;
    std::vector<std::vector<uint8_t>> planes;
    // Created with the first JPEG strip or tile, and kept so that the shared JPEG tables are
    // loaded once per thread.
    std::unique_ptr<TTIFFJpegDecoder> jpeg;
};

// What decoding one strip or tile (all of its planes) found: the first plane that failed.
struct TUnitOutcome {
    TTIFFDecodeStatus st = tdOk;
    size_t unit = 0;  // index of that plane's strip or tile in the table
    int64_t rowsOk = 0;
    std::exception_ptr error;  // thrown on a worker: thrown again on the calling thread
};

// Decodes the strips or tiles of one image into a bitmap allocated by the caller. For each unit,
// Bytes fetches the data, DecodeUnit expands it and Place converts it into rows, unless it was
// decoded in place. Commit then records the outcome on the calling thread. The object keeps
// references to its arguments, so these must outlive it.
class TTiffDecoder {
public:
    TTiffDecoder(TLRStream& s, TTiffImage& im, TLRBitmap& bmp, TProgressRec& prog, TResult& r, int threads)
        : s_(s), im_(im), bmp_(bmp), prog_(prog), r_(r), conv_{im}, requested_(threads)
    {
        // Data of a memory stream is used where it lies, without copying and without taking the
        // lock. For other streams this stays null and the reads go through streamLock_.
        mem_ = dynamic_cast<TLRMemoryStream*>(&s);
        if (im.layout == lyGray && im.bps == 16 && im.software.rfind("Look@Molli v1.1", 0) == 0) conv_.grayShift = 4;
    }

    // Decodes every strip or tile, or only tile `onlyTile` (then the bitmap is that tile).
    void Run(int64_t onlyTile, int64_t base);

private:
    // Where the read stops: rows from clearRow on are cleared, and for a tile inside its tile
    // row also the columns from clearX on of that tile row (tiles after it were not read).
    struct TStop {
        int64_t clearRow = 0;
        int64_t clearX = -1, tileTop = 0;
    };

    // Run must have set the unit sizes, alpha_ and pixBits_ before this is called, since the
    // memory per thread and the sharing of bytes follow from them.
    int ChooseThreads(int64_t units) const;
    const uint8_t* Bytes(TUnitScratch& sc, int64_t offset, int64_t count, size_t& got);
    // rowsOk receives the rows of the unit that the data filled.
    TTIFFDecodeStatus DecodeUnit(TUnitScratch& sc, size_t unit, int64_t width, int64_t rows, int samples, uint8_t* out,
                                 int64_t rowBytes, int64_t& rowsOk);
    TUnitOutcome DecodeAndPlace(TUnitScratch& sc, int64_t u);
    // Rows top.. of the bitmap as one block to decode a strip into, or null.
    uint8_t* DirectRows(int64_t top, int64_t rows);
    TUnitOutcome DecodeGuarded(TUnitScratch& sc, int64_t u);
    void Place(TUnitScratch& sc, const uint8_t* rows, int64_t rowBytes, int64_t unitW, int64_t unitRows, int64_t x0,
               int64_t y0);
    // Takes strip or tile u's outcome in file order; a stop when the read ends there.
    std::optional<TStop> Commit(int64_t u, const TUnitOutcome& o);
    std::optional<TStop> RunOneThread(int64_t end);
    std::optional<TStop> RunThreads(int threads, int64_t end);
    void Report(TTIFFDecodeStatus st, size_t unit, int64_t unitTop, int64_t rowsOk);
    void Apply(const TStop& stop);
    void ClearFrom(int64_t row);
    void ClearRight(int64_t top, int64_t x);
    // While workers run, addresses come from the table collected beforehand, so no worker calls
    // Scanline. On one thread the table is empty and the bitmap is asked directly.
    uint8_t* Row(int64_t y) { return rows_.empty() ? bmp_.Scanline(int(y)) : rows_[size_t(y)]; }
    uint8_t* AlphaRow(int64_t y) { return alphaRows_.empty() ? alpha_->Scanline(int(y)) : alphaRows_[size_t(y)]; }
    uint8_t Fill() const { return im_.out == lr8p || im_.out == lrCMYK || im_.out == lr32f ? 0 : 0xFF; }

    TLRStream& s_;
    TTiffImage& im_;
    TLRBitmap& bmp_;
    TProgressRec& prog_;
    TResult& r_;
    TRowConverter conv_;
    int requested_ = 0;
    TLRMemoryStream* mem_ = nullptr;
    std::mutex streamLock_;  // reads from a stream that is not in memory
    int64_t base_ = 0, streamSize_ = 0;
    // The layout of the units, set by Run.
    int64_t unitW_ = 0, unitH_ = 0, across_ = 1, units_ = 0, planeRow_ = 0, chunkyRow_ = 0, unitBytes_ = 0;
    int64_t onlyTile_ = -1, first_ = 0, last_ = 0;
    bool planar_ = false;
    bool inPlace_ = false;  // strips decode straight into the bitmap's rows (see Run)
    int bw_ = 0, bh_ = 0, pixBits_ = 0;
    TLRBitmap* alpha_ = nullptr;
    // Row addresses taken on the calling thread, for workers (empty on one thread).
    std::vector<uint8_t*> rows_, alphaRows_;
};

int TTiffDecoder::ChooseThreads(int64_t units) const
{
    if (requested_ == 1 || units < 2) return 1;
    // Rows of a file-backed bitmap are valid one at a time; tiles narrower than whole bytes
    // would share bytes of a row.
    if (bmp_.Location() == lrFile || (alpha_ && alpha_->Location() == lrFile)) return 1;
    // With 1-bit pixels and tiles 20 wide, the second tile would start in the middle of byte 2,
    // and two workers would read and write that byte at once.
    if (im_.tiled && across_ > 1 && (unitW_ * pixBits_) % 8 != 0) return 1;
    // What one thread holds at a time: all planes plus the interleaved copy for planar files,
    // otherwise one decoded unit.
    const int64_t perThread = planar_ ? unitBytes_ * im_.spp + chunkyRow_ * unitH_ : unitBytes_;
    if (!requested_ && perThread * units < kMinThreadedBytes) return 1;
    // Without a request the number of processors decides, up to kMaxDecodeThreads. A requested
    // number skips that cap and the test for small images, but not the limits on the next line.
    int64_t n = requested_ > 0 ? requested_ : std::min<int64_t>(HardwareThreads(), kMaxDecodeThreads);
    // No more threads than units, and no more than the allocation limit can feed. If one thread
    // needs 300 MB and the limit is 1000 MB, three are used. At least one always remains.
    n = std::min({n, units, std::max<int64_t>(1, ImageLimits().MaxAllocBytes / std::max<int64_t>(perThread, 1))});
    return int(std::max<int64_t>(n, 1));
}

// Fetches up to count bytes at an absolute stream position, cut at the end of the stream; a count
// of 0 or less asks for everything to the end. The pointer leads into the stream's memory or into
// sc.raw, where the next call with the same scratch overwrites it. A null result means failure,
// whatever got holds.
const uint8_t* TTiffDecoder::Bytes(TUnitScratch& sc, int64_t offset, int64_t count, size_t& got)
{
    got = 0;
    const int64_t size = streamSize_;
    if (offset < 0 || offset >= size) return nullptr;
    const int64_t take = count <= 0 ? size - offset : std::min(count, size - offset);
    got = size_t(take);
    if (mem_) return mem_->Data() + offset;
    sc.raw.resize(got);
    // The seek and the read belong together. Another worker moving the position between them would
    // make this one read the wrong bytes.
    std::lock_guard<std::mutex> lock(streamLock_);
    if (!s_.Seek(offset)) return nullptr;
    got = size_t(std::max<int64_t>(s_.Read(sc.raw.data(), take), 0));
    return sc.raw.data();
}

void TTiffDecoder::Report(TTIFFDecodeStatus st, size_t unit, int64_t unitTop, int64_t rowsOk)
{
    // Once a failure is on record, neither rowsKept nor the message may change, so both keep
    // describing the first failed strip or tile.
    if (st == tdOk || r_.status != lrrOk) return;
    // Strips keep the rows their data filled; a tile row is kept only above the failed tile.
    r_.rowsKept = im_.tiled ? unitTop : std::min<int64_t>(unitTop + rowsOk, im_.height);
    const std::string what = std::string(im_.tiled ? "tile " : "strip ") + std::to_string(unit + 1) + " of " +
                             std::to_string(im_.offsets.size()) + ", " + RowWhere(r_.rowsKept, im_.height);
    switch (st) {
        case tdOk: break;
        case tdTruncated: r_.Fail(lrrTruncated, what); break;
        case tdCorrupt: r_.Fail(lrrCorrupt, what); break;
        case tdUnsupported: r_.Fail(lrrUnsupported, what + " of another layout"); break;
        case tdOutOfMemory: r_.Fail(lrrOutOfMemory, what); break;
    }
}

TTIFFDecodeStatus TTiffDecoder::DecodeUnit(TUnitScratch& sc, size_t unit, int64_t width, int64_t rows, int samples,
                                           uint8_t* out, int64_t rowBytes, int64_t& rowsOk)
{
    // Cannot overflow: Run has checked the size of a full unit, and rows is never more than
    // unitH_.
    const size_t outSize = size_t(rowBytes * rows);
    rowsOk = 0;
    // What the data does not reach reads as zero samples (cleared after decoding, so that
    // data which fills the unit is not written twice).
    struct TClearRest {
        // The destructor clears the rest of the output on the early returns too, and when a
        // decompressor throws. No path leaves bytes of the previous strip or tile in the output.
        uint8_t* out;
        size_t size;
        size_t from = 0;
        ~TClearRest() { if (from < size) std::memset(out + from, 0, size - from); }
    } rest{out, outSize};
    size_t written = 0;
    int rowsDone = -1;  // set by the row-based decoders
    if (unit >= im_.offsets.size()) return tdTruncated;
    const uint64_t off = im_.offsets[unit];
    // A missing byte count becomes 0, which makes Bytes offer everything to the end of the stream.
    // The decompressors stop by themselves once the unit is full.
    int64_t count = unit < im_.counts.size() ? int64_t(std::min<uint64_t>(im_.counts[unit], uint64_t(INT64_MAX))) : 0;
    // The size of uncompressed data follows from the picture, so a smaller count in the table does
    // not cut it short. Bytes still ends at the stream's end.
    if (im_.compression == 1 && count > 0) count = std::max<int64_t>(count, int64_t(outSize));
    if (off > uint64_t(streamSize_) || base_ > streamSize_ - int64_t(off)) return tdTruncated;
    size_t n = 0;
    const uint8_t* in = Bytes(sc, base_ + int64_t(off), count, n);
    if (!in || n == 0) return tdTruncated;
    const int c = im_.compression;
    // Fill order 2 means that the bits of each byte are stored in reverse. JPEG and Deflate data
    // is left as it is. The reversal goes into a copy, since the input may be the stream's own
    // memory.
    if (im_.fillOrder == 2 && c != 7 && c != 8 && c != 32946) {
        sc.reversed.resize(n);
        for (size_t i = 0; i < n; ++i) sc.reversed[i] = Reverse(in[i]);
        in = sc.reversed.data();
    }
    TTIFFDecodeStatus st = tdOk;
    switch (c) {
        case 1: {
            const size_t take = std::min(n, outSize);
            std::memcpy(out, in, take);
            written = take;
            st = take < outSize ? tdTruncated : tdOk;
            break;
        }
        case 2: case 3: case 4: {
            TCCITTOptions o;
            o.Mode = c == 2 ? ccittModifiedHuffman : (c == 3 ? ccittGroup3 : ccittGroup4);
            // Bit 0 of the T4 options tag selects two-dimensional coding, and it applies to Group
            // 3 only.
            o.TwoDimensional = c == 3 && (im_.t4 & 1);
            st = DecodeCCITT(in, n, int(width), int(rows), o, out, size_t(rowBytes), &rowsDone);
            break;
        }
        case 5:
            // Both kinds of LZW data start with the 9-bit clear code 256. Written most significant
            // bit first it begins with the byte 0x80; written least significant bit first it gives
            // 0x00 and then a byte whose lowest bit is set, which is what this tests. The GIF
            // decoder reads that bit order.
            if (n >= 2 && in[0] == 0 && (in[1] & 1)) {  // old-style LZW: codes least significant bit first
                const TLRReadCode g = DecodeGIFLZW(in, n, 8, out, outSize, written);  // written: bytes
                st = g == lrrOk ? tdOk : (g == lrrTruncated ? tdTruncated : tdCorrupt);
            } else {
                st = DecodeTIFFLZW(in, n, out, outSize, &written);
            }
            break;
        case 8: case 32946: st = DecodeDeflate(in, n, out, outSize, &written); break;
        case 32773: st = DecodePackBits(in, n, out, outSize, &written); break;
        case 7: {
            if (!sc.jpeg) {
                sc.jpeg = std::make_unique<TTIFFJpegDecoder>();
                // The tables shared by all strips or tiles come from tag 347; the data of a unit
                // may then leave them out.
                if (!im_.jpegTables.empty()) sc.jpeg->LoadTables(im_.jpegTables.data(), im_.jpegTables.size());
            }
            st = sc.jpeg->Decode(in, n, im_.photometric, int(width), int(rows), samples, out, size_t(rowBytes), &rowsDone);
            break;
        }
        default: return tdUnsupported;
    }
    // Decoders that count bytes give whole rows by division: 1000 bytes with rows of 300 are 3
    // good rows. The row-based ones have set rowsDone to 0 or more and report their own number.
    rowsOk = st == tdOk ? rows : (rowsDone >= 0 ? rowsDone : int64_t(written / size_t(rowBytes)));
    rest.from = std::min(outSize, rowsDone >= 0 ? size_t(rowsDone) * size_t(rowBytes) : written);
    // Undoing a predictor adds each sample to the one before it. Stale bytes from an earlier unit
    // would be summed into the rows, so the clearing cannot wait for the destructor; setting from
    // to outSize then keeps it from running again.
    std::memset(out + rest.from, 0, outSize - rest.from);  // before the predictor sums the rows
    rest.from = outSize;
    // Also done after truncated or corrupt data, so that the rows before the failure come out
    // right. It is left out when the converter sums the differences itself, because doing both
    // would add them twice.
    if ((c == 5 || c == 8 || c == 32946) && st != tdUnsupported && !conv_.sumsPredictor) {
        const int plane = samples;
        if (im_.predictor == 2)
            UndoHorizontalPredictor(out, size_t(rowBytes), size_t(rows), int(width), plane, im_.bps, im_.bigEndian);
        else if (im_.predictor == 3 && im_.sampleFormat == 3) {
            UndoFloatPredictor(out, size_t(rowBytes), size_t(rows), int(width), plane, im_.bps / 8, im_.bigEndian);
        }
    }
    return st;
}

void TTiffDecoder::Place(TUnitScratch& sc, const uint8_t* rows, int64_t rowBytes, int64_t unitW, int64_t unitRows,
                         int64_t x0, int64_t y0)
{
    // Tiles at the right edge reach past the picture. With a width of 100 and tiles of 64, the
    // second tile starts at 64 and contributes 36 pixels.
    const int n = int(std::min<int64_t>(unitW, bw_ - x0));
    if (n <= 0) return;
    // Strips and the first tile of each tile row begin at the left edge and are converted straight
    // into the bitmap. Others go through sc.tmp, since the converter writes from the start of a
    // row.
    const bool direct = x0 == 0;
    if (!direct) sc.tmp.resize(size_t((unitW * pixBits_ + 7) / 8 + 8));
    if (alpha_) sc.atmp.resize(size_t(unitW));
    for (int64_t y = 0; y < unitRows && y0 + y < bh_; ++y) {
        uint8_t* row = Row(y0 + y);
        uint8_t* dst = direct ? row : sc.tmp.data();
        conv_.Convert(rows + y * rowBytes, n, dst, alpha_ ? sc.atmp.data() : nullptr);
        if (!direct) {
            // A 1-bit tile can begin inside a byte, so its pixels are merged one by one and the
            // neighbouring tile's bits in that byte are preserved.
            if (pixBits_ == 1) {
                for (int x = 0; x < n; ++x) {
                    const int64_t X = x0 + x;
                    const bool bit = (sc.tmp[size_t(x >> 3)] >> (7 - (x & 7))) & 1;
                    if (bit) row[X >> 3] |= uint8_t(0x80 >> (X & 7));
                    else row[X >> 3] &= uint8_t(~(0x80 >> (X & 7)));
                }
            } else {
                std::memcpy(row + x0 * (pixBits_ / 8), sc.tmp.data(), size_t(n) * size_t(pixBits_ / 8));
            }
        }
        if (alpha_) std::memcpy(AlphaRow(y0 + y) + x0, sc.atmp.data(), size_t(n));
    }
}

// Decodes strip or tile u and writes its pixels. Units are numbered from left to right and from
// top to bottom. It touches just the given scratch and the unit's own part of the bitmap, so
// several threads may run it for different units.
TUnitOutcome TTiffDecoder::DecodeAndPlace(TUnitScratch& sc, int64_t u)
{
    // For unit 7 with 3 tiles of 64 x 64 across, tx is 1 * 64 and ty is 2 * 64.
    const int64_t tx = (u % across_) * unitW_, ty = (u / across_) * unitH_;
    // The last strip holds just the rows that are left: with a height of 100 and strips of 32
    // rows, strip 3 has 4. Tiles are stored at full size even at the lower edge, and Place drops
    // the surplus.
    const int64_t rows = im_.tiled ? unitH_ : std::min(unitH_, im_.height - ty);
    TUnitOutcome o;
    auto note = [&](TTIFFDecodeStatus st, size_t unit, int64_t rowsOk) {
        // Only the first failing plane is noted; the remaining planes are still decoded, so the
        // picture keeps what they hold.
        if (o.st == tdOk && st != tdOk) o = {st, unit, rowsOk};
    };
    const uint8_t* data;
    if (planar_) {
        sc.planes.resize(size_t(im_.spp));
        for (auto& p : sc.planes) p.resize(size_t(unitBytes_));
        sc.chunky.resize(size_t(chunkyRow_ * unitH_));
        for (int p = 0; p < im_.spp; ++p) {
            int64_t rowsOk = 0;
            // The table lists all units of the first plane, then all of the second, and so on.
            // With 10 strips per plane, strip 2 of plane 1 is entry 12.
            const size_t unit = size_t(u + p * units_);
            const TTIFFDecodeStatus st = DecodeUnit(sc, unit, unitW_, rows, 1, sc.planes[size_t(p)].data(), planeRow_, rowsOk);
            note(st, unit, rowsOk);
        }
        // Interleave the planes into chunky rows.
        const int bytesPer = im_.bps / 8;
        for (int64_t y = 0; y < rows; ++y)
            for (int p = 0; p < im_.spp; ++p) {
                const uint8_t* src = sc.planes[size_t(p)].data() + y * planeRow_;
                uint8_t* dst = sc.chunky.data() + y * chunkyRow_ + p * bytesPer;
                for (int64_t x = 0; x < unitW_; ++x)
                    std::memcpy(dst + x * im_.spp * bytesPer, src + x * bytesPer, size_t(bytesPer));
            }
        data = sc.chunky.data();
    } else if (uint8_t* direct = DirectRows(ty, rows)) {
        // The stored rows are the bitmap's: decoded in place, no conversion.
        int64_t rowsOk = 0;
        const TTIFFDecodeStatus st = DecodeUnit(sc, size_t(u), unitW_, rows, im_.spp, direct, planeRow_, rowsOk);
        note(st, size_t(u), rowsOk);
        return o;
    } else {
        sc.buf.resize(size_t(unitBytes_));
        int64_t rowsOk = 0;
        const TTIFFDecodeStatus st = DecodeUnit(sc, size_t(u), unitW_, rows, im_.spp, sc.buf.data(), planeRow_, rowsOk);
        note(st, size_t(u), rowsOk);
        data = sc.buf.data();
    }
    // When a single tile is read, the bitmap is that tile, so it is placed at the origin wherever
    // it lies in the picture.
    Place(sc, data, chunkyRow_, unitW_, rows, onlyTile_ >= 0 ? 0 : tx, onlyTile_ >= 0 ? 0 : ty);
    return o;
}

// Decoding in place needs the strip's rows back to back in memory. For 3 rows of 100 bytes the
// last must start exactly 200 bytes after the first. Rows in separate blocks or in descending
// order give another distance, and the null result makes DecodeAndPlace use a buffer.
uint8_t* TTiffDecoder::DirectRows(int64_t top, int64_t rows)
{
    if (!inPlace_) return nullptr;
    uint8_t* first = Row(top);
    const uint8_t* last = Row(top + rows - 1);
    // Rows of one block (a segmented bitmap may split a strip between blocks).
    if (!first || !last || reinterpret_cast<uintptr_t>(last) - reinterpret_cast<uintptr_t>(first) !=
                               uintptr_t((rows - 1) * planeRow_))
        return nullptr;
    return first;
}

// Turns a failed allocation into an ordinary outcome, so that it is reported in file order like
// any other failure. Other exceptions pass through: on one thread directly to the caller, on a
// worker by way of TUnitOutcome::error.
TUnitOutcome TTiffDecoder::DecodeGuarded(TUnitScratch& sc, int64_t u)
{
    try {
        return DecodeAndPlace(sc, u);
    } catch (const std::bad_alloc&) {  // a decompressor's or a buffer's allocation
        return TUnitOutcome{tdOutOfMemory, size_t(u), 0};
    }
}

// The bookkeeping for one finished unit: failure, progress, abort. It runs on the calling thread
// alone and in ascending order of u, so r_ and prog_ need no lock and the result does not depend
// on which worker was faster.
std::optional<TTiffDecoder::TStop> TTiffDecoder::Commit(int64_t u, const TUnitOutcome& o)
{
    const int64_t tx = (u % across_) * unitW_, ty = (u / across_) * unitH_;
    const int64_t rows = im_.tiled ? unitH_ : std::min(unitH_, im_.height - ty);
    Report(o.st, o.unit, ty, o.rowsOk);
    prog_.Report(int((u - first_ + 1) * 100 / std::max<int64_t>(last_ - first_, 1)));
    const bool aborted = prog_.Aborted();
    // A truncated unit does not end the read; the following ones may still be intact. Since the
    // first failure stays on record, failures after a truncation do not end it either.
    if (!aborted && r_.status != lrrCorrupt && r_.status != lrrUnsupported && r_.status != lrrOutOfMemory)
        return std::nullopt;
    if (aborted) r_.Fail(lrrCancelled, "at " + std::string(im_.tiled ? "tile " : "strip ") + std::to_string(u));
    TStop stop;
    // Everything below the current strip or tile row is cleared, but not the failed unit itself,
    // which holds its good rows and zero samples. A single tile has nothing after it, so the row
    // is set past the end.
    stop.clearRow = onlyTile_ >= 0 ? bh_ : ty + rows;
    // For tile 4 with 3 tiles of 64 across, clearRow is 128, clearX is 128 and tileTop is 64: the
    // third tile of that row and all rows below it are cleared. For the last tile of a row there
    // is nothing to its right.
    if (onlyTile_ < 0 && im_.tiled && (u + 1) % across_ != 0) {
        stop.clearX = tx + unitW_;
        stop.tileTop = ty;
    }
    return stop;
}

std::optional<TTiffDecoder::TStop> TTiffDecoder::RunOneThread(int64_t end)
{
    TUnitScratch sc;
    for (int64_t u = first_; u < end; ++u)
        if (auto s = Commit(u, DecodeGuarded(sc, u))) return s;
    return std::nullopt;
}

std::optional<TTiffDecoder::TStop> TTiffDecoder::RunThreads(int threads, int64_t end)
{
    // Workers decode at most `window` units ahead of the one taken last: this bounds the work
    // done in vain after a stop, while leaving the others room to go on when one worker is
    // held up (a busy machine, a slow strip).
    const int64_t window = int64_t(threads) * 8;
    std::vector<TUnitOutcome> outcome(static_cast<size_t>(window));
    std::vector<char> ready(size_t(window), 0);
    std::mutex lock;
    std::condition_variable doneCv, slotCv;
    int64_t next = first_, taken = first_;
    bool stop = false;
    auto worker = [&] {
        TUnitScratch sc;
        for (;;) {
            int64_t u;
            {
                std::unique_lock<std::mutex> l(lock);
                // A unit is handed out only while it is less than `window` ahead of the last one
                // taken. Two units in progress therefore never share the slot u % window, and an
                // outcome cannot be overwritten before it is read.
                slotCv.wait(l, [&] { return stop || next >= end || next < taken + window; });
                if (stop || next >= end) return;
                u = next++;
            }
            TUnitOutcome o;
            try {
                o = DecodeGuarded(sc, u);
            } catch (...) {
                // An exception leaving a thread's function would end the program, so it is stored
                // and travels to the calling thread with the outcome.
                o.error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> l(lock);
                outcome[size_t(u % window)] = o;
                ready[size_t(u % window)] = 1;
            }
            // One notification is enough because only the calling thread waits on doneCv. It may
            // wake for a later unit than the one it wants; the wait condition then sends it back
            // to sleep.
            doneCv.notify_one();
        }
    };
    // Stops and joins the workers however this function is left.
    struct TJoin {
        std::vector<std::thread> pool;
        std::function<void()> halt;
        // The workers use this function's local variables by reference, so they have to be
        // finished before any of these goes away. As join is declared after the lock, the
        // conditions and the outcomes, it is destroyed before them.
        ~TJoin()
        {
            halt();
            for (std::thread& t : pool) t.join();
        }
    } join;
    join.halt = [&] {
        {
            // The flag is changed under the lock. Otherwise a worker that has just tested it and
            // is about to wait could miss the notification and never wake.
            std::lock_guard<std::mutex> l(lock);
            stop = true;
        }
        slotCv.notify_all();
    };
    join.pool.reserve(size_t(threads));
    for (int i = 0; i < threads; ++i) {
        try {
            join.pool.emplace_back(worker);
        } catch (const std::system_error&) {  // no more threads to be had: those started do the work
            break;
        }
    }
    // If not even one thread could be started, the calling thread does the whole work. Fewer
    // threads than asked for need no special care, since units are handed out on demand.
    if (join.pool.empty()) return RunOneThread(end);
    for (int64_t u = first_; u < end; ++u) {
        TUnitOutcome o;
        {
            std::unique_lock<std::mutex> l(lock);
            // Outcomes are taken strictly by number. A later unit that is finished sooner stays in
            // its slot until its turn comes.
            doneCv.wait(l, [&] { return ready[size_t(u % window)] != 0; });
            o = outcome[size_t(u % window)];
            ready[size_t(u % window)] = 0;
            // Moving taken forward opens the window by one unit, which may release a waiting
            // worker; hence the notification after the lock is given up.
            taken = u + 1;
        }
        slotCv.notify_all();
        if (o.error) std::rethrow_exception(o.error);  // as the calling thread would have thrown it
        if (auto s = Commit(u, o)) return s;  // TJoin stops the workers before the caller clears
    }
    return std::nullopt;
}

// Lays out the units, checks their memory, chooses between one and several threads and clears what
// was not read. The bitmap must already be allocated in im_.out, with the size of the picture or,
// when onlyTile is 0 or more, of one tile.
void TTiffDecoder::Run(int64_t onlyTile, int64_t base)
{
    base_ = base;
    streamSize_ = s_.Size();
    onlyTile_ = onlyTile;
    unitW_ = im_.tiled ? im_.tileW : im_.width;
    unitH_ = im_.tiled ? im_.tileH : im_.rowsPerStrip;
    // Rounded up, so that a partly used tile at the edge counts: a width of 100 with tiles of 64
    // gives (100 + 63) / 64 = 2.
    across_ = im_.tiled ? (im_.width + unitW_ - 1) / unitW_ : 1;
    const int64_t down = (im_.height + unitH_ - 1) / unitH_;
    units_ = across_ * down;
    planar_ = im_.planar == 2 && im_.spp > 1;
    const int unitSamples = planar_ ? 1 : im_.spp;
    planeRow_ = StoredRowBytes(im_, unitW_, unitSamples);
    chunkyRow_ = StoredRowBytes(im_, unitW_, im_.spp);
    const auto unitBytes = CheckedMul(planeRow_, unitH_);
    const int64_t maxAlloc = ImageLimits().MaxAllocBytes;
    // For separate planes one thread needs every plane and the interleaved copy together, hence
    // one more than the number of samples.
    const auto allPlanes = unitBytes ? CheckedMul(*unitBytes, planar_ ? im_.spp + 1 : 1) : std::nullopt;
    if (planeRow_ <= 0 || chunkyRow_ <= 0 || !allPlanes || *allPlanes > maxAlloc) {
        r_.Fail(lrrBeyondLimits, "one strip or tile of " + std::to_string(unitW_) + " x " + std::to_string(unitH_) +
                                     " pixels, above the allocation limit");
        return;
    }
    unitBytes_ = *unitBytes;
    const int64_t needed = planar_ ? units_ * im_.spp : units_;
    const int64_t listed = int64_t(im_.offsets.size());
    if (listed < needed) {
        // Only complete tile rows count. With 5 tiles listed, 3 across and 64 rows high, 5 / 3 *
        // 64 = 64 rows are kept. Being recorded before decoding starts, this shortage is the
        // failure that gets reported.
        r_.rowsKept = std::min<int64_t>(listed / across_ * unitH_, im_.height);
        r_.Fail(lrrTruncated, "" + std::to_string(im_.offsets.size()) + " of " + std::to_string(needed) +
                                  (im_.tiled ? " tiles" : " strips"));
    }
    first_ = onlyTile >= 0 ? onlyTile : 0;
    last_ = onlyTile >= 0 ? onlyTile + 1 : units_;
    // Past the last listed strip or tile nothing can be read: from the first tile row that
    // lacks one (all planes counted), the rest is cleared at once, so that a table far too
    // short costs no time.
    int64_t end = last_;
    if (onlyTile < 0) {
        // In a planar file the last plane runs out first. With 3 planes of 10 strips and 25
        // entries, 25 - 20 = 5 strips have all their planes, and decoding ends after those. For
        // tiles the end is rounded up to a full tile row.
        const int64_t laterPlanes = planar_ ? (im_.spp - 1) * units_ : 0;
        const int64_t firstMissing = std::max<int64_t>(listed - laterPlanes, 0);
        end = std::min(last_, (firstMissing + across_ - 1) / across_ * across_);
    }
    bw_ = bmp_.Width();
    bh_ = bmp_.Height();
    pixBits_ = PixelFormatBits(im_.out);
    if (im_.useAlpha) {
        alpha_ = bmp_.AlphaChannel();
        alpha_->SetFull(false);  // rows are written directly
    }
    const bool predictable = im_.compression == 5 || im_.compression == 8 || im_.compression == 32946;
    // All of these conditions together describe the branch of TRowConverter::RGB that sums
    // differences while converting. DecodeUnit reads the flag and leaves the predictor alone.
    conv_.sumsPredictor = predictable && im_.predictor == 2 && !planar_ && im_.layout == lyRGB && im_.bps == 8 &&
                          im_.spp == 3 && im_.sampleFormat != 3 && !alpha_ && im_.out == lr24RGB;
    // 8-bit gray (black is zero) and 8-bit palette rows are stored as the bitmap keeps them;
    // when the bitmap's rows are as long as the stored ones, strips decode into them.
    const bool sameRows =
        (im_.layout == lyGray && im_.photometric == 1 && im_.out == lr8g) || (im_.layout == lyPalette && im_.out == lr8p);
    inPlace_ = sameRows && im_.bps == 8 && im_.spp == 1 && im_.sampleFormat != 2 && im_.sampleFormat != 3 &&
               !im_.tiled && !planar_ && !alpha_ && onlyTile < 0 && bmp_.Location() != lrFile &&
               bmp_.RowLen() == planeRow_;
    const int threads = ChooseThreads(end - first_);
    std::optional<TStop> stop;
    if (threads > 1) {
        rows_.resize(size_t(bh_));
        // The addresses are collected here, before any worker exists. ChooseThreads has ruled out
        // file-backed bitmaps, whose rows are not all valid at the same time.
        for (int y = 0; y < bh_; ++y) rows_[size_t(y)] = bmp_.Scanline(y);
        if (alpha_) {
            alphaRows_.resize(size_t(bh_));
            for (int y = 0; y < bh_; ++y) alphaRows_[size_t(y)] = alpha_->Scanline(y);
        }
        stop = RunThreads(threads, end);
        rows_.clear();
        alphaRows_.clear();
    } else {
        stop = RunOneThread(end);
    }
    // Reached after RunThreads has joined its workers, so nobody writes to the rows any more while
    // they are cleared. Without a stop, the rows for which the table had no entries are still to
    // be filled.
    if (stop) Apply(*stop);
    else if (end < last_) ClearFrom(end / across_ * unitH_);
}

void TTiffDecoder::Apply(const TStop& stop)
{
    ClearFrom(stop.clearRow);
    if (stop.clearX >= 0) ClearRight(stop.tileTop, stop.clearX);
}

void TTiffDecoder::ClearFrom(int64_t row)
{
    // Rows that no strip or tile reached hold white, never what the bitmap held before.
    for (int64_t y = std::max<int64_t>(row, 0); y < bmp_.Height(); ++y)
        std::memset(bmp_.Scanline(int(y)), Fill(), size_t(bmp_.RowLen()));
}

void TTiffDecoder::ClearRight(int64_t top, int64_t x)
{
    // The tiles after a failed one in its tile row were not read: they are cleared like rows.
    if (x >= bw_) return;
    const uint8_t fill = Fill();
    for (int64_t y = top; y < std::min<int64_t>(top + unitH_, bh_); ++y) {
        uint8_t* row = bmp_.Scanline(int(y));
        if (pixBits_ == 1) {
            // Single bits up to the next byte border, then whole bytes. With x = 10 and a width of
            // 20, bits 10 to 15 are set one by one and one byte covers the rest.
            int64_t X = x;
            for (; X < bw_ && (X & 7); ++X) {
                if (fill) row[X >> 3] |= uint8_t(0x80 >> (X & 7));
                else row[X >> 3] &= uint8_t(~(0x80 >> (X & 7)));
            }
            if (X < bw_) std::memset(row + (X >> 3), fill, size_t((bw_ - X + 7) / 8));
        } else {
            const int64_t bytes = pixBits_ / 8;
            std::memset(row + x * bytes, fill, size_t((bw_ - x) * bytes));
        }
    }
}

// ---------------------------------------------------------------------------------------
// Parameters

void ReadExif(TLRTIFFIFDReader& exif, TIOParams& p)
{
    // Fields are written only when their tag is present, so values that the parameters already
    // hold survive a sparse EXIF directory.
    p.EXIF_HasEXIFData = true;
    if (exif.Find(33434) >= 0) p.EXIF_ExposureTime = exif.Real(33434);
    if (exif.Find(33437) >= 0) p.EXIF_FNumber = exif.Real(33437);
    if (exif.Find(34855) >= 0) p.EXIF_ISOSpeedRatings = int(exif.Int(34855));
    if (exif.Find(36867) >= 0) p.EXIF_DateTimeOriginal = exif.String(36867);
    if (exif.Find(36868) >= 0) p.EXIF_DateTimeDigitized = exif.String(36868);
    if (exif.Find(37386) >= 0) p.EXIF_FocalLength = exif.Real(37386);
    if (exif.Find(37385) >= 0) p.EXIF_Flash = int(exif.Int(37385));
    if (exif.Find(37510) >= 0) {
        std::vector<uint8_t> c = exif.Raw(37510);
        // Exactly eight bytes or fewer hold no text, and the comment is then left unchanged. The
        // text ends at its first zero byte, if it has one.
        if (c.size() > 8) {  // an eight-byte character code, then the text
            std::string t(c.begin() + 8, c.end());
            p.EXIF_UserComment = t.substr(0, t.find('\0'));
        }
    }
}

void ReadGPS(TLRTIFFIFDReader& gps, TIOParams& p)
{
    // Coordinates are three values: degrees, minutes and seconds. 48, 30 and 36 give 48 + 0.5 +
    // 0.01 = 48.51. The hemisphere stays apart in the reference strings and does not change the
    // sign.
    auto dms = [&](int tag) {
        return gps.Real(tag, 0) + gps.Real(tag, 1) / 60.0 + gps.Real(tag, 2) / 3600.0;
    };
    p.GPS_HasData = true;
    p.GPS_LatitudeRef = gps.String(1);
    if (gps.Find(2) >= 0) p.GPS_Latitude = dms(2);
    p.GPS_LongitudeRef = gps.String(3);
    if (gps.Find(4) >= 0) p.GPS_Longitude = dms(4);
    p.GPS_AltitudeRef = int(gps.Int(5));
    if (gps.Find(6) >= 0) p.GPS_Altitude = gps.Real(6);
    p.GPS_DateStamp = gps.String(29);
    p.GPS_MapDatum = gps.String(18);
}

// Translates the file's compression number into the numbering of TIFF_Compression. Group 3 splits
// into two values by bit 0 of the T4 options, the two Deflate codes stay distinct, and 11 stands
// for everything not listed.
int MapCompression(int c, int t4)
{
    switch (c) {
        case 1: return 0;
        case 2: return 1;
        case 3: return (t4 & 1) ? 3 : 2;
        case 4: return 4;
        case 5: return 5;
        case 6: return 6;
        case 7: return 7;
        case 8: return 10;
        case 32773: return 8;
        case 32946: return 9;
        default: return 11;
    }
}

// Values 1 to 6 keep their number and Lab moves from 8 to 7. White-is-zero and unknown values both
// give 0.
int MapPhotometric(int p)
{
    if (p >= 1 && p <= 6) return p;
    return p == 8 ? 7 : 0;
}

// Copies the tags into the parameters. It is called even when ReadImageTags has failed and before
// any pixel is read, so a caller can inspect a file whose picture cannot be loaded. It must
// therefore cope with fields of im that were never filled.
void FillParams(const TLRTIFFIFDReader& ifd, const TTiffImage& im, int count, TIOParams& p)
{
    p.BitsPerSample = im.bps;
    p.SamplesPerPixel = im.spp;
    p.Width = p.SourceWidth = im.width;
    p.Height = p.SourceHeight = im.height;
    p.TIFF_BigTIFF = ifd.BigTIFF();
    p.TIFF_ByteOrder = ifd.BigEndian() ? 1 : 0;
    p.SetImageCount(count);
    p.TIFF_Orientation = int(ifd.Int(274, 0, 1));
    p.EXIF_Orientation = p.TIFF_Orientation;
    p.TIFF_Compression = MapCompression(im.compression, im.t4);
    p.TIFF_Photometric = MapPhotometric(im.photometric);
    p.TIFF_PlanarConfiguration = im.planar;
    p.TIFF_DocumentName = ifd.String(269);
    p.TIFF_ImageDescription = ifd.String(270);
    p.EXIF_ImageDescription = p.TIFF_ImageDescription;
    p.TIFF_PageName = ifd.String(285);
    p.TIFF_PageNumber = int(ifd.Int(297, 0, -1));
    p.TIFF_PageCount = int(ifd.Int(297, 1, -1));
    p.TIFF_FillOrder = im.fillOrder;
    p.TIFF_NewSubfileType = int(ifd.Int(254, 0, 0));
    p.EXIF_Make = ifd.String(271);
    p.EXIF_Model = ifd.String(272);
    p.EXIF_DateTime = ifd.String(306);
    p.EXIF_Artist = ifd.String(315);
    p.EXIF_Software = im.software;
    p.EXIF_Copyright = ifd.String(33432);
    p.EXIF_XPRating = int(ifd.Int(18246, 0, 0));
    p.EXIF_XPTitle = ifd.XPString(40091);
    p.EXIF_XPComment = ifd.XPString(40092);
    p.EXIF_XPAuthor = ifd.XPString(40093);
    p.EXIF_XPKeywords = ifd.XPString(40094);
    p.EXIF_XPSubject = ifd.XPString(40095);
    if (ifd.Find(34675) >= 0) p.InputICCProfile = ifd.Raw(34675);
    if (p.ReadMetadata) {
        if (ifd.Find(33723) >= 0) {
            const std::vector<uint8_t> iptc = ifd.Raw(33723);
            p.IPTC = ReadIPTCDataSets(iptc.data(), int64_t(iptc.size()));
        }
        // The XMP packet is accepted only as plain bytes (types 1 and 7), as it is copied without
        // any conversion.
        if (ifd.Type(700) == 1 || ifd.Type(700) == 7) {
            const std::vector<uint8_t> xmp = ifd.Raw(700);
            p.XMP.assign(xmp.begin(), xmp.end());
        }
    }
    if (ifd.Find(34377) >= 0) p.TIFF_PhotoshopImageResources = ifd.Raw(34377);
    if (ifd.Find(37724) >= 0) p.TIFF_PhotoshopImageSourceData = ifd.Raw(37724);
    p.Palette.assign(im.palette, im.palette + im.paletteEntries);
    // Resolution: pixels per centimetre become dots per inch.
    const int unit = int(ifd.Int(296, 0, 2));
    const double f = unit == 3 ? 2.54 : 1.0;
    const double xr = ifd.Real(282, 0, GlobalSettings().DefaultDpiX) * f;
    const double yr = ifd.Real(283, 0, GlobalSettings().DefaultDpiY) * f;
    // A resolution that rounds to 0 or below is useless for scaling and is replaced by the
    // default, while the EXIF fields keep the unrounded number.
    p.SetDpiX(Round(xr) > 0 ? Round(xr) : GlobalSettings().DefaultDpiX);
    p.SetDpiY(Round(yr) > 0 ? Round(yr) : GlobalSettings().DefaultDpiY);
    p.EXIF_XResolution = xr;
    p.EXIF_YResolution = yr;
    p.EXIF_ResolutionUnit = unit == 3 ? 3 : 2;
    p.TIFF_XPos = Round(ifd.Real(286, 0, 0) * f);
    p.TIFF_YPos = Round(ifd.Real(287, 0, 0) * f);
}

// The image's tags; false (with a result) when they cannot describe a picture.
bool ReadImageTags(const TLRTIFFIFDReader& ifd, TTiffImage& im, TResult& r)
{
    im.bigEndian = ifd.BigEndian();
    im.width = int(std::clamp<int64_t>(ifd.Int(256, 0, 0), -1, kMaxSide + 1));
    im.height = int(std::clamp<int64_t>(ifd.Int(257, 0, 0), -1, kMaxSide + 1));
    // Clamped before the cast to int; a 64-bit value such as 2^32 + 3 would otherwise be cut to a
    // harmless looking 3.
    im.spp = int(std::clamp<int64_t>(ifd.Int(277, 0, 1), -1, 1 << 16));
    im.sampleFormat = int(ifd.Int(339, 0, 1));
    im.photometric = int(ifd.Int(262, 0, 2));
    im.planar = int(ifd.Int(284, 0, 1));
    im.compression = int(ifd.Int(259, 0, 1));
    im.predictor = int(ifd.Int(317, 0, 1));
    im.t4 = int(ifd.Int(292, 0, 0));
    im.fillOrder = int(ifd.Int(266, 0, 1));
    if (im.fillOrder != 1 && im.fillOrder != 2) im.fillOrder = 1;
    im.software = ifd.String(305);
    im.subH = int(ifd.Int(530, 0, 2));
    im.subV = int(ifd.Int(530, 1, 2));
    im.extra = ifd.Array(338, 10);
    if (im.spp < 1 || im.spp > kMaxSamples)
        return r.Fail(im.spp < 1 ? lrrCorrupt : lrrUnsupported, "" + std::to_string(im.spp) + " samples per pixel");
    // Bits per sample: one value, or equal values for every sample.
    const std::vector<uint64_t> bps = ifd.Array(258, 1 << 16);
    // A missing tag means 1 bit. Large values are held at 255, which the depth check below
    // refuses, so that they cannot wrap into a valid depth.
    im.bps = bps.empty() ? 1 : int(std::min<uint64_t>(bps[0], 255));
    for (uint64_t b : bps)
        if (b != bps[0]) return r.Fail(lrrUnsupported, "samples of different bit depths");
    if (im.bps < 1 || (im.bps > 16 && im.bps != 32 && im.bps != 64))
        return r.Fail(lrrUnsupported, "" + std::to_string(im.bps) + " bits per sample");
    // The photometric value defaults to 2 when the tag is missing. RGB makes no sense for a single
    // 1-bit sample, so it is read as white-is-zero.
    if (im.spp == 1 && im.bps == 1 && im.photometric == 2) im.photometric = 0;
    // Depth and photometric value have to be final by now, since ReadColorMap sizes the palette by
    // the depth.
    if (im.photometric == 3) ReadColorMap(ifd, im);
    if (im.photometric == 3 && im.paletteEntries == 0) return r.Fail(lrrCorrupt, "palette image without a colour map");
    im.jpegTables = ifd.Raw(347);
    // One of the two tile size tags is enough to make the image tiled. If the other is missing it
    // reads as -1 and the file is reported as corrupt, not read as strips.
    im.tiled = ifd.Find(322) >= 0 || ifd.Find(323) >= 0;
    if (im.tiled) {
        im.tileW = ifd.Int(322, 0, -1);
        im.tileH = ifd.Int(323, 0, -1);
        if (im.tileW <= 0 || im.tileH <= 0 || im.tileW > kMaxSide || im.tileH > kMaxSide)
            return r.Fail(lrrCorrupt, "tile size " + std::to_string(im.tileW) + " x " + std::to_string(im.tileH));
    }
    return true;
}

// Loads the offset and size tables, which can be long; this is why it is separate from
// ReadImageTags and not run for a header-only read. The height must be known to be positive.
bool ReadUnitTables(const TLRTIFFIFDReader& ifd, TTiffImage& im, TResult& r)
{
    const uint64_t maxUnits = uint64_t(kMaxUnits);
    int64_t rps = ifd.Int(278, 0, im.height);
    // Files often store 2^32 - 1 for a single strip, which is cut to the height here. The result
    // is at least 1, and Run divides by it.
    if (rps <= 0 || rps > im.height) rps = im.height;
    im.rowsPerStrip = rps;
    if (im.tiled) {
        im.offsets = ifd.Array(324, maxUnits);
        im.counts = ifd.Array(325, maxUnits);
        if (im.offsets.empty()) {  // tiles listed under the strip tags
            im.offsets = ifd.Array(273, maxUnits);
            im.counts = ifd.Array(279, maxUnits);
        }
    } else {
        im.offsets = ifd.Array(273, maxUnits);
        im.counts = ifd.Array(279, maxUnits);
    }
    // Only the offsets are required. An empty or short size table is accepted, and DecodeUnit then
    // reads to the end of the stream.
    if (im.offsets.empty()) return r.Fail(lrrCorrupt, "no strip or tile offsets");
    return true;
}

// Old-style JPEG. The stream the JPEG reader decodes is, in this order of preference:
//   - the interchange stream (tags 513, 514) when it holds a whole image;
//   - its header (everything before its end-of-image marker) followed by the strips' or
//     tiles' entropy-coded data;
//   - a header rebuilt from the quantisation and Huffman table tags (519 to 521), the
//     picture's size and the YCbCr subsampling, followed by that data.
// Several strips are joined with restart markers when the file names a restart interval.
namespace ojpeg {

void Marker(std::vector<uint8_t>& o, uint8_t m, const std::vector<uint8_t>& body)
{
    // The length field of a JPEG segment counts its own two bytes: a body of 65 bytes is written
    // with the length 67. The body must stay below 65534 bytes, which the tables built here do by
    // far.
    o.insert(o.end(), {0xFF, m, uint8_t((body.size() + 2) >> 8), uint8_t(body.size() + 2)});
    o.insert(o.end(), body.begin(), body.end());
}

// A table of `size` bytes at an offset of the file; empty when it lies outside.
std::vector<uint8_t> At(TLRStream& s, int64_t base, uint64_t off, int64_t size)
{
    std::vector<uint8_t> t;
    // Subtractions again, so that no sum can overflow. A size of 0 also gives an empty result,
    // which callers have to tell from a failure themselves.
    if (off == 0 || off > uint64_t(s.Size()) || base > s.Size() - int64_t(off) || size > s.Size() - base - int64_t(off))
        return t;
    t.resize(size_t(size));
    if (!s.Seek(base + int64_t(off)) || !s.ReadExact(t.data(), size)) t.clear();
    return t;
}

// SOI, DQT, DHT, SOF0, DRI and SOS from the table tags; empty when a table is missing.
std::vector<uint8_t> Header(TLRStream& s, const TLRTIFFIFDReader& ifd, int width, int height, int comps)
{
    const std::vector<uint64_t> q = ifd.Array(519, 4), dc = ifd.Array(520, 4), ac = ifd.Array(521, 4);
    // One table of each kind is needed per component. An empty result tells ReadOldJpeg that no
    // header can be built.
    if (comps < 1 || comps > 4 || int(q.size()) < comps || int(dc.size()) < comps || int(ac.size()) < comps) return {};
    std::vector<uint8_t> o = {0xFF, 0xD8};
    const int64_t base = ifd.Base();
    for (int i = 0; i < comps; ++i) {
        std::vector<uint8_t> t = At(s, base, q[size_t(i)], 64);
        if (t.empty()) return {};
        // The segment's first byte holds the precision (0 for 8 bits) in its upper half and the
        // table number in its lower half.
        t.insert(t.begin(), uint8_t(i));
        Marker(o, 0xDB, t);
    }
    for (int kind = 0; kind < 2; ++kind)
        for (int i = 0; i < comps; ++i) {
            const uint64_t off = (kind ? ac : dc)[size_t(i)];
            std::vector<uint8_t> counts = At(s, base, off, 16);
            if (counts.empty()) return {};
            // The 16 counts say how many codes there are of each length, and their sum is the
            // number of values that follow directly behind them. A JPEG Huffman table has at most
            // 256 values, so a larger sum means the offset does not lead to a table.
            int total = 0;
            for (uint8_t c : counts) total += c;
            if (total > 256) return {};
            const std::vector<uint8_t> values = At(s, base, off + 16, total);
            if (total && values.empty()) return {};
            // The upper half of this byte is the table class, 0 for DC and 1 for AC, and the lower
            // half the table number.
            std::vector<uint8_t> body = {uint8_t(kind << 4 | i)};
            body.insert(body.end(), counts.begin(), counts.end());
            body.insert(body.end(), values.begin(), values.end());
            Marker(o, 0xC4, body);
        }
    const int h = comps == 3 ? int(ifd.Int(530, 0, 2)) : 1, v = comps == 3 ? int(ifd.Int(530, 1, 2)) : 1;
    std::vector<uint8_t> sof = {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), uint8_t(comps)};
    // The first component carries the subsampling, for example 0x22 for 2 x 2, and the others 1 x
    // 1. Component i uses quantisation table i and, in the scan header below, DC and AC table i.
    for (int i = 0; i < comps; ++i)
        sof.insert(sof.end(), {uint8_t(i + 1), uint8_t(i == 0 ? (h & 15) << 4 | (v & 15) : 0x11), uint8_t(i)});
    Marker(o, 0xC0, sof);
    if (const int64_t ri = ifd.Int(515, 0, 0); ri > 0 && ri < 65536) Marker(o, 0xDD, {uint8_t(ri >> 8), uint8_t(ri)});
    std::vector<uint8_t> sos = {uint8_t(comps)};
    for (int i = 0; i < comps; ++i) sos.insert(sos.end(), {uint8_t(i + 1), uint8_t(i << 4 | i)});
    // A baseline scan covers all coefficients, 0 to 63, with no successive approximation.
    sos.insert(sos.end(), {0, 63, 0});
    Marker(o, 0xDA, sos);
    return o;
}

}  // namespace ojpeg

// Decodes an assembled JPEG stream with parameters and progress of its own, so that the JPEG
// reader does not overwrite what was read from the TIFF tags or the caller's progress. It returns
// true when there is any picture; partial then says whether it is incomplete.
bool DecodeJpegStream(const std::vector<uint8_t>& data, TLRBitmap& bmp, TIOParams& params, bool& partial)
{
    TLRMemoryStream js(data.data(), int64_t(data.size()));
    TLRLocalProgress run;
    TIOParams jp;
    TJPEGReadOptions o;
    o.NativePixelFormat = params.NativePixelFormat;
    o.WantMetadata = false;
    ReadJPEGStreamEx(js, bmp, jp, run.prog, o);
    partial = run.aborting;
    return !bmp.IsEmpty();
}

bool ReadOldJpeg(TLRStream& s, const TLRTIFFIFDReader& ifd, const TTiffImage& im, TLRBitmap& bmp, TIOParams& params,
                 TResult& r)
{
    const int64_t base = ifd.Base();
    std::vector<uint8_t> header;
    if (const int64_t off = ifd.Int(513, 0, 0); off > 0) {
        const int64_t len = ifd.Int(514, 0, 0);
        const int64_t avail = s.Size() - base - off;
        // Without a length the interchange stream is taken to reach to the end of the file.
        header = ojpeg::At(s, base, uint64_t(off), len > 0 ? std::min(len, avail) : avail);
        bool partial = false;
        // A complete picture ends the search. A partial one does not: the same bytes are tried
        // again below as a header in front of the strips' data.
        if (!header.empty() && DecodeJpegStream(header, bmp, params, partial) && !partial) return true;
        // The header alone: cut at its end-of-image marker, the picture's data follows.
        for (size_t i = 0; i + 1 < header.size(); ++i)
            if (header[i] == 0xFF && header[i + 1] == 0xD9) {
                header.resize(i);
                break;
            }
    }
    if (header.empty()) header = ojpeg::Header(s, ifd, im.width, im.height, im.spp);
    if (header.empty()) return r.Fail(lrrUnsupported, "old-style JPEG without usable tables");
    std::vector<uint8_t> data = header;
    // Strip data is simply joined in order, which works because strips lie below each other. Tiles
    // side by side cannot be joined that way, so more than one is refused.
    const std::vector<uint64_t> offs = ifd.Array(im.tiled ? 324 : 273, 1 << 16);
    const std::vector<uint64_t> counts = ifd.Array(im.tiled ? 325 : 279, 1 << 16);
    if (im.tiled && offs.size() > 1) return r.Fail(lrrUnsupported, "old-style JPEG in several tiles");
    bool restarts = ifd.Int(515, 0, 0) > 0;
    if (offs.size() > 1 && !restarts) {
        // Every strip is coded on its own: a restart interval of one strip's data units
        // lets the decoder start each strip afresh.
        const int h = im.spp == 3 ? int(std::clamp<int64_t>(ifd.Int(530, 0, 2), 1, 4)) : 1;
        const int v = im.spp == 3 ? int(std::clamp<int64_t>(ifd.Int(530, 1, 2), 1, 4)) : 1;
        int64_t rps = ifd.Int(278, 0, im.height);
        if (rps <= 0 || rps > im.height) rps = im.height;
        // The number of data units (MCUs) in one strip. At 2 x 2 subsampling a unit covers 16 x 16
        // pixels, so 100 pixels by 16 rows take 7 * 1 = 7 units.
        const int64_t units = (im.width + 8 * h - 1) / (8 * h) * ((rps + 8 * v - 1) / (8 * v));
        size_t sos = header.size();
        for (size_t i = 0; i + 1 < header.size(); ++i)
            if (header[i] == 0xFF && header[i + 1] == 0xDA) sos = i;
        // The restart interval goes before the scan header, which may be the first strip's.
        if (units > 0 && units < 65536 && rps % (8 * v) == 0) {
            const uint8_t dri[] = {0xFF, 0xDD, 0, 4, uint8_t(units >> 8), uint8_t(units)};
            header.insert(header.begin() + std::ptrdiff_t(sos), dri, dri + 6);
            // data was copied before the insertion, so it is taken afresh with the new segment in
            // it.
            data = header;
            restarts = true;
        }
    }
    for (size_t i = 0; i < offs.size() && i < counts.size(); ++i) {
        const int64_t count = int64_t(std::min<uint64_t>(counts[i], uint64_t(s.Size())));
        // Strips may claim overlapping data: the joined stream stays within the allocation limit.
        if (TLRReadResult lim = CheckAlloc(int64_t(data.size()) + count, 1, "old-style JPEG data"); !lim.Ok())
            return r.Fail(lim.Code, lim.Message);
        const std::vector<uint8_t> part = ojpeg::At(s, base, offs[i], count);
        if (part.empty()) return r.Fail(lrrTruncated, "old-style JPEG strip " + std::to_string(i + 1));
        // Restart markers run cyclically from D0 to D7: the second strip (i = 1) is preceded by
        // D0, and i = 9 gives D0 again.
        if (i > 0 && restarts) data.insert(data.end(), {0xFF, uint8_t(0xD0 + ((i - 1) & 7))});
        data.insert(data.end(), part.begin(), part.end());
    }
    data.insert(data.end(), {0xFF, 0xD9});
    bool partial = false;
    if (!DecodeJpegStream(data, bmp, params, partial)) return r.Fail(lrrCorrupt, "old-style JPEG stream");
    if (partial) return r.Fail(lrrTruncated, "old-style JPEG stream");
    return true;
}

void NormaliseFloat(TLRBitmap& bmp, bool normalise)
{
    // lowest() and not min(), which for floats is the smallest positive number and would hide a
    // picture that is negative throughout.
    float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
    const int w = bmp.Width(), h = bmp.Height();
    if (normalise)
        for (int y = 0; y < h; ++y) {
            const float* row = reinterpret_cast<const float*>(bmp.Scanline(y));
            for (int x = 0; x < w; ++x)
                if (std::isfinite(row[x])) {
                    lo = std::min(lo, row[x]);
                    hi = std::max(hi, row[x]);
                }
        }
    // A picture already within 0..1 is not stretched, even if it uses a small part of that range.
    // hi > lo also excludes a flat picture, where the division would be by zero.
    const bool scale = normalise && hi > lo && (lo < 0 || hi > 1);
    for (int y = 0; y < h; ++y) {
        float* row = reinterpret_cast<float*>(bmp.Scanline(y));
        for (int x = 0; x < w; ++x) {
            float v = row[x];
            if (std::isnan(v)) v = 0;
            // With lo = -1 and hi = 3, a value of 1 becomes 2 / 4 = 0.5. Infinite samples took no
            // part in finding the range and go to its ends.
            if (scale) v = std::isfinite(v) ? (v - lo) / (hi - lo) : (v > 0 ? 1.0f : 0.0f);
            row[x] = v < 0 ? 0.0f : (v > 1 ? 1.0f : v);
        }
    }
}

// The EXIF directory (with its interoperability directory) and the GPS directory that a
// main directory points to.
void ReadSideDirectories(TLRStream& s, const TLRTIFFIFDReader& ifd, TIOParams& params)
{
    const int64_t base = ifd.Base();
    const bool be = ifd.BigEndian(), big = ifd.BigTIFF();
    if (const int64_t eo = ifd.Int(34665, 0, 0); eo > 0) {
        // Each side directory gets a reader of its own, because loading a directory replaces the
        // entries of the reader used, and the main one is still needed.
        TLRTIFFIFDReader exif(s, base, be, big);
        if (exif.ReadDirectoryAt(uint64_t(eo))) {
            ReadExif(exif, params);
            if (const int64_t io = exif.Int(40965, 0, 0); io > 0) {
                TLRTIFFIFDReader interop(s, base, be, big);
                if (interop.ReadDirectoryAt(uint64_t(io))) {
                    if (interop.Type(1) == 2) params.EXIF_InteropIndex = interop.String(1);
                    const std::vector<uint8_t> v = interop.Raw(2);
                    if (!v.empty())
                        params.EXIF_InteropVersion.assign(v.begin(), v.begin() + std::ptrdiff_t(std::min<size_t>(v.size(), 4)));
                }
            }
        }
    }
    if (const int64_t go = ifd.Int(34853, 0, 0); go > 0) {
        TLRTIFFIFDReader gps(s, base, be, big);
        if (gps.ReadDirectoryAt(uint64_t(go))) ReadGPS(gps, params);
    }
}

// The header at base: byte order, BigTIFF and the first directory's offset.
bool ReadHeader(TLRStream& s, int64_t base, bool& bigEndian, bool& bigTIFF, uint64_t& first, TResult& r)
{
    uint8_t h[16] = {};
    // Fewer than 4 bytes cannot even hold a signature and count as a foreign file; from 4 bytes on
    // a short header counts as truncated.
    if (!s.Seek(base) || s.Read(h, 8) < 8) return r.Fail(s.Size() - base >= 4 ? lrrTruncated : lrrBadSignature, "TIFF header");
    const bool le = h[0] == 'I' && h[1] == 'I';
    bigEndian = h[0] == 'M' && h[1] == 'M';
    if (!le && !bigEndian) return r.Fail(lrrBadSignature, "not a TIFF file");
    auto u16 = [&](const uint8_t* p) { return le ? uint32_t(p[0] | p[1] << 8) : uint32_t(p[0] << 8 | p[1]); };
    // 43 marks BigTIFF, with 64-bit offsets and a 16-byte header. Any other number is read with
    // the classic layout.
    bigTIFF = u16(h + 2) == 43;
    first = 0;
    if (bigTIFF) {
        // The read goes on at byte 8, where the first call left the stream. The two fields tested
        // are the size of an offset, which has to be 8, and a reserved zero.
        if (s.Read(h + 8, 8) < 8 || u16(h + 4) != 8 || u16(h + 6) != 0) return r.Fail(lrrCorrupt, "BigTIFF header");
        for (int i = 0; i < 8; ++i) first |= uint64_t(h[8 + (le ? i : 7 - i)]) << (8 * i);
    } else {
        for (int i = 0; i < 4; ++i) first |= uint64_t(h[4 + (le ? i : 3 - i)]) << (8 * i);
    }
    if (first == 0 || first >= uint64_t(s.Size() - base))
        return r.Fail(first == 0 ? lrrCorrupt : lrrTruncated, "first directory offset " + std::to_string(first));
    return true;
}

// The stored picture turned upright by the orientation tag (2..8); alpha turns with it.
bool ApplyOrientation(TLRBitmap& bmp, int orientation)
{
    if (orientation < 2 || orientation > 8) return true;
    const int w = bmp.Width(), h = bmp.Height();
    // Orientations 5 to 8 include a quarter turn, so width and height change places in the new
    // bitmap.
    const bool swap = orientation >= 5;
    // Maps a stored pixel to its upright place. For orientation 6 and a stored 4 x 3 picture the
    // result is 3 x 4, and (0, 0) goes to (3 - 1 - 0, 0) = (2, 0), the upper right corner. The
    // default case is orientation 8.
    auto target = [&](int x, int y, int& X, int& Y) {
        switch (orientation) {
            case 2: X = w - 1 - x; Y = y; break;
            case 3: X = w - 1 - x; Y = h - 1 - y; break;
            case 4: X = x; Y = h - 1 - y; break;
            case 5: X = y; Y = x; break;
            case 6: X = h - 1 - y; Y = x; break;
            case 7: X = h - 1 - y; Y = w - 1 - x; break;
            default: X = y; Y = w - 1 - x; break;
        }
    };
    auto turn = [&](TLRBitmap& src, TLRBitmap& dst) {
        if (!dst.Allocate(swap ? h : w, swap ? w : h, src.PixelFormat())) return false;
        if (src.PixelFormat() == lr8p) src.CopyPaletteTo(dst);
        const int bits = PixelFormatBits(src.PixelFormat());
        const int bytes = bits / 8;
        for (int y = 0; y < h; ++y) {
            // The source row is held while rows of another bitmap are fetched for every pixel, and
            // it has to be released once the row is done.
            const uint8_t* row = src.ScanlineHeld(y);
            for (int x = 0; x < w; ++x) {
                int X, Y;
                target(x, y, X, Y);
                if (bits == 1) dst.SetPixels_ie1(X, Y, (row[x >> 3] >> (7 - (x & 7))) & 1);
                else std::memcpy(dst.Scanline(Y) + size_t(X) * size_t(bytes), row + size_t(x) * size_t(bytes), size_t(bytes));
            }
            src.ReleaseScanline(row);
        }
        return true;
    };
    // The turned picture is built apart and assigned at the end. If memory runs out for it or for
    // its alpha, bmp still holds the picture as stored.
    TLRBitmap out;
    if (!turn(bmp, out)) return false;
    if (TLRBitmap* a = bmp.AlphaChannelIfAny()) {
        auto turned = std::make_unique<TLRBitmap>();
        if (!turn(*a, *turned)) return false;
        out.ReplaceAlphaChannel(std::move(turned));
        out.AlphaChannelIfAny()->SetFull(false);
    }
    bmp.Assign(out);
    if (!out.AlphaChannelIfAny()) bmp.RemoveAlphaChannel();
    return true;
}

}  // namespace

// The whole read: header, directory, tags, parameters, limits, then the pixels and the steps that
// need the finished picture. Every exit goes through done(), which turns r into the result. The
// order matters: the parameters are filled before the first check that can refuse the picture.
TLRReadResult ReadTIFFStreamEx(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                                 const TTIFFReadOptions& opt)
{
    TResult r;
    bool picture = false;  // the bitmap holds this file's rows
    auto done = [&]() {
        if (r.status != lrrOk) prog.Abort();
        TLRReadResult res;
        res.Code = r.status;
        res.Message = r.message;
        // Rows are reported as kept only when the bitmap holds this file's data, and not after a
        // cancelled read. A rowsKept of -1 means that no strip or tile limited them, so the full
        // height counts.
        if (picture && r.status != lrrCancelled) res.KeepRows(r.rowsKept >= 0 ? r.rowsKept : bmp.Height());
        return res;
    };
    prog.Report(0);
    // Offsets in a TIFF file count from its header. When the file is embedded in a larger stream,
    // base is added to each of them.
    const int64_t base = opt.BaseIsStreamPosition ? s.Position() : 0;
    bool be = false, big = false;
    uint64_t first = 0;
    if (!ReadHeader(s, base, be, big, first, r)) return done();
    auto dir = std::make_unique<TLRTIFFIFDReader>(s, base, be, big);
    int count = 0;
    const int index = params.ImageIndex();
    const bool found = dir->ReadDirectory(std::max(index, 0), count, first);
    params.SetImageCount(count);
    if (!found) {
        // No directory at all means that the chain's start could not be read; otherwise the index
        // is too high or its directory is damaged, and the message gives the count.
        r.Fail(count == 0 ? lrrTruncated : lrrCorrupt,
               "image " + std::to_string(index) + " not found (" + std::to_string(count) + " directories)");
        params.SetImageIndex(index);
        return done();
    }
    if (params.TIFF_SubIndex >= 0) {
        const int64_t sub = dir->Int(330, uint64_t(params.TIFF_SubIndex), 0);
        if (sub > 0) {
            // A second reader is used so that the main directory remains in place when the
            // sub-image's directory cannot be loaded; the main image is then read instead.
            auto subDir = std::make_unique<TLRTIFFIFDReader>(s, base, be, big);
            if (subDir->ReadDirectoryAt(uint64_t(sub))) dir = std::move(subDir);
        }
    }
    // Taken only now, since dir may just have been replaced by the sub-image's directory.
    const TLRTIFFIFDReader& ifd = *dir;
    ReadSideDirectories(s, ifd, params);

    TTiffImage im;
    const bool tagsOk = ReadImageTags(ifd, im, r);
    // Runs before tagsOk is looked at, so that the parameters describe the file even if its tags
    // are refused.
    FillParams(ifd, im, count, params);
    params.SetImageIndex(index);
    if (!tagsOk) return done();
    // One tile alone when asked.
    int64_t onlyTile = -1;
    if (im.tiled && params.TIFF_GetTile >= 0) {
        onlyTile = params.TIFF_GetTile;
        params.Width = params.SourceWidth = int(im.tileW);
        params.Height = params.SourceHeight = int(im.tileH);
    }
    // A header-only read ends before the limits are checked, so size and format can be queried
    // even for a picture too large to load.
    if (opt.HeaderOnly) return done();
    if (im.width <= 0 || im.height <= 0) {
        r.Fail(lrrCorrupt, "image size " + std::to_string(im.width) + " x " + std::to_string(im.height));
        return done();
    }
    if (TLRReadResult lim = CheckPictureSize(im.width, im.height); !lim.Ok()) {
        r.Fail(lim.Code, lim.Message);
        return done();
    }
    // Compression 6 is old-style JPEG by definition. The second half catches files that carry an
    // interchange stream tag under another number, unless it is LZW or new-style JPEG or tag 512
    // names a process other than baseline.
    const bool oldJpeg = im.compression == 6 || (ifd.Find(513) >= 0 && im.compression != 5 && im.compression != 7 &&
                                                 ifd.Int(512, 0, 1) < 2);
    if (oldJpeg) {
        // An incomplete JPEG fails and still leaves a bitmap, whose rows are then reported as
        // kept.
        picture = ReadOldJpeg(s, ifd, im, bmp, params, r) || !bmp.IsEmpty();
        prog.Report(100);
        return done();
    }
    static constexpr int kKnown[] = {1, 2, 3, 4, 5, 7, 8, 32773, 32946};
    if (std::find(std::begin(kKnown), std::end(kKnown), im.compression) == std::end(kKnown)) {
        r.Fail(lrrUnsupported, "compression " + std::to_string(im.compression));
        return done();
    }
    if (im.compression == 7 && im.bps != 8) {
        r.Fail(lrrUnsupported, "JPEG with " + std::to_string(im.bps) + "-bit samples");
        return done();
    }
    if (!ChooseLayout(im, params.NativePixelFormat, opt.IgnoreAlpha, r) || !ReadUnitTables(ifd, im, r)) return done();
    im.ccittWhiteIsOne = im.compression >= 2 && im.compression <= 4;
    // The CCITT decoder produces rows of 1-bit pixels, which no other layout's conversion could
    // interpret.
    if (im.ccittWhiteIsOne && im.layout != lyBilevel) {
        r.Fail(lrrUnsupported, "CCITT coding of a picture that is not bilevel");
        return done();
    }
    if (onlyTile >= 0) {
        // Both divisions round up: 100 x 130 pixels in tiles of 64 x 64 are 2 * 3 = 6 tiles,
        // numbered 0 to 5.
        const int64_t tiles = ((im.width + im.tileW - 1) / im.tileW) * ((im.height + im.tileH - 1) / im.tileH);
        if (onlyTile >= tiles) {
            r.Fail(lrrCorrupt, "tile " + std::to_string(onlyTile) + " of " + std::to_string(tiles));
            return done();
        }
    }
    const int outW = onlyTile >= 0 ? int(im.tileW) : im.width, outH = onlyTile >= 0 ? int(im.tileH) : im.height;
    if (!bmp.Allocate(outW, outH, im.out)) {
        r.Fail(lrrOutOfMemory, "" + std::to_string(outW) + " x " + std::to_string(outH));
        return done();
    }
    if (im.out == lr8p) {
        for (int i = 0; i < 256; ++i) bmp.SetPaletteEntry(i, im.palette[i]);
        bmp.SetPaletteUsed(im.paletteEntries);
    }
    // Set before decoding, so that a failure part of the way through still reports the rows
    // decoded until then.
    picture = true;
    TTiffDecoder dec(s, im, bmp, prog, r, opt.Threads);
    dec.Run(onlyTile, base);
    // The normalisation needs every sample in its original range, so it comes after all strips and
    // before the reduction to 24 bits, which would cut off values outside 0..1.
    if (im.out == lr32f) {
        NormaliseFloat(bmp, params.TIFF_NormalizeFloat);
        if (!params.NativePixelFormat) bmp.SetPixelFormat(lr24RGB);
    }
    if (TLRBitmap* a = im.useAlpha ? bmp.AlphaChannelIfAny() : nullptr) {  // an alpha of 255 only is dropped
        bool opaque = true;
        for (int y = 0; y < a->Height() && opaque; ++y) {
            const uint8_t* row = a->Scanline(y);
            // The scan ends at the first row with a value other than 255, so only a fully opaque
            // alpha is read to the end.
            opaque = std::all_of(row, row + a->Width(), [](uint8_t v) { return v == 255; });
        }
        if (opaque) bmp.RemoveAlphaChannel();
    }
    if ((params.TIFF_EnableAdjustOrientation || params.EnableAdjustOrientation) && params.TIFF_Orientation != 1) {
        if (!ApplyOrientation(bmp, params.TIFF_Orientation)) r.Fail(lrrOutOfMemory, "turning by the orientation");
        // The pixels are upright now. The tag is set to 1 so that nobody turns them a second time,
        // and the size follows the turned bitmap.
        params.TIFF_Orientation = params.EXIF_Orientation = 1;
        params.Width = params.SourceWidth = bmp.Width();
        params.Height = params.SourceHeight = bmp.Height();
    }
    if (r.status == lrrOk) prog.Report(100);
    return done();
}

// Reads the TIFF structure inside an EXIF block that is already in memory. False means that the
// header is not one; true is returned even if the directory behind a valid header cannot be read,
// and then little more than EXIF_HasEXIFData is set.
bool ReadEXIFBlock(const uint8_t* data, size_t size, TIOParams& params)
{
    if (!data || size < 8) return false;
    const bool le = data[0] == 'I' && data[1] == 'I', be = data[0] == 'M' && data[1] == 'M';
    if (!le && !be) return false;
    auto u = [&](size_t at, int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= uint64_t(data[at + size_t(be ? n - 1 - i : i)]) << (8 * i);
        return v;
    };
    if (u(2, 2) != 42) return false;
    TLRMemoryStream s(data, int64_t(size));
    // Offsets in the block count from its own first byte, so the base is 0.
    TLRTIFFIFDReader main(s, 0, be, false);
    params.EXIF_HasEXIFData = true;
    if (!main.ReadDirectoryAt(u(4, 4))) return true;
    auto text = [&](int tag, std::string& to) {
        // A missing tag leaves the parameter as it was, so values from another source are not
        // erased.
        if (main.Find(tag) >= 0) to = main.String(tag);
    };
    text(270, params.EXIF_ImageDescription);
    text(271, params.EXIF_Make);
    text(272, params.EXIF_Model);
    text(305, params.EXIF_Software);
    text(306, params.EXIF_DateTime);
    text(315, params.EXIF_Artist);
    text(33432, params.EXIF_Copyright);
    if (main.Find(274) >= 0) params.EXIF_Orientation = int(main.Int(274));
    // Resolutions are taken only when stored as unsigned rationals; with another type the
    // parameter keeps its value.
    if (main.Type(282) == 5) params.EXIF_XResolution = main.Real(282);
    if (main.Type(283) == 5) params.EXIF_YResolution = main.Real(283);
    if (main.Find(296) >= 0) params.EXIF_ResolutionUnit = int(main.Int(296));
    ReadSideDirectories(s, main, params);
    // The second directory holds the thumbnail as a JPEG stream.
    TLRTIFFIFDReader thumb(s, 0, be, false);
    if (main.NextOffset() != 0 && thumb.ReadDirectoryAt(main.NextOffset())) {
        const int64_t off = thumb.Int(513, 0, 0), len = thumb.Int(514, 0, 0);
        // Offset and length are tested one after the other against the block's size, so their sum
        // is never formed before it is known to fit.
        if (off > 0 && len > 0 && off <= int64_t(size) && len <= int64_t(size) - off)
            params.EXIF_Thumbnail.assign(data + off, data + off + len);
    }
    return true;
}

TLRReadResult ReadTIFFStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                             const TLRReadRequest& req)
{
    // Options not set here keep their defaults; the request's header-only flag is the one thing
    // passed on.
    TTIFFReadOptions opt;
    opt.HeaderOnly = req.HeaderOnly;
    return ReadTIFFStreamEx(s, bmp, params, prog, opt);
}

}  // namespace lr
