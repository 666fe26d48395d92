/*
 * Converts rows of pixels from an embedded ICC profile's colours to sRGB through Little CMS.
 * ToSRGB checks the raw profile bytes, matches their colour space to the caller's row layout and
 * builds a transform, which the returned object owns and ConvertRow then applies row by row. A
 * separate function builds an Adobe RGB profile in memory once and keeps its bytes.
 */
#include "io/codecs/LRIcc.h"

#include <lcms2.h>

#include <mutex>

namespace lr {

namespace {

// Little CMS reports through a global handler; readers must stay silent.
void SilentHandler(cmsContext, cmsUInt32Number, const char*) {}

void InstallSilentHandler()
{
    static std::once_flag once;
    std::call_once(once, [] { cmsSetLogErrorHandler(SilentHandler); });
}

}  // namespace

bool IsValidICCProfile(const std::vector<uint8_t>& p)
{
    // 132 bytes are the 128-byte ICC header plus the 4-byte tag count.
    if (p.size() < 132) return false;
    // Big-endian: bytes 0, 0, 2, 48 give 560. Extra bytes after the declared size are accepted.
    uint32_t size = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    return size >= 132 && size <= p.size() && p[36] == 'a' && p[37] == 'c' && p[38] == 's' && p[39] == 'p';
}

std::unique_ptr<TLRIccTransform> TLRIccTransform::ToSRGB(const std::vector<uint8_t>& profile, TInput input)
{
    if (!IsValidICCProfile(profile)) return nullptr;
    InstallSilentHandler();
    cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    if (!in) return nullptr;
    const cmsColorSpaceSignature cs = cmsGetColorSpace(in);
    cmsUInt32Number inFormat = 0;
    if (input == iccRGB && cs == cmsSigRgbData) inFormat = TYPE_BGR_8;
    else if (input == iccGray && cs == cmsSigGrayData) inFormat = TYPE_GRAY_8;
    else if (input == iccCMYK && cs == cmsSigCmykData) inFormat = TYPE_CMYK_8_REV;  // complement bytes
    // Still 0 when the profile's colour space differs from the row layout, such as a CMYK profile
    // with gray rows.
    if (!inFormat) {
        cmsCloseProfile(in);
        return nullptr;
    }
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = out ? cmsCreateTransform(in, inFormat, out, TYPE_BGR_8, INTENT_PERCEPTUAL, 0) : nullptr;
    // The finished transform no longer needs either profile, so both are closed on success and
    // failure alike.
    cmsCloseProfile(in);
    if (out) cmsCloseProfile(out);
    if (!t) return nullptr;
    return std::unique_ptr<TLRIccTransform>(new TLRIccTransform(t));
}

TLRIccTransform::~TLRIccTransform()
{
    if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

void TLRIccTransform::ConvertRow(const uint8_t* src, uint8_t* dst, int width) const
{
    // A negative width would turn into a huge unsigned pixel count.
    if (width > 0) cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), src, dst, cmsUInt32Number(width));
}

const std::vector<uint8_t>& BuiltInAdobeRGBProfile()
{
    // A failed build leaves an empty vector, kept for the whole run, which IsValidICCProfile
    // rejects.
    static const std::vector<uint8_t> profile = [] {
        std::vector<uint8_t> bytes;
        InstallSilentHandler();
        // D65 white, the 1998 primaries, gamma 563/256.
        cmsCIExyY white = {0.3127, 0.3290, 1.0};
        cmsCIExyYTRIPLE primaries = {{0.6400, 0.3300, 1.0}, {0.2100, 0.7100, 1.0}, {0.1500, 0.0600, 1.0}};
        cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
        cmsToneCurve* curves[3] = {gamma, gamma, gamma};
        cmsHPROFILE p = gamma ? cmsCreateRGBProfile(&white, &primaries, curves) : nullptr;
        if (gamma) cmsFreeToneCurve(gamma);
        if (!p) return bytes;
        cmsUInt32Number n = 0;
        // The first call, without a buffer, only yields the size.
        if (cmsSaveProfileToMem(p, nullptr, &n) && n > 0) {
            bytes.resize(n);
            if (!cmsSaveProfileToMem(p, bytes.data(), &n)) bytes.clear();
        }
        cmsCloseProfile(p);
        return bytes;
    }();
    return profile;
}

}  // namespace lr
