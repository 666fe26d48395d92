// The TIFF reader: classic TIFF and BigTIFF in either byte order, directory chains and
// sub-directories, strips and tiles, planar layouts, predictors, every compression the
// reader knows (none, CCITT modified Huffman, Group 3, Group 4, LZW old and new, PackBits,
// Deflate, JPEG, old-style JPEG from its interchange stream or its table tags), and the photometric
// conversions into a TLRBitmap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/LRReadResult.h"

namespace lr {

class TLRStream;
class TLRBitmap;
class TIOParams;
struct TProgressRec;
struct TLRReadRequest;

struct TTIFFReadOptions {
    bool HeaderOnly = false;   // parameters only
    bool IgnoreAlpha = false;  // no alpha channel from extra samples
    // Offsets count from the stream position at the call (a TIFF embedded in another
    // stream); false: from the stream's start.
    bool BaseIsStreamPosition = true;
    // Threads decoding strips or tiles: 0 chooses by the picture's size and the processors,
    // 1 decodes on the calling thread. Results, progress and abort are the same either way.
    int Threads = 0;
};

// Reads the image params.ImageIndex() (and the sub-directory TIFF_SubIndex, the tile
// TIFF_GetTile when asked) at the stream's current position. The directory count goes to
// params.ImageCount(). A failure sets the abort flag; rows decoded before a truncated or
// corrupt strip stay in the bitmap (the result is then partial).
TLRReadResult ReadTIFFStreamEx(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                                 const TTIFFReadOptions& opt);

// The frame's form (io/LRCodec.h).
TLRReadResult ReadTIFFStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                             const TLRReadRequest& req);

// One directory entry as stored.
struct TTIFFEntry {
    uint16_t Tag = 0, Type = 0;
    uint64_t Count = 0;
    uint64_t Value = 0;        // the value field (an offset when the data does not fit in it)
    uint8_t Inline[8] = {};    // the value field's bytes as stored
};

// The directory reader: one directory of a TIFF structure in memory or in a stream.
// Every offset, count and element index is checked against the data before use; a tag
// whose data lies outside the stream reads as missing.
class TLRTIFFIFDReader {
public:
    TLRTIFFIFDReader(TLRStream& s, int64_t base, bool bigEndian, bool bigTIFF)
        : s_(s), base_(base), bigEndian_(bigEndian), bigTIFF_(bigTIFF) {}

    // Walks the chain from firstOffset and reads directory `index` (directories of 0
    // entries are not counted). Loops, offsets outside the stream and offsets below the
    // header end the chain. `count` receives the directories counted.
    bool ReadDirectory(int index, int& count, uint64_t firstOffset);
    // Reads the one directory at `offset`.
    bool ReadDirectoryAt(uint64_t offset);

    int Find(int tag) const;  // entry index or -1
    uint64_t Count(int tag) const;
    int Type(int tag) const;
    // Element i as an integer (a rational rounded to nearest), def when missing.
    int64_t Int(int tag, uint64_t i = 0, int64_t def = 0) const;
    // Element i as a double (rationals: a zero denominator counts as 1), def when missing.
    double Real(int tag, uint64_t i = 0, double def = 0) const;
    // Every element as integers; at most maxCount of them (more reads as missing).
    std::vector<uint64_t> Array(int tag, uint64_t maxCount) const;
    std::vector<uint8_t> Raw(int tag) const;
    // count bytes, cut at the first zero byte.
    std::string String(int tag) const;
    // A UTF-16 little-endian string of the Windows "XP" tags.
    std::u16string XPString(int tag) const;
    // The data offset of a tag (absolute in the stream) and its size in bytes; false when
    // the data does not lie inside the stream.
    bool DataRange(int tag, int64_t& offset, int64_t& size) const;

    bool BigEndian() const { return bigEndian_; }
    bool BigTIFF() const { return bigTIFF_; }
    int64_t Base() const { return base_; }
    uint64_t NextOffset() const { return next_; }
    const std::vector<TTIFFEntry>& Entries() const { return entries_; }

private:
    bool ReadEntries(int64_t at, uint64_t n);
    bool ElementBytes(const TTIFFEntry& e, uint64_t i, uint8_t* out) const;
    uint64_t Decode(const uint8_t* p, int size) const;

    TLRStream& s_;
    int64_t base_;
    bool bigEndian_, bigTIFF_;
    uint64_t next_ = 0;
    std::vector<TTIFFEntry> entries_;
};

// Size in bytes of one element of a TIFF field type (0 for an unknown type).
int TIFFTypeSize(int type);

// Reads an EXIF block (the TIFF structure of a JPEG's "Exif" APP1 segment, without that
// prefix) into the parameters: the main directory's strings, orientation and resolution,
// the EXIF, GPS and interoperability directories, and the thumbnail of the second
// directory. False when the block has no TIFF header; the parameters are then unchanged.
bool ReadEXIFBlock(const uint8_t* data, size_t size, TIOParams& params);

}  // namespace lr
