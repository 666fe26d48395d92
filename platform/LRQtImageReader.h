// The platform image reader (Qt's image plug-ins) for formats that have no own codec,
// returned as plain pixels so that the layers above need no Qt Gui header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lr::platform {

// One decoded image: rows top-down, 4 bytes per pixel in blue, green, red, alpha order.
struct TQtDecodedImage {
    int Width = 0, Height = 0;
    bool HasAlpha = false;
    bool Gray = false;            // every pixel has equal red, green and blue
    int DotsPerMeterX = 0, DotsPerMeterY = 0;
    int ImageCount = 1;
    std::vector<uint8_t> Pixels;  // Width * Height * 4
};

// Whether the plug-ins can read the format (lower-case Qt format name: "webp", "wbmp", ...).
bool QtCanReadFormat(const std::string& format);
// Format name the plug-ins recognise in the data (by content only), "" when none.
std::string QtDetectFormat(const uint8_t* data, size_t size);
// Number of images in the data for a format, 0 when it cannot be read.
int QtImageCount(const uint8_t* data, size_t size, const std::string& format);
// The size of image `index` and the number of images, from the data's header where the
// plug-in gives it without decoding (a plug-in that cannot tells 0 x 0: decode instead).
bool QtReadHeader(const uint8_t* data, size_t size, const std::string& format, int index, TQtDecodedImage& out,
                  std::string& error);
// Decodes image `index` of the data. Pictures larger than maxPixels are refused before
// decoding. Returns false with a short reason on failure.
bool QtDecode(const uint8_t* data, size_t size, const std::string& format, int index, int64_t maxPixels,
              TQtDecodedImage& out, std::string& error);

}  // namespace lr::platform
