// The variable-width LZW decoder shared by the GIF reader and TIFF's LZW strips.
//
// Every table entry is a string that already stands in the output: an entry made after code
// c was emitted at position p is the string at p with one byte more, so emitting a code is
// one copy from earlier output instead of a walk down its prefix chain. Output never goes
// past outSize; a code past the next free one stops decoding as corrupt data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace lr::lzw {

enum TStatus : uint8_t { lzwOk, lzwTruncated, lzwCorrupt };

struct TOptions {
    int MinCodeSize = 8;       // roots 0 .. 2^MinCodeSize - 1, clear code 2^MinCodeSize
    bool MsbFirst = false;     // TIFF: most significant bit first; GIF: least
    bool EarlyChange = false;  // TIFF: the width grows one code before the table needs it
    bool BadFirstIsZero = false;  // GIF: a first code that is no root reads index 0
};

struct TResult {
    TStatus Status = lzwOk;
    size_t Written = 0;
    bool Wide = false;  // a root past 255 was emitted (as 0): GIF minimum code sizes above 8
};

struct TEntry {
    uint32_t offset;  // where the string stands in the output
    uint16_t length;
    uint8_t wide;
};

// One decoder per bit order, width rule and root range (GIF sizes above 8 have wide roots).
template <bool MsbFirst, bool EarlyChange, bool WideRoots>
TResult DecodeT(const uint8_t* in, size_t n, uint8_t* out, size_t outSize, int minCodeSize, bool badFirstIsZero)
{
    TResult r;
    auto t = std::make_unique<TEntry[]>(4096);
    const int clear = 1 << minCodeSize, eoi = clear + 1, maxWidth = 12;
    const int startWidth = minCodeSize + 1;
    constexpr int early = EarlyChange ? 1 : 0;
    int width = startWidth, next = clear + 2, prev = -1;
    size_t prevPos = 0;
    uint64_t bitbuf = 0;
    int bits = 0;
    size_t ip = 0, op = 0;
    bool wide = false;
    for (int i = 0; i < clear; ++i) t[size_t(i)] = TEntry{0, 1, uint8_t(i > 255)};
    while (op < outSize) {
        if (bits < width) {
            // Refill whole bytes; at the end of the data the codes run out.
            if (ip + 8 <= n) {
                // One 8-byte load: the bits past the whole bytes taken are the stream's next
                // bits, so the next refill writes the same values there again.
                uint64_t w;
                std::memcpy(&w, in + ip, 8);
                if constexpr (MsbFirst) bitbuf |= __builtin_bswap64(w) >> bits;
                else bitbuf |= w << bits;
                const int take = (63 - bits) >> 3;
                ip += size_t(take);
                bits += 8 * take;
            } else {
                while (bits <= 56 && ip < n) {
                    if constexpr (MsbFirst) bitbuf |= uint64_t(in[ip++]) << (56 - bits);
                    else bitbuf |= uint64_t(in[ip++]) << bits;
                    bits += 8;
                }
            }
            if (bits < width) {
                r.Status = lzwTruncated;
                break;
            }
        }
        int code;
        if constexpr (MsbFirst) {
            code = int(bitbuf >> (64 - width));
            bitbuf <<= width;
        } else {
            code = int(bitbuf & ((uint64_t(1) << width) - 1));
            bitbuf >>= width;
        }
        bits -= width;
        if (code == clear) {
            width = startWidth;
            next = clear + 2;
            prev = -1;
            continue;
        }
        if (code == eoi) break;
        if (prev < 0) {  // the first code after a clear code is a root
            if (code >= clear) {
                if (!badFirstIsZero) {
                    r.Status = lzwCorrupt;
                    break;
                }
                code = 0;
            }
            if constexpr (WideRoots) wide |= code > 255;
            out[op] = uint8_t(code > 255 ? 0 : code);
            prevPos = op++;
            prev = code;
            continue;
        }
        if (code > next || (code == next && next >= 4096)) {
            r.Status = lzwCorrupt;
            break;
        }
        const size_t start = op;
        if (next < 4096) {
            // The new entry: the previous string and the first byte of this one, which is
            // where the previous string was emitted, one byte longer.
            TEntry& e = t[size_t(next)];
            e.offset = uint32_t(prevPos);
            e.length = uint16_t(t[size_t(prev)].length + 1);
            if constexpr (WideRoots) e.wide = uint8_t(t[size_t(prev)].wide | t[size_t(code == next ? prev : code)].wide);
        }
        if (code < clear) {
            if constexpr (WideRoots) wide |= code > 255;
            out[op++] = uint8_t(code > 255 ? 0 : code);
        } else {
            const TEntry e = t[size_t(code)];
            const size_t len = e.length;
            const uint8_t* src = out + e.offset;
            if constexpr (WideRoots) wide |= e.wide != 0;
            if (len <= 8 && op + 8 <= outSize && e.offset + len <= op) {
                uint64_t w;
                std::memcpy(&w, src, 8);
                std::memcpy(out + op, &w, 8);
                op += len;
            } else if (len <= 16 && op + 16 <= outSize && e.offset + len <= op) {
                // Two words through registers; the bytes past len are written over later.
                uint64_t w[2];
                std::memcpy(w, src, 16);
                std::memcpy(out + op, w, 16);
                op += len;
            } else {
                const size_t take = len < outSize - op ? len : outSize - op;
                if (e.offset + take <= op) std::memcpy(out + op, src, take);
                else
                    for (size_t i = 0; i < take; ++i) out[op + i] = src[i];  // overlaps its own source
                op += take;
            }
        }
        if (next < 4096) ++next;
        if (next + early >= (1 << width) && width < maxWidth) ++width;
        prev = code;
        prevPos = start;
    }
    r.Written = op;
    r.Wide = wide;
    return r;
}

inline TResult Decode(const uint8_t* in, size_t n, uint8_t* out, size_t outSize, const TOptions& o)
{
    if (o.MsbFirst && o.EarlyChange) return DecodeT<true, true, false>(in, n, out, outSize, o.MinCodeSize, o.BadFirstIsZero);
    if (o.MsbFirst) return DecodeT<true, false, false>(in, n, out, outSize, o.MinCodeSize, o.BadFirstIsZero);
    if (o.MinCodeSize > 8) return DecodeT<false, false, true>(in, n, out, outSize, o.MinCodeSize, o.BadFirstIsZero);
    return DecodeT<false, false, false>(in, n, out, outSize, o.MinCodeSize, o.BadFirstIsZero);
}

}  // namespace lr::lzw
