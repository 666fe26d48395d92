// The GIF reader.
//
// Limits and checks (the file is outside input):
//   - logical screen and frames: sides from the file (16-bit), the composed canvas and every
//     frame within the image limits record (io/LRImageLimits.h), checked before anything is
//     allocated; the data is read into memory only within its allocation limit; frames are
//     clipped to the canvas; a file without any image is refused;
//   - plain text extensions are not drawn: a frame after one is reported as unsupported
//     (the picture without the text stays in the bitmap);
//   - palettes are always 256 zeroed entries filled from the file, so background,
//     transparent and pixel indexes past a short palette read black; pixel indexes past the
//     palette are reported as corrupt data (the picture stays, drawn with black there);
//   - LZW: minimum code size 2..11 (codes at most 12 bits; indexes past 255 are corrupt), a code past the next free code is
//     corrupt data; the index buffer is cleared before decoding, so truncated data leaves
//     index 0, never old memory;
//   - every block length is checked against the bytes that remain; the data ending before
//     the trailer is reported as truncated, keeping what was decoded.
#include "io/codecs/LRGif.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "core/LRTypes.h"
#include "io/LRCodec.h"
#include "io/LRImageLimits.h"
#include "io/codecs/LRLZW.h"

namespace lr {

namespace {

constexpr int kMinCodeSizeLow = 2, kMinCodeSizeHigh = 11;  // codes of at most 12 bits

}  // namespace

TLRReadCode DecodeGIFLZW(const uint8_t* data, size_t size, int minCodeSize, uint8_t* out, size_t outSize,
                         size_t& written)
{
    written = 0;
    if (minCodeSize < kMinCodeSizeLow || minCodeSize > kMinCodeSizeHigh) return lrrCorrupt;
    lzw::TOptions o;
    o.MinCodeSize = minCodeSize;
    o.BadFirstIsZero = true;
    const lzw::TResult r = lzw::Decode(data, size, out, outSize, o);
    written = r.Written;
    if (r.Status == lzw::lzwCorrupt || r.Wide) return lrrCorrupt;  // an index past 255 cannot be stored
    return r.Status == lzw::lzwTruncated ? lrrTruncated : lrrOk;
}

namespace {

// ---------------------------------------------------------------------------------------
// Block structure

// One frame as listed by the parser: small, since a file may list very many frames.
struct TGIFFrameRec {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    bool local = false;
    int paletteBits = 0;      // bits of the frame's palette (local, else global; 0 none)
    size_t paletteAt = 0;     // where a local palette stands in the file
    size_t dataOffset = 0;    // the minimum code size byte
    size_t dataEnd = 0;       // just past the block terminator
    int disposal = 0, delay = 0;
    bool transparent = false;
    int transIndex = 0;
    bool textBefore = false;  // a plain text extension came before this frame
};

// A frame about to be decoded: the record with its palette, 256 zero-padded entries.
struct TGIFFrameInfo : TGIFFrameRec {
    TRGB palette[256] = {};
};

struct TGIFFile {
    const uint8_t* d = nullptr;
    size_t n = 0;
    std::string version;
    int screenW = 0, screenH = 0, flags = 0, bgIndex = 0, aspect = 0;
    bool global = false;
    int globalBits = 0;
    TRGB globalPalette[256] = {};
    std::vector<TGIFFrameRec> frames;
    std::vector<std::string> comments;
    bool truncated = false;  // the data ended before the trailer
};

void ReadPalette(const uint8_t* p, int entries, TRGB* pal)
{
    for (int i = 0; i < entries; ++i) pal[i] = TRGB{p[3 * i + 2], p[3 * i + 1], p[3 * i]};
}

// Skips sub-blocks from p; returns the position after the terminator (n when the data ends).
size_t SkipSubBlocks(const uint8_t* d, size_t n, size_t p, bool& truncated)
{
    for (;;) {
        if (p >= n) {
            truncated = true;
            return n;
        }
        const size_t len = d[p++];
        if (len == 0) return p;
        if (len > n - p) {
            truncated = true;
            return n;
        }
        p += len;
    }
}

void ReadComment(TGIFFile& f, size_t& p)
{
    for (;;) {
        if (p >= f.n) {
            f.truncated = true;
            return;
        }
        const size_t len = f.d[p++];
        if (len == 0) return;
        const size_t take = std::min(len, f.n - p);
        const uint8_t* s = f.d + p;
        const size_t textLen = size_t(std::find(s, s + take, uint8_t(0)) - s);
        if (textLen > 0) f.comments.emplace_back(reinterpret_cast<const char*>(s), textLen);
        if (take < len) {
            f.truncated = true;
            p = f.n;
            return;
        }
        p += len;
    }
}

// Lists every frame with its graphic control values and palette. A graphic control block
// applies to the next image descriptor only.
TLRReadCode ParseGIF(TGIFFile& f, std::string& msg)
{
    const uint8_t* d = f.d;
    if (f.n < 6 || std::memcmp(d, "GIF", 3) != 0) {
        msg = "not a GIF file";
        return lrrBadSignature;
    }
    if (f.n < 13) {
        msg = "logical screen descriptor";
        return lrrTruncated;
    }
    f.version.assign(reinterpret_cast<const char*>(d), 6);
    f.screenW = d[6] | d[7] << 8;
    f.screenH = d[8] | d[9] << 8;
    f.flags = d[10];
    f.bgIndex = d[11];
    f.aspect = d[12];
    size_t p = 13;
    if (f.flags & 0x80) {
        f.global = true;
        f.globalBits = (f.flags & 7) + 1;
        const size_t bytes = size_t(3) << f.globalBits;
        if (bytes > f.n - p) {
            msg = "global palette";
            return lrrTruncated;
        }
        ReadPalette(d + p, 1 << f.globalBits, f.globalPalette);
        p += bytes;
    }
    bool haveGCE = false, pendingText = false;
    int gcePacked = 0, gceDelay = 0, gceTrans = 0;
    bool trailer = false;
    while (p < f.n && !trailer) {
        const uint8_t intro = d[p++];
        if (intro == 0x3B) {
            trailer = true;
        } else if (intro == 0x21) {
            if (p >= f.n) {
                f.truncated = true;
                break;
            }
            const uint8_t label = d[p++];
            if (label == 0xF9 && p + 6 <= f.n && d[p] >= 4) {
                haveGCE = true;
                gcePacked = d[p + 1];
                gceDelay = d[p + 2] | d[p + 3] << 8;
                gceTrans = d[p + 4];
                p = SkipSubBlocks(d, f.n, p, f.truncated);
            } else if (label == 0xFE) {
                ReadComment(f, p);
            } else if (label == 0x01) {
                pendingText = true;
                haveGCE = false;  // a graphic control block before the text belongs to the text
                p = SkipSubBlocks(d, f.n, p, f.truncated);
            } else {
                p = SkipSubBlocks(d, f.n, p, f.truncated);
            }
        } else if (intro == 0x2C) {
            if (f.n - p < 9) {
                f.truncated = true;
                break;
            }
            TGIFFrameRec fr;
            fr.left = d[p] | d[p + 1] << 8;
            fr.top = d[p + 2] | d[p + 3] << 8;
            fr.width = d[p + 4] | d[p + 5] << 8;
            fr.height = d[p + 6] | d[p + 7] << 8;
            const int fl = d[p + 8];
            p += 9;
            fr.interlaced = (fl & 0x40) != 0;
            if (fl & 0x80) {
                fr.local = true;
                fr.paletteBits = (fl & 7) + 1;
                const size_t bytes = size_t(3) << fr.paletteBits;
                if (bytes > f.n - p) {
                    f.truncated = true;
                    break;
                }
                fr.paletteAt = p;
                p += bytes;
            } else if (f.global) {
                fr.paletteBits = f.globalBits;
            }
            if (haveGCE) {
                fr.transparent = (gcePacked & 1) != 0;
                fr.disposal = (gcePacked >> 2) & 7;
                fr.delay = gceDelay;
                fr.transIndex = gceTrans;
            }
            haveGCE = false;
            fr.textBefore = pendingText;
            pendingText = false;
            fr.dataOffset = p;
            if (p >= f.n) {
                f.truncated = true;
                fr.dataEnd = f.n;
            } else {
                fr.dataEnd = SkipSubBlocks(d, f.n, p + 1, f.truncated);
            }
            p = fr.dataEnd;
            f.frames.push_back(fr);
        }
        // Any other byte between blocks is ignored.
    }
    if (!trailer) f.truncated = true;
    return lrrOk;
}

TGIFFrameInfo Frame(const TGIFFile& f, size_t i)
{
    TGIFFrameInfo fr;
    static_cast<TGIFFrameRec&>(fr) = f.frames[i];
    if (fr.local) ReadPalette(f.d + fr.paletteAt, 1 << fr.paletteBits, fr.palette);
    else if (f.global) std::memcpy(fr.palette, f.globalPalette, sizeof fr.palette);
    return fr;
}

// Gathers the sub-blocks of a frame's image data and decodes them into a cleared index
// buffer of width x height in display row order.
TLRReadCode DecodeFrame(const TGIFFile& f, const TGIFFrameInfo& fr, std::vector<uint8_t>& indexes,
                       std::string& msg)
{
    const size_t w = size_t(fr.width), h = size_t(fr.height);
    indexes.assign(w * h, 0);
    if (fr.dataOffset >= f.n) {
        msg = "image data missing";
        return lrrTruncated;
    }
    const int minCode = f.d[fr.dataOffset];
    std::vector<uint8_t> packed;
    packed.reserve(fr.dataEnd - fr.dataOffset);
    bool cut = false;
    for (size_t p = fr.dataOffset + 1; p < fr.dataEnd;) {
        const size_t len = f.d[p++];
        if (len == 0) break;
        const size_t take = std::min(len, f.n - p);
        packed.insert(packed.end(), f.d + p, f.d + p + take);
        if (take < len) cut = true;
        p += take;
    }
    if (minCode < kMinCodeSizeLow || minCode > kMinCodeSizeHigh) {
        msg = "LZW minimum code size " + std::to_string(minCode);
        return lrrCorrupt;
    }
    if (w == 0 || h == 0) return lrrOk;  // an empty frame: nothing to decode or draw
    std::vector<uint8_t> linear;
    uint8_t* target = indexes.data();
    if (fr.interlaced) {
        linear.assign(w * h, 0);
        target = linear.data();
    }
    size_t written = 0;
    TLRReadCode st = DecodeGIFLZW(packed.data(), packed.size(), minCode, target, w * h, written);
    if (st == lrrOk && cut && written < w * h) st = lrrTruncated;
    if (fr.interlaced) {
        static constexpr int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        size_t src = 0;
        for (int pass = 0; pass < 4; ++pass)
            for (size_t y = size_t(start[pass]); y < h; y += size_t(step[pass]), src += w)
                std::memcpy(indexes.data() + y * w, linear.data() + src, w);
    }
    if (st == lrrTruncated) msg = "image data ends at pixel " + std::to_string(written) + " of " + std::to_string(w * h);
    if (st == lrrCorrupt) msg = "LZW code past the next free code at pixel " + std::to_string(written);
    if (st == lrrOk && fr.paletteBits > 0 && fr.paletteBits < 8) {
        const int limit = 1 << fr.paletteBits;
        for (size_t i = 0; i < written; ++i)
            if (target[i] >= limit) {
                msg = "pixel index " + std::to_string(target[i]) + " past the " + std::to_string(limit) +
                      "-entry palette";
                return lrrCorrupt;
            }
    }
    return st;
}

bool IsBlackWhite(const TGIFFrameInfo& fr)
{
    return fr.paletteBits == 1 && fr.palette[0] == TRGB{0, 0, 0} && fr.palette[1] == TRGB{255, 255, 255};
}

TLRPixelFormat FrameFormat(const TGIFFrameInfo& fr, bool native)
{
    if (IsBlackWhite(fr)) return lr1g;
    return native ? lr8p : lr24RGB;
}

// Whether every alpha value of a canvas is 255.
bool Opaque(TLRBitmap& canvas)
{
    TLRBitmap* a = canvas.AlphaChannelIfAny();
    if (!a) return true;
    const int w = a->Width(), h = a->Height();
    for (int y = 0; y < h; ++y) {
        const uint8_t* r = a->Scanline(y);
        for (int x = 0; x < w; ++x)
            if (r[x] != 255) return false;
    }
    return true;
}

// The frame alone at its own size.
bool FrameToBitmap(const TGIFFrameInfo& fr, const std::vector<uint8_t>& idx, bool native, bool useTransp,
                   TLRBitmap& bmp)
{
    const int w = fr.width, h = fr.height;
    const TLRPixelFormat fmt = FrameFormat(fr, native);
    if (!bmp.Allocate(w, h, fmt)) return false;
    if (fmt == lr8p) {
        for (int i = 0; i < 256; ++i) bmp.SetPaletteEntry(i, fr.palette[i]);
        bmp.SetPaletteUsed(fr.paletteBits ? 1 << fr.paletteBits : 0);
    }
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = idx.data() + size_t(y) * size_t(w);
        uint8_t* row = bmp.Scanline(y);
        if (fmt == lr1g) {
            std::memset(row, 0, size_t((w + 7) / 8));
            for (int x = 0; x < w; ++x)
                if (s[x] == 1) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
        } else if (fmt == lr8p) {
            std::memcpy(row, s, size_t(w));
        } else {
            for (int x = 0; x < w; ++x) std::memcpy(row + 3 * x, &fr.palette[s[x]], 3);
        }
    }
    if (useTransp && fr.transparent) {
        TLRBitmap* a = bmp.AlphaChannel();
        a->SetFull(false);  // rows are written directly
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = idx.data() + size_t(y) * size_t(w);
            uint8_t* ar = a->Scanline(y);
            for (int x = 0; x < w; ++x)
                if (s[x] == fr.transIndex) ar[x] = 0;
        }
        if (Opaque(bmp)) bmp.RemoveAlphaChannel();  // a mask that stays opaque is dropped
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Composition

struct TRectI {
    int left = 0, top = 0, right = 0, bottom = 0;  // right, bottom exclusive
};

TRectI ClipFrame(const TGIFFrameInfo& fr, int cw, int ch)
{
    TRectI r;
    r.left = std::min(fr.left, cw);
    r.top = std::min(fr.top, ch);
    r.right = int(std::min<int64_t>(int64_t(fr.left) + fr.width, cw));
    r.bottom = int(std::min<int64_t>(int64_t(fr.top) + fr.height, ch));
    return r;
}

void FillRect(TLRBitmap& canvas, const TRectI& r, TRGB bg)
{
    if (r.left >= r.right || r.top >= r.bottom) return;
    TLRBitmap* a = canvas.AlphaChannel();
    a->SetFull(false);  // rows are written directly
    const size_t n = size_t(r.right - r.left);
    std::vector<uint8_t> pattern(n * 3);  // one row of the colour, copied into every row
    for (size_t x = 0; x < n; ++x) std::memcpy(pattern.data() + 3 * x, &bg, 3);
    for (int y = r.top; y < r.bottom; ++y) {
        std::memcpy(canvas.Scanline(y) + 3 * size_t(r.left), pattern.data(), pattern.size());
        std::memset(a->Scanline(y) + r.left, 0, n);
    }
}

void DrawFrame(TLRBitmap& canvas, const TGIFFrameInfo& fr, const std::vector<uint8_t>& idx, bool useTransp)
{
    const TRectI r = ClipFrame(fr, canvas.Width(), canvas.Height());
    if (r.left >= r.right || r.top >= r.bottom) return;  // wholly outside the canvas
    TLRBitmap* a = canvas.AlphaChannel();
    const bool transp = useTransp && fr.transparent;
    const uint8_t ti = uint8_t(fr.transIndex);
    for (int y = r.top; y < r.bottom; ++y) {
        const uint8_t* s = idx.data() + size_t(y - fr.top) * size_t(fr.width) + size_t(r.left - fr.left);
        uint8_t* row = canvas.Scanline(y);
        uint8_t* ar = a->Scanline(y);
        for (int x = r.left; x < r.right; ++x, ++s) {
            if (transp && *s == ti) continue;
            std::memcpy(row + 3 * x, &fr.palette[*s], 3);
            ar[x] = 255;
        }
    }
}

// A canvas of black-and-white frames (and the background colour) as 1-bit pixels: light
// pixels white, exactly, without the dithering of the general conversion.
bool PackTo1Bit(TLRBitmap& canvas, TLRBitmap& out)
{
    const int w = canvas.Width(), h = canvas.Height();
    if (!out.Allocate(w, h, lr1g)) return false;
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = canvas.Scanline(y);
        uint8_t* d = out.Scanline(y);
        std::memset(d, 0, size_t((w + 7) / 8));
        for (int x = 0; x < w; ++x)
            if (s[3 * x] * 8 + s[3 * x + 1] * 71 + s[3 * x + 2] * 21 >= 128 * 100) d[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
    if (TLRBitmap* a = canvas.AlphaChannelIfAny()) {
        out.ReplaceAlphaChannel(std::make_unique<TLRBitmap>(*a));
        out.AlphaChannelIfAny()->SetFull(false);
    }
    return true;
}

// Copies a 24-bit canvas (and its alpha when asked) into dst, reusing dst's rows when it
// has the same size.
bool CopyCanvas(TLRBitmap& src, TLRBitmap& dst, bool withAlpha)
{
    const int w = src.Width(), h = src.Height();
    if (!dst.Allocate(w, h, lr24RGB)) return false;
    const size_t bytes = size_t(w) * 3;
    for (int y = 0; y < h; ++y) std::memcpy(dst.Scanline(y), src.Scanline(y), bytes);
    TLRBitmap* sa = src.AlphaChannelIfAny();
    if (!withAlpha || !sa) {
        dst.RemoveAlphaChannel();
        return true;
    }
    TLRBitmap* da = dst.AlphaChannel();
    if (!da) return false;
    da->SetFull(false);
    for (int y = 0; y < h; ++y) std::memcpy(da->Scanline(y), sa->Scanline(y), size_t(w));
    return true;
}

// The composed state after some frame: kept between loads of the same file.
struct TGIFComposeState {
    uint64_t hash = 0;
    size_t size = 0;
    bool useTransp = true;
    int index = -1;  // the last frame drawn
    TLRBitmap canvas;
    TLRBitmap saved;
    bool hasSaved = false;
    int prevDisposal = 0;
    TRectI prevRect;
    TLRPixelFormat largest = lr1g;
};

std::mutex& CacheLock()
{
    static std::mutex m;
    return m;
}
std::unique_ptr<TGIFComposeState>& Cache()
{
    static std::unique_ptr<TGIFComposeState> c;
    return c;
}

uint64_t HashBytes(uint64_t h, const uint8_t* d, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, d + i, 8);
        h = (h ^ v) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ d[i]) * 0x100000001B3ull;
    return h;
}

// The key of the frame cache: the size, the block structure (every frame's place, size,
// data position and palette), the first and last 4 KB and 256 bytes of every 32 KB. Cheap
// beside decoding, and two different files that share all of it are not met in practice.
uint64_t CacheKey(const TGIFFile& f)
{
    uint64_t h = HashBytes(0x9E3779B97F4A7C15ull ^ f.n, f.d, std::min<size_t>(f.n, 4096));
    if (f.n > 4096) h = HashBytes(h, f.d + f.n - 4096, 4096);
    for (size_t at = 4096; at + 256 < f.n; at += 32768) h = HashBytes(h, f.d + at, 256);
    for (const TGIFFrameRec& fr : f.frames) {
        const int64_t geo[] = {fr.left, fr.top, fr.width, fr.height, int64_t(fr.dataOffset), int64_t(fr.dataEnd),
                               fr.disposal, fr.transparent ? fr.transIndex : -1};
        h = HashBytes(h, reinterpret_cast<const uint8_t*>(geo), sizeof geo);
        if (fr.local) h = HashBytes(h, f.d + fr.paletteAt, size_t(3) << fr.paletteBits);
    }
    return h ^ (h >> 32);
}

// Composes frames up to `want` on the logical screen.
TLRReadResult Compose(const TGIFFile& f, int want, bool native, bool useTransp, bool useCache, TLRBitmap& out,
                       TProgressRec& prog)
{
    TLRReadResult res;
    int64_t cw = f.screenW, ch = f.screenH;
    for (int i = 0; i <= want; ++i) {
        cw = std::max<int64_t>(cw, f.frames[size_t(i)].width);
        ch = std::max<int64_t>(ch, f.frames[size_t(i)].height);
    }
    if (TLRReadResult lim = CheckPictureSize(cw, ch); !lim.Ok()) return lim;
    // Without a global palette there is no background entry: the canvas is white, as
    // viewers show such files.
    const TRGB bg = f.global ? f.globalPalette[f.bgIndex] : TRGB{255, 255, 255};
    const uint64_t hash = useCache ? CacheKey(f) : 0;

    auto st = std::make_unique<TGIFComposeState>();
    {
        std::lock_guard<std::mutex> g(CacheLock());
        auto& c = Cache();
        if (useCache && c && c->hash == hash && c->size == f.n && c->useTransp == useTransp && c->index <= want &&
            c->index >= want - 1 && c->canvas.Width() == cw && c->canvas.Height() == ch)
            st = std::move(c);
        c.reset();
    }
    if (st->index < 0) {
        st->hash = hash;
        st->size = f.n;
        st->useTransp = useTransp;
        if (!st->canvas.Allocate(int(cw), int(ch), lr24RGB) || !st->canvas.AlphaChannel()) {
            res = {lrrOutOfMemory, "canvas"};
            return res;
        }
        FillRect(st->canvas, TRectI{0, 0, int(cw), int(ch)}, bg);
    }
    std::vector<uint8_t> idx;
    const int count = int(f.frames.size());
    for (int i = st->index + 1; i <= want; ++i) {
        const TGIFFrameInfo fr = Frame(f, size_t(i));
        if (st->prevDisposal == 3 && st->hasSaved && !CopyCanvas(st->saved, st->canvas, true))
            return {lrrOutOfMemory, "canvas", 0};
        else if (st->prevDisposal == 2) FillRect(st->canvas, st->prevRect, bg);
        st->hasSaved = false;
        if (fr.disposal == 3) {
            st->hasSaved = CopyCanvas(st->canvas, st->saved, true);
        }
        TLRReadResult fres;
        fres.Code = DecodeFrame(f, fr, idx, fres.Message);
        if (fres.Code != lrrOk) res = fres;
        DrawFrame(st->canvas, fr, idx, useTransp);
        st->largest = std::max(st->largest, FrameFormat(fr, native));
        st->prevRect = ClipFrame(fr, int(cw), int(ch));
        st->prevDisposal = fr.disposal;
        st->index = i;
        prog.Report(int(int64_t(i) * 100 / count));
        if (prog.Aborted()) return {lrrCancelled, "at frame " + std::to_string(i), 0};
        if (res.Code != lrrOk) break;
    }
    // Composed pictures of black-and-white frames stay 1-bit; palette frames are composed
    // in 24-bit RGB, as their palettes may differ from frame to frame.
    if (st->largest == lr1g) {
        if (!PackTo1Bit(st->canvas, out)) return {lrrOutOfMemory, "picture"};
    } else if (!CopyCanvas(st->canvas, out, useTransp && !Opaque(st->canvas))) {
        return {lrrOutOfMemory, "picture", 0};
    }
    if (!useTransp || Opaque(st->canvas)) out.RemoveAlphaChannel();
    if (useCache && res.Code == lrrOk && count > 1) {
        std::lock_guard<std::mutex> g(CacheLock());
        Cache() = std::move(st);
    }
    return res;
}

void FillParams(const TGIFFile& f, const TGIFFrameInfo* fr, TIOParams& params)
{
    params.GIF_Version = f.version;
    params.GIF_WinWidth = f.screenW;
    params.GIF_WinHeight = f.screenH;
    params.GIF_Ratio = f.aspect;
    if (f.global) params.GIF_Background = RGBToColor(f.globalPalette[f.bgIndex]);
    params.SetDpiX(GlobalSettings().DefaultDpiX);
    params.SetDpiY(GlobalSettings().DefaultDpiY);
    params.SamplesPerPixel = 1;
    params.GIF_Comments = f.comments;
    params.SetImageCount(int(f.frames.size()));
    if (!fr) return;
    params.GIF_TranspColor = RGBToColor(fr->palette[fr->transIndex]);
    params.GIF_XPos = fr->left;
    params.GIF_YPos = fr->top;
    params.Width = params.SourceWidth = fr->width;
    params.Height = params.SourceHeight = fr->height;
    params.GIF_DelayTime = fr->delay;
    params.GIF_FlagTranspColor = fr->transparent;
    params.GIF_Interlaced = fr->interlaced;
    params.GIF_Action = fr->disposal;
    params.BitsPerSample = fr->paletteBits ? fr->paletteBits : 8;
    params.Palette.assign(fr->palette, fr->palette + (fr->paletteBits ? 1 << fr->paletteBits : 0));
}

// The stream's bytes from its position: the memory itself for a memory stream.
TLRReadResult StreamBytes(TLRStream& s, std::vector<uint8_t>& store, const uint8_t*& d, size_t& n)
{
    const int64_t left = s.Remaining();
    if (auto* m = dynamic_cast<TLRMemoryStream*>(&s)) {
        d = m->Data() + m->Position();
        n = size_t(left);
        return {};
    }
    if (TLRReadResult lim = CheckAlloc(left, 1, "GIF data of " + std::to_string(left) + " bytes"); !lim.Ok()) return lim;
    store.resize(size_t(left));
    n = size_t(std::max<int64_t>(s.Read(store.data(), left), 0));
    d = store.data();
    return {};
}

}  // namespace

TLRReadResult ReadGIFStreamEx(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                              const TGIFReadOptions& opt)
{
    TLRReadResult res;
    bool picture = false;  // the bitmap holds this file's picture (every row defined)
    auto fail = [&](TLRReadCode code, std::string msg) {
        res.Code = code;
        res.Message = std::move(msg);
        if (picture && code != lrrCancelled) res.KeepRows(bmp.Height());
        prog.Abort();
        return res;
    };
    prog.Report(0);
    if (prog.Aborted()) return fail(lrrCancelled, "before the header");
    TGIFFile f;
    std::vector<uint8_t> store;
    if (TLRReadResult r = StreamBytes(s, store, f.d, f.n); !r.Ok()) return fail(r.Code, r.Message);
    std::string msg;
    if (TLRReadCode st = ParseGIF(f, msg); st != lrrOk) return fail(st, msg);
    if (f.frames.empty()) {
        FillParams(f, nullptr, params);
        return fail(f.truncated ? lrrTruncated : lrrCorrupt, "no image in the file");
    }
    const int count = int(f.frames.size());
    const int wanted = params.ImageIndex();
    const int want = std::clamp(wanted, 0, count - 1);  // past the last frame: the last one
    const TGIFFrameInfo fr = Frame(f, size_t(want));
    FillParams(f, &fr, params);
    params.SetImageIndex(wanted);
    prog.Report(30);
    if (opt.HeaderOnly) return res;

    const bool useTransp = !opt.IgnoreTransparency;
    const bool coversScreen = fr.left == 0 && fr.top == 0 && fr.width >= f.screenW && fr.height >= f.screenH;
    if (opt.Raw || (count == 1 && coversScreen)) {
        if (TLRReadResult lim = CheckPictureSize(fr.width, fr.height); !lim.Ok()) return fail(lim.Code, "frame " + lim.Message);
        std::vector<uint8_t> idx;
        const TLRReadCode st = DecodeFrame(f, fr, idx, msg);
        if (st == lrrOk || st == lrrTruncated || st == lrrCorrupt) {
            if (!FrameToBitmap(fr, idx, params.NativePixelFormat, useTransp, bmp))
                return fail(lrrOutOfMemory, "frame of " + std::to_string(fr.width) + " x " + std::to_string(fr.height));
            picture = true;
        }
        if (st != lrrOk) return fail(st, msg);
    } else {
        TLRReadResult cres = Compose(f, want, params.NativePixelFormat, useTransp, opt.UseFrameCache, bmp, prog);
        params.GIF_Action = 2;
        params.GIF_XPos = params.GIF_YPos = 0;
        params.Width = params.SourceWidth = bmp.Width();
        params.Height = params.SourceHeight = bmp.Height();
        picture = !bmp.IsEmpty() && cres.Code != lrrBeyondLimits && cres.Code != lrrOutOfMemory;
        if (cres.Code != lrrOk) return fail(cres.Code, cres.Message);
    }
    prog.Report(70);
    for (int i = opt.Raw ? want : 0; i <= want; ++i)
        if (f.frames[size_t(i)].textBefore)
            return fail(lrrUnsupported, "plain text extension before frame " + std::to_string(i) + " (not drawn)");
    if (f.truncated) return fail(lrrTruncated, "the data ends before the trailer");
    prog.Report(100);
    return res;
}

TLRReadResult ReadGIFStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                            const TLRReadRequest& req)
{
    TGIFReadOptions opt;
    opt.Raw = params.GIF_RawLoad;
    opt.HeaderOnly = req.HeaderOnly;
    return ReadGIFStreamEx(s, bmp, params, prog, opt);
}

void ClearGIFFrameCache()
{
    std::lock_guard<std::mutex> g(CacheLock());
    Cache().reset();
}

}  // namespace lr
