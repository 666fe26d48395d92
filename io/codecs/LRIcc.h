// ICC profile transforms of decoded rows through Little CMS 2 (used when colour
// management is on): an embedded RGB, gray or CMYK profile to 24-bit sRGB rows.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace lr {

class TLRIccTransform {
public:
    enum TInput { iccRGB, iccGray, iccCMYK };
    // Null when the profile cannot be read or does not match the input layout.
    // iccRGB rows are blue-green-red, iccGray one byte, iccCMYK the complement bytes
    // (255 = no ink) as stored by lrCMYK bitmaps. The output is always blue-green-red.
    static std::unique_ptr<TLRIccTransform> ToSRGB(const std::vector<uint8_t>& profile, TInput input);
    ~TLRIccTransform();
    TLRIccTransform(const TLRIccTransform&) = delete;
    TLRIccTransform& operator=(const TLRIccTransform&) = delete;

    void ConvertRow(const uint8_t* src, uint8_t* dst, int width) const;

private:
    explicit TLRIccTransform(void* t) : transform_(t) {}
    void* transform_;  // cmsHTRANSFORM, owned
};

// A usable ICC profile: long enough, its size field consistent, signature "acsp".
bool IsValidICCProfile(const std::vector<uint8_t>& profile);

// The built-in Adobe RGB (1998) compatible profile (made once, kept).
const std::vector<uint8_t>& BuiltInAdobeRGBProfile();

}  // namespace lr
