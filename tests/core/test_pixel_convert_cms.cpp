// Colour-managed conversions: Lab through the engine's sRGB, CMYK through an embedded CMYK
// profile (built here), and the complement formula whenever no CMYK profile exists.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <cstring>
#include <vector>

#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "core/LRPixelConvert.h"

using namespace lr;

namespace {

using Bytes = std::vector<uint8_t>;

// Turns colour management on for one test.
class ColorManaged : public testing::Test {
protected:
    void SetUp() override
    {
        saved_ = GlobalSettings().ColorManagement;
        GlobalSettings().ColorManagement = true;
    }
    void TearDown() override { GlobalSettings().ColorManagement = saved_; }
private:
    bool saved_ = false;
};

struct TSamplerData {
    cmsHTRANSFORM toLab = nullptr;   // sRGB doubles (0..1) -> Lab doubles, D50
    cmsHTRANSFORM fromLab = nullptr;
};

// Device CMYK (ink amounts) -> PCS Lab: plain subtractive mixing, R = (1 - c)(1 - k).
cmsInt32Number CmykToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    auto* d = static_cast<TSamplerData*>(cargo);
    double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
    double rgb[3] = {(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)};
    cmsCIELab lab;
    cmsDoTransform(d->toLab, rgb, &lab, 1);
    cmsFloat2LabEncoded(out, &lab);
    return 1;
}

// PCS Lab -> device CMYK without black generation (k = 0), so that managed results are
// told apart from the complement formula, which puts the maximum into black.
cmsInt32Number LabToCmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    auto* d = static_cast<TSamplerData*>(cargo);
    cmsCIELab lab;
    cmsLabEncoded2Float(&lab, in);
    double rgb[3];
    cmsDoTransform(d->fromLab, &lab, rgb, 1);
    for (int i = 0; i < 3; ++i) {
        double v = rgb[i] < 0 ? 0 : (rgb[i] > 1 ? 1 : rgb[i]);
        out[i] = cmsUInt16Number((1 - v) * 65535.0 + 0.5);
    }
    out[3] = 0;
    return 1;
}

// A small CMYK output profile (Lab PCS, 9-point grids) as ICC bytes.
Bytes MakeCmykProfile()
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    TSamplerData d;
    d.toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    d.fromLab = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);

    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(p, 4.3);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigLabData);
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());

    cmsPipeline* a2b = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* clutA = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(clutA, CmykToLab, &d, 0);
    // lutAtoB needs curves around the grid: identity ones
    cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsPipelineInsertStage(a2b, cmsAT_END, clutA);
    cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(p, cmsSigAToB0Tag, a2b);

    cmsPipeline* b2a = cmsPipelineAlloc(nullptr, 3, 4);
    cmsStage* clutB = cmsStageAllocCLut16bit(nullptr, 17, 3, 4, nullptr);
    cmsStageSampleCLut16bit(clutB, LabToCmyk, &d, 0);
    cmsPipelineInsertStage(b2a, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(b2a, cmsAT_END, clutB);
    cmsPipelineInsertStage(b2a, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsWriteTag(p, cmsSigBToA0Tag, b2a);

    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    Bytes icc(size);
    cmsSaveProfileToMem(p, icc.data(), &size);

    cmsPipelineFree(a2b);
    cmsPipelineFree(b2a);
    cmsCloseProfile(p);
    cmsDeleteTransform(d.toLab);
    cmsDeleteTransform(d.fromLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return icc;
}

Bytes SRGBProfileBytes()
{
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    Bytes icc(size);
    cmsSaveProfileToMem(p, icc.data(), &size);
    cmsCloseProfile(p);
    return icc;
}

Bytes ConvertPixel(TLRPixelFormat from, const Bytes& px, TLRPixelFormat to, const Bytes& profile = {})
{
    TLRBitmap src, dst;
    EXPECT_TRUE(src.Allocate(1, 1, from));
    std::memcpy(src.Scanline(0), px.data(), px.size());
    src.SetColorProfile(profile);
    EXPECT_TRUE(dst.Allocate(1, 1, to));
    EXPECT_TRUE(ConvertPixels(src, dst));
    const uint8_t* r = dst.Scanline(0);
    return Bytes(r, r + PixelFormatBits(to) / 8);
}

void ExpectNear(const Bytes& got, const Bytes& want, int tolerance)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(int(got[i]), int(want[i]), tolerance) << "byte " << i;
}

}  // namespace

TEST_F(ColorManaged, LabGoesThroughTheEngine)
{
    ASSERT_TRUE(ColorManagementEnabled());
    // The engine's Lab has the ICC's D50 white: sRGB red is (54.29, 80.80, 69.89) and blue
    // (29.57, 68.30, -112.03) there, where the unmanaged D65 formulas give 135, 80, 67 and
    // 82, 79, -107.
    ExpectNear(ConvertPixel(lr24RGB, {255, 255, 255}, lrCIELab), {255, 0, 0}, 1);
    ExpectNear(ConvertPixel(lr24RGB, {128, 128, 128}, lrCIELab), {136, 0, 0}, 1);
    ExpectNear(ConvertPixel(lr24RGB, {0, 0, 255}, lrCIELab), {138, 80, 69}, 1);
    ExpectNear(ConvertPixel(lr24RGB, {255, 0, 0}, lrCIELab), {75, 68, uint8_t(-112)}, 1);
    ExpectNear(ConvertPixel(lrCIELab, {255, 0, 0}, lr24RGB), {255, 255, 255}, 1);
    // (the stored bytes truncate, and sRGB's near-zero channels of saturated colours are
    // sensitive to that: a few steps are expected on the way back)
    ExpectNear(ConvertPixel(lrCIELab, {138, 80, 69}, lr32RGB), {0, 0, 255, 255}, 8);
    ExpectNear(ConvertPixel(lrCIELab, {75, 68, uint8_t(-112)}, lr24RGB), {255, 0, 0}, 8);
    uint8_t out[kMaxPixelBytes];
    ASSERT_EQ(ColorToPixel(clRed, lrCIELab, out), 3);
    ExpectNear(Bytes(out, out + 3), {138, 80, 69}, 1);
}

TEST_F(ColorManaged, CmykWithoutProfileUsesTheFormula)
{
    EXPECT_EQ(ConvertPixel(lr24RGB, {50, 100, 200}, lrCMYK), (Bytes{255, 127, 63, 200}));
    EXPECT_EQ(ConvertPixel(lrCMYK, {255, 127, 63, 200}, lr24RGB), (Bytes{49, 99, 200}));
    // an embedded profile that is not a CMYK one is ignored, as is garbage
    EXPECT_EQ(ConvertPixel(lr24RGB, {50, 100, 200}, lrCMYK, SRGBProfileBytes()), (Bytes{255, 127, 63, 200}));
    EXPECT_EQ(ConvertPixel(lrCMYK, {255, 127, 63, 200}, lr24RGB, Bytes(200, 0x5A)), (Bytes{49, 99, 200}));
}

TEST_F(ColorManaged, CmykWithEmbeddedProfileGoesThroughIt)
{
    const Bytes icc = MakeCmykProfile();
    ASSERT_FALSE(icc.empty());
    // the profile puts no ink into black: black' stays at 255 and c', m', y' follow R, G, B
    Bytes cmyk = ConvertPixel(lr24RGB, {50, 100, 200}, lrCMYK, icc);
    ExpectNear(cmyk, {200, 100, 50, 255}, 6);
    // and back through the same profile
    ExpectNear(ConvertPixel(lrCMYK, cmyk, lr24RGB, icc), {50, 100, 200}, 6);
    ExpectNear(ConvertPixel(lrCMYK, {255, 255, 255, 255}, lr32RGB, icc), {255, 255, 255, 255}, 2);

    // with colour management off the same picture uses the formula
    GlobalSettings().ColorManagement = false;
    EXPECT_EQ(ConvertPixel(lr24RGB, {50, 100, 200}, lrCMYK, icc), (Bytes{255, 127, 63, 200}));
}
