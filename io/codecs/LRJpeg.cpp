// JPEG reader and writer over libjpeg-turbo's version-62 interface.
//
// Limits and accepted input:
//   - the start-of-image marker within the first 150 bytes; baseline, progressive,
//     gray, RGB, YCbCr, CMYK and YCCK files; libjpeg's own size limits (65500 per side);
//   - scale divisors 1, 2, 4, 8; markers kept up to 65535 bytes each;
//   - a file cut short keeps the rows decoded and fails; corrupt-data warnings are
//     tolerated as libjpeg tolerates them, but a single-scan file whose data ends early
//     stops a few block rows after the end (the rest would be made up) and fails;
//   - a multi-scan file needs at least one byte per 8 blocks (Huffman) or 512 blocks
//     (arithmetic) once its coefficients pass kFreeCoefficientBytes;
//   - EXIF: resolution, orientation, the main strings, the EXIF, GPS and interoperability
//     directories and the stored thumbnail are read from the first EXIF APP1 by the TIFF
//     reader's directory reader (ReadEXIFBlock).
// libjpeg reports errors by longjmp: the *Phase functions hold only plain data; buffers,
// strings and bitmaps are owned by the calling frames.
#include "io/codecs/LRJpeg.h"

#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstring>
#include <string>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRColorSpace.h"
#include "core/LRGlobalSettings.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "core/LRTypes.h"
#include "io/LRImageLimits.h"
#include "io/codecs/LRCodecUtil.h"
#include "io/codecs/LRIcc.h"
#include "io/codecs/LRTiff.h"

namespace lr {

namespace {

constexpr int kStartSearch = 150;       // offsets at which the start of image may be found
constexpr size_t kIoBuffer = 65536;
// Multi-scan files hold every coefficient in memory before the first row; up to this
// many bytes of them are allowed whatever the file's length (see CoefficientsFitInput).
constexpr int64_t kFreeCoefficientBytes = int64_t(64) << 20;
constexpr size_t kICCChunk = 32000;     // profile bytes per APP2 chunk when writing
constexpr uint8_t kICCId[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};

// ---------------------------------------------------------------------------------------
// libjpeg glue: error manager, stream source and destination (plain structs)

struct TJpegErr {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];  // the text of the error that ended the work
};

void ErrorExit(j_common_ptr cinfo)
{
    auto* e = reinterpret_cast<TJpegErr*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    longjmp(e->jump, 1);
}
void OutputMessage(j_common_ptr) {}
void EmitMessage(j_common_ptr, int) {}

void InitErr(TJpegErr& e)
{
    jpeg_std_error(&e.pub);
    e.pub.error_exit = ErrorExit;
    e.pub.output_message = OutputMessage;
    e.pub.emit_message = EmitMessage;
    e.message[0] = 0;
}

struct TJpegSrc {
    jpeg_source_mgr pub;
    TLRStream* stream;
    JOCTET* buf;
    size_t cap;
    bool eof;  // the data ended: an end-of-image marker was inserted
};

void SrcInit(j_decompress_ptr) {}

boolean SrcFill(j_decompress_ptr cinfo)
{
    auto* s = reinterpret_cast<TJpegSrc*>(cinfo->src);
    int64_t n = s->eof ? 0 : s->stream->Read(s->buf, int64_t(s->cap));
    if (n <= 0) {
        s->eof = true;
        s->buf[0] = 0xFF;
        s->buf[1] = JPEG_EOI;
        n = 2;
    }
    s->pub.next_input_byte = s->buf;
    s->pub.bytes_in_buffer = size_t(n);
    return TRUE;
}

void SrcSkip(j_decompress_ptr cinfo, long num)
{
    auto* s = reinterpret_cast<TJpegSrc*>(cinfo->src);
    if (num <= 0) return;
    while (size_t(num) > s->pub.bytes_in_buffer) {
        num -= long(s->pub.bytes_in_buffer);
        SrcFill(cinfo);
    }
    s->pub.next_input_byte += num;
    s->pub.bytes_in_buffer -= size_t(num);
}

void SrcTerm(j_decompress_ptr) {}

struct TJpegDst {
    jpeg_destination_mgr pub;
    TLRStream* stream;
    JOCTET* buf;
    size_t cap;
};

void DstInit(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<TJpegDst*>(cinfo->dest);
    d->pub.next_output_byte = d->buf;
    d->pub.free_in_buffer = d->cap;
}

boolean DstEmpty(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<TJpegDst*>(cinfo->dest);
    if (!d->stream->Write(d->buf, int64_t(d->cap))) ERREXIT(cinfo, JERR_FILE_WRITE);
    d->pub.next_output_byte = d->buf;
    d->pub.free_in_buffer = d->cap;
    return TRUE;
}

void DstTerm(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<TJpegDst*>(cinfo->dest);
    size_t n = d->cap - d->pub.free_in_buffer;
    if (n && !d->stream->Write(d->buf, int64_t(n))) ERREXIT(cinfo, JERR_FILE_WRITE);
}

// ---------------------------------------------------------------------------------------
// Reading phases

bool HeaderPhase(jpeg_decompress_struct* cinfo, TJpegErr* err, TJpegSrc* src, bool* created, long maxMemory)
{
    if (setjmp(err->jump)) return false;
    cinfo->err = &err->pub;
    jpeg_create_decompress(cinfo);
    *created = true;
    // Large arrays (the coefficients of multi-scan files) above this fail instead of growing.
    cinfo->mem->max_memory_to_use = maxMemory;
    src->pub.init_source = SrcInit;
    src->pub.fill_input_buffer = SrcFill;
    src->pub.skip_input_data = SrcSkip;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = SrcTerm;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    cinfo->src = &src->pub;
    jpeg_save_markers(cinfo, JPEG_COM, 0xFFFF);
    for (int m = 0; m < 16; ++m) jpeg_save_markers(cinfo, JPEG_APP0 + m, 0xFFFF);
    return jpeg_read_header(cinfo, TRUE) == JPEG_HEADER_OK;
}

// Multi-scan (progressive) files keep all coefficients (128 bytes per 8x8 block) in
// memory. A first scan codes each block of its component with at least one bit (Huffman;
// arithmetic coding can pack far more), so a stream far too short for the blocks its
// header claims is damage: refusing it keeps a small file from claiming gigabytes.
bool CoefficientsFitInput(jpeg_decompress_struct* cinfo, int64_t bytesLeft)
{
    if (!jpeg_has_multiple_scans(cinfo)) return true;
    int64_t blocks = 0;
    for (int i = 0; i < cinfo->num_components; ++i)
        blocks += int64_t(cinfo->comp_info[i].width_in_blocks) * cinfo->comp_info[i].height_in_blocks;
    if (blocks * 128 <= kFreeCoefficientBytes) return true;
    const int64_t blocksPerByte = cinfo->arith_code ? 512 : 8;
    return blocks <= bytesLeft * blocksPerByte;
}

bool StartPhase(jpeg_decompress_struct* cinfo, TJpegErr* err)
{
    if (setjmp(err->jump)) return false;
    return jpeg_start_decompress(cinfo) != 0;
}

// How each decoded scanline reaches the bitmap.
struct TJpegRowPlan {
    TLRBitmap* bmp = nullptr;
    uint8_t* scratch = nullptr;           // one decoded row when not decoding in place
    bool direct = false;                  // decode straight into the bitmap row
    bool grayToRGB = false;
    bool cmykToRGB = false;
    bool invertCMYK = false;
    const TLRIccTransform* icc = nullptr; // colour-managed conversion into the row
    int width = 0;
    int channels = 0;
    // Single-scan files decode while reading: once the data has ended (the stream ran
    // out, or the scan met a marker other than a restart), the rows after the current
    // block row would be made up from nothing, so decoding stops there.
    const bool* eof = nullptr;
    int eofSlack = 0;  // rows kept after the end was met (block rows decoded ahead); 0: off
};

bool ScanDataEnded(const jpeg_decompress_struct* cinfo, const TJpegRowPlan* P)
{
    const int m = cinfo->unread_marker;
    return *P->eof || (m != 0 && !(m >= JPEG_RST0 && m <= JPEG_RST0 + 7));
}

void FinishRow(const TJpegRowPlan* P, uint8_t* dst, uint8_t* src)
{
    const int w = P->width;
    if (P->invertCMYK)
        for (int i = 0; i < w * 4; ++i) src[i] = uint8_t(255 - src[i]);
    if (P->direct) return;
    if (P->icc) {
        P->icc->ConvertRow(src, dst, w);
    } else if (P->grayToRGB) {
        for (int x = 0; x < w; ++x) dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = src[x];
    } else if (P->cmykToRGB) {
        CMYKToRGBRow(src, dst, w);
    } else {
        std::memcpy(dst, src, size_t(w) * size_t(P->channels));
    }
}

// *eofRow receives the first row decoded after the data had ended (-1: it did not end):
// rows from there on are made up by the decoder.
bool RowsPhase(jpeg_decompress_struct* cinfo, TJpegErr* err, const TJpegRowPlan* P, int maxRows,
               TProgressRec* prog, int* rowsDone, int* eofRow)
{
    if (setjmp(err->jump)) return false;
    const double per = 100.0 / cinfo->output_height;
    *eofRow = -1;
    while (int(cinfo->output_scanline) < maxRows) {
        const int y = int(cinfo->output_scanline);
        if (P->eofSlack > 0 && ScanDataEnded(cinfo, P)) {
            if (*eofRow < 0) *eofRow = y;
            else if (y >= *eofRow + P->eofSlack) return false;
        }
        uint8_t* dst = P->bmp->Scanline(y);
        JSAMPROW row = P->direct ? dst : P->scratch;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return false;
        FinishRow(P, dst, P->direct ? dst : P->scratch);
        *rowsDone = y + 1;
        prog->Report(Round((y + 1) * per));
        if (prog->Aborted()) return true;
    }
    return true;
}

bool FinishPhase(jpeg_decompress_struct* cinfo, TJpegErr* err)
{
    if (setjmp(err->jump)) return false;
    jpeg_finish_decompress(cinfo);
    return true;
}

struct TJpegDecompressGuard {
    jpeg_decompress_struct cinfo{};
    bool created = false;
    ~TJpegDecompressGuard() { if (created) jpeg_destroy_decompress(&cinfo); }
};

// ---------------------------------------------------------------------------------------
// Metadata: EXIF (the TIFF directory reader), XMP, IPTC

// IPTC data sets from a Photoshop APP13 (resource 0x0404); false when it holds none.
bool ParseIPTC(const std::vector<uint8_t>& m, TIOParams& p)
{
    static const char kPs[] = "Photoshop 3.0";
    TLRByteReader r(m.data(), int64_t(m.size()));
    char head[14];
    if (!r.Bytes(head, 14) || std::memcmp(head, kPs, 14) != 0) return false;
    // Image resource blocks: "8BIM", id, padded Pascal name, 32-bit size, padded data.
    while (r.Remaining() >= 12) {
        char tag[4];
        r.Bytes(tag, 4);
        if (std::memcmp(tag, "8BIM", 4) != 0) return false;
        const int id = r.U16BE();
        const int nameLen = r.U8();
        r.Skip(((nameLen + 2) & ~1) - 1);
        const int64_t size = r.U32BE();
        if (r.Failed() || size > r.Remaining()) return false;
        if (id != 0x0404) {
            if (!r.Skip((size + 1) & ~int64_t(1)) && size % 2 == 0) return false;
            continue;
        }
        std::vector<uint8_t> block(static_cast<size_t>(size));
        r.Bytes(block.data(), size);
        p.IPTC = ReadIPTCDataSets(block.data(), size);
        return true;
    }
    return false;
}

bool StartsWith(const std::vector<uint8_t>& d, const char* prefix, size_t n)
{
    return d.size() >= n && std::memcmp(d.data(), prefix, n) == 0;
}

void ReadMetadata(const std::vector<TJPEGMarker>& markers, TIOParams& params, bool* exifSeen)
{
    bool iptc = false, exif = false, xmp = false;
    static const char kXmp[] = "http://ns.adobe.com/xap/1.0/";
    for (const TJPEGMarker& m : markers) {
        if (m.Marker == JPEG_APP0 + 13 && !iptc) iptc = ParseIPTC(m.Data, params);
        if (m.Marker != JPEG_APP0 + 1) continue;
        if (!exif && StartsWith(m.Data, "Exif\0\0", 6)) {
            exif = ReadEXIFBlock(m.Data.data() + 6, m.Data.size() - 6, params);
        } else if (!xmp && StartsWith(m.Data, kXmp, sizeof kXmp)) {
            params.XMP.assign(m.Data.begin() + long(sizeof kXmp), m.Data.end());
            xmp = true;
        }
    }
    *exifSeen = exif;
}

// Rotates or mirrors bmp by the EXIF orientation (2..8) in place.
void ApplyOrientation(TLRBitmap& bmp, int orientation)
{
    if (orientation < 2 || orientation > 8 || bmp.IsEmpty()) return;
    const TLRPixelFormat pf = bmp.PixelFormat();
    const int bpp = bmp.BitCount() / 8;
    if (bpp < 1 || bmp.BitCount() % 8) return;
    const int w = bmp.Width(), h = bmp.Height();
    std::vector<uint8_t> src(size_t(w) * size_t(h) * size_t(bpp));
    for (int y = 0; y < h; ++y) std::memcpy(&src[size_t(y) * size_t(w) * size_t(bpp)], bmp.Scanline(y), size_t(w) * size_t(bpp));
    const bool swap = orientation >= 5;
    const int dw = swap ? h : w, dh = swap ? w : h;
    TLRBitmap out;
    if (!out.Allocate(dw, dh, pf)) return;
    std::vector<uint8_t> row(size_t(dw) * size_t(bpp));
    for (int dy = 0; dy < dh; ++dy) {
        for (int dx = 0; dx < dw; ++dx) {
            int sx = 0, sy = 0;
            switch (orientation) {
            case 2: sx = w - 1 - dx; sy = dy; break;
            case 3: sx = w - 1 - dx; sy = h - 1 - dy; break;
            case 4: sx = dx; sy = h - 1 - dy; break;
            case 5: sx = dy; sy = dx; break;
            case 6: sx = dy; sy = h - 1 - dx; break;
            case 7: sx = w - 1 - dy; sy = h - 1 - dx; break;
            case 8: sx = w - 1 - dy; sy = dx; break;
            }
            std::memcpy(&row[size_t(dx) * size_t(bpp)], &src[(size_t(sy) * size_t(w) + size_t(sx)) * size_t(bpp)], size_t(bpp));
        }
        std::memcpy(out.Scanline(dy), row.data(), row.size());
    }
    bmp.AssignImage(out);
}

int DivisorFor(const TIOParams& params, int imgW, int imgH)
{
    switch (params.JPEG_Scale) {
    case ioJPEG_HALF: return 2;
    case ioJPEG_QUARTER: return 4;
    case ioJPEG_EIGHTH: return 8;
    case ioJPEG_AUTOCALC: {
        if (params.ImportWidth <= 0 || params.ImportHeight <= 0 || imgW <= 0 || imgH <= 0) return 1;
        // Fit the picture into the import size, keeping its aspect ratio.
        const double f = std::min(double(params.ImportWidth) / imgW, double(params.ImportHeight) / imgH);
        const int fw = std::max(1, Round(imgW * f)), fh = std::max(1, Round(imgH * f));
        for (int d : {8, 4, 2})
            if (imgW / d >= fw && imgH / d >= fh) return d;
        return 1;
    }
    default: return 1;
    }
}

int ReadJPEGCore(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog, const TJPEGReadOptions& opt,
                 TLRReadResult& res);

}  // namespace

int64_t FindJPEGStart(TLRStream& s)
{
    const int64_t pos = s.Position();
    uint8_t b[kStartSearch + 2] = {};
    const int64_t n = s.Read(b, sizeof b);
    s.Seek(pos);
    for (int64_t i = 0; i + 2 < n && i < kStartSearch; ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xD8 && b[i + 2] == 0xFF) return i;
    return -1;
}

std::vector<uint8_t> JoinICCChunks(const std::vector<std::vector<uint8_t>>& app2)
{
    int count = 0;
    std::vector<const std::vector<uint8_t>*> slots;
    for (const auto& d : app2) {
        TLRByteReader r(d.data(), int64_t(d.size()));
        uint8_t id[12];
        if (!r.Bytes(id, 12) || std::memcmp(id, kICCId, 12) != 0) continue;
        const int seq = r.U8(), n = r.U8();
        if (r.Failed()) continue;
        // Chunks out of range, or of a different count than the first, are ignored.
        if (n == 0 || seq == 0 || seq > n || (count && n != count)) continue;
        if (!count) {
            count = n;
            slots.assign(size_t(n), nullptr);
        }
        if (!slots[size_t(seq - 1)]) slots[size_t(seq - 1)] = &d;
    }
    std::vector<uint8_t> profile;
    for (const auto* d : slots) {
        if (!d) return {};
        profile.insert(profile.end(), d->begin() + 14, d->end());
    }
    return profile;
}

namespace {

// What the header decided besides the parameters: the input profile, whether it is
// applied, and whether the picture is turned by its EXIF orientation at the end.
struct TJpegHeaderPlan {
    std::vector<uint8_t> profile;
    bool cms = false;
    bool adjustOrientation = false;
};

// Turns the decoder's header into parameters (resolution, markers, profile, metadata,
// colour space, scale) and sets the decoder's output colour space, DCT method and scale.
TLRReadResult HeaderToParams(jpeg_decompress_struct& ci, TIOParams& params, const TJPEGReadOptions& opt,
                             TJpegHeaderPlan& plan)
{
    const auto& gs = GlobalSettings();
    // Resolution from the JFIF header.
    const bool unitDensity = ci.X_density == 1 && ci.Y_density == 1;
    if (ci.saw_JFIF_marker && ci.density_unit == 1 && ci.X_density > 0 && ci.Y_density > 0) {
        params.SetDpiX(ci.X_density);
        params.SetDpiY(ci.Y_density);
    } else if (ci.saw_JFIF_marker && ci.density_unit == 2 && ci.X_density > 0 && ci.Y_density > 0) {
        params.SetDpiX(Round(ci.X_density * 2.54));
        params.SetDpiY(Round(ci.Y_density * 2.54));
    } else {
        params.SetDpiX(gs.DefaultDpiX);
        params.SetDpiY(gs.DefaultDpiY);
    }

    // The saved markers, except the JFIF header.
    params.JPEG_MarkerList.clear();
    std::vector<std::vector<uint8_t>> app2;
    bool firstApp0 = true;
    for (jpeg_saved_marker_ptr m = ci.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 && firstApp0) {
            firstApp0 = false;
            continue;
        }
        TJPEGMarker k;
        k.Marker = m->marker;
        k.Data.assign(m->data, m->data + m->data_length);
        if (m->marker == JPEG_APP0 + 2) app2.push_back(k.Data);
        params.JPEG_MarkerList.push_back(std::move(k));
    }
    if (opt.PrescanProfile) plan.profile = JoinICCChunks(app2);
    if (!plan.profile.empty()) params.InputICCProfile = plan.profile;

    bool exif = false;
    if (opt.WantMetadata && params.ReadMetadata) {
        ReadMetadata(params.JPEG_MarkerList, params, &exif);
        if (exif && (unitDensity || !ci.saw_JFIF_marker) && params.EXIF_XResolution > 0 && params.EXIF_YResolution > 0) {
            const double f = params.EXIF_ResolutionUnit == 3 ? 2.54 : 1.0;
            params.SetDpiX(Round(params.EXIF_XResolution * f));
            params.SetDpiY(Round(params.EXIF_YResolution * f));
        }
    }
    plan.adjustOrientation = exif && params.JPEG_EnableAdjustOrientation && !opt.HeaderOnly;

    if (params.EXIF_InteropIndex == "R03" && plan.profile.empty() &&
        (gs.ColorProfilePolicy == 1 || gs.ColorProfilePolicy == 2))
        plan.profile = BuiltInAdobeRGBProfile();
    plan.cms = !plan.profile.empty() && gs.EnableCMS && opt.ApplyProfile;

    params.SetImageCount(1);
    params.BitsPerSample = 8;
    ci.out_color_space = ci.jpeg_color_space;
    switch (ci.jpeg_color_space) {
    case JCS_GRAYSCALE: params.JPEG_ColorSpace = 1; params.SamplesPerPixel = 1; break;
    case JCS_RGB: params.JPEG_ColorSpace = 0; params.SamplesPerPixel = 3; break;
    case JCS_YCbCr:
        params.JPEG_ColorSpace = 2;
        params.SamplesPerPixel = 3;
        if (!opt.KeepYCbCr) ci.out_color_space = JCS_RGB;
        break;
    case JCS_CMYK: params.JPEG_ColorSpace = 3; params.SamplesPerPixel = 4; break;
    case JCS_YCCK:
        params.JPEG_ColorSpace = 4;
        params.SamplesPerPixel = 4;
        ci.out_color_space = JCS_CMYK;
        break;
    default:
        return ReadFailure(lrrUnsupported, std::to_string(ci.num_components) + " components in colour space " +
                                               std::to_string(int(ci.jpeg_color_space)));
    }
    ci.dct_method = params.JPEG_DCTMethod == ioJPEG_IFAST ? JDCT_IFAST
                    : params.JPEG_DCTMethod == ioJPEG_FLOAT ? JDCT_FLOAT
                                                            : JDCT_ISLOW;
    params.Palette.clear();
    params.JPEG_Progressive = ci.progressive_mode != 0;
    params.SourceWidth = int(ci.image_width);
    params.SourceHeight = int(ci.image_height);
    const int divisor = DivisorFor(params, int(ci.image_width), int(ci.image_height));
    ci.scale_num = 1;
    ci.scale_denom = unsigned(divisor);
    params.JPEG_ScaleUsed = divisor;
    params.Width = int(ci.image_width);
    params.Height = int(ci.image_height);
    return {};
}

// libjpeg's error as a result: data that ran out is truncation, a refused memory claim a
// limit, anything else damage.
TLRReadResult JpegFailure(const TJpegErr& err, const TJpegSrc& src, const std::string& where)
{
    const int code = err.pub.msg_code;
    if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE)
        return ReadFailure(lrrBeyondLimits, where + ": decoder memory above the limit of " +
                                                std::to_string(ImageLimits().MaxAllocBytes) + " bytes");
    if (code == JERR_BAD_PRECISION || code == JERR_NOT_COMPILED || code == JERR_CCIR601_NOTIMPL)
        return ReadFailure(lrrUnsupported, where + ": " + err.message);
    if (code == JERR_IMAGE_TOO_BIG || code == JERR_WIDTH_OVERFLOW)
        return ReadFailure(lrrBeyondLimits, where + ": " + err.message);
    if (src.eof || code == JERR_INPUT_EMPTY || code == JERR_INPUT_EOF) return ReadFailure(lrrTruncated, where);
    return ReadFailure(lrrCorrupt, where + (err.message[0] ? ": " + std::string(err.message) : std::string()));
}

int ReadJPEGCore(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog, const TJPEGReadOptions& opt,
                 TLRReadResult& res)
{
    res = {};
    const int64_t at = FindJPEGStart(s);
    if (at < 0) {
        res = ReadFailure(lrrBadSignature, "no start-of-image marker in the first 150 bytes");
        return 0;
    }
    s.Seek(s.Position() + at);

    std::vector<JOCTET> ioBuf(kIoBuffer);
    TJpegErr err;
    InitErr(err);
    TJpegSrc src{};
    src.stream = &s;
    src.buf = ioBuf.data();
    src.cap = ioBuf.size();
    TJpegDecompressGuard g;
    jpeg_decompress_struct& ci = g.cinfo;
    // Returns the unread bytes of the read buffer to the stream.
    auto giveBack = [&] {
        if (!src.eof && g.created && ci.src) s.Seek(s.Position() - int64_t(ci.src->bytes_in_buffer));
    };
    const TLRImageLimits lim = ImageLimits();
    if (!HeaderPhase(&ci, &err, &src, &g.created, long(std::min<int64_t>(lim.MaxAllocBytes, LONG_MAX)))) {
        res = JpegFailure(err, src, "header");
        return 0;
    }
    TJpegHeaderPlan plan;
    res = HeaderToParams(ci, params, opt, plan);
    if (res.Ok()) res = CheckPictureSize(ci.image_width, ci.image_height);
    if (!res.Ok() || opt.HeaderOnly) {
        giveBack();
        return 0;
    }

    // RGB output is decoded as blue-green-red straight into the bitmap's rows.
    const bool rgbOut = ci.out_color_space == JCS_RGB;
    const bool grayOut = ci.out_color_space == JCS_GRAYSCALE;
    const bool cmykOut = ci.out_color_space == JCS_CMYK;
    if (rgbOut) ci.out_color_space = JCS_EXT_BGR;  // also the input order of the ICC transform
    const int64_t bytesLeft = s.Remaining() + int64_t(ci.src->bytes_in_buffer);
    if (!CoefficientsFitInput(&ci, bytesLeft)) {
        res = ReadFailure(lrrTruncated, std::to_string(bytesLeft) + " bytes of scan data for " +
                                            std::to_string(ci.image_width) + " x " + std::to_string(ci.image_height) +
                                            " pixels in several scans");
        return 0;
    }
    if (!StartPhase(&ci, &err)) {
        res = JpegFailure(err, src, "start of decoding");
        return 0;
    }
    params.Width = int(ci.output_width);
    params.Height = int(ci.output_height);

    TLRPixelFormat pf = lr24RGB;
    if (opt.NativePixelFormat && grayOut) pf = lr8g;
    if (opt.NativePixelFormat && cmykOut) pf = lrCMYK;
    if (!bmp.Allocate(int(ci.output_width), int(ci.output_height), pf)) {
        res = ReadFailure(lrrOutOfMemory, "bitmap of " + std::to_string(ci.output_width) + " x " +
                                              std::to_string(ci.output_height));
        return 0;
    }
    bmp.RemoveAlphaChannel(false);  // a reused bitmap must not keep an old alpha channel

    std::unique_ptr<TLRIccTransform> icc;
    if (plan.cms && pf == lr24RGB) {
        icc = TLRIccTransform::ToSRGB(plan.profile, grayOut   ? TLRIccTransform::iccGray
                                                    : cmykOut ? TLRIccTransform::iccCMYK
                                                              : TLRIccTransform::iccRGB);
    }
    TJpegRowPlan P;
    P.bmp = &bmp;
    P.width = int(ci.output_width);
    P.channels = ci.output_components;
    P.icc = icc.get();
    P.invertCMYK = cmykOut && opt.InvertCMYK;
    P.direct = !icc && ((pf == lr24RGB && rgbOut) || pf == lr8g || pf == lrCMYK || (!rgbOut && !grayOut && !cmykOut));
    P.grayToRGB = grayOut && pf == lr24RGB;
    P.cmykToRGB = cmykOut && pf == lr24RGB;
    std::vector<uint8_t> scratch(size_t(ci.output_width) * size_t(ci.output_components) + 16);
    P.scratch = scratch.data();
    if (!jpeg_has_multiple_scans(&ci)) {
        P.eof = &src.eof;
        P.eofSlack = 3 * ci.max_v_samp_factor * DCTSIZE;
    }

    const int height = int(ci.output_height);
    const int maxRows = opt.MaxRows < 0 ? height : std::min(opt.MaxRows, height);
    int rows = 0, eofRow = -1;
    prog.per1 = 100.0 / height;
    const bool ok = RowsPhase(&ci, &err, &P, maxRows, &prog, &rows, &eofRow);
    // Rows decoded after the data ended are the decoder's filling, not the picture's.
    const int real = eofRow >= 0 ? std::min(rows, eofRow) : rows;
    if (prog.Aborted()) res = ReadCancelled(rows);
    else if (!ok && !src.eof && err.message[0]) res = JpegFailure(err, src, RowWhere(real, height)).KeepRows(real);
    else if (!ok || src.eof || rows < maxRows) res = ReadFailure(lrrTruncated, RowWhere(real, height)).KeepRows(real);

    if (icc) {
        std::erase_if(params.JPEG_MarkerList, [](const TJPEGMarker& m) { return m.Marker == JPEG_APP0 + 2; });
        if (GlobalSettings().ColorProfilePolicy == 2) {
            params.EXIF_InteropIndex.clear();
            params.EXIF_InteropVersion.clear();
        }
    } else if (!plan.profile.empty()) {
        bmp.SetColorProfile(plan.profile);
    }
    if (res.Ok() && rows == height) {
        FinishPhase(&ci, &err);
        giveBack();
    }
    // A failed read keeps its rows as stored (the tag still describes them): turning a
    // partial picture costs the full picture's time for rows that were never decoded.
    if (plan.adjustOrientation && res.Ok()) {
        ApplyOrientation(bmp, params.EXIF_Orientation);
        if (params.EXIF_Orientation >= 5) {
            params.Width = bmp.Width();
            params.Height = bmp.Height();
        }
        params.EXIF_Orientation = 1;
    }
    return rows;
}


}  // namespace

int ReadJPEGStreamEx(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog, const TJPEGReadOptions& opt,
                     TLRReadResult* result)
{
    TLRReadResult res;
    int rows = 0;
    if (!params.JPEG_GetExifThumbnail) {
        rows = ReadJPEGCore(s, bmp, params, prog, opt, res);
    } else {
        // The stored EXIF thumbnail instead of the picture, when there is one.
        params.JPEG_GetExifThumbnail = false;
        const int64_t start = s.Position();
        TJPEGReadOptions header = opt;
        header.HeaderOnly = true;
        header.WantMetadata = true;
        ReadJPEGCore(s, bmp, params, prog, header, res);
        if (res.Ok() && !params.EXIF_Thumbnail.empty()) {
            TLRMemoryStream ts(params.EXIF_Thumbnail.data(), int64_t(params.EXIF_Thumbnail.size()));
            TIOParams tp;
            TJPEGReadOptions topt = opt;
            topt.WantMetadata = false;
            rows = ReadJPEGCore(ts, bmp, tp, prog, topt, res);
            if (!res.Ok()) res.Message = "EXIF thumbnail: " + res.Message;
        } else if (res.Ok() && params.JPEG_Scale == ioJPEG_FULLSIZE) {
            const int scale = params.JPEG_Scale, iw = params.ImportWidth, ih = params.ImportHeight;
            params.JPEG_Scale = ioJPEG_AUTOCALC;
            params.ImportWidth = params.ImportHeight = 300;
            s.Seek(start);
            rows = ReadJPEGCore(s, bmp, params, prog, opt, res);
            params.JPEG_Scale = scale;
            params.ImportWidth = iw;
            params.ImportHeight = ih;
        } else if (res.Ok()) {
            s.Seek(start);
            rows = ReadJPEGCore(s, bmp, params, prog, opt, res);
        }
        params.JPEG_GetExifThumbnail = true;
    }
    if (!res.Ok()) prog.Abort();
    if (result) *result = std::move(res);
    return rows;
}

TLRReadResult ReadJPEGStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                             const TLRReadRequest& req)
{
    TJPEGReadOptions opt;
    opt.NativePixelFormat = params.NativePixelFormat;
    opt.HeaderOnly = req.HeaderOnly;
    TLRReadResult res;
    ReadJPEGStreamEx(s, bmp, params, prog, opt, &res);
    return res;
}

// ---------------------------------------------------------------------------------------
// Writing

namespace {

struct TJpegMarkerRef {
    int code;
    const uint8_t* data;
    unsigned length;
};

struct TJpegWritePlan {
    int width = 0, height = 0;
    J_COLOR_SPACE inSpace = JCS_EXT_BGR, fileSpace = JCS_YCbCr;
    int components = 3;
    int dpiX = 300, dpiY = 300;
    J_DCT_METHOD dct = JDCT_ISLOW;
    bool optimize = false, progressive = false;
    int smooth = 0, quality = 80;
    int subsampling = 1;  // 0 2x1, 1 2x2, 2 1x1
    const TJpegMarkerRef* markers = nullptr;
    size_t markerCount = 0;
    const TLRBitmap* bmp = nullptr;
};

bool CompressPhase(jpeg_compress_struct* ci, TJpegErr* err, TJpegDst* dst, bool* created,
                   const TJpegWritePlan* P, TProgressRec* prog)
{
    if (setjmp(err->jump)) return false;
    ci->err = &err->pub;
    jpeg_create_compress(ci);
    *created = true;
    dst->pub.init_destination = DstInit;
    dst->pub.empty_output_buffer = DstEmpty;
    dst->pub.term_destination = DstTerm;
    ci->dest = &dst->pub;
    ci->image_width = JDIMENSION(P->width);
    ci->image_height = JDIMENSION(P->height);
    ci->input_components = P->components;
    ci->in_color_space = P->inSpace;
    jpeg_set_defaults(ci);
    jpeg_set_colorspace(ci, P->fileSpace);
    ci->density_unit = 1;
    ci->X_density = UINT16(std::clamp(P->dpiX, 1, 65535));
    ci->Y_density = UINT16(std::clamp(P->dpiY, 1, 65535));
    ci->dct_method = P->dct;
    ci->optimize_coding = P->optimize ? TRUE : FALSE;
    ci->smoothing_factor = std::clamp(P->smooth, 0, 100);
    jpeg_set_quality(ci, std::clamp(P->quality, 1, 100), TRUE);
    if (P->fileSpace == JCS_YCbCr) {
        ci->comp_info[0].h_samp_factor = P->subsampling == 2 ? 1 : 2;
        ci->comp_info[0].v_samp_factor = P->subsampling == 1 ? 2 : 1;
        for (int c = 1; c < 3; ++c) ci->comp_info[c].h_samp_factor = ci->comp_info[c].v_samp_factor = 1;
    }
    if (P->progressive) jpeg_simple_progression(ci);
    jpeg_start_compress(ci, TRUE);
    for (size_t i = 0; i < P->markerCount; ++i)
        jpeg_write_marker(ci, P->markers[i].code, P->markers[i].data, P->markers[i].length);
    const double per = 100.0 / P->height;
    for (int y = 0; y < P->height; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(P->bmp->Scanline(y));  // the encoder only reads it
        jpeg_write_scanlines(ci, &row, 1);
        prog->Report(Round((y + 1) * per));
        if (prog->Aborted()) return false;
    }
    jpeg_finish_compress(ci);
    return true;
}

struct TJpegCompressGuard {
    jpeg_compress_struct cinfo{};
    bool created = false;
    ~TJpegCompressGuard() { if (created) jpeg_destroy_compress(&cinfo); }
};

// The marker list as written: ICC chunks replace the APP2 markers, the list is sorted by
// code with the EXIF APP1 first among the APP1 markers, and APP14 is left to the library.
void PrepareMarkers(TIOParams& params, std::vector<TJPEGMarker>& out)
{
    if (IsValidICCProfile(params.InputICCProfile) && params.InputICCProfile != params.DefaultICCProfile) {
        std::erase_if(params.JPEG_MarkerList, [](const TJPEGMarker& m) { return m.Marker == JPEG_APP0 + 2; });
        const auto& prof = params.InputICCProfile;
        const size_t count = (prof.size() + kICCChunk - 1) / kICCChunk;
        if (count <= 255) {
            for (size_t i = 0; i < count; ++i) {
                TJPEGMarker m;
                m.Marker = JPEG_APP0 + 2;
                m.Data.assign(kICCId, kICCId + 12);
                m.Data.push_back(uint8_t(i + 1));
                m.Data.push_back(uint8_t(count));
                const size_t from = i * kICCChunk, to = std::min(prof.size(), from + kICCChunk);
                m.Data.insert(m.Data.end(), prof.begin() + long(from), prof.begin() + long(to));
                params.JPEG_MarkerList.push_back(std::move(m));
            }
        }
    }
    out = params.JPEG_MarkerList;
    std::stable_sort(out.begin(), out.end(), [](const TJPEGMarker& a, const TJPEGMarker& b) { return a.Marker < b.Marker; });
    auto isExif = [](const TJPEGMarker& m) { return m.Marker == JPEG_APP0 + 1 && StartsWith(m.Data, "Exif\0\0", 6); };
    auto first = std::find_if(out.begin(), out.end(), [](const TJPEGMarker& m) { return m.Marker == JPEG_APP0 + 1; });
    auto exif = std::find_if(out.begin(), out.end(), isExif);
    if (first != out.end() && exif != out.end() && exif != first) std::rotate(first, exif, exif + 1);
    std::erase_if(out, [](const TJPEGMarker& m) { return m.Marker == JPEG_APP0 + 14 || m.Data.size() > 65533; });
}

}  // namespace

void WriteJPEGStreamEx(TLRStream& s, const TLRBitmap& src, TIOParams& params, TProgressRec& prog)
{
    if (src.Width() <= 0 || src.Height() <= 0 || src.Width() > 65500 || src.Height() > 65500) return prog.Abort();
    // Rows go to the encoder from the picture itself; a copy is made only to blend alpha
    // or to change the pixel format.
    TLRBitmap work;
    const TLRBitmap* pic = &src;
    auto changeable = [&]() -> TLRBitmap& {
        if (pic != &work) {
            work.Assign(src);
            pic = &work;
        }
        return work;
    };
    if (src.AlphaChannelIfAny()) {
        if (changeable().PixelFormat() != lr24RGB) work.SetPixelFormat(lr24RGB);
        work.RemoveAlphaChannel(true, clWhite);
    }
    TJpegWritePlan P;
    const int cs = params.JPEG_ColorSpace;
    if (cs == 3 || cs == 4) {
        if (pic->PixelFormat() != lrCMYK) changeable().SetPixelFormat(lrCMYK);
        P.inSpace = JCS_CMYK;
        P.fileSpace = cs == 3 ? JCS_CMYK : JCS_YCCK;
        P.components = 4;
    } else if (cs == 1 && pic->PixelFormat() == lr8g) {
        P.inSpace = JCS_GRAYSCALE;
        P.fileSpace = JCS_GRAYSCALE;
        P.components = 1;
    } else {
        if (pic->PixelFormat() != lr24RGB) changeable().SetPixelFormat(lr24RGB);
        P.inSpace = JCS_EXT_BGR;
        P.fileSpace = cs == 1 ? JCS_GRAYSCALE : cs == 0 ? JCS_RGB : JCS_YCbCr;
        P.components = 3;
    }
    if (pic->PixelFormat() != (P.inSpace == JCS_CMYK ? lrCMYK : P.inSpace == JCS_GRAYSCALE ? lr8g : lr24RGB))
        return prog.Abort();
    const auto& gs = GlobalSettings();
    P.width = pic->Width();
    P.height = pic->Height();
    P.dpiX = params.DpiX() > 0 ? params.DpiX() : gs.DefaultDpiX;
    P.dpiY = params.DpiY() > 0 ? params.DpiY() : gs.DefaultDpiY;
    P.dct = params.JPEG_DCTMethod == ioJPEG_IFAST ? JDCT_IFAST : params.JPEG_DCTMethod == ioJPEG_FLOAT ? JDCT_FLOAT : JDCT_ISLOW;
    P.optimize = params.JPEG_OptimalHuffman;
    P.smooth = params.JPEG_Smooth;
    P.quality = params.JPEG_Quality;
    P.subsampling = params.JPEG_Subsampling;
    P.progressive = params.JPEG_Progressive;
    P.bmp = pic;

    std::vector<TJPEGMarker> markers;
    PrepareMarkers(params, markers);
    std::vector<TJpegMarkerRef> refs;
    for (const auto& m : markers) refs.push_back({m.Marker, m.Data.data(), unsigned(m.Data.size())});
    P.markers = refs.data();
    P.markerCount = refs.size();

    std::vector<JOCTET> ioBuf(kIoBuffer);
    TJpegErr err;
    InitErr(err);
    TJpegDst dst{};
    dst.stream = &s;
    dst.buf = ioBuf.data();
    dst.cap = ioBuf.size();
    TJpegCompressGuard g;
    prog.per1 = 100.0 / P.height;
    if (!CompressPhase(&g.cinfo, &err, &dst, &g.created, &P, &prog)) prog.Abort();
}

void WriteJPEGStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog)
{
    WriteJPEGStreamEx(s, bmp, params, prog);
}

}  // namespace lr
