// The TIFF decompressors.
//
// Limits: LZW codes at most 12 bits and 4096 table entries; CCITT runs are clamped to the
// row (a run past it is corrupt data), at most 2560 + 1728 per make-up sequence step; JPEG
// streams must have exactly the strip's width and at most its rows and components.
#include "io/codecs/LRTiffDecoders.h"

#include "io/codecs/LRLZW.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lr {

// ---------------------------------------------------------------------------------------
// LZW

TTIFFDecodeStatus DecodeTIFFLZW(const uint8_t* in, size_t n, uint8_t* out, size_t outSize, size_t* written)
{
    // These options select TIFF's variant of LZW: 8-bit literals, codes packed from the high bit
    // down, and the change to a longer code made one entry early. With a different setting the
    // decoder would lose step with the code boundaries.
    lzw::TOptions o;
    o.MinCodeSize = 8;
    o.MsbFirst = true;
    o.EarlyChange = true;
    const lzw::TResult r = lzw::Decode(in, n, out, outSize, o);
    // The byte count is handed over whatever the status, so a caller can keep the good start of a
    // damaged strip. A status other than ok or truncated is reported as tdCorrupt.
    if (written) *written = r.Written;
    return r.Status == lzw::lzwOk ? tdOk : (r.Status == lzw::lzwTruncated ? tdTruncated : tdCorrupt);
}

// ---------------------------------------------------------------------------------------
// PackBits

TTIFFDecodeStatus DecodePackBits(const uint8_t* in, size_t n, uint8_t* out, size_t outSize, size_t* written)
{
    size_t ip = 0, op = 0;
    // The destructor stores op through the caller's pointer on every return, so the early
    // tdTruncated exits also report the bytes produced. It holds op by reference and therefore
    // must be declared after it.
    struct TReport {
        size_t* to;
        size_t& op;
        ~TReport() { if (to) *to = op; }
    } report{written, op};
    // A full output ends the loop, and input left over at that point is ignored.
    while (op < outSize) {
        if (ip >= n) return tdTruncated;
        // The header byte is signed. A value of 2 copies the next 3 bytes, 0xFD (-3) repeats the
        // next byte 4 times, and 0x80 (-128) matches neither branch and produces nothing.
        const int h = int8_t(in[ip++]);
        if (h >= 0) {
            const size_t count = size_t(h) + 1;
            // The literal is limited twice: by the input left, then by the room in the output. ip
            // moves by avail rather than take, because literal bytes that found no room still
            // belong to this packet.
            const size_t avail = std::min(count, n - ip);
            const size_t take = std::min(avail, outSize - op);
            std::memcpy(out + op, in + ip, take);
            op += take;
            ip += avail;
            // A literal cut short by the end of the input still counts as success when its bytes
            // filled the output.
            if (avail < count) return op >= outSize ? tdOk : tdTruncated;
        } else if (h != -128) {
            if (ip >= n) return tdTruncated;
            const size_t count = std::min(size_t(1 - h), outSize - op);
            std::memset(out + op, in[ip++], count);
            op += count;
        }
    }
    return tdOk;
}

// ---------------------------------------------------------------------------------------
// Deflate

TTIFFDecodeStatus DecodeDeflate(const uint8_t* in, size_t n, uint8_t* out, size_t outSize, size_t* written)
{
    z_stream z{};
    if (inflateInit2(&z, 15 + 32) != Z_OK) return tdOutOfMemory;  // zlib or gzip header
    TTIFFDecodeStatus st = tdOk;
    size_t ip = 0, op = 0;
    for (;;) {
        // zlib counts in uInt, which can be narrower than size_t, so both sides are fed in pieces
        // of at most 1 GiB and the totals are kept in ip and op.
        const uInt inChunk = uInt(std::min<size_t>(n - ip, 1u << 30));
        const uInt outChunk = uInt(std::min<size_t>(outSize - op, 1u << 30));
        z.next_in = const_cast<Bytef*>(in + ip);
        z.avail_in = inChunk;
        z.next_out = out + op;
        z.avail_out = outChunk;
        // With all of the input and the output in one call, zlib keeps no window copy.
        const bool whole = inChunk == n - ip && outChunk == outSize - op;
        const int r = inflate(&z, whole ? Z_FINISH : Z_NO_FLUSH);
        // avail_in and avail_out now hold what zlib left unused, so the differences are the bytes
        // consumed and produced in this round.
        ip += inChunk - z.avail_in;
        op += outChunk - z.avail_out;
        // A full output is tested before the return code, so Z_BUF_ERROR from a Z_FINISH call that
        // exactly filled the strip is not a failure. A stream that ends early also leaves here
        // with tdOk, so a short strip shows up only as a written count below outSize.
        if (op >= outSize || r == Z_STREAM_END) break;
        // Another round makes sense only while zlib made progress and input remains, either in
        // this piece or beyond it.
        if (r == Z_OK && (z.avail_in > 0 || ip < n)) continue;
        if (r == Z_DATA_ERROR || r == Z_NEED_DICT) st = tdCorrupt;
        else if (r == Z_MEM_ERROR) st = tdOutOfMemory;
        else st = tdTruncated;  // the input ended before the strip was full
        break;
    }
    inflateEnd(&z);
    if (written) *written = op;
    return st;
}

// ---------------------------------------------------------------------------------------
// CCITT

namespace {

// The length is part of a code's identity, since the same value recurs at several lengths: among
// the white codes 0x07 means run 2 with 4 bits, run 10 with 5 bits and run 1 with 6 bits.
struct TCode {
    uint16_t bits;  // the code, right-aligned
    uint8_t len;
    int16_t run;
};

// T.4 run-length codes: terminating codes 0..63, make-up codes 64..1728, and the make-up
// codes 1792..2560 shared by both colours.
constexpr TCode kWhite[] = {
    {0x35, 8, 0}, {0x07, 6, 1}, {0x07, 4, 2}, {0x08, 4, 3}, {0x0B, 4, 4}, {0x0C, 4, 5}, {0x0E, 4, 6},
    {0x0F, 4, 7}, {0x13, 5, 8}, {0x14, 5, 9}, {0x07, 5, 10}, {0x08, 5, 11}, {0x08, 6, 12}, {0x03, 6, 13},
    {0x34, 6, 14}, {0x35, 6, 15}, {0x2A, 6, 16}, {0x2B, 6, 17}, {0x27, 7, 18}, {0x0C, 7, 19}, {0x08, 7, 20},
    {0x17, 7, 21}, {0x03, 7, 22}, {0x04, 7, 23}, {0x28, 7, 24}, {0x2B, 7, 25}, {0x13, 7, 26}, {0x24, 7, 27},
    {0x18, 7, 28}, {0x02, 8, 29}, {0x03, 8, 30}, {0x1A, 8, 31}, {0x1B, 8, 32}, {0x12, 8, 33}, {0x13, 8, 34},
    {0x14, 8, 35}, {0x15, 8, 36}, {0x16, 8, 37}, {0x17, 8, 38}, {0x28, 8, 39}, {0x29, 8, 40}, {0x2A, 8, 41},
    {0x2B, 8, 42}, {0x2C, 8, 43}, {0x2D, 8, 44}, {0x04, 8, 45}, {0x05, 8, 46}, {0x0A, 8, 47}, {0x0B, 8, 48},
    {0x52, 8, 49}, {0x53, 8, 50}, {0x54, 8, 51}, {0x55, 8, 52}, {0x24, 8, 53}, {0x25, 8, 54}, {0x58, 8, 55},
    {0x59, 8, 56}, {0x5A, 8, 57}, {0x5B, 8, 58}, {0x4A, 8, 59}, {0x4B, 8, 60}, {0x32, 8, 61}, {0x33, 8, 62},
    {0x34, 8, 63},
    {0x1B, 5, 64}, {0x12, 5, 128}, {0x17, 6, 192}, {0x37, 7, 256}, {0x36, 8, 320}, {0x37, 8, 384},
    {0x64, 8, 448}, {0x65, 8, 512}, {0x68, 8, 576}, {0x67, 8, 640}, {0xCC, 9, 704}, {0xCD, 9, 768},
    {0xD2, 9, 832}, {0xD3, 9, 896}, {0xD4, 9, 960}, {0xD5, 9, 1024}, {0xD6, 9, 1088}, {0xD7, 9, 1152},
    {0xD8, 9, 1216}, {0xD9, 9, 1280}, {0xDA, 9, 1344}, {0xDB, 9, 1408}, {0x98, 9, 1472}, {0x99, 9, 1536},
    {0x9A, 9, 1600}, {0x18, 6, 1664}, {0x9B, 9, 1728},
};
// Black codes range from 2 bits, for the runs 2 and 3, to 13 bits for the longer make-up runs. The
// longest one sets the size of kPeek.
constexpr TCode kBlack[] = {
    {0x37, 10, 0}, {0x02, 3, 1}, {0x03, 2, 2}, {0x02, 2, 3}, {0x03, 3, 4}, {0x03, 4, 5}, {0x02, 4, 6},
    {0x03, 5, 7}, {0x05, 6, 8}, {0x04, 6, 9}, {0x04, 7, 10}, {0x05, 7, 11}, {0x07, 7, 12}, {0x04, 8, 13},
    {0x07, 8, 14}, {0x18, 9, 15}, {0x17, 10, 16}, {0x18, 10, 17}, {0x08, 10, 18}, {0x67, 11, 19},
    {0x68, 11, 20}, {0x6C, 11, 21}, {0x37, 11, 22}, {0x28, 11, 23}, {0x17, 11, 24}, {0x18, 11, 25},
    {0xCA, 12, 26}, {0xCB, 12, 27}, {0xCC, 12, 28}, {0xCD, 12, 29}, {0x68, 12, 30}, {0x69, 12, 31},
    {0x6A, 12, 32}, {0x6B, 12, 33}, {0xD2, 12, 34}, {0xD3, 12, 35}, {0xD4, 12, 36}, {0xD5, 12, 37},
    {0xD6, 12, 38}, {0xD7, 12, 39}, {0x6C, 12, 40}, {0x6D, 12, 41}, {0xDA, 12, 42}, {0xDB, 12, 43},
    {0x54, 12, 44}, {0x55, 12, 45}, {0x56, 12, 46}, {0x57, 12, 47}, {0x64, 12, 48}, {0x65, 12, 49},
    {0x52, 12, 50}, {0x53, 12, 51}, {0x24, 12, 52}, {0x37, 12, 53}, {0x38, 12, 54}, {0x27, 12, 55},
    {0x28, 12, 56}, {0x58, 12, 57}, {0x59, 12, 58}, {0x2B, 12, 59}, {0x2C, 12, 60}, {0x5A, 12, 61},
    {0x66, 12, 62}, {0x67, 12, 63},
    {0x0F, 10, 64}, {0xC8, 12, 128}, {0xC9, 12, 192}, {0x5B, 12, 256}, {0x33, 12, 320}, {0x34, 12, 384},
    {0x35, 12, 448}, {0x6C, 13, 512}, {0x6D, 13, 576}, {0x4A, 13, 640}, {0x4B, 13, 704}, {0x4C, 13, 768},
    {0x4D, 13, 832}, {0x72, 13, 896}, {0x73, 13, 960}, {0x74, 13, 1024}, {0x75, 13, 1088}, {0x76, 13, 1152},
    {0x77, 13, 1216}, {0x52, 13, 1280}, {0x53, 13, 1344}, {0x54, 13, 1408}, {0x55, 13, 1472},
    {0x5A, 13, 1536}, {0x5B, 13, 1600}, {0x64, 13, 1664}, {0x65, 13, 1728},
};
// These rows go into both lookup tables, so their codes must not be a prefix of, or start with,
// any white or black code.
constexpr TCode kExtended[] = {
    {0x08, 11, 1792}, {0x0C, 11, 1856}, {0x0D, 11, 1920}, {0x12, 12, 1984}, {0x13, 12, 2048},
    {0x14, 12, 2112}, {0x15, 12, 2176}, {0x16, 12, 2240}, {0x17, 12, 2304}, {0x1C, 12, 2368},
    {0x1D, 12, 2432}, {0x1E, 12, 2496}, {0x1F, 12, 2560},
};

// Must be at least the longest code length in the tables, or the shift in TRunTable::Add would go
// negative.
constexpr int kPeek = 13;

// A 13-bit lookup: every prefix value holds the run and length of the code it starts with
// (length 0: no code).
struct TRunTable {
    // Zero-filled at the start. An unused slot is recognised by len 0 and not by run 0, because a
    // run of 0 is a real code.
    std::array<int16_t, 1 << kPeek> run{};
    std::array<uint8_t, 1 << kPeek> len{};
    template <size_t N>
    void Add(const TCode (&codes)[N])
    {
        // A code shorter than 13 bits fills all slots that begin with it, whatever bits follow.
        // White run 2 is 0111 with 4 bits, so shift is 9 and the 512 slots from 0x0E00 to 0x0FFF
        // get run 2 and length 4. No code is the prefix of another, so no slot is written twice.
        for (const TCode& c : codes) {
            const int shift = kPeek - c.len;
            for (int v = 0; v < (1 << shift); ++v) {
                run[size_t((c.bits << shift) | v)] = c.run;
                len[size_t((c.bits << shift) | v)] = c.len;
            }
        }
    }
};

// The table is built on the first call. C++ makes the initialisation of a local static
// thread-safe, so strips decoded on several threads can share it; after that it is read-only.
const TRunTable& WhiteTable()
{
    static const TRunTable t = [] { TRunTable r; r.Add(kWhite); r.Add(kExtended); return r; }();
    return t;
}
const TRunTable& BlackTable()
{
    static const TRunTable t = [] { TRunTable r; r.Add(kBlack); r.Add(kExtended); return r; }();
    return t;
}

// Reads bits from the high end of each byte. pos_ counts bits from the start of the data and may
// run past the end, where Peek supplies zeros, so callers use AtEnd to tell real data from
// padding.
class TBitReader {
public:
    TBitReader(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    // The next `count` (at most 24) bits, zero past the end.
    uint32_t Peek(int count) const
    {
        // Four bytes are gathered and up to 7 leading bits shifted out, which leaves at least 25
        // valid bits and explains the limit of 24. At bit position 10, Peek(3) loads bytes 1 to 4,
        // shifts left by 2 and then right by 29, giving bits 10 to 12. A count of 0 is not
        // allowed, as it would shift by 32.
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const size_t b = (pos_ >> 3) + size_t(i);
            v = (v << 8) | (b < n_ ? d_[b] : 0);
        }
        return (v << (pos_ & 7)) >> (32 - count);
    }
    void Skip(int count) { pos_ += size_t(count); }
    bool AtEnd() const { return pos_ >= n_ * 8; }
    // Rounds up to a multiple of 8: position 17 becomes 24, while 16 stays.
    void AlignToByte() { pos_ = (pos_ + 7) & ~size_t(7); }
    size_t BitPos() const { return pos_; }

    // Skips fill bits and an EOL (at least 11 zeros, then a 1) when one comes next.
    bool SkipEOL()
    {
        // The scan runs on a copy of the position, so a false return consumes nothing and the
        // zeros remain available as the start of a normal code.
        size_t p = pos_;
        int zeros = 0;
        while (p < n_ * 8 && !((d_[p >> 3] >> (7 - (p & 7))) & 1)) {
            ++zeros;
            ++p;
        }
        // There is no upper limit on the zeros, which is how fill bits before an EOL are
        // swallowed. Zeros that reach the end of the data without a 1 are not an EOL.
        if (zeros < 11 || p >= n_ * 8) return false;
        pos_ = p + 1;
        return true;
    }

private:
    const uint8_t* d_;
    size_t n_;
    size_t pos_ = 0;
};

// One run: make-up codes then a terminating code; -1 on a code that is not in the table.
int ReadRun(TBitReader& br, bool white)
{
    const TRunTable& t = white ? WhiteTable() : BlackTable();
    int total = 0;
    // Make-up codes add up until a run below 64 ends the sequence. White 200 is 192 plus 8, and a
    // run of exactly 64 needs a closing 0 code. The guard caps the sequence at 64 codes, so the
    // sum stays far inside int.
    for (int guard = 0; guard < 64; ++guard) {
        if (br.AtEnd()) return -1;
        const uint32_t v = br.Peek(kPeek);
        const int len = t.len[v];
        if (len == 0) return -1;
        br.Skip(len);
        const int run = t.run[v];
        total += run;
        if (run < 64) return total;
    }
    return -1;
}

// Paints black runs of a row that starts white; x0..x1 exclusive, already clamped.
void PaintBlack(uint8_t* row, int x0, int x1)
{
    // Black is a cleared bit and the leftmost pixel is the high bit. x = 10 clears 0x20 in byte 1.
    // Since bits are only ever cleared, the row must be set to all ones beforehand, as DecodeCCITT
    // does.
    for (int x = x0; x < x1; ++x) row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
}

// Positions rise or repeat. Even indexes are changes from white to black and odd ones from black
// to white, and DecodeRow2D relies on this parity when it picks b1.
struct TLine {
    std::vector<int> changes;  // changing elements, each colour change position
};

// One-dimensional row; false on a bad code (the row keeps what was decoded).
bool DecodeRow1D(TBitReader& br, int width, uint8_t* row, TLine& cur, bool& overrun)
{
    cur.changes.clear();
    int a0 = 0;
    bool white = true;
    // Runs alternate starting with white, so a row that begins black is coded with a white run of
    // 0. That run still adds its position 0 to the changes, which keeps the parity right.
    while (a0 < width) {
        const int run = ReadRun(br, white);
        if (run < 0) return false;
        int a1 = a0 + run;
        // An overlong run is cut at the row's end and only flagged, so the row is kept and
        // decoding goes on; DecodeCCITT reports the flag at the end.
        if (a1 > width) {
            overrun = true;
            a1 = width;
        }
        if (!white) PaintBlack(row, a0, a1);
        a0 = a1;
        cur.changes.push_back(a0);
        white = !white;
    }
    return true;
}

// Two-dimensional row against the reference line (T.4 2D / T.6).
bool DecodeRow2D(TBitReader& br, int width, uint8_t* row, const TLine& ref, TLine& cur, bool& overrun)
{
    cur.changes.clear();
    // The row starts at an imaginary white pixel left of column 0. With 0 in place of -1, a
    // reference change at column 0 would not count as right of a0.
    int a0 = -1;
    bool white = true;
    size_t bi = 0;  // search start in the reference changes
    const std::vector<int>& rc = ref.changes;
    // Past its last change the reference line is treated as changing at width, so an empty list
    // acts as an all-white row and a lone V0 code then completes a white row.
    auto refAt = [&](size_t i) { return i < rc.size() ? rc[i] : width; };
    auto paint = [&](int from, int to, bool w) {
        from = std::max(from, 0);
        to = std::min(to, width);
        if (!w && to > from) PaintBlack(row, from, to);
    };
    // A vertical code may land exactly on a0, and a horizontal one may hold two zero runs, so a
    // step need not advance. The guard bounds the work on such data.
    for (int guard = 0; a0 < width && guard < 4 * width + 16; ++guard) {
        // b1: the first change on the reference line right of a0 and of the opposite colour
        // to a0's, i.e. at an even index while the current colour is white.
        while (bi > 0 && refAt(bi - 1) > a0) --bi;
        while (refAt(bi) <= a0 && bi < rc.size()) ++bi;
        // With reference changes 3, 8, 12 and a0 = 3, the search stops at index 1. If the current
        // colour is black, b1 is 8 and b2 is 12; if it is white, the index moves to 2, so b1 is 12
        // and b2 is width.
        if ((bi & 1) != (white ? 0u : 1u)) ++bi;
        const int b1 = refAt(bi), b2 = refAt(bi + 1);
        if (br.AtEnd()) return false;
        // Seven bits cover the longest mode code, VR3 or VL3. Each test shifts away the bits
        // beyond its own code, so the order of the tests does not matter.
        const uint32_t v = br.Peek(7);
        if (v >> 6 == 1) {  // V0: 1
            br.Skip(1);
            paint(a0, b1, white);
            a0 = b1;
            cur.changes.push_back(a0);
            white = !white;
        } else if (v >> 4 == 1) {  // horizontal: 001
            br.Skip(3);
            const int r1 = ReadRun(br, white);
            if (r1 < 0) return false;
            const int r2 = ReadRun(br, !white);
            if (r2 < 0) return false;
            // The first run counts from column 0 when a0 is still the imaginary -1.
            const int start = std::max(a0, 0);
            int a1 = start + r1, a2 = a1 + r2;
            if (a2 > width) overrun = true;
            a1 = std::min(a1, width);
            a2 = std::min(a2, width);
            paint(start, a1, white);
            paint(a1, a2, !white);
            // Both ends are recorded and the colour is left alone: two runs bring the row back to
            // the colour it had before.
            cur.changes.push_back(a1);
            cur.changes.push_back(a2);
            a0 = a2;
        } else if (v >> 3 == 1) {  // pass: 0001
            br.Skip(4);
            paint(a0, b2, white);
            // Pass mode moves a0 below b2 without a colour change, so nothing is added to the
            // changes; an entry here would break their parity.
            a0 = b2;
        } else {
            int delta;
            if (v >> 4 == 3) { br.Skip(3); delta = 1; }          // VR1 011
            else if (v >> 4 == 2) { br.Skip(3); delta = -1; }    // VL1 010
            else if (v >> 1 == 3) { br.Skip(6); delta = 2; }     // VR2 000011
            else if (v >> 1 == 2) { br.Skip(6); delta = -2; }    // VL2 000010
            else if (v == 3) { br.Skip(7); delta = 3; }          // VR3 0000011
            else if (v == 2) { br.Skip(7); delta = -3; }         // VL3 0000010
            else return false;                                    // EOL, extensions: not a row code
            int a1 = b1 + delta;
            // A change left of a0 is corrupt data. At the start of the row a negative result is
            // accepted and raised to 0 below: b1 = 2 with VL3 gives -1, which becomes 0.
            if (a1 < std::max(a0, 0) && a0 >= 0) return false;
            if (a1 > width) {
                overrun = true;
                a1 = width;
            }
            a1 = std::max(a1, 0);
            paint(a0, a1, white);
            a0 = a1;
            cur.changes.push_back(a0);
            white = !white;
        }
    }
    // False here means the guard ran out before the row was complete.
    return a0 >= width;
}

}  // namespace

TTIFFDecodeStatus DecodeCCITT(const uint8_t* in, size_t n, int width, int rows, const TCCITTOptions& opt,
                              uint8_t* out, size_t rowBytes, int* rowsDone)
{
    int done = 0;
    // Passes the row count to the caller on every return, including the early ones for truncated
    // or corrupt data.
    struct TReport {
        int* to;
        int& done;
        ~TReport() { if (to) *to = done; }
    } report{rowsDone, done};
    if (width <= 0 || rows <= 0 || rowBytes < size_t((width + 7) / 8)) return tdCorrupt;
    TBitReader br(in, n);
    TLine ref, cur;  // an all-white reference line has no changes
    bool overrun = false, badRow = false;
    for (int y = 0; y < rows; ++y) {
        uint8_t* row = out + size_t(y) * rowBytes;
        // The row is made white first because the row decoders paint only black. A row that fails
        // midway is therefore white after its last good run, while rows after the one where
        // decoding stops are not touched.
        std::memset(row, 0xFF, rowBytes);
        if (br.AtEnd()) return tdTruncated;
        bool ok;
        if (opt.Mode == ccittModifiedHuffman) {
            ok = DecodeRow1D(br, width, row, cur, overrun);
            // In modified Huffman each row starts on a byte boundary, so the rest of the last byte
            // is padding.
            br.AlignToByte();
        } else if (opt.Mode == ccittGroup4) {
            ok = DecodeRow2D(br, width, row, ref, cur, overrun);
        } else {
            br.SkipEOL();
            bool oneD = true;
            if (opt.TwoDimensional) {
                // The tag bit after the EOL gives the coding of the row: 1 for one-dimensional, 0
                // for coded against the previous row.
                oneD = br.Peek(1) != 0;
                br.Skip(1);
            }
            ok = oneD ? DecodeRow1D(br, width, row, cur, overrun) : DecodeRow2D(br, width, row, ref, cur, overrun);
        }
        if (!ok) {
            // The row decoders return a plain false, so the reader's position separates data that
            // ran out from a bad code. Without an EOL to look for, the modes other than Group 3
            // cannot go on after a bad code.
            if (br.AtEnd()) return tdTruncated;
            if (opt.Mode != ccittGroup3) return tdCorrupt;
            // Group 3 resynchronises at the next EOL: find one and go on from there.
            badRow = true;
            while (!br.AtEnd() && !br.SkipEOL()) br.Skip(1);
            // The failed row's changes are unreliable, so the next row gets an all-white reference
            // instead.
            cur.changes.clear();
        }
        // The finished row becomes the reference of the next one. Swapping reuses the memory of
        // both lists, and each row decoder clears cur before filling it.
        std::swap(ref, cur);
        // The count is the last good row plus one, so it can include bad Group 3 rows that were
        // followed by a good one.
        if (ok) done = y + 1;
    }
    // tdCorrupt at this point comes with all rows visited, so the picture is usable although some
    // row was damaged or cut.
    return overrun || badRow ? tdCorrupt : tdOk;
}

// ---------------------------------------------------------------------------------------
// Predictors

namespace {

template <class T>
T LoadSample(const uint8_t* p, bool bigEndian)
{
    T v = 0;
    // Takes the most significant byte first from either end of the sample, which makes the result
    // independent of the processor's own byte order.
    for (size_t i = 0; i < sizeof(T); ++i) v = T(v | (T(p[bigEndian ? i : sizeof(T) - 1 - i]) << (8 * (sizeof(T) - 1 - i))));
    return v;
}
template <class T>
void StoreSample(uint8_t* p, T v, bool bigEndian)
{
    for (size_t i = 0; i < sizeof(T); ++i) p[bigEndian ? sizeof(T) - 1 - i : i] = uint8_t(v >> (8 * i));
}

template <class T>
void UndoDiff(uint8_t* row, int width, int samples, bool bigEndian)
{
    // step is the size of one pixel, so each sample is added to the same channel of the pixel on
    // its left. The first pixel is stored as it is. Sums wrap at the width of T, as the
    // differences were taken, and the result keeps the file's byte order.
    const size_t step = sizeof(T) * size_t(samples);
    for (size_t i = step; i < size_t(width) * step; i += sizeof(T)) {
        const T left = LoadSample<T>(row + i - step, bigEndian);
        const T v = LoadSample<T>(row + i, bigEndian);
        StoreSample<T>(row + i, T(v + left), bigEndian);
    }
}

}  // namespace

void UndoHorizontalPredictor(uint8_t* data, size_t rowBytes, size_t rows, int width, int samples, int bits,
                             bool bigEndian)
{
    // Sums never run past the row, whatever width the caller names.
    if (bits > 0 && samples > 0)
        width = int(std::min<uint64_t>(uint64_t(std::max(width, 0)), rowBytes * 8 / (uint64_t(bits) * uint64_t(samples))));
    // Each row starts afresh from its own first pixel. Sample sizes other than 8, 16, 32 and 64
    // bits match no branch and leave the data unchanged.
    for (size_t y = 0; y < rows; ++y) {
        uint8_t* row = data + y * rowBytes;
        if (bits == 8 && samples == 3) {  // the common cases keep the running sums in registers
            uint8_t r = row[0], g = row[1], b = row[2];
            for (size_t i = 3; i < size_t(width) * 3; i += 3) {
                row[i] = r = uint8_t(r + row[i]);
                row[i + 1] = g = uint8_t(g + row[i + 1]);
                row[i + 2] = b = uint8_t(b + row[i + 2]);
            }
        } else if (bits == 8 && samples == 1) {
            uint8_t v = row[0];
            for (size_t i = 1; i < size_t(width); ++i) row[i] = v = uint8_t(v + row[i]);
        } else if (bits == 8) {
            const size_t s = size_t(samples);
            for (size_t i = s; i < size_t(width) * s; ++i) row[i] = uint8_t(row[i] + row[i - s]);
        } else if (bits == 16) {
            UndoDiff<uint16_t>(row, width, samples, bigEndian);
        } else if (bits == 32) {
            UndoDiff<uint32_t>(row, width, samples, bigEndian);
        } else if (bits == 64) {
            UndoDiff<uint64_t>(row, width, samples, bigEndian);
        }
    }
}

namespace {

#if defined(__SSE2__)
// Byte masks over five 3-byte pixels (the 16th byte belongs to the next group).
inline __m128i PixelMask(int channel)
{
    // Channel 0 selects bytes 0, 3, 6, 9 and 12. No mask covers byte 15.
    alignas(16) uint8_t m[16] = {};
    for (int i = channel; i < 15; i += 3) m[i] = 0xFF;
    return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
}

// Red and blue of five pixels trade places; green stays.
inline __m128i SwapRedBlue(__m128i v, __m128i m0, __m128i m1, __m128i m2)
{
    // Shifting right by 2 bytes brings blue to red's place and shifting left by 2 does the
    // reverse; the masks keep just those bytes. Byte 15 comes out as 0.
    return _mm_or_si128(_mm_and_si128(v, m1),
                        _mm_or_si128(_mm_and_si128(_mm_srli_si128(v, 2), m0), _mm_and_si128(_mm_slli_si128(v, 2), m2)));
}
#endif

}  // namespace

void RGB8ToBGR(const uint8_t* src, int n, uint8_t* dst)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i m0 = PixelMask(0), m1 = PixelMask(1), m2 = PixelMask(2);
    // Each step stores 16 bytes, the last of which the next step (or the tail) overwrites.
    for (; x + 6 <= n; x += 5) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * size_t(x)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * size_t(x)), SwapRedBlue(v, m0, m1, m2));
    }
#endif
    for (; x < n; ++x) {
        const size_t i = 3 * size_t(x);
        const uint8_t r = src[i], g = src[i + 1], b = src[i + 2];
        dst[i] = b;
        dst[i + 1] = g;
        dst[i + 2] = r;
    }
}

void UndoPredictorRGB8ToBGR(const uint8_t* src, int n, uint8_t* dst)
{
    uint8_t r = 0, g = 0, b = 0;
    int x = 0;
#if defined(__SSE2__)
    // Five pixels at a time: running sums over steps of 3, 6 and 12 bytes give each byte the
    // sum of its channel's differences within the group; the previous group's last pixel
    // (repeated over the vector) is added to all.
    const __m128i m0 = PixelMask(0), m1 = PixelMask(1), m2 = PixelMask(2);
    const __m128i low3 = _mm_setr_epi8(-1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    __m128i carry = _mm_setzero_si128();
    // As in RGB8ToBGR, the extra byte calls for a sixth pixel and for separate buffers. The byte
    // sums wrap at 256: red differences 10, 5, 250 give 10, 15, 9.
    for (; x + 6 <= n; x += 5) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * size_t(x)));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 3));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 6));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 12));
        v = _mm_add_epi8(v, carry);
        // Bytes 12 to 14 are the fifth pixel. Three shifts by 3, 6 and 12 spread it over the whole
        // vector, byte 15 included, still in RGB order because the swap comes after the sum.
        __m128i last = _mm_and_si128(_mm_srli_si128(v, 12), low3);
        last = _mm_or_si128(last, _mm_slli_si128(last, 3));
        last = _mm_or_si128(last, _mm_slli_si128(last, 6));
        carry = _mm_or_si128(last, _mm_slli_si128(last, 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * size_t(x)), SwapRedBlue(v, m0, m1, m2));
    }
    // The tail needs the last finished pixel as its running sum. It is read back from dst, where
    // blue comes first.
    if (x > 0) {
        const size_t i = 3 * size_t(x - 1);
        b = dst[i];
        g = dst[i + 1];
        r = dst[i + 2];
    }
#endif
    for (; x < n; ++x) {
        const size_t i = 3 * size_t(x);
        r = uint8_t(r + src[i]);
        g = uint8_t(g + src[i + 1]);
        b = uint8_t(b + src[i + 2]);
        dst[i] = b;
        dst[i + 1] = g;
        dst[i + 2] = r;
    }
}

void UndoFloatPredictor(uint8_t* data, size_t rowBytes, size_t rows, int width, int samples, int bytesPerSample,
                        bool bigEndian)
{
    // Unlike the horizontal predictor, width is not cut to the row here, so rowBytes must cover
    // width * samples * bytesPerSample.
    const size_t count = size_t(width) * size_t(samples);
    const size_t bytes = count * size_t(bytesPerSample);
    std::vector<uint8_t> tmp(bytes);
    for (size_t y = 0; y < rows; ++y) {
        uint8_t* row = data + y * rowBytes;
        const size_t s = size_t(samples);
        // The differences were taken over single bytes after the values were split into planes, so
        // the sums must be undone before the bytes are put back together.
        for (size_t i = s; i < bytes; ++i) row[i] = uint8_t(row[i] + row[i - s]);
        // The regrouping moves bytes all over the row, so it reads from a copy. For two 4-byte
        // values, tmp[3] is byte 1 of the second value and goes to row[6] in little-endian order
        // or row[5] in big-endian.
        std::memcpy(tmp.data(), row, bytes);
        // Byte plane j holds byte j (most significant first) of every value.
        for (size_t k = 0; k < count; ++k)
            for (size_t j = 0; j < size_t(bytesPerSample); ++j)
                row[k * size_t(bytesPerSample) + (bigEndian ? j : size_t(bytesPerSample) - 1 - j)] = tmp[j * count + k];
    }
}

// ---------------------------------------------------------------------------------------
// JPEG

namespace {

// pub must stay the first member: libjpeg hands back a pointer to it, and JErrorExit casts that to
// TJErr.
struct TJErr {
    jpeg_error_mgr pub;
    jmp_buf jump;
};
// libjpeg requires that error_exit does not return. The jump is valid only while the function that
// called setjmp is still running, so each function that calls into libjpeg and can fail sets its
// own.
void JErrorExit(j_common_ptr c) { longjmp(reinterpret_cast<TJErr*>(c->err)->jump, 1); }
void JOutput(j_common_ptr) {}
// Replaces the handler that also counts warnings, so damage that libjpeg bridges with a mere
// warning does not change the decode status.
void JEmit(j_common_ptr, int) {}

}  // namespace

struct TTIFFJpegDecoder::TImpl {
    jpeg_decompress_struct ci{};
    TJErr err{};
    bool created = false;
};

TTIFFJpegDecoder::TTIFFJpegDecoder() : impl_(std::make_unique<TImpl>())
{
    TImpl& m = *impl_;
    m.ci.err = jpeg_std_error(&m.err.pub);
    m.err.pub.error_exit = JErrorExit;
    m.err.pub.output_message = JOutput;
    m.err.pub.emit_message = JEmit;
    // An error while the decompressor is being created lands here with created still false.
    // LoadTables and Decode then refuse to work and the destructor skips the destroy call.
    if (setjmp(m.err.jump)) return;
    jpeg_create_decompress(&m.ci);
    m.created = true;
}

TTIFFJpegDecoder::~TTIFFJpegDecoder()
{
    if (impl_->created) jpeg_destroy_decompress(&impl_->ci);
}

namespace {

bool LoadTablesRaw(jpeg_decompress_struct* ci, TJErr* err, const uint8_t* t, size_t n)
{
    // The jump skips destructors, so this function and DecodeRaw hold no local that needs one.
    if (setjmp(err->jump)) {
        jpeg_abort_decompress(ci);
        return false;
    }
    jpeg_mem_src(ci, const_cast<unsigned char*>(t), static_cast<unsigned long>(n));
    // FALSE accepts a stream that has tables and no image. The tables stay in ci for the strips
    // decoded afterwards, so this must run before them.
    jpeg_read_header(ci, FALSE);
    return true;
}

// The libjpeg calls of one stream; returns rows decoded, -1 before the first row.
int DecodeRaw(jpeg_decompress_struct* ci, TJErr* err, const uint8_t* in, size_t n, int photometric, int width,
              int rows, int components, uint8_t* out, size_t rowBytes, int* rowsDone)
{
    *rowsDone = 0;
    // An error after some rows also returns -1. The row count survives because it lives in the
    // caller's variable; a local changed after setjmp would have no defined value after the jump.
    if (setjmp(err->jump)) {
        jpeg_abort_decompress(ci);
        return -1;
    }
    jpeg_mem_src(ci, const_cast<unsigned char*>(in), static_cast<unsigned long>(n));
    if (jpeg_read_header(ci, TRUE) != JPEG_HEADER_OK) return -1;
    // Width and component count must match exactly, since the output rows were sized for them. The
    // -2 lets Decode report tdUnsupported rather than corrupt data.
    if (int(ci->num_components) != components || int(ci->image_width) != width) {
        jpeg_abort_decompress(ci);
        return -2;
    }
    if (components == 3) {
        // The TIFF photometric value overrides the colour space libjpeg guessed from the stream: 6
        // is YCbCr and gets converted, anything else is taken as RGB and passed through.
        ci->jpeg_color_space = photometric == 6 ? JCS_YCbCr : JCS_RGB;
        ci->out_color_space = JCS_RGB;
    } else if (components == 4) {
        ci->jpeg_color_space = JCS_CMYK;
        ci->out_color_space = JCS_CMYK;
    } else if (components == 1) {
        ci->out_color_space = JCS_GRAYSCALE;
    }
    jpeg_start_decompress(ci);
    // A strip's stream may be taller or shorter than the rows asked for. Extra rows are not read,
    // and missing ones make Decode return tdTruncated.
    const int limit = std::min<int>(rows, int(ci->output_height));
    while (int(ci->output_scanline) < limit) {
        JSAMPROW r = out + size_t(ci->output_scanline) * rowBytes;
        if (jpeg_read_scanlines(ci, &r, 1) != 1) break;
        *rowsDone = int(ci->output_scanline);
    }
    jpeg_abort_decompress(ci);  // keeps the tables for the next strip
    return *rowsDone;
}

}  // namespace

bool TTIFFJpegDecoder::LoadTables(const uint8_t* tables, size_t n)
{
    // Four bytes are the least a JPEG stream can have: a start and an end marker of two bytes
    // each.
    if (!impl_->created || n < 4) return false;
    return LoadTablesRaw(&impl_->ci, &impl_->err, tables, n);
}

TTIFFDecodeStatus TTIFFJpegDecoder::Decode(const uint8_t* in, size_t n, int photometric, int width, int rows,
                                           int components, uint8_t* out, size_t rowBytes, int* rowsDone)
{
    if (rowsDone) *rowsDone = 0;
    if (!impl_->created) return tdOutOfMemory;
    // The output takes one byte per sample, so a row needs width * components bytes.
    if (n < 4 || rowBytes < size_t(width) * size_t(components)) return tdCorrupt;
    int done = 0;
    const int r = DecodeRaw(&impl_->ci, &impl_->err, in, n, photometric, width, rows, components, out, rowBytes, &done);
    if (rowsDone) *rowsDone = done;
    if (r == -2) return tdUnsupported;
    // A failure after at least one row counts as truncated, so the caller can keep those rows;
    // tdCorrupt means nothing was decoded.
    if (r < 0 && done == 0) return tdCorrupt;
    return done >= rows ? tdOk : tdTruncated;
}

}  // namespace lr
