/*
 * Exercises TIOParams, the object that carries load and save settings for the image formats. Most
 * tests build a fresh object, drive one setter or method, then check the public fields it should
 * have changed and some it should have left alone. Fields are shared between operations, so
 * several tests reuse one object on purpose to see that a later call overwrites what an earlier
 * one left. The stream tests save to memory, rewind and load again, then feed damaged data to the
 * same loader. The process-wide settings are touched in one test, which has to put them back.
 */
#include <gtest/gtest.h>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRException.h"
#include "core/LRGlobalSettings.h"
#include "core/LRStream.h"
#include "io/LRFileFormats.h"

using namespace lr;

TEST(IOParams, DefaultsOfNewObject)
{
    TIOParams p(ipoIO);
    // The resolution comes from the global settings, so 300 holds only while no other test leaves
    // changed defaults behind.
    EXPECT_EQ(p.DpiX(), 300);
    EXPECT_EQ(p.DpiY(), 300);
    EXPECT_EQ(p.BitsPerSample, 8);
    EXPECT_EQ(p.SamplesPerPixel, 3);
    EXPECT_EQ(p.FileType, 0);
    EXPECT_EQ(p.GIF_Version, "GIF89a");
    EXPECT_EQ(p.GIF_Action, 2);
    EXPECT_EQ(p.JPEG_Quality, 80);
    EXPECT_EQ(p.PNG_Compression, 5);
    EXPECT_EQ(p.TIFF_SubIndex, -1);
    EXPECT_EQ(p.TIFF_PageCount, -1);
    EXPECT_EQ(p.PCX_Version, 5);
    EXPECT_EQ(p.ICO_BitCount[0], 8);
    EXPECT_EQ(p.ICO_BitCount[1], 0);
    EXPECT_EQ(p.ICO_Background, clWhite);
    EXPECT_DOUBLE_EQ(p.TGA_Gamma, 2.2);
    EXPECT_EQ(p.PS_Title, "No Title");
    EXPECT_TRUE(p.ReadMetadata);
}

TEST(IOParams, DefaultsFollowGlobalsAndOwnerSize)
{
    auto& g = GlobalSettings();
    // The settings outlive this test, so the old values are kept and restored at the end. The
    // checks in between are EXPECT, which carries on after a failure; an ASSERT would return early
    // and leave 72 x 96 in force for later tests.
    const int oldX = g.DefaultDpiX, oldY = g.DefaultDpiY;
    g.DefaultDpiX = 72;
    g.DefaultDpiY = 96;
    TIOParams p(ipoIO);
    p.OwnerSize = [](int& w, int& h) { w = 640; h = 480; return true; };
    // The constructor ran before OwnerSize was assigned, so the defaults have to be set again for
    // the callback to supply 640 x 480.
    p.SetDefaults();
    EXPECT_EQ(p.DpiX(), 72);
    EXPECT_EQ(p.DpiY(), 96);
    EXPECT_EQ(p.Width, 640);
    EXPECT_EQ(p.Height, 480);
    g.DefaultDpiX = oldX;
    g.DefaultDpiY = oldY;
}

TEST(IOParams, ImageIndexAndCountReachTheGroups)
{
    TIOParams p;
    // One call fans out to the per-format copies of the index, which can then be read without
    // going through ImageIndex().
    p.SetImageIndex(2);
    EXPECT_EQ(p.GIF_ImageIndex, 2);
    EXPECT_EQ(p.TIFF_ImageIndex, 2);
    EXPECT_EQ(p.ICO_ImageIndex, 2);
    EXPECT_EQ(p.CUR_ImageIndex, 2);
    p.SetImageCount(7);
    EXPECT_EQ(p.TIFF_ImageCount, 7);
    EXPECT_EQ(p.GIF_ImageCount, 7);
    EXPECT_EQ(p.DICOM_ImageCount, 7);
    EXPECT_EQ(p.PDF_ImageCount, 7);
}

TEST(IOParams, DpiSettersKeepExifAndNotify)
{
    TIOParams p;
    int calls = 0;
    p.OnDpiChanged = [&] { ++calls; };
    p.SetDpiXFloat(72.5);  // halves to even
    EXPECT_EQ(p.DpiX(), 72);
    // The integer resolution is rounded but the EXIF value keeps its fraction, so 72.5 is stored
    // as 72 in one and 72.5 in the other.
    EXPECT_DOUBLE_EQ(p.EXIF_XResolution, 72.5);
    p.SetDpiY(150);
    EXPECT_DOUBLE_EQ(p.EXIF_YResolution, 150.0);
    // One notification for SetDpiXFloat and one for SetDpiY.
    EXPECT_EQ(calls, 2);
}

TEST(IOParams, ResetInfoBits)
{
    // ResetInfo destroys what it clears, so every block below starts from a newly filled object.
    auto filled = [] {
        auto p = std::make_unique<TIOParams>();
        // The 12-byte signature "ICC_PROFILE" plus its zero is followed by sequence number 1 and
        // chunk count 1. The signature is what tells this APP2 marker from the MPF one, which has
        // the same 0xE2 code.
        std::vector<uint8_t> icc = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
        p->JPEG_MarkerList = {{0xE1, {1, 2}}, {0xE2, icc}, {0xE2, {'M', 'P', 'F', 0}}, {0xFE, {'x'}}};
        p->InputICCProfile = {1, 2, 3};
        p->XMP = "<x/>";
        p->IPTC = {{2, 5, {'t'}}};
        p->Annotations = {{1}};
        p->ExtraTags = {{700, 1, 1, {0}}};
        p->ExtraTagsCount = 1;
        p->EXIF_Make = "Cam";
        p->EXIF_HasEXIFData = true;
        p->EXIF_Thumbnail = {0xFF, 0xD8};
        p->GIF_Comments = {"c"};
        p->PNG_TextKeys = {"k"};
        p->TIFF_PageName = "page";
        return p;
    };
    {
        auto p = filled();
        p->ResetInfo(1u << 5);  // only the colour-profile APP2 markers
        ASSERT_EQ(p->JPEG_MarkerList.size(), 3u);
        EXPECT_EQ(p->JPEG_MarkerList[0].Marker, 0xE1);
        EXPECT_EQ(p->JPEG_MarkerList[1].Marker, 0xE2);  // the MPF block stays
        EXPECT_EQ(p->InputICCProfile.size(), 3u);
        EXPECT_EQ(p->XMP, "<x/>");
    }
    {
        auto p = filled();
        // Bits combine to more than the colour-profile markers: with bit 3 added, the EXIF, MPF
        // and comment markers go too, while the separate IPTC list survives.
        p->ResetInfo((1u << 5) | (1u << 3));  // all markers and the input profile
        EXPECT_TRUE(p->JPEG_MarkerList.empty());
        EXPECT_TRUE(p->InputICCProfile.empty());
        EXPECT_FALSE(p->IPTC.empty());
    }
    {
        auto p = filled();
        p->ResetInfo(1u << 2);
        EXPECT_FALSE(p->EXIF_HasEXIFData);
        EXPECT_TRUE(p->EXIF_Make.empty());
        EXPECT_TRUE(p->EXIF_Thumbnail.empty());
        EXPECT_FALSE(p->GIF_Comments.empty());
    }
    {
        auto p = filled();
        p->ResetInfo(1u << 7);
        EXPECT_TRUE(p->GIF_Comments.empty());
        EXPECT_TRUE(p->PNG_TextKeys.empty());
        EXPECT_TRUE(p->TIFF_PageName.empty());
        EXPECT_FALSE(p->JPEG_MarkerList.empty());
    }
    {
        auto p = filled();
        // A zero mask means clear everything, not clear nothing.
        p->ResetInfo(0);
        EXPECT_TRUE(p->JPEG_MarkerList.empty());
        EXPECT_TRUE(p->XMP.empty());
        EXPECT_TRUE(p->IPTC.empty());
        EXPECT_TRUE(p->Annotations.empty());
        EXPECT_TRUE(p->ExtraTags.empty());
        EXPECT_EQ(p->ExtraTagsCount, 0);
    }
}

TEST(IOParams, AssignIsDeepAndKeepsOwner)
{
    TIOParams a(ipoIO), b(ipoBitmap);
    a.FileName = "x.png";
    a.FileType = 8;
    a.Palette = {{1, 2, 3}};
    a.PNG_TextKeys = {"Title"};
    a.SetImageIndex(3);
    a.SetDpi(150);
    a.ICO_Sizes[4] = {48, 48};
    b.Assign(a);
    // Changing the source after the copy shows that the palette is not shared. The untouched entry
    // {1, 2, 3} reads r as 3 because r is the last member in the initialiser.
    a.Palette[0].r = 99;
    EXPECT_EQ(b.Palette[0].r, 3);
    EXPECT_EQ(b.FileName, "x.png");
    EXPECT_EQ(b.ImageIndex(), 3);
    EXPECT_EQ(b.GIF_ImageIndex, 3);
    EXPECT_EQ(b.DpiY(), 150);
    EXPECT_EQ(b.ICO_Sizes[4].x, 48);
    // The owner kind belongs to the object itself, so b stays ipoBitmap although a was made with
    // ipoIO.
    EXPECT_EQ(b.OwnerKind(), ipoBitmap);
}

TEST(IOParams, BitDepthFromPixelFormat)
{
    struct Case { TLRPixelFormat pf; int type; int bits, samples; };
    // The same pixel format can give different results by file type: lrRGB48 keeps 16 bits for
    // type 1 but drops to 8 for type 4, and lr32RGB has four samples for type 5 but three for type
    // 2.
    const Case cases[] = {
        {lr1g, 1, 1, 1},      {lr8p, 1, 8, 1},  {lr8g, 3, 8, 1},     {lr16g, 1, 16, 1},
        {lr24RGB, 3, 8, 3},   {lr32f, 1, 32, 1}, {lrCMYK, 3, 8, 4},  {lrRGB48, 1, 16, 3},
        {lrCIELab, 1, 8, 3},  {lr32RGB, 5, 8, 4},
        {lr32RGB, 2, 8, 3},   {lrRGB48, 4, 8, 3}, {lr16g, 2, 8, 1},  // GIF and PCX caps
    };
    for (const auto& c : cases) {
        TIOParams p;
        p.SetBitDepthFromPixelFormat(c.pf, c.type);
        EXPECT_EQ(p.BitsPerSample, c.bits) << int(c.pf) << " type " << c.type;
        EXPECT_EQ(p.SamplesPerPixel, c.samples) << int(c.pf) << " type " << c.type;
    }
    TIOParams p;
    p.SetBitDepthFromPixelFormat(lrCMYK, 1);
    // The JPEG and TIFF colour fields are both set although the type passed is 1, and the later
    // calls on this object must replace them: JPEG_ColorSpace goes from 3 to 1.
    EXPECT_EQ(p.JPEG_ColorSpace, 3);
    EXPECT_EQ(p.TIFF_JPEGColorSpace, 3);
    EXPECT_EQ(p.TIFF_Photometric, 5);
    p.SetBitDepthFromPixelFormat(lr32RGB, 5);
    EXPECT_TRUE(p.BMP_HandleTransparency);
    p.SetBitDepthFromPixelFormat(lr1g, 1);
    EXPECT_EQ(p.TIFF_Photometric, 1);
    EXPECT_EQ(p.JPEG_ColorSpace, 1);
    // The parameters' photometric numbering (the reader maps tag value 8, CIELab, to 7).
    p.SetBitDepthFromPixelFormat(lrCIELab, 1);
    EXPECT_EQ(p.TIFF_Photometric, 7);
    EXPECT_EQ(p.SamplesPerPixel, 3);
}

TEST(IOParams, FormatDescription)
{
    (void)FindFormatById(1);  // builds the registry, which answers the names
    struct Case { int type; std::function<void(TIOParams&)> set; const char* text; };
    // The text is the format's name, then its short name and an optional detail in brackets. The
    // detail is dropped when the value has no label, as with compression 42, or when the camera
    // name is too long: 12 characters are shown, 18 are not.
    const Case cases[] = {
        {1, [](TIOParams& p) { p.TIFF_Compression = 5; }, "TIFF Image (TIF LZW)"},
        {1, [](TIOParams& p) { p.TIFF_Compression = 42; }, "TIFF Image (TIF)"},
        {2, [](TIOParams& p) { p.GIF_Interlaced = true; }, "GIF Image (GIF Interlaced)"},
        {2, [](TIOParams&) {}, "GIF Image (GIF)"},
        {3, [](TIOParams& p) { p.JPEG_ColorSpace = 1; }, "JPEG Image (JPEG Gray Scale)"},
        {4, [](TIOParams& p) { p.PCX_Compression = false; }, "PaintBrush (PCX Uncompressed)"},
        {5, [](TIOParams& p) { p.BMP_Version = 2; }, "Windows Bitmap (BMP OS/2 v1)"},
        {5, [](TIOParams& p) { p.BMP_Version = 4; }, "Windows Bitmap (BMP)"},
        {5, [](TIOParams& p) { p.BMP_Version = 6; }, "Windows Bitmap (BMP v5)"},
        {8, [](TIOParams& p) { p.PNG_Interlaced = true; }, "Portable Network Graphics (PNG Interlaced)"},
        {11, [](TIOParams&) {}, "Targa Image (TARGA Compressed)"},
        {13, [](TIOParams& p) { p.J2000_ColorSpace = 2; }, "JPEG2000 (JP2 RGB)"},
        {20, [](TIOParams& p) { p.RAW_Camera = "Canon EOS 5D"; }, "Camera Raw Image (CRW Canon EOS 5D)"},
        {20, [](TIOParams& p) { p.RAW_Camera = "A very long camera"; }, "Camera Raw Image (CRW)"},
    };
    for (const auto& c : cases) {
        TIOParams p;
        p.FileType = c.type;
        c.set(p);
        EXPECT_EQ(p.FormatDescription(), c.text);
    }
    TIOParams p;
    EXPECT_EQ(p.FormatDescription(), "");
    // An unregistered type gives an empty text, the same as the unset type 0, rather than an
    // error.
    p.FileType = 777;
    EXPECT_EQ(p.FormatDescription(), "");
}

TEST(IOParams, DurationByType)
{
    TIOParams p;
    p.FileType = 2;
    p.GIF_DelayTime = 25;
    // GIF delays count hundredths of a second, so 25 becomes 250 milliseconds. The delay stays set
    // when the type changes to 3, yet is then ignored.
    EXPECT_EQ(p.Duration(), 250);
    p.FileType = 3;
    EXPECT_EQ(p.Duration(), 0);
}

TEST(IOParams, ThumbnailRequest)
{
    TIOParams p;
    // The calls run on one object, so each must undo what no longer applies: the EXIF thumbnail is
    // used for 100 x 80 but switched off for 200 x 200, and the zero size restores the default
    // JPEG scale.
    EXPECT_TRUE(p.SetThumbnailRequest(100, 80, true));
    EXPECT_TRUE(p.UseImportSize);
    EXPECT_EQ(p.JPEG_Scale, 0);
    EXPECT_TRUE(p.JPEG_GetExifThumbnail);
    EXPECT_EQ(p.RAW_HalfSize, 1);
    EXPECT_TRUE(p.SetThumbnailRequest(200, 200, true));
    EXPECT_FALSE(p.JPEG_GetExifThumbnail);
    EXPECT_FALSE(p.SetThumbnailRequest(2000, 1500, false));  // beyond the thumbnail size
    EXPECT_EQ(p.RAW_HalfSize, 0);
    EXPECT_FALSE(p.SetThumbnailRequest(0, 0, true));
    EXPECT_FALSE(p.UseImportSize);
    EXPECT_EQ(p.JPEG_Scale, IOParamDefaults().JPEG_Scale);
}

TEST(IOParams, StreamFormRoundTrip)
{
    TIOParams a;
    a.FileName = "dir/pic.tif";
    a.FileType = 1;
    a.Width = 123;
    a.SetDpiX(72);
    a.SetImageCount(4);
    a.Palette = {{1, 2, 3}, {4, 5, 6}};
    a.GIF_Comments = {"one", "two"};
    a.JPEG_MarkerList = {{0xE1, {9, 8, 7}}};
    a.EXIF_XPTitle = u"Titel \u00e4";
    a.Dictionary["k"] = "v";
    a.ICO_Sizes[1] = {16, 16};
    a.TIFF_PhotoshopImageResources = {1, 2, 3, 4};
    TLRMemoryStream s;
    ASSERT_TRUE(a.SaveToStream(s));
    // Saving leaves the position at the end, and loading reads from the current position.
    ASSERT_TRUE(s.Seek(0));
    TIOParams b;
    b.LoadFromStream(s);
    EXPECT_EQ(b.FileName, "dir/pic.tif");
    EXPECT_EQ(b.FileType, 1);
    EXPECT_EQ(b.Width, 123);
    EXPECT_EQ(b.DpiX(), 72);
    EXPECT_EQ(b.ImageCount(), 4);
    EXPECT_EQ(b.Palette, a.Palette);
    EXPECT_EQ(b.GIF_Comments, a.GIF_Comments);
    EXPECT_EQ(b.JPEG_MarkerList, a.JPEG_MarkerList);
    EXPECT_EQ(b.EXIF_XPTitle, a.EXIF_XPTitle);
    EXPECT_EQ(b.Dictionary.at("k"), "v");
    EXPECT_EQ(b.ICO_Sizes[1].y, 16);
    EXPECT_EQ(b.TIFF_PhotoshopImageResources, a.TIFF_PhotoshopImageResources);
    // The load consumes exactly the bytes the save wrote, with none left over.
    EXPECT_EQ(s.Position(), s.Size());
}

TEST(IOParams, StreamFormRejectsOtherData)
{
    const std::string msg =
        "Invalid TIOParams stream. Do not use TIOParams.LoadFromStream or LoadFromFile to load parameters "
        "from image files";
    // An image file, an empty stream and a truncated or damaged parameters stream.
    TIOParams a;
    a.GIF_Comments = {"text"};
    TLRMemoryStream good;
    ASSERT_TRUE(a.SaveToStream(good));
    std::vector<std::vector<uint8_t>> bad = {
        {'B', 'M', 0, 0, 0, 0},
        {},
        std::vector<uint8_t>(good.Data(), good.Data() + good.Size() - 3),
    };
    std::vector<uint8_t> flipped(good.Data(), good.Data() + good.Size());
    // The stream must hold at least 25 bytes for this index to be inside it. XOR with a non-zero
    // value is certain to change the byte.
    flipped[flipped.size() / 2 + 12] ^= 0x55;
    bad.push_back(flipped);
    std::vector<uint8_t> hugeLen(good.Data(), good.Data() + 23);
    // Four 0xFF bytes form the largest 32-bit value, with only four bytes left after them in the
    // 23-byte prefix. The loader must reject this with its usual message, not fail while trying to
    // allocate or read that much.
    hugeLen[15] = hugeLen[16] = hugeLen[17] = hugeLen[18] = 0xFF;
    bad.push_back(hugeLen);
    for (const auto& b : bad) {
        TLRMemoryStream s(b.data(), int64_t(b.size()));
        TIOParams p;
        // 5 differs from both the default and the saved value, 0, so a partial load or a reset to
        // defaults before the failure would show.
        p.FileType = 5;
        try {
            p.LoadFromStream(s);
            ADD_FAILURE() << "accepted " << b.size() << " bytes";
        } catch (const ELRException& e) {
            EXPECT_EQ(std::string(e.what()), msg);
        }
        EXPECT_EQ(p.FileType, 5);  // unchanged
    }
}
