// The device-independent bitmap block of the clipboard (information header, colour table,
// rows bottom-up, no file header) and the BMP file form other programs exchange as
// image/bmp. Writing follows the clipboard's rules per pixel format; reading goes through
// the BMP codec, whose reader checks every field against the block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lr {

class TLRBitmap;

// A DIB of the picture: 1-bit pictures as 1-bit (black, white), 8-bit palette pictures with
// their palette, 8-bit gray with a gray ramp, 24-bit as 24-bit, anything else converted to
// 24-bit on a copy. Pixels per metre are trunc(dpi x 39.3700787). Empty on failure.
std::vector<uint8_t> DibBlock(const TLRBitmap& bitmap, double dpiX, double dpiY);
// The same with the 14-byte file header in front: a BMP file.
std::vector<uint8_t> BmpFileBlock(const TLRBitmap& bitmap, double dpiX, double dpiY);

// Reads a DIB (or, with fileHeader, a BMP file) that came from outside. A 1-bit black and
// white picture stays 1-bit (bit 1 white), every other one becomes 24-bit. Positive pixels
// per metre set dpiX/dpiY (rounded to whole dots per inch); otherwise they are left alone.
// On failure the target is unchanged and the reason is put in `why`.
bool ReadDib(const uint8_t* data, size_t size, bool fileHeader, TLRBitmap& target, double* dpiX = nullptr,
             double* dpiY = nullptr, std::string* why = nullptr);

}  // namespace lr
