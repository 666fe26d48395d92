// The previews dialog's effect kinds and the effect-settings record: every page's parameters,
// the last page shown, and the dialog's stored geometry. ApplyImageEffect runs one page's
// algorithm on a picture; the pixel work of the colour pages is in proc/LRColorAdjust.h.
//
// Adding pages: an algorithm is registered per effect kind with RegisterImageEffect (the colour
// pages register theirs in proc/LRImageEffectColor.cpp; another group of pages adds its own file
// with a registration function and one call in RegisterBuiltinImageEffects). Parameters of such
// pages go into their own record, held in TLRImageEffect beside Color.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "core/LRTypes.h"
#include "proc/LRColorAdjust.h"
#include "proc/LREffectParams.h"

namespace lr {

class TLRBitmap;

// The ordinal is also the page's tag and the bit of the 32-bit set.
enum TPreviewEffect : uint8_t {
    peAll, peContrast, peHSV, peHSL, peRGB, peUserFilt, peEqualize, peBumpMap, peLens, peMorph, peRotate,
    peFFT, peGamma, peSharpen, peResize, peSoftShadow, peAutoEnhance, peCrop, peColorCurve, peLevels,
    peSmoothing, pePixelize, peTransparency, peOtherColor, peOtherEffects,
    peCount
};
using TPreviewEffects = TLRSet<TPreviewEffect>;

// The colour set of "&Adjust color" (0xCD105E) and the effect set of "&Effects" (0x1000BA0).
inline constexpr TPreviewEffects lrColorPreviewEffects{peContrast, peHSV,         peHSL,        peRGB,
                                                        peEqualize, peGamma,      peAutoEnhance, peColorCurve,
                                                        peLevels,   peTransparency, peOtherColor};
inline constexpr TPreviewEffects lrEffectPreviewEffects{peUserFilt, peBumpMap, peLens, peMorph, peFFT, peOtherEffects};

// Pages that change the picture's geometry or work on the whole picture (no selection mask).
bool IsGeometricEffect(TPreviewEffect e);
// The page title shown on the tab ("Color Curve", ...), in English.
const char* PreviewEffectTitle(TPreviewEffect e);
// The pages in the order of the page control.
const TPreviewEffect* PreviewPageOrder(int& count);

// TPRPreviewsParams, bit 0 first.
enum TPRPreviewsParam : uint8_t {
    prppDefaultLockPreview, prppShowResetButton, prppHardReset, prppResetSelectedTab, prppSingleEffectOnly
};
using TPRPreviewsParams = TLRSet<TPRPreviewsParam>;

// Parameters of the colour pages.
struct TLRColorEffectParams {
    int Contrast = 0, Brightness = 0;
    int HsvHue = 0, HsvSat = 0, HsvVal = 0;
    int HslHue = 0, HslSat = 0, HslLum = 0;
    int Red = 0, Green = 0, Blue = 0;
    TRGB ThresholdLow{0, 0, 0}, ThresholdHigh{255, 255, 255};
    TRGB EqualizeLow{0, 0, 0}, EqualizeHigh{255, 255, 255};
    bool Equalize = false;
    double Gamma = 1.0;
    bool GammaRed = true, GammaGreen = true, GammaBlue = true;
    int LevelsInLow = 0, LevelsInMid = 128, LevelsInHigh = 255, LevelsOutLow = 0, LevelsOutHigh = 255;
    std::string CurveText;   // empty: the identity
    int AutoEnhanceMethod = 0;   // General, Tone Mapping, Stretch Colors, Enhance Contrast, White Balance
    int Slope = 20, Range = 25, Quality = 5;
    int ToneSaturation = 80;
    double ToneFactor = 0.35;
    int TransparencyMethod = 0;   // Replace Color, Fill at Point, Remove Chroma-Key
    int PointX = 0, PointY = 0;
    TColor TransparencyColor = 0xFFFFFF;
    int Tolerance = 0;
    bool MaxFill = false;
    int KeySaturation = 30, Feathering = 2;
    double KeyTolerance = 0.21;
    int OtherColorMethod = 0;   // Gray Scale, Sepia, Colorize, Negative, Gray World
    int ColorizeHue = 0, ColorizeSat = 99;
    double ColorizeFactor = 0.99;
    friend bool operator==(const TLRColorEffectParams&, const TLRColorEffectParams&) = default;
};

struct TLRImageEffect {
    TLRColorEffectParams Color;
    TLREffectPageParams Effects;
    TPreviewEffect LastPage = peColorCurve;
    uint8_t Valid = 0;
    // Dialog geometry divided by the scale factor; -1 when none is stored.
    int DialogWidth = -1, DialogHeight = -1, DialogLeft = -1, DialogTop = -1;
    // Channel means of the source (contrast page), measured when the page is first shown.
    TLRChannelMeans Means;
    // Every parameter back to its default; the stored geometry is kept.
    void ResetParams()
    {
        Color = TLRColorEffectParams{};
        Effects = TLREffectPageParams{};
        Means = TLRChannelMeans{};
    }
};

// How an effect is applied: the picture (24- or 32-bit), the area, whether it is the preview
// and the preview's scale (picture pixels times Scale are preview pixels; positions given in
// picture pixels are converted with it), and the progress per row.
struct TLREffectContext {
    TLRBitmap* Bitmap = nullptr;
    TLRArea Area;
    bool Preview = false;
    double Scale = 1.0;
    TLRRowDone AfterRow;
};
// What an algorithm reports as applied: the name, then the values in brackets ("Gamma (1.5)").
std::string DescribeEffect(const char* name, std::initializer_list<double> values);
// A position or size in picture pixels as one in the picture the effect runs on (scaled in a
// preview).
int EffectTarget(int v, const TLREffectContext& ctx);
// Runs the page's algorithm; false when nothing changed. Returns the description of what was
// applied in `description` (its name and parameters).
using TLREffectAlgorithm = std::function<bool(const TLRImageEffect& record, TLREffectContext& ctx, std::string& description)>;

void RegisterImageEffect(TPreviewEffect e, TLREffectAlgorithm algorithm);
bool HasImageEffect(TPreviewEffect e);
// False (nothing changed) for a page without an algorithm.
bool ApplyImageEffect(TPreviewEffect e, const TLRImageEffect& record, TLREffectContext& ctx, std::string& description);
// Registration of the colour pages' algorithms (called once by the table).
void RegisterColorImageEffects();
// Registration of the effect pages' algorithms (proc/LRImageEffectEffects.cpp).
void RegisterEffectImageEffects();

}  // namespace lr
