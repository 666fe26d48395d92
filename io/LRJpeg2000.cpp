// JPEG 2000 files (JP2) and code streams (J2K) through OpenJPEG.
//
// Limits: at most kMaxComponents components, each at most 16 bits; the picture size and the
// 32-bit sample memory OpenJPEG needs are checked against the limits record
// (io/LRImageLimits.h) before any pixel is decoded; components of
// another size than the picture (sub-sampled chroma) are read through their sampling
// factors with every index clamped to the component.
// Reading gives lr8g (one or two components) or lr24RGB (three or more), with the second
// or fourth component as alpha. Writing takes lr8g or lr24RGB.
#include "io/LRJpeg2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/LRCodec.h"

namespace lr {

namespace {

constexpr uint32_t kMaxComponents = 4;
constexpr int kMaxPrecision = 16;

// OpenJPEG's messages are dropped because failures reach the caller through the return values that
// Read and Write test.
void Quiet(const char*, void*) {}

// User data of the four callbacks. start is the stream position where the picture begins, so a
// picture stored behind other data still has its own first byte at offset 0. OpenJPEG keeps a bare
// pointer to this record, so Read and Write declare it before the stream that uses it and it is
// destroyed after that stream.
struct TStreamCtx {
    TLRStream* s;
    int64_t start;
};

// OpenJPEG expects OPJ_SIZE_T(-1) at the end of the data, not 0, so an exhausted stream and a
// failed read both become -1. A short read is passed on with its real count.
OPJ_SIZE_T ReadFn(void* buf, OPJ_SIZE_T n, void* user)
{
    auto* c = static_cast<TStreamCtx*>(user);
    const int64_t got = c->s->Read(buf, int64_t(n));
    return got > 0 ? OPJ_SIZE_T(got) : OPJ_SIZE_T(-1);
}
OPJ_SIZE_T WriteFn(void* buf, OPJ_SIZE_T n, void* user)
{
    auto* c = static_cast<TStreamCtx*>(user);
    return c->s->Write(buf, int64_t(n)) ? n : OPJ_SIZE_T(-1);
}
OPJ_OFF_T SkipFn(OPJ_OFF_T n, void* user)
{
    auto* c = static_cast<TStreamCtx*>(user);
    const int64_t target = c->s->Position() + n;
    // A backward skip must not reach data that lies before the picture.
    if (target < c->start) return -1;
    if (target > c->s->Size()) {
        // Skipping forward while writing: fill with zeros.
        if (!c->s->Seek(c->s->Size())) return -1;
        std::vector<uint8_t> zeros(size_t(target - c->s->Size()), 0);
        if (!c->s->Write(zeros.data(), int64_t(zeros.size()))) return -1;
        return n;
    }
    return c->s->Seek(target) ? n : -1;
}
// OpenJPEG counts positions from the beginning of its own data: with start at 100, a seek to 20
// goes to byte 120 of the stream.
OPJ_BOOL SeekFn(OPJ_OFF_T pos, void* user)
{
    auto* c = static_cast<TStreamCtx*>(user);
    return c->s->Seek(c->start + pos) ? OPJ_TRUE : OPJ_FALSE;
}

// opj_codec_t and opj_stream_t are both plain void pointers: one owner type each.
struct TCodecDeleter { void operator()(opj_codec_t* c) const { opj_destroy_codec(c); } };
struct TStreamDeleter { void operator()(opj_stream_t* s) const { opj_stream_destroy(s); } };
struct TImageDeleter { void operator()(opj_image_t* i) const { opj_image_destroy(i); } };
using TOpjCodec = std::unique_ptr<opj_codec_t, TCodecDeleter>;
using TOpjStream = std::unique_ptr<opj_stream_t, TStreamDeleter>;
using TOpjImage = std::unique_ptr<opj_image_t, TImageDeleter>;

// Stores the address of ctx in the OpenJPEG stream, so ctx must outlive the result. The null free
// function leaves ctx with the caller. The result is empty when OpenJPEG cannot create a stream,
// which both callers test.
TOpjStream MakeStream(TStreamCtx& ctx, bool input)
{
    TOpjStream st(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, input ? OPJ_TRUE : OPJ_FALSE));
    if (!st) return st;
    opj_stream_set_user_data(st.get(), &ctx, nullptr);
    if (input) {
        // The length is counted from the current position, which is also ctx.start. OpenJPEG
        // derives from it how many bytes are left when it checks lengths claimed in the file.
        opj_stream_set_user_data_length(st.get(), OPJ_UINT64(ctx.s->Remaining()));
        opj_stream_set_read_function(st.get(), ReadFn);
    } else {
        opj_stream_set_write_function(st.get(), WriteFn);
    }
    opj_stream_set_skip_function(st.get(), SkipFn);
    opj_stream_set_seek_function(st.get(), SeekFn);
    return st;
}

void Silence(opj_codec_t* c)
{
    opj_set_error_handler(c, Quiet, nullptr);
    opj_set_warning_handler(c, Quiet, nullptr);
    opj_set_info_handler(c, Quiet, nullptr);
}

// One component sample scaled to 8 bits; x and y are picture coordinates, or component
// coordinates when onGrid. 16-bit samples keep their high byte (as 16-bit PNG samples do).
uint8_t Sample(const opj_image_comp_t& c, int x, int y, bool onGrid)
{
    // A sampling factor of 0 would divide by zero and is taken as 1. With dx 2, picture column 4
    // maps to component column 2; if the component is only 2 wide, the clamp brings it back to
    // column 1. Both c.w and c.h must be at least 1 here, or the subtraction would wrap; Read
    // refuses empty components first.
    const uint32_t dx = c.dx && !onGrid ? c.dx : 1, dy = c.dy && !onGrid ? c.dy : 1;
    const uint32_t cx = std::min<uint32_t>(uint32_t(x) / dx, c.w - 1);
    const uint32_t cy = std::min<uint32_t>(uint32_t(y) / dy, c.h - 1);
    int64_t v = c.data[size_t(cy) * c.w + cx];
    // Signed samples are centred on zero, so half the range is added: an 8-bit -128 becomes 0 and
    // 127 becomes 255.
    if (c.sgnd) v += int64_t(1) << (c.prec - 1);
    const int64_t maxv = (int64_t(1) << c.prec) - 1;
    v = std::clamp<int64_t>(v, 0, maxv);
    if (c.prec == 16) return uint8_t(v >> 8);
    // Rounded scaling that maps the full range of the precision onto 0 to 255. A 4-bit sample of 8
    // gives (8 * 255 + 7) / 15 = 136, and a 1-bit sample of 1 gives 255.
    return uint8_t(maxv == 255 ? v : (v * 255 + maxv / 2) / maxv);
}

// Shared reader of both file types. It goes from signature to header, size checks, decoding,
// component checks and row conversion, and the order matters: sizes are judged before opj_decode
// allocates samples, and components are judged before Sample() relies on their data, size and
// precision.
TLRReadResult Read(OPJ_CODEC_FORMAT format, TLRStream& s, TLRBitmap& bmp, TIOParams& p, TProgressRec& prog,
                   const TLRReadRequest& req)
{
    // The signature first, so that other data is named as such: a JP2 file starts with its
    // signature box, a code stream with the SOC and SIZ markers.
    {
        static const uint8_t jp2Sig[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
        static const uint8_t j2kSig[4] = {0xFF, 0x4F, 0xFF, 0x51};
        uint8_t head[12] = {};
        TLRByteReader r(s);
        const uint8_t* sig = format == OPJ_CODEC_JP2 ? jp2Sig : j2kSig;
        // A short stream is compared as far as it goes: 6 bytes that match the beginning of the
        // JP2 signature are reported as truncated, while a mismatch or an empty stream is a bad
        // signature.
        const int64_t want = format == OPJ_CODEC_JP2 ? 12 : 4, have = std::min(want, r.Remaining());
        r.Peek(head, have);
        if (std::memcmp(head, sig, size_t(have)) != 0 || have == 0)
            return ReadFailure(lrrBadSignature, format == OPJ_CODEC_JP2 ? "no JP2 signature box" : "no code-stream markers");
        if (have < want) return ReadFailure(lrrTruncated, "signature");
    }
    TStreamCtx ctx{&s, s.Position()};
    TOpjStream st = MakeStream(ctx, true);
    TOpjCodec codec(opj_create_decompress(format));
    if (!st || !codec) return ReadFailure(lrrOutOfMemory, "decoder");
    Silence(codec.get());
    opj_dparameters_t dp;
    opj_set_default_decoder_parameters(&dp);
    if (!opj_setup_decoder(codec.get(), &dp)) return ReadFailure(lrrOutOfMemory, "decoder set-up");
    opj_image_t* raw = nullptr;
    if (!opj_read_header(st.get(), codec.get(), &raw) || !raw) return ReadFailure(lrrCorrupt, "main header");
    TOpjImage img(raw);
    // The corners are unsigned 32-bit values, so the subtraction is done in 64 bits. A right edge
    // left of the left edge then gives a negative width, which CheckPictureSize() refuses, instead
    // of a huge one.
    int64_t w = int64_t(img->x1) - img->x0, h = int64_t(img->y1) - img->y0;
    if (img->numcomps < 1 || img->numcomps > kMaxComponents)
        return ReadFailure(lrrUnsupported, std::to_string(img->numcomps) + " components");
    // Components all sampled alike (a gray picture stored at 1/13 width, say): the picture
    // is the component grid itself, as the format's own tools show it.
    bool onGrid = true;
    // A single component skips this loop and stays on the grid. With sampling factors 1, 2, 2, as
    // in sub-sampled chroma, onGrid turns false and w and h remain the picture's own extent.
    for (uint32_t i = 1; i < img->numcomps; ++i)
        onGrid = onGrid && img->comps[i].dx == img->comps[0].dx && img->comps[i].dy == img->comps[0].dy &&
                 img->comps[i].w == img->comps[0].w && img->comps[i].h == img->comps[0].h;
    if (onGrid) {
        w = img->comps[0].w;
        h = img->comps[0].h;
    }
    // Both sides have to pass before w * h is formed for the memory check below.
    if (auto size = CheckPictureSize(w, h); !size.Ok()) return size;
    // OpenJPEG keeps every component as 32-bit samples.
    if (auto buf = CheckAlloc(w * h, 4 * int64_t(img->numcomps), "component samples"); !buf.Ok()) return buf;
    // Leaves before opj_decode, so a header request costs no sample memory. The precision and
    // component count used here come from the main header.
    if (req.HeaderOnly) {
        p.Width = p.SourceWidth = int(w);
        p.Height = p.SourceHeight = int(h);
        p.BitsPerSample = std::min<int>(8, int(img->comps[0].prec));
        p.SamplesPerPixel = int(img->numcomps);
        p.SetImageCount(1);
        return {};
    }
    prog.Report(0);
    // A failure with the stream at its end is reported as truncated; one with bytes still unread
    // means damaged data.
    if (!opj_decode(codec.get(), st.get(), img.get()) || !opj_end_decompress(codec.get(), st.get()))
        return ReadFailure(s.Position() >= s.Size() ? lrrTruncated : lrrCorrupt, "code stream");
    for (uint32_t i = 0; i < img->numcomps; ++i) {
        const auto& c = img->comps[i];
        // These checks guard Sample(), which reads c.data directly, subtracts 1 from the
        // component's width and height, and shifts by prec - 1.
        if (!c.data || c.w == 0 || c.h == 0) return ReadFailure(lrrCorrupt, "component " + std::to_string(i));
        if (c.prec < 1 || c.prec > kMaxPrecision)
            return ReadFailure(lrrUnsupported, std::to_string(c.prec) + " bits in component " + std::to_string(i));
    }
    const bool gray = img->numcomps < 3;
    // The alpha samples are in the last component: index 1 of two, or index 3 of four.
    const bool hasAlpha = img->numcomps == 2 || img->numcomps == 4;
    const bool sycc = img->color_space == OPJ_CLRSPC_SYCC;
    if (!bmp.Allocate(int(w), int(h), gray ? lr8g : lr24RGB)) return ReadFailure(lrrOutOfMemory, "bitmap");
    TLRBitmap* alpha = hasAlpha ? bmp.AlphaChannel() : nullptr;
    const opj_image_comp_t* cm = img->comps;
    for (int y = 0; y < int(h); ++y) {
        uint8_t* row = bmp.Scanline(y);
        if (!row) return ReadFailure(lrrOutOfMemory, "bitmap row").KeepRows(y);
        for (int x = 0; x < int(w); ++x) {
            if (gray) {
                row[x] = Sample(cm[0], x, y, onGrid);
                continue;
            }
            int r = Sample(cm[0], x, y, onGrid), g = Sample(cm[1], x, y, onGrid), b = Sample(cm[2], x, y, onGrid);
            // Here r, g and b still hold Y, Cb and Cr, with the chroma centred on 128. For example
            // 100, 128, 228 gives Cr = 100 and so red 240, green 29 and blue 100. ClampByte is
            // needed because the sums can leave 0 to 255.
            if (sycc) {
                const double Y = r, Cb = g - 128.0, Cr = b - 128.0;
                r = ClampByte(Round(Y + 1.402 * Cr));
                g = ClampByte(Round(Y - 0.344136 * Cb - 0.714136 * Cr));
                b = ClampByte(Round(Y + 1.772 * Cb));
            }
            row[x * 3] = uint8_t(b);
            row[x * 3 + 1] = uint8_t(g);
            row[x * 3 + 2] = uint8_t(r);
        }
        if (alpha) {
            uint8_t* a = alpha->Scanline(y);
            const auto& ac = cm[img->numcomps - 1];
            if (a)
                for (int x = 0; x < int(w); ++x) a[x] = Sample(ac, x, y, onGrid);
        }
        prog.Report(int(int64_t(y + 1) * 100 / h));
        if (prog.Aborted()) return ReadCancelled(y + 1);
    }
    if (alpha) {
        alpha->SetFull(false);
        bmp.HasAlphaChannel(true);
    }
    p.Width = p.SourceWidth = int(w);
    p.Height = p.SourceHeight = int(h);
    // Deeper samples were reduced to 8 bits above, so no more than 8 is reported; a 1-bit
    // component still reports 1.
    p.BitsPerSample = std::min<int>(8, int(cm[0].prec));
    p.SamplesPerPixel = int(img->numcomps);
    p.J2000_ColorSpace = gray ? 1 : (sycc ? 3 : 2);
    p.SetImageCount(1);
    return {};
}

// Shared writer of both file types. It copies the bitmap into an OpenJPEG image, sets the encoder
// up and runs it. It has no result value, so failures are signalled through prog.Abort(); when
// that happens during encoding, part of the output may already be in the stream.
void Write(OPJ_CODEC_FORMAT format, TLRStream& s, TLRBitmap& bmp, TIOParams& p, TProgressRec& prog)
{
    const bool gray = bmp.PixelFormat() == lr8g;
    if (!gray && bmp.PixelFormat() != lr24RGB) { prog.Abort(); return; }
    const int w = bmp.Width(), h = bmp.Height();
    const uint32_t n = gray ? 1 : 3;
    opj_image_cmptparm_t cp[3];
    std::memset(cp, 0, sizeof cp);
    for (uint32_t i = 0; i < n; ++i) {
        cp[i].dx = cp[i].dy = 1;
        cp[i].w = uint32_t(w);
        cp[i].h = uint32_t(h);
        cp[i].prec = 8;
        cp[i].sgnd = 0;
    }
    TOpjImage img(opj_image_create(n, cp, gray ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
    if (!img) { prog.Abort(); return; }
    // opj_image_create() takes sizes from the component parameters but leaves the image's own
    // corners unset, and the encoder works from these corners.
    img->x0 = img->y0 = 0;
    img->x1 = uint32_t(w);
    img->y1 = uint32_t(h);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = bmp.Scanline(y);
        if (!row) { prog.Abort(); return; }
        for (int x = 0; x < w; ++x) {
            // OpenJPEG's sample arrays have no row padding, so the index uses the width and not
            // the bitmap's row stride. Bitmap pixels are stored blue, green, red, hence the
            // reversed offsets below.
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            if (gray) {
                img->comps[0].data[i] = row[x];
            } else {
                img->comps[0].data[i] = row[x * 3 + 2];
                img->comps[1].data[i] = row[x * 3 + 1];
                img->comps[2].data[i] = row[x * 3];
            }
        }
    }
    opj_cparameters_t ep;
    opj_set_default_encoder_parameters(&ep);
    ep.tcp_numlayers = 1;
    ep.cp_disto_alloc = 1;
    // J2000_Rate is the wanted size as a fraction of the raw size; 1 or more, or 0, is lossless.
    const double rate = p.J2000_Rate;
    // OpenJPEG wants a compression ratio, so a fraction of 0.1 becomes 10. A rate of 0 in
    // tcp_rates asks for no size limit and, with the reversible transform left as the default,
    // gives lossless data.
    if (rate > 0 && rate < 1) {
        ep.tcp_rates[0] = float(1.0 / rate);
        ep.irreversible = 1;
    } else {
        ep.tcp_rates[0] = 0;
    }
    // The colour transform works on three components, so it must stay off for gray.
    ep.tcp_mct = gray ? 0 : 1;
    // Few resolution levels for small pictures (each level halves the size).
    int levels = 6;
    while (levels > 1 && ((w >> (levels - 1)) < 1 || (h >> (levels - 1)) < 1)) --levels;
    // A 10 x 10 picture ends at 4 levels, because 10 >> 5 and 10 >> 4 are 0 while 10 >> 3 is 1.
    // Very thin pictures go down to 1.
    ep.numresolution = levels;
    TOpjCodec codec(opj_create_compress(format));
    if (!codec) { prog.Abort(); return; }
    Silence(codec.get());
    TStreamCtx ctx{&s, s.Position()};
    TOpjStream st = MakeStream(ctx, false);
    // OpenJPEG requires this order: set-up, start, encode, end. The short-circuit stops at the
    // first step that fails, and st is tested before it is used.
    if (!st || !opj_setup_encoder(codec.get(), &ep, img.get()) ||
        !opj_start_compress(codec.get(), img.get(), st.get()) || !opj_encode(codec.get(), st.get()) ||
        !opj_end_compress(codec.get(), st.get())) {
        prog.Abort();
        return;
    }
    prog.Report(100);
}

// The codec rows hold functions without a format argument, so these small adapters fix the
// OpenJPEG format for each file type.
TLRReadResult ReadJp2(TLRStream& s, TLRBitmap& b, TIOParams& p, TProgressRec& r, const TLRReadRequest& q)
{
    return Read(OPJ_CODEC_JP2, s, b, p, r, q);
}
TLRReadResult ReadJ2k(TLRStream& s, TLRBitmap& b, TIOParams& p, TProgressRec& r, const TLRReadRequest& q)
{
    return Read(OPJ_CODEC_J2K, s, b, p, r, q);
}
void WriteJp2(TLRStream& s, TLRBitmap& b, TIOParams& p, TProgressRec& r) { Write(OPJ_CODEC_JP2, s, b, p, r); }
void WriteJ2k(TLRStream& s, TLRBitmap& b, TIOParams& p, TProgressRec& r) { Write(OPJ_CODEC_J2K, s, b, p, r); }

}  // namespace

void RegisterJpeg2000Codecs()
{
    // The mask names the two pixel formats that Write accepts; it has to change together with the
    // test at the top of Write.
    const TLRFormatMask formats = LRFormatBit(lr8g) | LRFormatBit(lr24RGB);
    RegisterCodecIfAbsent({13, ReadJp2, WriteJp2, formats});
    RegisterCodecIfAbsent({14, ReadJ2k, WriteJ2k, formats});
}

}  // namespace lr
