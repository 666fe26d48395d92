// JPEG reader and writer: quality round trips, colour spaces, resolution rules, scale
// divisors, the start-of-image search, markers and ICC chunks, truncation, orientation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <QImage>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/codecs/LRIcc.h"
#include "io/LumeronIO.h"
#include "io/codecs/LRJpeg.h"

using namespace lr;

namespace {

using TRun = TLRLocalProgress;

std::vector<uint8_t> Write(TLRBitmap& bmp, TIOParams& p)
{
    TRun r;
    TLRMemoryStream s;
    WriteJPEGStream(s, bmp, p, r.prog);
    EXPECT_FALSE(r.aborting);
    return s.Bytes();
}

bool Read(const std::vector<uint8_t>& bytes, TLRBitmap& bmp, TIOParams& p, bool native = false, int* rows = nullptr)
{
    TRun r;
    TLRMemoryStream s(bytes.data(), int64_t(bytes.size()));
    TJPEGReadOptions opt;
    opt.NativePixelFormat = native;
    int n = ReadJPEGStreamEx(s, bmp, p, r.prog, opt);
    if (rows) *rows = n;
    return !r.aborting;
}

// A smooth picture (JPEG-friendly).
TLRBitmap Smooth(int w, int h)
{
    TLRBitmap b(w, h, lr24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 255 / std::max(1, w - 1)), uint8_t(y * 255 / std::max(1, h - 1)),
                                           uint8_t(128 + 100 * std::sin(x * 0.05))});
    return b;
}

int MaxChannelError(TLRBitmap& a, TLRBitmap& b)
{
    int worst = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            TRGB p = a.Pixels(x, y), q = b.Pixels(x, y);
            worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        }
    return worst;
}

// The largest channel difference between src and what Qt's JPEG reader (libjpeg, not our
// adapter) decodes from bytes.
int MaxQtChannelError(const std::vector<uint8_t>& bytes, TLRBitmap& src)
{
    QImage q;
    if (!q.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), "JPEG")) return 1000;
    if (q.width() != src.Width() || q.height() != src.Height()) return 1000;
    int worst = 0;
    for (int y = 0; y < src.Height(); ++y)
        for (int x = 0; x < src.Width(); ++x) {
            const QRgb c = q.pixel(x, y);
            const TRGB p = src.Pixels(x, y);
            worst = std::max({worst, std::abs(p.r - qRed(c)), std::abs(p.g - qGreen(c)), std::abs(p.b - qBlue(c))});
        }
    return worst;
}

// Offset of the JFIF density fields in our writer's output (SOI, APP0 "JFIF\0", version).
constexpr size_t kUnitOffset = 13;

void SetDensity(std::vector<uint8_t>& f, int unit, int x, int y)
{
    ASSERT_EQ(std::memcmp(&f[6], "JFIF", 4), 0);
    f[kUnitOffset] = uint8_t(unit);
    f[kUnitOffset + 1] = uint8_t(x >> 8);
    f[kUnitOffset + 2] = uint8_t(x);
    f[kUnitOffset + 3] = uint8_t(y >> 8);
    f[kUnitOffset + 4] = uint8_t(y);
}

// An EXIF APP1 payload with resolution, unit and orientation (little-endian TIFF).
std::vector<uint8_t> ExifPayload(uint32_t res, uint16_t unit, uint16_t orientation)
{
    std::vector<uint8_t> t = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto p16 = [&](uint16_t v) { t.push_back(uint8_t(v)); t.push_back(uint8_t(v >> 8)); };
    auto p32 = [&](uint32_t v) { p16(uint16_t(v)); p16(uint16_t(v >> 16)); };
    const uint32_t valueArea = 8 + 2 + 4 * 12 + 4;
    p16(4);
    p16(0x0112); p16(3); p32(1); p16(orientation); p16(0);
    p16(0x011A); p16(5); p32(1); p32(valueArea);
    p16(0x011B); p16(5); p32(1); p32(valueArea + 8);
    p16(0x0128); p16(3); p32(1); p16(unit); p16(0);
    p32(0);
    p32(res); p32(1); p32(res); p32(1);
    std::vector<uint8_t> payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), t.begin(), t.end());
    return payload;
}

}  // namespace

TEST(JpegCodec, QualityRoundTripsAndColourSpaces)
{
    TLRBitmap src = Smooth(64, 48);
    TIOParams p;
    p.JPEG_Quality = 100;
    p.JPEG_Subsampling = 2;  // 1x1
    auto bytes = Write(src, p);
    TLRBitmap back;
    TIOParams rp;
    ASSERT_TRUE(Read(bytes, back, rp));
    EXPECT_EQ(back.PixelFormat(), lr24RGB);
    EXPECT_EQ(rp.JPEG_ColorSpace, 2);
    EXPECT_EQ(rp.SamplesPerPixel, 3);
    EXPECT_LE(MaxChannelError(src, back), 4);
    EXPECT_LE(MaxQtChannelError(bytes, src), 4);

    // Progressive, optimised, RGB file: the reader reports progressive.
    p.JPEG_Progressive = true;
    p.JPEG_OptimalHuffman = true;
    p.JPEG_ColorSpace = 0;
    bytes = Write(src, p);
    ASSERT_TRUE(Read(bytes, back, rp));
    EXPECT_TRUE(rp.JPEG_Progressive);
    EXPECT_EQ(rp.JPEG_ColorSpace, 0);
    EXPECT_LE(MaxChannelError(src, back), 4);
    EXPECT_LE(MaxQtChannelError(bytes, src), 4);

    // Gray: native gives lr8g, otherwise equal channels.
    TIOParams gp;
    gp.JPEG_ColorSpace = 1;
    gp.JPEG_Quality = 100;
    bytes = Write(src, gp);
    TIOParams grp;
    ASSERT_TRUE(Read(bytes, back, grp, true));
    EXPECT_EQ(back.PixelFormat(), lr8g);
    EXPECT_EQ(grp.JPEG_ColorSpace, 1);
    EXPECT_EQ(grp.SamplesPerPixel, 1);
    ASSERT_TRUE(Read(bytes, back, grp));
    EXPECT_EQ(back.PixelFormat(), lr24RGB);
    TRGB c = back.Pixels(10, 10);
    EXPECT_TRUE(c.r == c.g && c.g == c.b);

    // CMYK: loads as RGB, or as CMYK with the native format; four samples.
    for (int cs : {3, 4}) {
        TIOParams cp;
        cp.JPEG_ColorSpace = cs;
        cp.JPEG_Quality = 100;
        bytes = Write(src, cp);
        TIOParams crp;
        ASSERT_TRUE(Read(bytes, back, crp));
        EXPECT_EQ(crp.JPEG_ColorSpace, cs);
        EXPECT_EQ(crp.SamplesPerPixel, 4);
        EXPECT_EQ(back.PixelFormat(), lr24RGB);
        EXPECT_LE(MaxChannelError(src, back), 12) << cs;
        ASSERT_TRUE(Read(bytes, back, crp, true));
        EXPECT_EQ(back.PixelFormat(), lrCMYK);
    }
}

TEST(JpegCodec, ResolutionRules)
{
    TLRBitmap src = Smooth(16, 16);
    TIOParams p;
    p.SetDpi(150);
    auto bytes = Write(src, p);
    TLRBitmap b;
    TIOParams rp;
    ASSERT_TRUE(Read(bytes, b, rp));
    EXPECT_EQ(rp.DpiX(), 150);
    // The JFIF density fields: dots per inch, 300 x 254 as written.
    TIOParams dp;
    dp.SetDpiX(300);
    dp.SetDpiY(254);
    const auto dense = Write(src, dp);
    ASSERT_EQ(std::memcmp(&dense[6], "JFIF", 4), 0);
    EXPECT_EQ(dense[kUnitOffset], 1);
    EXPECT_EQ(dense[kUnitOffset + 1] << 8 | dense[kUnitOffset + 2], 300);
    EXPECT_EQ(dense[kUnitOffset + 3] << 8 | dense[kUnitOffset + 4], 254);

    // Density unit 2 (per centimetre) at 118: 299.72 rounds to 300.
    auto cm = bytes;
    SetDensity(cm, 2, 118, 59);
    ASSERT_TRUE(Read(cm, b, rp));
    EXPECT_EQ(rp.DpiX(), 300);
    EXPECT_EQ(rp.DpiY(), 150);

    // A 1 x 1 JFIF density and an EXIF resolution of 72 per inch: 72 DPI; per cm x 2.54.
    for (auto [unit, want] : {std::pair{2, 72}, {3, 183}}) {
        TIOParams ep;
        ep.JPEG_MarkerList.push_back(TJPEGMarker{0xE1, ExifPayload(72, uint16_t(unit), 1)});
        auto withExif = Write(src, ep);
        SetDensity(withExif, 0, 1, 1);
        TIOParams erp;
        ASSERT_TRUE(Read(withExif, b, erp));
        EXPECT_TRUE(erp.EXIF_HasEXIFData);
        EXPECT_EQ(erp.DpiX(), want);
    }

    // Aspect-ratio-only density without EXIF takes the default resolution.
    auto aspect = bytes;
    SetDensity(aspect, 0, 1, 1);
    ASSERT_TRUE(Read(aspect, b, rp));
    EXPECT_EQ(rp.DpiX(), 300);
}

TEST(JpegCodec, ScaleDivisors)
{
    // AUTOCALC into 160 x 120 on a 4000 x 3000 picture: divisor 8 (500 x 375).
    TLRBitmap big(4000, 3000, lr24RGB);
    big.Fill(0x336699);
    TIOParams wp;
    wp.JPEG_Quality = 30;
    auto bytes = Write(big, wp);
    TLRBitmap b;
    TIOParams p;
    p.JPEG_Scale = ioJPEG_AUTOCALC;
    p.ImportWidth = 160;
    p.ImportHeight = 120;
    ASSERT_TRUE(Read(bytes, b, p));
    EXPECT_EQ(p.JPEG_ScaleUsed, 8);
    EXPECT_EQ(b.Width(), 500);
    EXPECT_EQ(b.Height(), 375);
    EXPECT_EQ(p.SourceWidth, 4000);

    // Fixed divisors, and an import size that allows only halving.
    for (auto [scale, w] : {std::pair{ioJPEG_FULLSIZE, 4000}, {ioJPEG_HALF, 2000}, {ioJPEG_QUARTER, 1000}}) {
        TIOParams hp;
        hp.JPEG_Scale = scale;
        TRun r;
        TLRMemoryStream s(bytes.data(), int64_t(bytes.size()));
        TJPEGReadOptions opt;
        opt.HeaderOnly = true;
        ReadJPEGStreamEx(s, b, hp, r.prog, opt);
        EXPECT_EQ(hp.JPEG_ScaleUsed * w, 4000);
        EXPECT_EQ(hp.Width, 4000);  // header only: the image size
    }
    TIOParams ap;
    ap.JPEG_Scale = ioJPEG_AUTOCALC;
    ap.ImportWidth = 1500;
    ap.ImportHeight = 1500;
    ASSERT_TRUE(Read(bytes, b, ap));
    EXPECT_EQ(ap.JPEG_ScaleUsed, 2);
}

TEST(JpegCodec, StartOfImageSearch)
{
    TLRBitmap src = Smooth(8, 8);
    TIOParams p;
    auto bytes = Write(src, p);
    for (auto [lead, ok] : {std::pair{0, true}, {149, true}, {150, false}}) {
        std::vector<uint8_t> f(size_t(lead), 0x00);
        f.insert(f.end(), bytes.begin(), bytes.end());
        TLRBitmap b;
        TIOParams rp;
        EXPECT_EQ(Read(f, b, rp), ok) << lead;
        if (ok) {
            EXPECT_EQ(b.Width(), 8);
        }
    }
}

TEST(JpegCodec, MarkersAndIccProfile)
{
    TLRBitmap src = Smooth(16, 8);
    TIOParams p;
    const std::vector<uint8_t> comment = {'h', 'e', 'l', 'l', 'o'};
    p.JPEG_MarkerList.push_back(TJPEGMarker{0xFE, comment});
    p.JPEG_MarkerList.push_back(TJPEGMarker{0xE5, {1, 2, 3}});
    p.InputICCProfile = BuiltInAdobeRGBProfile();
    ASSERT_TRUE(IsValidICCProfile(p.InputICCProfile));
    auto bytes = Write(src, p);
    TLRBitmap b;
    TIOParams rp;
    ASSERT_TRUE(Read(bytes, b, rp));
    EXPECT_EQ(rp.InputICCProfile, p.InputICCProfile);
    EXPECT_EQ(b.ColorProfile(), p.InputICCProfile);
    int app2 = 0;
    bool com = false, app5 = false;
    for (const auto& m : rp.JPEG_MarkerList) {
        app2 += m.Marker == 0xE2;
        com |= m.Marker == 0xFE && m.Data == comment;
        app5 |= m.Marker == 0xE5 && m.Data == std::vector<uint8_t>{1, 2, 3};
        EXPECT_NE(m.Marker, 0xE0);  // the JFIF header is not listed
    }
    EXPECT_EQ(app2, 1);
    EXPECT_TRUE(com);
    EXPECT_TRUE(app5);

    // Chunks are joined by sequence number; out-of-range numbers are ignored.
    auto chunk = [](int seq, int count, std::vector<uint8_t> data) {
        std::vector<uint8_t> c = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, uint8_t(seq), uint8_t(count)};
        c.insert(c.end(), data.begin(), data.end());
        return c;
    };
    EXPECT_EQ(JoinICCChunks({chunk(2, 2, {3, 4}), chunk(1, 2, {1, 2})}), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(JoinICCChunks({chunk(1, 2, {1}), chunk(0, 2, {9}), chunk(3, 2, {9}), chunk(2, 2, {2})}),
              (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(JoinICCChunks({chunk(1, 0, {1})}), std::vector<uint8_t>{});
    EXPECT_EQ(JoinICCChunks({chunk(1, 3, {1}), chunk(2, 3, {2})}), std::vector<uint8_t>{});  // incomplete
}

TEST(JpegCodec, TruncatedFileKeepsRowsAndFails)
{
    TLRBitmap src = Smooth(64, 64);
    src.FillRect(0, 0, 63, 31, 0x0000FF);  // top half red
    TIOParams p;
    p.JPEG_Quality = 95;
    auto bytes = Write(src, p);
    bytes.resize(bytes.size() * 2 / 3);
    TLRBitmap b;
    TIOParams rp;
    int rows = 0;
    EXPECT_FALSE(Read(bytes, b, rp, false, &rows));
    ASSERT_EQ(b.Height(), 64);
    TRGB top = b.Pixels(5, 5);
    EXPECT_GT(top.r, 200);
    EXPECT_LT(top.g, 60);

    // Garbage and an empty stream fail without a crash.
    std::vector<uint8_t> junk = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0xFF, 0xC0, 0x00};
    EXPECT_FALSE(Read(junk, b, rp));
    EXPECT_FALSE(Read({}, b, rp));
}

// Scan data that ends early at an end-of-image marker: the rows after the data are not
// made up (a small file cannot claim a tall picture's decoding time), the partial picture
// is not turned by its orientation tag, and the read fails.
TEST(JpegCodec, ScanEndingEarlyStopsDecodingAndFails)
{
    TLRBitmap src = Smooth(32, 512);
    src.FillRect(0, 0, 31, 255, 0x0000FF);  // top half red
    TIOParams p;
    p.JPEG_Quality = 90;
    p.JPEG_MarkerList.push_back(TJPEGMarker{0xE1, ExifPayload(72, 2, 6)});
    auto bytes = Write(src, p);
    size_t sos = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) { sos = i; break; }
    ASSERT_GT(sos, 0u);
    const size_t scanStart = sos + 2 + (size_t(bytes[sos + 2]) << 8 | bytes[sos + 3]);
    bytes.resize(scanStart + (bytes.size() - scanStart) / 4);
    bytes.push_back(0xFF);
    bytes.push_back(0xD9);

    TLRBitmap b;
    TIOParams rp;
    rp.JPEG_EnableAdjustOrientation = true;
    int rows = 0;
    EXPECT_FALSE(Read(bytes, b, rp, false, &rows));
    ASSERT_EQ(b.Width(), 32);
    ASSERT_EQ(b.Height(), 512);
    EXPECT_EQ(rp.EXIF_Orientation, 6);
    EXPECT_GT(rows, 16);
    EXPECT_LT(rows, 480);
    const TRGB top = b.Pixels(5, 5);
    EXPECT_GT(top.r, 200);
    EXPECT_LT(top.g, 60);
}

// A progressive file keeps every coefficient in memory: a small file claiming a huge
// picture is refused before any of it is allocated or decoded.
TEST(JpegCodec, ProgressiveFileTooShortForItsSizeIsRefused)
{
    TLRBitmap src = Smooth(64, 48);
    TIOParams p;
    p.JPEG_Progressive = true;
    auto bytes = Write(src, p);
    size_t sof = 0;
    for (size_t i = 0; i + 9 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC2) { sof = i; break; }
    ASSERT_GT(sof, 0u);
    TLRBitmap b;
    TIOParams rp;
    int rows = -1;
    ASSERT_TRUE(Read(bytes, b, rp, false, &rows));
    EXPECT_EQ(rows, 48);
    for (size_t k : {sof + 5, sof + 7}) {  // height and width: 8192
        bytes[k] = 0x20;
        bytes[k + 1] = 0x00;
    }
    TLRBitmap big;
    EXPECT_FALSE(Read(bytes, big, rp, false, &rows));
    EXPECT_EQ(rows, 0);
    EXPECT_TRUE(big.IsEmpty());
}

TEST(JpegCodec, ExifOrientationRotates)
{
    TLRBitmap src(20, 10, lr24RGB);
    src.Fill(0xFFFFFF);
    src.FillRect(0, 0, 4, 9, 0x000000);  // black band on the left
    TIOParams p;
    p.JPEG_Quality = 95;
    p.JPEG_MarkerList.push_back(TJPEGMarker{0xE1, ExifPayload(72, 2, 6)});
    auto bytes = Write(src, p);
    TLRBitmap b;
    TIOParams rp;
    rp.JPEG_EnableAdjustOrientation = true;
    ASSERT_TRUE(Read(bytes, b, rp));
    ASSERT_EQ(b.Width(), 10);
    ASSERT_EQ(b.Height(), 20);
    EXPECT_EQ(rp.EXIF_Orientation, 1);
    EXPECT_LT(b.Pixels(5, 1).r, 40);    // the left band is now at the top
    EXPECT_GT(b.Pixels(5, 18).r, 200);
    TIOParams np;
    ASSERT_TRUE(Read(bytes, b, np));
    EXPECT_EQ(b.Width(), 20);
    EXPECT_EQ(np.EXIF_Orientation, 6);
}

TEST(JpegCodec, StreamEndsRightAfterTheImage)
{
    TLRBitmap a = Smooth(16, 16), c(8, 4, lr24RGB);
    c.Fill(0x00FF00);
    TIOParams p;
    TLRMemoryStream s;
    TRun r;
    WriteJPEGStream(s, a, p, r.prog);
    const int64_t firstEnd = s.Position();
    WriteJPEGStream(s, c, p, r.prog);
    ASSERT_FALSE(r.aborting);
    s.Seek(0);
    TLRBitmap b;
    TIOParams rp;
    TJPEGReadOptions opt;
    ReadJPEGStreamEx(s, b, rp, r.prog, opt);
    EXPECT_EQ(s.Position(), firstEnd);
    ReadJPEGStreamEx(s, b, rp, r.prog, opt);
    EXPECT_FALSE(r.aborting);
    EXPECT_EQ(b.Width(), 8);
    EXPECT_EQ(s.Position(), s.Size());
}

// Images saved with stream headers chain in one stream; each load leaves the stream right
// after its image.
TEST(JpegCodec, StreamHeadersChainThroughTheIOObject)
{
    TLRBitmap a = Smooth(24, 16), c(8, 4, lr24RGB);
    c.Fill(0x00FF00);
    TLRMemoryStream s;
    {
        TLumeronIO io;
        io.SetStreamHeaders(true);
        io.AttachBitmap(&a);
        ASSERT_TRUE(io.SaveToStreamJpeg(s));
        io.AttachBitmap(&c);
        ASSERT_TRUE(io.SaveToStreamJpeg(s));
    }
    const std::vector<uint8_t> tail = {'e', 'n', 'd'};
    s.Write(tail.data(), 3);
    s.Seek(0);
    TLRBitmap b;
    TLumeronIO io;
    io.SetStreamHeaders(true);
    io.AttachBitmap(&b);
    ASSERT_TRUE(io.LoadFromStreamJpeg(s));
    EXPECT_EQ(b.Width(), 24);
    ASSERT_TRUE(io.LoadFromStreamJpeg(s));
    EXPECT_EQ(b.Width(), 8);
    EXPECT_GT(b.Pixels(2, 2).g, 200);
    EXPECT_EQ(s.Position(), s.Size() - 3);
}

// With colour management on, an embedded profile converts the pixels to sRGB and its APP2
// chunks leave the marker list; off (the default), the profile is attached to the bitmap.
TEST(JpegCodec, ColourManagementAppliesTheProfile)
{
    TLRBitmap src(8, 8, lr24RGB);
    src.Fill(RGBColor(30, 200, 60));
    TIOParams p;
    p.JPEG_Quality = 100;
    p.InputICCProfile = BuiltInAdobeRGBProfile();
    auto bytes = Write(src, p);
    TLRBitmap off, on;
    TIOParams po, pn;
    ASSERT_TRUE(Read(bytes, off, po));
    EXPECT_FALSE(off.ColorProfile().empty());
    auto& gs = GlobalSettings();
    const bool saved = gs.EnableCMS;
    gs.EnableCMS = true;
    const bool ok = Read(bytes, on, pn);
    gs.EnableCMS = saved;
    ASSERT_TRUE(ok);
    EXPECT_TRUE(on.ColorProfile().empty());
    for (const auto& m : pn.JPEG_MarkerList) EXPECT_NE(m.Marker, 0xE2);
    // Adobe RGB green is more saturated than sRGB green: the red channel drops below 0 and
    // clips, the green channel rises.
    EXPECT_LT(on.Pixels(4, 4).r, off.Pixels(4, 4).r);
    EXPECT_GT(on.Pixels(4, 4).g, off.Pixels(4, 4).g);
}
