// Parameters of the effect pages ("&Effects" and the pages of the all-pages dialog), held in the
// effect-settings record beside the colour pages' parameters, with their defaults.
#pragma once

#include <string>
#include <vector>

#include "core/LRTypes.h"
#include "proc/LREffects.h"
#include "proc/LREffectsGeom.h"

namespace lr {

struct TLREffectPageParams {
    TLRUserFilter UserFilter;
    TLRBumpMap BumpMap;
    TLRLens Lens;                       // Refraction follows LensRefractionEdit
    int LensRefractionEdit = 7;         // the edit value v: index v / 10 + 1
    int MorphFilter = 0;                // Maximum, Minimum, Opening, Closing
    int MorphRadius = 1;
    // Kept frequencies: rectangles of the centred spectrum display of the full picture, whose
    // transform size is FFTWidth x FFTHeight (0 x 0: none chosen).
    std::vector<TRect> FFTRegions;
    int FFTWidth = 0, FFTHeight = 0;
    bool FFTGray = true;
    int OtherMethod = 0;                // Wave, Reflection, Pencil Sketch, Pencil Sketch (Color)
    TLRWave Wave;
    TLRRotate Rotate;
    int ResizeWidth = 50, ResizeHeight = 50;
    bool ResizeInPercent = true, ResizeKeepAspect = true, ResizeHighQuality = true;
    int CropLeft = 0, CropTop = 0, CropRight = 0, CropBottom = 0;
    TColor CropBackground = 0xFFFFFF;
    int SharpenAmplitude = 10, SharpenWindow = 4;
    bool SharpenAuto = false;
    int SmoothingMethod = 0, SmoothingStrength = 1;
    int PixelizeSize = 8;
    TLRSoftShadow SoftShadow;
    friend bool operator==(const TLREffectPageParams&, const TLREffectPageParams&) = default;
};

// " (left,top,right,bottom)" of the first kept region, as the FFT page's description ends.
std::string FFTRegionText(const TLREffectPageParams& p);

}  // namespace lr
