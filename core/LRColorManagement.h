// Colour-managed row transforms through Little CMS 2, used by the pixel-format conversion
// when colour management is enabled. RGB is the engine's built-in sRGB; CMYK needs a
// profile supplied by the caller (an embedded one), since no default CMYK profile exists.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace lr {

class TLRColorTransform {
public:
    // 24-bit blue-green-red rows to the stored Lab layout (L x 2.55, signed a, b) and back;
    // the Lab values are the engine's ICC Lab (D50 white).
    static std::unique_ptr<TLRColorTransform> SRGBToLab();
    static std::unique_ptr<TLRColorTransform> LabToSRGB();
    // 24-bit rows to CMYK complement bytes (255 = no ink) and back, through the given ICC
    // CMYK profile; null when the profile cannot be read or is not a CMYK profile.
    static std::unique_ptr<TLRColorTransform> SRGBToCMYK(const std::vector<uint8_t>& cmykProfile);
    static std::unique_ptr<TLRColorTransform> CMYKToSRGB(const std::vector<uint8_t>& cmykProfile);

    ~TLRColorTransform();
    TLRColorTransform(const TLRColorTransform&) = delete;
    TLRColorTransform& operator=(const TLRColorTransform&) = delete;

    // Converts width pixels; src and dst must not overlap.
    void ConvertRow(const uint8_t* src, uint8_t* dst, int width) const;

private:
    enum class TKind { ToLab, FromLab, Plain };
    TLRColorTransform(void* transform, TKind kind) : transform_(transform), kind_(kind) {}
    void* transform_;  // cmsHTRANSFORM, owned
    TKind kind_;
    mutable std::vector<double> scratch_;
};

}  // namespace lr
