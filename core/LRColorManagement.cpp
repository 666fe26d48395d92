/*
 * Builds Little CMS transforms between 8-bit BGR rows and Lab or CMYK rows, and runs them one row
 * at a time. A factory opens two profiles, hands them to MakeTransform and wraps the result with a
 * kind that tells ConvertRow what to do around the engine call. A failure at either step comes
 * back as a null pointer, so callers must test the result before converting. CMYK rows go straight
 * through the engine, while Lab rows pass through a buffer of doubles.
 */
#include "core/LRColorManagement.h"

#include <lcms2.h>

#include <cmath>

#include "core/LRColorSpace.h"

namespace lr {

namespace {

struct TProfileCloser {
    // A Little CMS profile handle is a plain void pointer, so this deleter is what closes it on
    // each return path.
    void operator()(void* p) const { if (p) cmsCloseProfile(static_cast<cmsHPROFILE>(p)); }
};
using TProfile = std::unique_ptr<void, TProfileCloser>;

// The managed Lab side is the ICC's own Lab (D50 white, Bradford-adapted from sRGB's D65),
// as other colour-managed programs store it; the unmanaged formulas normalise by D65.
TProfile LabProfile()
{
    return TProfile(cmsCreateLab4Profile(nullptr));
}

TProfile CMYKProfile(const std::vector<uint8_t>& icc)
{
    // The upper limit keeps the size within the 32-bit count that the cast below produces.
    if (icc.empty() || icc.size() > 0x7FFFFFFF) return nullptr;
    TProfile p(cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size())));
    // A readable profile of another colour space is refused, since the transforms lay out four
    // bytes per pixel; returning here closes p.
    if (p && cmsGetColorSpace(p.get()) != cmsSigCmykData) return nullptr;
    return p;
}

void* MakeTransform(void* in, cmsUInt32Number inFormat, void* out, cmsUInt32Number outFormat,
                    cmsUInt32Number intent = INTENT_PERCEPTUAL)
{
    // A profile that failed to open ends here, which spares the factories their own checks.
    if (!in || !out) return nullptr;
    return cmsCreateTransform(in, inFormat, out, outFormat, intent, 0);
}

}  // namespace

std::unique_ptr<TLRColorTransform> TLRColorTransform::SRGBToLab()
{
    TProfile rgb(cmsCreate_sRGBProfile()), lab = LabProfile();
    // Both Lab directions name this intent; the CMYK factories take the perceptual default. The
    // profiles may close on return because a finished transform no longer needs them.
    void* t = MakeTransform(rgb.get(), TYPE_BGR_8, lab.get(), TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC);
    return t ? std::unique_ptr<TLRColorTransform>(new TLRColorTransform(t, TKind::ToLab)) : nullptr;
}

std::unique_ptr<TLRColorTransform> TLRColorTransform::LabToSRGB()
{
    TProfile rgb(cmsCreate_sRGBProfile()), lab = LabProfile();
    void* t = MakeTransform(lab.get(), TYPE_Lab_DBL, rgb.get(), TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC);
    return t ? std::unique_ptr<TLRColorTransform>(new TLRColorTransform(t, TKind::FromLab)) : nullptr;
}

// CMYK_8_REV is the engine's inverted flavour: 255 means no ink, as in our CMYK bytes.
std::unique_ptr<TLRColorTransform> TLRColorTransform::SRGBToCMYK(const std::vector<uint8_t>& cmykProfile)
{
    TProfile rgb(cmsCreate_sRGBProfile()), cmyk = CMYKProfile(cmykProfile);
    void* t = MakeTransform(rgb.get(), TYPE_BGR_8, cmyk.get(), TYPE_CMYK_8_REV);
    return t ? std::unique_ptr<TLRColorTransform>(new TLRColorTransform(t, TKind::Plain)) : nullptr;
}

std::unique_ptr<TLRColorTransform> TLRColorTransform::CMYKToSRGB(const std::vector<uint8_t>& cmykProfile)
{
    TProfile rgb(cmsCreate_sRGBProfile()), cmyk = CMYKProfile(cmykProfile);
    void* t = MakeTransform(cmyk.get(), TYPE_CMYK_8_REV, rgb.get(), TYPE_BGR_8);
    return t ? std::unique_ptr<TLRColorTransform>(new TLRColorTransform(t, TKind::Plain)) : nullptr;
}

TLRColorTransform::~TLRColorTransform()
{
    cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

// Although const, the Lab kinds write to scratch_, so one object must not convert on two threads
// at once.
void TLRColorTransform::ConvertRow(const uint8_t* src, uint8_t* dst, int width) const
{
    if (width <= 0) return;
    auto t = static_cast<cmsHTRANSFORM>(transform_);
    switch (kind_) {
    case TKind::Plain:
        cmsDoTransform(t, src, dst, cmsUInt32Number(width));
        break;
    case TKind::ToLab:
        scratch_.resize(size_t(width) * 3);
        cmsDoTransform(t, src, scratch_.data(), cmsUInt32Number(width));
        for (int x = 0; x < width; ++x) {
            const double* v = &scratch_[size_t(x) * 3];
            StoreLab(TLabValue{v[0], v[1], v[2]}, dst + size_t(x) * 3);
        }
        break;
    case TKind::FromLab:
        scratch_.resize(size_t(width) * 3);
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = src + size_t(x) * 3;
            double* v = &scratch_[size_t(x) * 3];
            // Undoes StoreLab: byte 255 becomes L = 100, and an a byte of 246 reads as -10 through
            // the signed cast.
            v[0] = p[0] / 2.55;
            v[1] = int8_t(p[1]);
            v[2] = int8_t(p[2]);
        }
        cmsDoTransform(t, scratch_.data(), dst, cmsUInt32Number(width));
        break;
    }
}

}  // namespace lr
