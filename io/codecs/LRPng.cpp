// PNG reader and writer over libpng 1.6.
//
// Limits and accepted input:
//   - every PNG colour type and bit depth, interlaced or not; width and height within the
//     limits record (io/LRImageLimits.h; libpng's own limits also apply);
//   - ancillary chunks whose (decompressed) data exceeds the limits' MaxChunkBytes are
//     skipped; no block libpng allocates exceeds the larger of that and the widest row;
//   - bitmaps: 1-bit gray -> lr1g (rows kept packed), native 8-bit palette -> lr8p,
//     native 8/16-bit gray -> lr8g/lr16g, everything else -> lr24RGB (+ alpha channel);
//   - a file truncated before its last row fails; damage after the last row is ignored.
// libpng reports errors by longjmp: the functions that call it (the *Phase functions) hold
// only plain data; every object with a destructor lives in the calling frame.
#include "io/codecs/LRPng.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "core/LRTypes.h"
#include "io/LRImageLimits.h"
#include "io/codecs/LRCodecUtil.h"

namespace lr {

namespace {

// State shared with the libpng callbacks and the phase functions (plain data only).
struct TPngCtx {
    // Borrowed from the caller's frame, like prog. The callbacks reach this context through
    // libpng's error pointer and I/O pointer, so both pointers must be registered with the same
    // TPngCtx.
    TLRStream* stream = nullptr;
    TProgressRec* prog = nullptr;
    // Kept apart from the phase functions' return value. A short read after the last row sets it
    // although ReadPNG ignores the result of ReadEndPhase, and ReadPNG then still reports a
    // failure.
    bool failed = false;      // an error that fails the operation
    bool rowsDone = false;    // errors after the last row do not fail a read
    bool shortRead = false;   // the stream ended before libpng had what it asked for
    // ReadPNG replaces this default with a value from the limits record. The writer creates its
    // libpng structure without PngMalloc, so the field has no effect there.
    png_alloc_size_t allocLimit = png_alloc_size_t(32) << 20;  // largest block libpng gets
    // Set to y before row y is read, so when libpng jumps out of that read it holds the number of
    // rows finished before the failure.
    png_uint_32 rowsRead = 0; // rows of the current pass read completely
    int pass = 0;
    char message[160] = {};   // libpng's first error text
};

// libpng requires that an error handler does not return. This one records the error and jumps to
// the setjmp of the phase function now running, which then returns false.
void PngError(png_structp png, png_const_charp msg)
{
    auto* c = static_cast<TPngCtx*>(png_get_error_ptr(png));
    // Once rowsDone is set an error still ends the running phase, but it no longer marks the
    // operation as failed.
    if (!c->rowsDone && std::strcmp(msg, "Extra compressed data") != 0) c->failed = true;
    // Only the first message is kept, cut to 159 characters. PngFailure later searches this text
    // to choose the kind of failure.
    if (!c->message[0]) std::snprintf(c->message, sizeof c->message, "%s", msg ? msg : "");
    png_longjmp(png, 1);
}

// Warnings are dropped, so they reach neither the message buffer nor the result.
void PngWarning(png_structp, png_const_charp) {}

// libpng only warns about an oversized ancillary chunk and then allocates its claimed
// length; refusing the block skips the chunk instead.
png_voidp PngMalloc(png_structp png, png_alloc_size_t n)
{
    // A block of exactly allocLimit bytes is still granted. A refusal looks to libpng like
    // exhausted memory, so where the block is indispensable it ends in an out of memory error
    // through PngError.
    const auto* c = static_cast<const TPngCtx*>(png_get_error_ptr(png));
    return c && n > c->allocLimit ? nullptr : std::malloc(n);
}

// Must stay the counterpart of the std::malloc in PngMalloc, because libpng releases every block
// of the read structure through this callback.
void PngFree(png_structp, png_voidp p)
{
    std::free(p);
}

void PngRead(png_structp png, png_bytep data, size_t n)
{
    auto* c = static_cast<TPngCtx*>(png_get_io_ptr(png));
    // libpng has no notion of a partial read, so fewer bytes than requested count as the end of
    // the data. Both flags are set before png_error because that call does not return.
    if (c->stream->Read(data, int64_t(n)) != int64_t(n)) {
        c->failed = true;  // a file cut short fails, also after its last row
        c->shortRead = true;
        png_error(png, "Read Error");
    }
}

void PngWrite(png_structp png, png_bytep data, size_t n)
{
    auto* c = static_cast<TPngCtx*>(png_get_io_ptr(png));
    // The writer leaves rowsDone false, so a failed write always sets ctx.failed, makes WritePhase
    // return false and ends in prog.Abort().
    if (!c->stream->Write(data, int64_t(n))) png_error(png, "Write Error");
}

// Empty but needed: given no flush function, libpng installs its default one, which treats the I/O
// pointer as a C FILE, while here it is a TPngCtx.
void PngFlush(png_structp) {}

// Destroys the libpng structures when the outer frame ends.
struct TPngReadGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Covers every early return of ReadPNG, including the one where the info structure could not
    // be created and only png exists.
    ~TPngReadGuard() { if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};
struct TPngWriteGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~TPngWriteGuard() { if (png) png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// What the header said and how rows arrive after the transformations.
struct TPngLayout {
    // Width, height, depth and colorType describe the file as stored. Passes and channels are
    // taken after the transformations have been registered and describe the rows that png_read_row
    // delivers.
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0, passes = 1, channels = 0;
    // True when samples keep the file's own 8-bit or 16-bit form instead of being turned into
    // 24-bit colour.
    bool native = false;
    bool transExpanded = false;
};

// Phase 1: header, text, background, transformations. False on a libpng error.
bool ReadInfoPhase(png_structp png, png_infop info, TPngCtx* c, TPngLayout* L, bool wantNative, png_uint_32 maxSide,
                   png_alloc_size_t maxChunk)
{
    // Each phase needs its own setjmp, because a jump buffer becomes invalid once the function
    // that filled it has returned. Results go through L into the caller's frame, so they survive a
    // jump.
    if (setjmp(png_jmpbuf(png))) return false;
    // The limits must be set before png_read_info, which already checks the header and allocates
    // memory for chunks.
    png_set_user_limits(png, maxSide, maxSide);
    png_set_chunk_malloc_max(png, maxChunk);
    png_read_info(png, info);
    png_get_IHDR(png, info, &L->width, &L->height, &L->depth, &L->colorType, &L->interlace, nullptr, nullptr);
    const int ct = L->colorType, d = L->depth;
    // Only plain gray and palette qualify. Gray with alpha and true colour take the other branch
    // even when native format is wanted, as do samples below 8 bits.
    L->native = wantNative && (d == 8 || d == 16) && (ct == PNG_COLOR_TYPE_GRAY || ct == PNG_COLOR_TYPE_PALETTE);
    if (L->native) {
        // PNG stores 16-bit samples with the high byte first, while lr16g rows hold the low byte
        // first.
        if (d == 16) png_set_swap(png);
    } else {
        // One-bit images are left out of all the colour conversions here. Their rows stay packed,
        // either for an lr1g bitmap or for TPngReadTarget::Finish, which paints them with the two
        // palette colours.
        if (ct == PNG_COLOR_TYPE_PALETTE && d >= 2) png_set_palette_to_rgb(png);
        // Widens the sample to the full range: 4-bit 15 becomes 255 and 2-bit 2 becomes 170. The
        // gray-to-RGB step below then works on 8-bit samples.
        if (ct == PNG_COLOR_TYPE_GRAY && d >= 2 && d <= 7) png_set_expand_gray_1_2_4_to_8(png);
        if (d == 16) png_set_strip_16(png);
        if ((ct == PNG_COLOR_TYPE_GRAY || ct == PNG_COLOR_TYPE_GRAY_ALPHA) && d > 1) png_set_gray_to_rgb(png);
        // TRGB lies in memory as blue, green, red, so the rows can go into an lr24RGB bitmap
        // unchanged.
        if (d > 1) png_set_bgr(png);
        // Adds a fourth channel, which ReadPNG recognises by channels == 4 and splits off. Native
        // palette images skip this and get their alpha from the tRNS table after the rows are
        // read.
        if (d > 1 && png_get_valid(png, info, PNG_INFO_tRNS)) {
            png_set_tRNS_to_alpha(png);
            L->transExpanded = true;
        }
    }
    // Gives 7 for an Adam7 image and 1 otherwise. It has to come before png_read_update_info, and
    // the channel count is meaningful only after that call.
    L->passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    L->channels = png_get_channels(png, info);
    return true;
}

// Phase 2: the rows of every pass into the given row pointers (rows[y] for pass p).
// rowFor returns where row y goes; afterRow runs after each row of a non-interlaced image.
struct TRowSink {
    uint8_t* (*rowFor)(void* self, png_uint_32 y) = nullptr;
    void (*afterRow)(void* self, png_uint_32 y) = nullptr;
    void* self = nullptr;
};

// Returns false only for a libpng error. A cancelled read returns true, so the caller has to check
// prog.Aborted() as well.
bool ReadRowsPhase(png_structp png, TPngCtx* c, const TPngLayout* L, const TRowSink* sink)
{
    if (setjmp(png_jmpbuf(png))) return false;
    // Counts the rows of all passes: an interlaced image 100 rows high makes 700 steps, and each
    // step advances the progress by a seventh of a percent.
    const double total = double(L->height) * L->passes;
    double done = 0;
    for (int pass = 0; pass < L->passes; ++pass) {
        c->pass = pass;
        for (png_uint_32 y = 0; y < L->height; ++y) {
            c->rowsRead = y;
            // In an interlaced image libpng writes only the current pass's pixels and leaves the
            // others as they are. The row memory must therefore keep its contents from one pass to
            // the next.
            png_read_row(png, sink->rowFor(sink->self, y), nullptr);
            // A row of an interlaced image is complete only after the last pass, so ReadPNG runs
            // Finish for such images itself once this function has returned.
            if (sink->afterRow && L->passes == 1) sink->afterRow(sink->self, y);
            done += 1;
            c->prog->Report(Round(done * 100.0 / total));
            // rowsRead still holds y here although row y is complete. ReadPNG makes up for that by
            // adding 1 when it reports a cancelled read.
            if (c->prog->Aborted()) return true;
        }
        c->rowsRead = L->height;
    }
    return true;
}

bool ReadEndPhase(png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_end(png, info);
    return true;
}

// Where rows go: straight into the bitmap or through a buffer that is split afterwards.
struct TPngReadTarget {
    TLRBitmap* bmp = nullptr;
    std::vector<uint8_t>* buffer = nullptr;  // whole image (interlaced) or one row
    size_t rowBytes = 0;
    bool interlaced = false;
    bool split = false;        // 4 channels: colour + alpha channel
    bool paintBits = false;    // 1-bit palette into 24-bit RGB
    TRGB pal[2] = {};
    TLRBitmap* alpha = nullptr;
    int width = 0;

    // A single-pass image reuses one row, so the offset is 0 for every y. An interlaced image
    // keeps them all: with 400 bytes per row, row 3 starts at byte 1200.
    uint8_t* BufferRow(png_uint_32 y) { return buffer->data() + (interlaced ? rowBytes * y : 0); }

    // Does nothing when libpng wrote straight into the bitmap. The condition must match the one in
    // TargetRowFor, or rows would be taken from a buffer that was not filled.
    void Finish(png_uint_32 y)
    {
        if (!split && !paintBits) return;
        const uint8_t* src = BufferRow(y);
        uint8_t* dst = bmp->Scanline(int(y));
        if (split) {
            uint8_t* a = alpha->Scanline(int(y));
            for (int x = 0; x < width; ++x) {
                // Source pixels are blue, green, red, alpha. For x = 2, bytes 8 to 10 go to 6 to 8
                // of the colour row and byte 11 becomes the alpha value.
                std::memcpy(dst + 3 * x, src + 4 * x, 3);
                a[x] = src[4 * x + 3];
            }
        } else if (paintBits) {
            for (int x = 0; x < width; ++x) {
                // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 shifted
                // right by 5.
                bool set = (src[x >> 3] >> (7 - (x & 7))) & 1;
                std::memcpy(dst + 3 * x, &pal[set ? 1 : 0], 3);
            }
        }
    }
};

uint8_t* TargetRowFor(void* self, png_uint_32 y)
{
    auto* t = static_cast<TPngReadTarget*>(self);
    if (t->split || t->paintBits) return t->BufferRow(y);
    return t->bmp->Scanline(int(y));
}

void TargetAfterRow(void* self, png_uint_32 y) { static_cast<TPngReadTarget*>(self)->Finish(y); }

int DpiFromPpm(png_uint_32 ppm, int def)
{
    // Pixels per metre to dots per inch: 3780 gives 37.8 * 2.54 = 96.01, so 96. A value that
    // rounds to 0, such as 10, falls back to the default.
    int dpi = ppm > 0 ? Round(ppm / 100.0 * 2.54) : 0;
    return dpi > 0 ? dpi : def;
}

// Fills the parameters from the file's own properties, not from the bitmap that will be made.
// ReadPNG later takes the bitmap's palette and the two paint colours from params.Palette, so this
// must run before the bitmap is set up.
void FillReadParams(png_structp png, png_infop info, const TPngLayout& L, TIOParams& params)
{
    params.SetImageCount(1);
    params.Width = params.SourceWidth = int(L.width);
    params.Height = params.SourceHeight = int(L.height);
    // A palette image reports 8 whatever the depth of its indexes, because its colours are stored
    // with 8 bits per component.
    params.BitsPerSample = L.colorType == PNG_COLOR_TYPE_PALETTE ? 8 : L.depth;
    switch (L.colorType) {
    case PNG_COLOR_TYPE_GRAY: params.SamplesPerPixel = 1; break;
    case PNG_COLOR_TYPE_PALETTE: params.SamplesPerPixel = 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: params.SamplesPerPixel = 2; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: params.SamplesPerPixel = 4; break;
    default: params.SamplesPerPixel = 3; break;
    }
    png_uint_32 rx = 0, ry = 0;
    int unit = 0;
    const auto& gs = GlobalSettings();
    // Without the metre unit, pHYs gives only the pixel's aspect ratio and no resolution, so the
    // defaults apply.
    if (png_get_pHYs(png, info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER) {
        params.SetDpiX(DpiFromPpm(rx, gs.DefaultDpiX));
        params.SetDpiY(DpiFromPpm(ry, gs.DefaultDpiY));
    } else {
        params.SetDpiX(gs.DefaultDpiX);
        params.SetDpiY(gs.DefaultDpiY);
    }
    // The parameters may come from an earlier image. Palette and text are cleared so that a file
    // without these chunks leaves them empty.
    params.Palette.clear();
    png_colorp pal = nullptr;
    int n = 0;
    if (png_get_PLTE(png, info, &pal, &n))
        for (int i = 0; i < n; ++i) params.Palette.push_back(TRGB{pal[i].blue, pal[i].green, pal[i].red});
    params.PNG_Interlaced = L.interlace != PNG_INTERLACE_NONE;

    params.PNG_TextKeys.clear();
    params.PNG_TextValues.clear();
    png_textp text = nullptr;
    int nt = 0;
    if (png_get_text(png, info, &text, &nt) > 0) {
        for (int i = 0; i < nt; ++i) {
            params.PNG_TextKeys.emplace_back(text[i].key ? text[i].key : "");
            params.PNG_TextValues.emplace_back(text[i].text ? std::string(text[i].text, text[i].text_length) : "");
        }
    }
    png_color_16p bk = nullptr;
    if (png_get_bKGD(png, info, &bk) && bk) {
        if (L.colorType == PNG_COLOR_TYPE_PALETTE) {
            // An index outside the palette leaves PNG_Background as it was.
            if (bk->index < params.Palette.size()) params.PNG_Background = RGBToColor(params.Palette[bk->index]);
        } else {
            // Brings a background sample to 8 bits by the file's depth: 9 at depth 4 gives 9 * 255
            // / 15 = 153, and 0x8000 at depth 16 gives 128. The chunk holds 16-bit fields, so the
            // result is capped at 255 for lower depths.
            auto scale = [&](png_uint_16 v) -> uint8_t {
                if (L.depth == 16) return uint8_t(v >> 8);
                if (L.depth < 8) return uint8_t(std::min<int>(255, v * 255 / ((1 << L.depth) - 1)));
                return uint8_t(std::min<int>(255, v));
            };
            if (L.colorType == PNG_COLOR_TYPE_GRAY || L.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
                uint8_t g = scale(bk->gray);
                params.PNG_Background = RGBColor(g, g, g);
            } else {
                params.PNG_Background = RGBColor(scale(bk->red), scale(bk->green), scale(bk->blue));
            }
        }
    }
}

}  // namespace

// A probe that puts the stream back where it was. Four matching bytes are enough here, whereas
// ReadPNG insists on all eight.
bool IsPNGStream(TLRStream& s)
{
    const int64_t pos = s.Position();
    uint8_t sig[8] = {};
    int64_t n = s.Read(sig, 8);
    s.Seek(pos);
    return n >= 4 && png_sig_cmp(sig, 0, 4) == 0;
}

namespace {

// The failure libpng reported, as a result: a short stream is truncation, a refused size a
// limit, anything else damage.
TLRReadResult PngFailure(const TPngCtx& c, const std::string& where)
{
    const std::string msg = c.message[0] ? std::string(c.message) : std::string("libpng error");
    // Must be tested first: PngRead reports a short stream with the message "Read Error", which
    // would otherwise fall through to damage.
    if (c.shortRead) return ReadFailure(lrrTruncated, where);
    // The kind is chosen by words in libpng's message, so it depends on the wording of the
    // library.
    if (std::strstr(c.message, "user limit") || std::strstr(c.message, "exceeds"))
        return ReadFailure(lrrBeyondLimits, where + ": " + msg);
    if (std::strstr(c.message, "Out of memory") || std::strstr(c.message, "out of memory"))
        return ReadFailure(lrrOutOfMemory, where + ": " + msg);
    return ReadFailure(lrrCorrupt, where + ": " + msg);
}

// Expects the stream at the signature. It runs the header phase, fills params, prepares the bitmap
// and any buffer, runs the row phase and the end phase, and finally attaches alpha. Errors come
// back as a result; ReadPNGStreamEx passes them on to prog.
TLRReadResult ReadPNG(TLRStream& s, TLRBitmap& bmp, TIOParams& params, bool HeaderOnly, TProgressRec& prog)
{
    uint8_t sig[8];
    const int64_t got = s.Read(sig, 8);
    // A short stream whose bytes agree with the start of the signature counts as truncated. An
    // empty one, or one that differs, is not a PNG at all.
    if (got < 8 && (got < 1 || png_sig_cmp(sig, 0, size_t(got)) != 0)) return ReadFailure(lrrBadSignature, "no PNG signature");
    if (got < 8) return ReadFailure(lrrTruncated, "signature");
    if (png_sig_cmp(sig, 0, 8) != 0) return ReadFailure(lrrBadSignature, "no PNG signature");
    const TLRImageLimits lim = ImageLimits();

    TPngCtx ctx;
    ctx.stream = &s;
    ctx.prog = &prog;
    const png_uint_32 maxSide = png_uint_32(std::clamp<int64_t>(lim.MaxSide, 1, 0x7FFFFFFF));
    // Eight bytes per pixel is the widest PNG form, four channels of 16 bits, with 65536 bytes on
    // top. A maxSide of 10000 gives 145536.
    const int64_t widestRow = int64_t(maxSide) * 8 + 65536;
    ctx.allocLimit = png_alloc_size_t(std::min(lim.MaxAllocBytes, std::max(lim.MaxChunkBytes, widestRow)));
    TPngReadGuard g;
    g.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &ctx, PngError, PngWarning, nullptr, PngMalloc,
                                     PngFree);
    if (!g.png) return ReadFailure(lrrOutOfMemory, "decoder");
    g.info = png_create_info_struct(g.png);
    if (!g.info) return ReadFailure(lrrOutOfMemory, "decoder");
    png_set_read_fn(g.png, &ctx, PngRead);
    // The signature has already been taken from the stream; without this call libpng would look
    // for it again in the bytes that follow.
    png_set_sig_bytes(g.png, 8);

    TPngLayout L;
    if (!ReadInfoPhase(g.png, g.info, &ctx, &L, params.NativePixelFormat, maxSide,
                       png_alloc_size_t(std::max<int64_t>(lim.MaxChunkBytes, 1))))
        return PngFailure(ctx, "header");
    // A refused size returns before FillReadParams, so params are left unchanged.
    if (auto size = CheckPictureSize(L.width, L.height); !size.Ok()) return size;
    FillReadParams(g.png, g.info, L, params);
    // By now params are complete, the bitmap is untouched and the stream stands somewhere behind
    // the header, not at its old position.
    if (HeaderOnly) return {};

    // The bitmap format.
    const bool palette = L.colorType == PNG_COLOR_TYPE_PALETTE;
    TLRPixelFormat pf = lr24RGB;
    if (L.depth == 1 && !palette) pf = lr1g;
    else if (L.native && L.channels == 1) pf = palette ? lr8p : (L.depth == 16 ? lr16g : lr8g);
    if (!bmp.Allocate(int(L.width), int(L.height), pf))
        return ReadFailure(lrrOutOfMemory, "bitmap of " + std::to_string(L.width) + " x " + std::to_string(L.height));
    bmp.RemoveAlphaChannel(false);  // a reused bitmap must not keep an old alpha channel
    if (pf == lr8p) {
        // All 256 entries are written, so a reused bitmap keeps no old colours and an index beyond
        // the file's palette meets a defined entry.
        for (int i = 0; i < 256; ++i)
            bmp.SetPaletteEntry(i, i < int(params.Palette.size()) ? params.Palette[size_t(i)] : TRGB{});
    }

    TPngReadTarget t;
    std::vector<uint8_t> buffer;
    std::unique_ptr<TLRBitmap> alpha;
    t.bmp = &bmp;
    t.width = int(L.width);
    t.interlaced = L.passes > 1;
    // Four channels arise from true colour with alpha, gray with alpha, or an expanded tRNS chunk.
    // Three-channel rows already have the bitmap's layout and need no buffer.
    t.split = L.channels == 4;
    t.paintBits = palette && L.depth == 1 && pf == lr24RGB;
    if (t.paintBits) {
        for (int i = 0; i < 2; ++i) t.pal[i] = i < int(params.Palette.size()) ? params.Palette[size_t(i)] : TRGB{};
    }
    if (t.split || t.paintBits) {
        t.rowBytes = png_get_rowbytes(g.png, g.info);
        // The buffer must hold the whole image when interlaced, since each pass adds pixels to
        // rows begun by earlier ones. Otherwise one row is enough, because Finish empties it
        // before the next read.
        const int64_t rows = t.interlaced ? int64_t(L.height) : 1;
        if (auto buf = CheckAlloc(int64_t(t.rowBytes), rows, "row buffer"); !buf.Ok()) return buf;
        try {
            buffer.resize(size_t(int64_t(t.rowBytes) * rows));
        } catch (const std::bad_alloc&) {
            return ReadFailure(lrrOutOfMemory, "row buffer");
        }
        t.buffer = &buffer;
    }
    if (t.split) {
        // Held here until the rows are done and attached afterwards even if reading failed, so the
        // rows that are kept also have their alpha.
        alpha = std::make_unique<TLRBitmap>();
        if (!alpha->Allocate(int(L.width), int(L.height), lr8g)) return ReadFailure(lrrOutOfMemory, "alpha channel");
        t.alpha = alpha.get();
    }

    TRowSink sink{TargetRowFor, TargetAfterRow, &t};
    prog.per1 = 100.0 / (double(L.height) * L.passes);
    bool ok = ReadRowsPhase(g.png, &ctx, &L, &sink);
    if (ok && !prog.Aborted()) {
        // Skipped after an error or a cancel, when the buffered passes are not carried over into
        // the bitmap. This fits the count of 0 kept rows reported for interlaced images.
        if (t.interlaced && (t.split || t.paintBits))
            for (png_uint_32 y = 0; y < L.height; ++y) t.Finish(y);
        // Has to be set before ReadEndPhase, because PngError uses it to decide whether an error
        // still counts.
        ctx.rowsDone = true;
        ReadEndPhase(g.png, g.info);  // damage after the last row does not fail the load
    }
    if (alpha) bmp.ReplaceAlphaChannel(std::move(alpha));

    // Native palette images: the alpha of each index from tRNS.
    png_bytep trans = nullptr;
    int nTrans = 0;
    if (ok && pf == lr8p && png_get_tRNS(g.png, g.info, &trans, &nTrans, nullptr) && trans && nTrans > 0) {
        uint8_t table[256];
        // The tRNS chunk may be shorter than the palette, and the remaining indexes are opaque.
        // With entries 0, 128, 255, index 1 gets 128 and index 7 gets 255.
        for (int i = 0; i < 256; ++i) table[i] = i < nTrans ? trans[i] : 255;
        TLRBitmap* a = bmp.AlphaChannel();
        for (int y = 0; y < int(L.height); ++y) {
            const uint8_t* idx = bmp.Scanline(y);
            uint8_t* ar = a->Scanline(y);
            for (png_uint_32 x = 0; x < L.width; ++x) ar[x] = table[idx[x]];
        }
    }
    // ok can be true while ctx.failed is set: the rows arrived, but the stream ended during
    // ReadEndPhase. In a single-pass image every row is then reported as kept.
    if (!ok || ctx.failed) {
        // Rows of a single pass that were read completely are valid in the bitmap.
        const int64_t kept = L.passes == 1 ? int64_t(ctx.rowsRead) : 0;
        const std::string where = ctx.rowsDone ? std::string("end of file")
                                  : (L.passes > 1 ? "pass " + std::to_string(ctx.pass + 1) + " of " + std::to_string(L.passes) + ", " : std::string()) +
                                        RowWhere(ctx.rowsRead, L.height);
        return PngFailure(ctx, where).KeepRows(kept);
    }
    // rowsRead is the index of the last completed row after a cancel: stopping after row 4 leaves
    // 5 valid rows.
    if (prog.Aborted()) return ReadCancelled(L.passes == 1 ? int64_t(ctx.rowsRead) + 1 : 0);
    return {};
}

}  // namespace

TLRReadResult ReadPNGStreamEx(TLRStream& s, TLRBitmap& bmp, TIOParams& params, bool HeaderOnly, TProgressRec& prog)
{
    TLRReadResult res = ReadPNG(s, bmp, params, HeaderOnly, prog);
    // Callers that watch only the progress record also learn of the failure this way.
    if (!res.Ok()) prog.Abort();
    return res;
}


TLRReadResult ReadPNGStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                            const TLRReadRequest& req)
{
    return ReadPNGStreamEx(s, bmp, params, req.HeaderOnly, prog);
}

// ---------------------------------------------------------------------------------------
// Writing

namespace {

// What the writer decided before libpng runs.
struct TPngWritePlan {
    int width = 0, height = 0;
    int depth = 8, colorType = PNG_COLOR_TYPE_RGB;
    bool interlace = false;
    std::vector<png_color> palette;
    std::vector<png_byte> trans;
    png_color_16 background{};
    bool haveBackground = false;
    png_uint_32 ppmX = 0, ppmY = 0;
    int filter = PNG_FILTER_NONE;
    int level = 5;
    // The entries hold plain pointers into the strings of params, so those must not change until
    // WritePhase has returned.
    std::vector<png_text> text;
    bool bgr = false, swap16 = false, packing = false;
};

// Produces row y of the file layout into buf.
struct TPngRowSource {
    void (*fill)(void* self, int y, uint8_t* buf) = nullptr;
    void* self = nullptr;
    size_t rowBytes = 0;
};

// Row memory and plan belong to the caller, so nothing is lost when libpng jumps out. As in
// ReadRowsPhase, a cancel returns true and is visible only in prog.
bool WritePhase(png_structp png, png_infop info, TPngCtx* c, const TPngWritePlan* P,
                const TPngRowSource* src, uint8_t* row)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, png_uint_32(P->width), png_uint_32(P->height), P->depth, P->colorType,
                 P->interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!P->palette.empty())
        png_set_PLTE(png, info, const_cast<png_colorp>(P->palette.data()), int(P->palette.size()));
    if (!P->trans.empty())
        png_set_tRNS(png, info, const_cast<png_bytep>(P->trans.data()), int(P->trans.size()), nullptr);
    png_set_pHYs(png, info, P->ppmX, P->ppmY, PNG_RESOLUTION_METER);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, P->filter);
    if (P->haveBackground) png_set_bKGD(png, info, const_cast<png_color_16p>(&P->background));
    png_set_compression_level(png, P->level);
    if (!P->text.empty()) png_set_text(png, info, const_cast<png_textp>(P->text.data()), int(P->text.size()));
    png_write_info(png, info);
    // The transformations follow png_write_info because they describe the rows handed over, not
    // the format announced in the header.
    if (P->bgr) png_set_bgr(png);
    if (P->swap16) png_set_swap(png);
    if (P->packing) png_set_packing(png);
    const int passes = png_set_interlace_handling(png);
    const double total = double(P->height) * passes;
    double done = 0;
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < P->height; ++y) {
            // libpng wants the full row in every pass and picks out the pixels it needs, so an
            // interlaced image has each row produced seven times.
            src->fill(src->self, y, row);
            png_write_row(png, row);
            done += 1;
            c->prog->Report(Round(done * 100.0 / total));
            // Leaves without png_write_end, so the stream holds an incomplete PNG after a cancel.
            if (c->prog->Aborted()) return true;
        }
    }
    png_write_end(png, info);
    return true;
}

enum class TRowKind { Copy, Gray16, RGBA, PaletteAlpha, GrayFromRGB };

struct TPngWriteSource {
    const TLRBitmap* bmp = nullptr;
    const TLRBitmap* alpha = nullptr;
    TRowKind kind = TRowKind::Copy;
    size_t copyBytes = 0;
    uint8_t opaqueZero = 0;   // index written for opaque pixels whose index is 0
    bool shiftIndex = false;  // quantized with alpha: the file index is the index + 1
};

void FillRow(void* self, int y, uint8_t* buf)
{
    auto* s = static_cast<TPngWriteSource*>(self);
    const uint8_t* line = s->bmp->Scanline(y);
    const int w = s->bmp->Width();
    switch (s->kind) {
    case TRowKind::Copy:
    case TRowKind::Gray16:
        std::memcpy(buf, line, s->copyBytes);
        break;
    case TRowKind::RGBA: {
        const uint8_t* a = const_cast<TLRBitmap*>(s->alpha)->Scanline(y);
        for (int x = 0; x < w; ++x) {
            std::memcpy(buf + 4 * x, line + 3 * x, 3);
            buf[4 * x + 3] = a[x];
        }
        break;
    }
    case TRowKind::PaletteAlpha: {
        const uint8_t* a = const_cast<TLRBitmap*>(s->alpha)->Scanline(y);
        for (int x = 0; x < w; ++x) {
            // A palette file written here has a single transparent entry, so alpha is reduced to
            // two states: 224 becomes index 0, while 225 keeps its colour.
            if (a[x] < 225) buf[x] = 0;
            else if (s->shiftIndex) buf[x] = uint8_t(std::min(255, line[x] + 1));
            else buf[x] = line[x] == 0 ? s->opaqueZero : line[x];
        }
        break;
    }
    case TRowKind::GrayFromRGB:
        // One component is enough, since this kind is chosen only after IsGrayBitmap has accepted
        // the picture.
        for (int x = 0; x < w; ++x) buf[x] = line[3 * x];
        break;
    }
}

// Lets the writer drop a mask that has no effect, which allows plain gray, palette or RGB output.
// It stops at the first value other than 255.
bool FullyOpaque(const TLRBitmap* a)
{
    auto* m = const_cast<TLRBitmap*>(a);
    for (int y = 0; y < m->Height(); ++y) {
        const uint8_t* r = m->Scanline(y);
        for (int x = 0; x < m->Width(); ++x)
            if (r[x] != 255) return false;
    }
    return true;
}

png_color ToPng(TRGB c) { return png_color{c.r, c.g, c.b}; }

}  // namespace

// Chooses the file format from params and the picture, collects it in P and R, and then lets
// WritePhase run libpng. There is no return value: failures show only as prog.Abort().
// Transparency comes from AlphaMask alone, not from an alpha channel inside src.
void WritePNGStreamEx(TLRStream& s, const TLRBitmap& src, TIOParams& params, const TLRBitmap* AlphaMask,
                      TProgressRec& prog)
{
    if (src.Width() <= 0 || src.Height() <= 0) return prog.Abort();
    // Rows are written from the picture itself; a copy is made only where the file needs
    // another pixel format, so writing costs little memory beyond the picture's own.
    TLRBitmap work;
    const TLRBitmap* pic = &src;
    // The first call copies src and redirects pic to the copy; later calls return the same copy.
    // src stays unmodified, and code that needs the current picture must go through pic.
    auto changeable = [&]() -> TLRBitmap& {
        if (pic != &work) {
            work.Assign(src);
            if (work.HasAlphaChannel()) work.RemoveAlphaChannel(false, clWhite);
            pic = &work;
        }
        return work;
    };
    const TLRBitmap* alpha = AlphaMask && !FullyOpaque(AlphaMask) ? AlphaMask : nullptr;
    // FillRow uses the picture's coordinates for both bitmaps, so a mask of another size cannot be
    // used.
    if (alpha && (alpha->Width() != src.Width() || alpha->Height() != src.Height())) return prog.Abort();

    int bits = params.BitsPerSample;
    const int spp = params.SamplesPerPixel;
    if (bits > 8) bits = 16;
    // With one sample per pixel only 1, 8 and 16 bits remain: a request for 4 is written as 8, and
    // one for 12 has already become 16.
    if (spp == 1 && bits != 1 && bits != 8 && bits != 16) bits = 8;

    TPngWritePlan P;
    TPngWriteSource R;
    P.width = src.Width();
    P.height = src.Height();
    P.interlace = params.PNG_Interlaced;
    const TRGB bg = ColorToRGB(params.PNG_Background);
    P.background.red = bg.r;
    P.background.green = bg.g;
    P.background.blue = bg.b;
    P.haveBackground = true;

    if (spp == 1 && bits == 1) {
        if (pic->PixelFormat() != lr1g) changeable().SetPixelFormat(lr1g);
        P.depth = 1;
        P.colorType = PNG_COLOR_TYPE_GRAY;
        R.copyBytes = size_t((P.width + 7) / 8);
        // The background has to be a sample of the file's depth, here black or white by the mean
        // of its components.
        P.background.gray = (bg.r + bg.g + bg.b) / 3 >= 128 ? 1 : 0;
        // Alpha is not written for 1-bit and 16-bit gray.
        alpha = nullptr;
    } else if (spp == 1 && bits == 16) {
        // 16-bit gray: the whole sample, little-endian in the bitmap, swapped by libpng.
        if (pic->PixelFormat() != lr16g) changeable().SetPixelFormat(lr16g);
        P.depth = 16;
        P.colorType = PNG_COLOR_TYPE_GRAY;
        P.swap16 = true;
        R.kind = TRowKind::Gray16;
        R.copyBytes = size_t(P.width) * 2;
        // Multiplying by 257 spreads 8 bits over 16, so 255 becomes 65535 and 200 becomes 51400.
        P.background.gray = png_uint_16(((bg.r + bg.g + bg.b) / 3) * 257);
        alpha = nullptr;
    } else if (spp == 1) {
        const int depth = std::clamp(bits, 2, 8) <= 2 ? 2 : bits <= 4 ? 4 : 8;
        P.depth = depth;
        P.colorType = PNG_COLOR_TYPE_PALETTE;
        P.packing = depth < 8;
        R.copyBytes = size_t(P.width);
        std::vector<TRGB> pal;
        const TLRPixelFormat pf = pic->PixelFormat();
        if (alpha) {
            if (pf == lr8p || pf == lr8g) {
                // The bitmap's own 256 colours; entry 0 becomes the transparent one.
                P.depth = 8;
                P.packing = false;
                for (int i = 0; i < 256; ++i)
                    pal.push_back(pf == lr8g ? TRGB{uint8_t(i), uint8_t(i), uint8_t(i)} : pic->GetPaletteEntry(i));
                // Index 0 is given away to transparency. In a gray picture an opaque black pixel
                // is therefore written as index 1, the gray (1, 1, 1).
                R.opaqueZero = pf == lr8g ? 1 : uint8_t(NearestPaletteIndex(pal, pal[0], 1));
            } else {
                const int colours = (1 << P.depth) - 1;
                if (!QuantizeToPalette(changeable(), colours, pal)) return prog.Abort();
                // The palette is brought to exactly 255 entries before the background colour goes
                // in front, which makes 256 and matches the shift in FillRow.
                pal.resize(size_t(colours));
                pal.insert(pal.begin(), bg);
                R.shiftIndex = true;
            }
            // One entry is enough: index 0 gets alpha 0, and PNG treats indexes without an entry
            // as opaque.
            P.trans = {0};
            R.kind = TRowKind::PaletteAlpha;
            P.background.index = 0;
        } else if (pf == lr8g) {
            P.depth = 8;
            P.packing = false;
            P.colorType = PNG_COLOR_TYPE_GRAY;
            P.background.gray = png_uint_16((bg.r + bg.g + bg.b) / 3);
        } else {
            if (pf != lr8p) {
                // pf keeps the original format after this conversion, so the lr8p test further
                // down still refers to the picture as it was passed in.
                if (pf != lr24RGB) changeable().SetPixelFormat(lr24RGB);
                // A picture in another format that turns out to be gray throughout is stored as
                // 8-bit gray without a palette. The bitmap stays 24-bit, and FillRow takes one
                // byte per pixel.
                if (IsGrayBitmap(*pic)) {
                    P.depth = 8;
                    P.packing = false;
                    P.colorType = PNG_COLOR_TYPE_GRAY;
                    R.kind = TRowKind::GrayFromRGB;
                    P.background.gray = png_uint_16((bg.r + bg.g + bg.b) / 3);
                }
            }
            if (P.colorType == PNG_COLOR_TYPE_PALETTE) {
                if (pf == lr8p && P.depth == 8) {
                    // The picture's own indexes and colours go out unchanged, with no quantizing.
                    for (int i = 0; i < 256; ++i) pal.push_back(pic->GetPaletteEntry(i));
                } else {
                    if (!QuantizeToPalette(changeable(), 1 << P.depth, pal)) return prog.Abort();
                    // A palette image must have a PLTE chunk with at least one entry, and
                    // WritePhase omits the chunk when the list is empty.
                    if (pal.empty()) pal.push_back(TRGB{});
                }
                P.background.index = png_byte(NearestPaletteIndex(pal, bg));
            }
        }
        for (const TRGB& c : pal) P.palette.push_back(ToPng(c));
        if (P.palette.size() > (size_t(1) << P.depth)) P.palette.resize(size_t(1) << P.depth);
    } else {
        // Reached whenever SamplesPerPixel is not 1. The file gets 8 bits per component even if 16
        // were asked for.
        if (pic->PixelFormat() != lr24RGB) changeable().SetPixelFormat(lr24RGB);
        P.depth = 8;
        P.bgr = true;
        P.colorType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
        R.kind = alpha ? TRowKind::RGBA : TRowKind::Copy;
        R.copyBytes = size_t(P.width) * 3;
    }
    // Taken only now because changeable() may have redirected pic to the copy in any branch above.
    R.bmp = pic;
    R.alpha = alpha;

    const auto& gs = GlobalSettings();
    const int dx = params.DpiX() > 0 ? params.DpiX() : gs.DefaultDpiX;
    const int dy = params.DpiY() > 0 ? params.DpiY() : gs.DefaultDpiY;
    // Dots per inch to pixels per metre, the reverse of DpiFromPpm: 96 gives 9600 / 2.54 = 3779.5,
    // so 3780.
    P.ppmX = png_uint_32(Round(dx * 100 / 2.54));
    P.ppmY = png_uint_32(Round(dy * 100 / 2.54));
    // The position is the value of PNG_Filter and differs from libpng's own order: 2 means Paeth
    // and 3 means Up. With 5, libpng may choose among all filters for each row.
    static const int kFilters[6] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_PAETH, PNG_FILTER_UP,
                                    PNG_FILTER_AVG, PNG_ALL_FILTERS};
    P.filter = kFilters[std::clamp(params.PNG_Filter, 0, 5)];
    P.level = std::clamp(params.PNG_Compression, 0, 9);
    const size_t nText = std::min(params.PNG_TextKeys.size(), params.PNG_TextValues.size());
    for (size_t i = 0; i < nText; ++i) {
        // PNG keywords are 1 to 79 bytes long. Pairs with any other key are left out, as are keys
        // without a matching value.
        if (params.PNG_TextKeys[i].empty() || params.PNG_TextKeys[i].size() > 79) continue;
        png_text t{};
        t.compression = PNG_TEXT_COMPRESSION_NONE;
        t.key = const_cast<char*>(params.PNG_TextKeys[i].c_str());
        t.text = const_cast<char*>(params.PNG_TextValues[i].c_str());
        t.text_length = params.PNG_TextValues[i].size();
        P.text.push_back(t);
    }

    // The row size follows what FillRow produces, not the bitmap's format: a width of 100 needs
    // 400 bytes for RGBA and 100 for PaletteAlpha or GrayFromRGB.
    size_t rowBytes = R.kind == TRowKind::RGBA ? size_t(P.width) * 4
                      : R.kind == TRowKind::PaletteAlpha || R.kind == TRowKind::GrayFromRGB ? size_t(P.width)
                                                                                           : R.copyBytes;
    std::vector<uint8_t> row(rowBytes + 16);
    TPngRowSource rs{FillRow, &R, rowBytes};

    TPngCtx ctx;
    ctx.stream = &s;
    ctx.prog = &prog;
    TPngWriteGuard g;
    g.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, PngError, PngWarning);
    if (!g.png) return prog.Abort();
    g.info = png_create_info_struct(g.png);
    if (!g.info) return prog.Abort();
    png_set_write_fn(g.png, &ctx, PngWrite, PngFlush);
    prog.per1 = 100.0 / P.height;
    if (!WritePhase(g.png, g.info, &ctx, &P, &rs, row.data()) || ctx.failed) prog.Abort();
}

// Hands the bitmap's own alpha channel over as the mask, since WritePNGStreamEx does not look for
// one itself.
void WritePNGStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog)
{
    const TLRBitmap* alpha = bmp.HasAlphaChannel() ? bmp.AlphaChannel() : nullptr;
    WritePNGStreamEx(s, bmp, params, alpha, prog);
}

}  // namespace lr
