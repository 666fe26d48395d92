// The pages reached only through the all-pages dialog of a picture object: rotate, resize, crop,
// sharpen, smoothing, pixelize and soft shadow, as plain functions on 24-bit and 32-bit RGB
// pictures (other formats are left unchanged, returning false). Rotate, resize, crop and soft
// shadow change the picture's size and work on the whole picture; the others take a rectangle.
#pragma once

#include <functional>

#include "core/LRTypes.h"
#include "proc/LREffects.h"

namespace lr {

class TLRBitmap;

struct TLRRotate {
    int Angle = 0;                 // hundredths of a degree, -18000..18000, counter-clockwise
    bool FlipHorizontal = false, FlipVertical = false;
    bool CropPhoto = false;        // "Photo": the largest centred rectangle of the picture's
                                   // shape without background; "Document": the whole turned page
    TColor Background = 0xFFFFFF;
    bool HighQuality = true;       // bilinear samples; otherwise the nearest pixel
    friend bool operator==(const TLRRotate&, const TLRRotate&) = default;
};
// Quarter turns (and flips) move pixels exactly; other angles sample the source.
bool RotatePicture(TLRBitmap& bitmap, const TLRRotate& p, const TLREffectRowDone& afterRow = {});

// The new size in pixels; the global default filter when highQuality, else the nearest pixel.
// The same size changes nothing (false).
bool ResizePicture(TLRBitmap& bitmap, int width, int height, bool highQuality, const TLREffectRowDone& afterRow = {});
// The size (x width, y height) for a percentage of each side, at least one pixel.
TPoint ResizePercent(const TLRBitmap& bitmap, int percentX, int percentY);

// Margins taken off each side; negative margins add borders of the background colour. False
// when nothing would be left.
bool CropPicture(TLRBitmap& bitmap, int left, int top, int right, int bottom, TColor background,
                 const TLREffectRowDone& afterRow = {});

// Unsharp masking: amplitude 10 adds the difference from a box mean of the window once; auto
// sharpen chooses the amplitude from the picture's own edge contrast.
bool SharpenPicture(TLRBitmap& bitmap, TRect rect, int amplitude, int windowSize, bool autoSharpen,
                    const TLREffectRowDone& afterRow = {});

enum TLRSmoothing : uint8_t {
    lrsSmoothing, lrsUnsharpen, lrsBlur, lrsDenoising, lrsConvolution, lrsGaussian, lrsMedian, lrsBilateral
};
// Strength 1..30 (the radius, passes or weight of the method).
bool SmoothPicture(TLRBitmap& bitmap, TRect rect, TLRSmoothing method, int strength,
                   const TLREffectRowDone& afterRow = {});

// Blocks of size x size pixels from the rectangle's corner take their mean colour.
bool PixelizePicture(TLRBitmap& bitmap, TRect rect, int blockSize, const TLREffectRowDone& afterRow = {});

enum TLRShadowPosition : uint8_t { lrspTopLeft, lrspTopRight, lrspBottomLeft, lrspBottomRight, lrspGlow, lrspInner };
struct TLRSoftShadow {
    int Radius = 3, Offset = 3;
    TColor Color = 0x000000;
    TLRShadowPosition Position = lrspBottomRight;
    TColor Background = 0xFFFFFF;
    friend bool operator==(const TLRSoftShadow&, const TLRSoftShadow&) = default;
};
// The picture over its blurred shadow on a larger page of the background colour (the inner
// glow darkens the picture's own edges and keeps its size).
bool SoftShadowPicture(TLRBitmap& bitmap, const TLRSoftShadow& p, const TLREffectRowDone& afterRow = {});
// The margins the shadow adds on each side (left, top, right, bottom in a TRect).
TRect SoftShadowMargins(const TLRSoftShadow& p);

}  // namespace lr
