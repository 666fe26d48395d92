// Limits: the stream is read whole (at most the limits' MaxAllocBytes); pictures beyond the
// limits record are refused before decoding.
#include "io/LRQtReader.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/LRCodec.h"
#include "platform/LRQtImageReader.h"

namespace lr {

namespace {

// Formats that have an own codec are never decoded by the platform reader.
bool OwnCodecFormat(const std::string& f)
{
    // The comparison is exact and case-sensitive, so names must be in lower case here. Spelling
    // variants such as tif and tiff need an entry of their own.
    static const char* const own[] = {"bmp", "gif", "tiff", "tif", "pcx", "tga", "ico", "cur", "pbm",
                                      "pgm", "ppm", "jpeg", "jpg", "png", "jp2", "dcx"};
    return std::find_if(std::begin(own), std::end(own), [&](const char* o) { return f == o; }) != std::end(own);
}

// Shared body of the rows below. A null format means the format is detected from the data. The
// plug-in decodes the whole picture to four bytes per pixel, which is then copied to a 24-bit
// bitmap and, where present, its alpha channel.
TLRReadResult ReadWith(const char* format, TLRStream& s, TLRBitmap& bmp, TIOParams& p, TProgressRec& prog,
                       const TLRReadRequest& req)
{
    const int64_t n = s.Remaining();
    if (n <= 0) return ReadFailure(lrrTruncated, "empty stream");
    // Checked before the vector is created, since the stream's length decides its size.
    if (auto lim = CheckAlloc(n, 1, "stream copy"); !lim.Ok()) return lim;
    std::vector<uint8_t> data(size_t(n), 0);
    if (!s.ReadExact(data.data(), n)) return ReadFailure(lrrIOError, "stream of " + std::to_string(n) + " bytes");
    std::string fmt = format ? format : platform::QtDetectFormat(data.data(), data.size());
    if (fmt.empty()) return ReadFailure(lrrBadSignature, "no platform reader knows the data");
    // Detection can name a format such as png; refusing it keeps that data with the codec that has
    // its own checks.
    if (OwnCodecFormat(fmt)) return ReadFailure(lrrUnsupported, fmt + " is read by its own codec only");
    prog.Report(0);
    platform::TQtDecodedImage img;
    std::string error;
    // Headers alone when the plug-in tells the size without decoding.
    if (req.HeaderOnly && platform::QtReadHeader(data.data(), data.size(), fmt, std::max(0, p.ImageIndex()), img, error) &&
        img.Width > 0 && img.Height > 0) {
        p.Width = p.SourceWidth = img.Width;
        p.Height = p.SourceHeight = img.Height;
        p.BitsPerSample = 8;
        p.SamplesPerPixel = 3;
        p.SetImageCount(img.ImageCount);
        // The figures are filled in first, so the caller can see the claimed size even when the
        // limits refuse it.
        return CheckPictureSize(img.Width, img.Height);
    }
    // The decoder gets the pixel limit so that it can stop early. The error text "picture too
    // large" is matched exactly to tell this case from corrupt data, so the wording must stay the
    // same on both sides. CheckPictureSize() afterwards also applies the limit on a single side.
    const TLRImageLimits lim = ImageLimits();
    if (!platform::QtDecode(data.data(), data.size(), fmt, std::max(0, p.ImageIndex()), lim.MaxPixels, img, error))
        return ReadFailure(error == "picture too large" ? lrrBeyondLimits : lrrCorrupt,
                           fmt + (error.empty() ? std::string() : ": " + error));
    if (auto size = CheckPictureSize(img.Width, img.Height); !size.Ok()) return size;
    // The decoder is not given prog, so a cancel during decoding is noticed here, when no row has
    // been written yet.
    if (prog.Aborted()) return ReadCancelled();
    // Reached by a header request when the plug-in could not tell the size without decoding. The
    // decoded image then supplies the figures and no bitmap is allocated.
    if (req.HeaderOnly) {
        p.Width = p.SourceWidth = img.Width;
        p.Height = p.SourceHeight = img.Height;
        p.BitsPerSample = 8;
        p.SamplesPerPixel = img.Gray ? 1 : (img.HasAlpha ? 4 : 3);
        p.SetImageCount(img.ImageCount);
        return {};
    }
    if (!bmp.Allocate(img.Width, img.Height, lr24RGB)) return ReadFailure(lrrOutOfMemory, "bitmap");
    TLRBitmap* alpha = img.HasAlpha ? bmp.AlphaChannel() : nullptr;
    for (int y = 0; y < img.Height; ++y) {
        // Source rows are packed without padding, four bytes per pixel with alpha last. The first
        // three bytes are already in the bitmap's order and are copied unchanged.
        const uint8_t* src = img.Pixels.data() + size_t(y) * size_t(img.Width) * 4;
        uint8_t* row = bmp.Scanline(y);
        if (!row) return ReadFailure(lrrOutOfMemory, "bitmap row").KeepRows(y);
        for (int x = 0; x < img.Width; ++x) {
            row[x * 3] = src[x * 4];
            row[x * 3 + 1] = src[x * 4 + 1];
            row[x * 3 + 2] = src[x * 4 + 2];
        }
        if (alpha) {
            uint8_t* a = alpha->Scanline(y);
            if (a)
                for (int x = 0; x < img.Width; ++x) a[x] = src[x * 4 + 3];
        }
        prog.Report(int(int64_t(y + 1) * 100 / img.Height));
        if (prog.Aborted()) return ReadCancelled(y + 1);
    }
    if (alpha) {
        alpha->SetFull(false);
        bmp.HasAlphaChannel(true);  // drops an alpha channel that is all opaque
    }
    p.Width = p.SourceWidth = img.Width;
    p.Height = p.SourceHeight = img.Height;
    p.BitsPerSample = 8;
    p.SamplesPerPixel = img.Gray ? 1 : (img.HasAlpha ? 4 : 3);
    p.SetImageCount(img.ImageCount);
    // Converts dots per metre to dots per inch: 3780 * 0.0254 is about 96. A value of 0 means no
    // known resolution and leaves the parameter as it was.
    if (img.DotsPerMeterX > 0) p.SetDpiXFloat(img.DotsPerMeterX * 0.0254);
    if (img.DotsPerMeterY > 0) p.SetDpiYFloat(img.DotsPerMeterY * 0.0254);
    return {};
}

TLRReadResult ReadWbmp(TLRStream& s, TLRBitmap& b, TIOParams& p, TProgressRec& r, const TLRReadRequest& q)
{
    return ReadWith("wbmp", s, b, p, r, q);
}
TLRReadResult ReadWebp(TLRStream& s, TLRBitmap& b, TIOParams& p, TProgressRec& r, const TLRReadRequest& q)
{
    return ReadWith("webp", s, b, p, r, q);
}
TLRReadResult ReadDds(TLRStream& s, TLRBitmap& b, TIOParams& p, TProgressRec& r, const TLRReadRequest& q)
{
    return ReadWith("dds", s, b, p, r, q);
}
TLRReadResult ReadHeif(TLRStream& s, TLRBitmap& b, TIOParams& p, TProgressRec& r, const TLRReadRequest& q)
{
    return ReadWith("heif", s, b, p, r, q);
}
TLRReadResult ReadJxr(TLRStream& s, TLRBitmap& b, TIOParams& p, TProgressRec& r, const TLRReadRequest& q)
{
    return ReadWith("jxr", s, b, p, r, q);
}
// The null format makes ReadWith detect the format from the data.
TLRReadResult ReadOther(TLRStream& s, TLRBitmap& b, TIOParams& p, TProgressRec& r, const TLRReadRequest& q)
{
    return ReadWith(nullptr, s, b, p, r, q);
}

}  // namespace

void RegisterQtReaderCodecs()
{
    struct TRow { int type; const char* format; TLRReadStreamFn fn; };
    // The format name serves the plug-in query below, while the reader function passes its own
    // copy to ReadWith, so the two names must agree.
    const TRow rows[] = {{16, "wbmp", ReadWbmp}, {34, "webp", ReadWebp}, {32, "dds", ReadDds},
                         {33, "heif", ReadHeif}, {29, "jxr", ReadJxr}};
    for (const auto& r : rows)
        if (platform::QtCanReadFormat(r.format)) RegisterCodecIfAbsent({r.type, r.fn, nullptr, 0});
    // Registered without a plug-in query, because its format is known only once data is read. The
    // null writer and empty mask make these rows read-only.
    RegisterCodecIfAbsent({99, ReadOther, nullptr, 0});
}

}  // namespace lr
