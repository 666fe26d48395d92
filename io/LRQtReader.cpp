// Limits: the stream is read whole (at most kMaxStreamBytes); pictures above the global
// MaxPictureSize are refused before decoding.
#include "io/LRQtReader.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/LRCodec.h"
#include "platform/LRQtImageReader.h"

namespace lr {

namespace {

constexpr int64_t kMaxStreamBytes = int64_t(512) * 1024 * 1024;

// Formats that have an own codec are never decoded by the platform reader.
bool OwnCodecFormat(const std::string& f)
{
    static const char* const own[] = {"bmp", "gif", "tiff", "tif", "pcx", "tga", "ico", "cur", "pbm",
                                      "pgm", "ppm", "jpeg", "jpg", "png", "jp2", "dcx"};
    return std::find_if(std::begin(own), std::end(own), [&](const char* o) { return f == o; }) != std::end(own);
}

void ReadWith(const char* format, TLRStream& s, TLRBitmap& bmp, TIOParams& p, TProgressRec& prog)
{
    const int64_t n = s.Remaining();
    if (n <= 0 || n > kMaxStreamBytes) { prog.Abort(); return; }
    std::vector<uint8_t> data(size_t(n), 0);
    if (!s.ReadExact(data.data(), n)) { prog.Abort(); return; }
    std::string fmt = format ? format : platform::QtDetectFormat(data.data(), data.size());
    if (fmt.empty() || OwnCodecFormat(fmt)) { prog.Abort(); return; }
    prog.Report(0);
    platform::TQtDecodedImage img;
    std::string error;
    if (!platform::QtDecode(data.data(), data.size(), fmt, std::max(0, p.ImageIndex()),
                            GlobalSettings().MaxPictureSize, img, error)) {
        prog.Abort();
        return;
    }
    if (prog.Aborted()) return;
    if (!bmp.Allocate(img.Width, img.Height, lr24RGB)) { prog.Abort(); return; }
    TLRBitmap* alpha = img.HasAlpha ? bmp.AlphaChannel() : nullptr;
    for (int y = 0; y < img.Height; ++y) {
        const uint8_t* src = img.Pixels.data() + size_t(y) * size_t(img.Width) * 4;
        uint8_t* row = bmp.Scanline(y);
        if (!row) { prog.Abort(); return; }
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
        if (prog.Aborted()) return;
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
    if (img.DotsPerMeterX > 0) p.SetDpiXFloat(img.DotsPerMeterX * 0.0254);
    if (img.DotsPerMeterY > 0) p.SetDpiYFloat(img.DotsPerMeterY * 0.0254);
}

void ReadWbmp(TLRStream& s, TLRBitmap& b, TIOParams& p, TProgressRec& r, bool) { ReadWith("wbmp", s, b, p, r); }
void ReadWebp(TLRStream& s, TLRBitmap& b, TIOParams& p, TProgressRec& r, bool) { ReadWith("webp", s, b, p, r); }
void ReadDds(TLRStream& s, TLRBitmap& b, TIOParams& p, TProgressRec& r, bool) { ReadWith("dds", s, b, p, r); }
void ReadHeif(TLRStream& s, TLRBitmap& b, TIOParams& p, TProgressRec& r, bool) { ReadWith("heif", s, b, p, r); }
void ReadJxr(TLRStream& s, TLRBitmap& b, TIOParams& p, TProgressRec& r, bool) { ReadWith("jxr", s, b, p, r); }
void ReadOther(TLRStream& s, TLRBitmap& b, TIOParams& p, TProgressRec& r, bool) { ReadWith(nullptr, s, b, p, r); }

}  // namespace

void RegisterQtReaderCodecs()
{
    struct TRow { int type; const char* format; TLRReadStreamFn fn; };
    const TRow rows[] = {{16, "wbmp", ReadWbmp}, {34, "webp", ReadWebp}, {32, "dds", ReadDds},
                         {33, "heif", ReadHeif}, {29, "jxr", ReadJxr}};
    for (const auto& r : rows)
        if (platform::QtCanReadFormat(r.format)) RegisterCodecIfAbsent({r.type, r.fn, nullptr, 0});
    RegisterCodecIfAbsent({99, ReadOther, nullptr, 0});
}

}  // namespace lr
