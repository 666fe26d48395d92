// The algorithms of the colour pages, registered by effect kind.
#include <algorithm>
#include <cmath>

#include "core/LRBitmap.h"
#include "core/LRColorPick.h"
#include "proc/LRImageEffect.h"

namespace lr {

namespace {

// Uses the channel means stored in the record and does not measure them, so they must be filled in
// before the page is applied.
bool Contrast(const TLRImageEffect& r, TLREffectContext& c, std::string& d)
{
    const auto& p = r.Color;
    // Braces do not allow an int variable to narrow to double, hence the explicit casts here and
    // in the other descriptions.
    d = DescribeEffect("Contrast", {double(p.Contrast), double(p.Brightness)});
    return AdjustContrast(*c.Bitmap, c.Area, p.Contrast, p.Brightness, r.Means, c.AfterRow);
}

// There is no shortcut for all-zero settings, unlike in Gamma and Levels; whether anything changed
// is whatever AdjustHSV returns. Hsl and Rgb work the same way.
bool Hsv(const TLRImageEffect& r, TLREffectContext& c, std::string& d)
{
    const auto& p = r.Color;
    d = DescribeEffect("HSV", {double(p.HsvHue), double(p.HsvSat), double(p.HsvVal)});
    return AdjustHSV(*c.Bitmap, c.Area, p.HsvHue, p.HsvSat, p.HsvVal, c.AfterRow);
}

bool Hsl(const TLRImageEffect& r, TLREffectContext& c, std::string& d)
{
    const auto& p = r.Color;
    d = DescribeEffect("HSL", {double(p.HslHue), double(p.HslSat), double(p.HslLum)});
    return AdjustHSL(*c.Bitmap, c.Area, p.HslHue, p.HslSat, p.HslLum, c.AfterRow);
}

bool Rgb(const TLRImageEffect& r, TLREffectContext& c, std::string& d)
{
    const auto& p = r.Color;
    d = DescribeEffect("RGB", {double(p.Red), double(p.Green), double(p.Blue)});
    return AdjustRGB(*c.Bitmap, c.Area, p.Red, p.Green, p.Blue, c.AfterRow);
}

// The steps build on each other: the threshold runs first, the range works on its result, and the
// histogram is equalized last, so changing their order changes the picture.
bool Equalization(const TLRImageEffect& r, TLREffectContext& c, std::string& d)
{
    const auto& p = r.Color;
    d = "Equalization";
    bool changed = ApplyThreshold(*c.Bitmap, c.Area, p.ThresholdLow, p.ThresholdHigh, c.AfterRow);
    // The |= makes every step run even when an earlier one already reported a change; a
    // short-circuiting || would skip it.
    changed |= ApplyEqualizeRange(*c.Bitmap, c.Area, p.EqualizeLow, p.EqualizeHigh, c.AfterRow);
    if (p.Equalize) changed |= EqualizeHistogram(*c.Bitmap, c.Area, c.AfterRow);
    return changed;
}

bool Gamma(const TLRImageEffect& r, TLREffectContext& c, std::string& d)
{
    const auto& p = r.Color;
    d = DescribeEffect("Gamma Correction", {p.Gamma});
    // The description is set before this test, so a neutral gamma returns false with a description
    // filled in. Callers must go by the return value.
    if (p.Gamma == 1.0) return false;
    return AdjustGamma(*c.Bitmap, c.Area, p.Gamma, p.GammaRed, p.GammaGreen, p.GammaBlue, c.AfterRow);
}

bool Levels(const TLRImageEffect& r, TLREffectContext& c, std::string& d)
{
    const auto& p = r.Color;
    d = DescribeEffect("Levels", {double(p.LevelsInLow), double(p.LevelsInMid), double(p.LevelsInHigh),
                            double(p.LevelsOutLow), double(p.LevelsOutHigh)});
    // These are the record's default values. All five must match for the page to count as neutral.
    if (p.LevelsInLow == 0 && p.LevelsInMid == 128 && p.LevelsInHigh == 255 && p.LevelsOutLow == 0 &&
        p.LevelsOutHigh == 255)
        return false;
    return AdjustLevels(*c.Bitmap, c.Area, p.LevelsInLow, p.LevelsInMid, p.LevelsInHigh, p.LevelsOutLow,
                        p.LevelsOutHigh, c.AfterRow);
}

bool Curve(const TLRImageEffect& r, TLREffectContext& c, std::string& d)
{
    d = "Color Curve";
    const TLRCurve curve = ParseCurveText(r.Color.CurveText);
    // An empty CurveText stands for the identity, so an untouched curve page ends here without
    // visiting the pixels.
    if (curve.IsIdentity()) return false;
    return ApplyCurve(*c.Bitmap, c.Area, curve, c.AfterRow);
}

// Each method writes its own description. An unknown method number returns false and leaves the
// description as it came in, which is empty when called through ApplyImageEffect.
bool AutoEnhance(const TLRImageEffect& r, TLREffectContext& c, std::string& d)
{
    const auto& p = r.Color;
    switch (p.AutoEnhanceMethod) {
    case 0: {
        // Quality is raised to at least 1 and halved into a radius that is also at least 1. The
        // default 5 gives radius 2, and 1 in a preview, where the picture is usually smaller. The
        // description shows the raised quality and not the radius.
        const int q = std::max(1, p.Quality);
        int radius = std::max(1, q / 2);
        if (c.Preview) radius = std::max(1, radius / 2);
        d = DescribeEffect("Auto-Enhance", {double(p.Slope), double(p.Range), double(q)});
        return AutoEnhanceGeneral(*c.Bitmap, c.Area, p.Slope, p.Range, radius, c.AfterRow);
    }
    case 1:
        d = DescribeEffect("Tone Mapping", {double(p.ToneSaturation), p.ToneFactor});
        return ToneMapping(*c.Bitmap, c.Area, p.ToneSaturation, p.ToneFactor, c.AfterRow);
    case 2:
        d = "Adjust Gain Offset";
        return StretchColors(*c.Bitmap, c.Area, c.AfterRow);
    case 3:
        d = "Enhance Contrast";
        // The two 2s are fixed here; the record has no setting for them.
        return EnhanceContrast(*c.Bitmap, c.Area, 2, 2, c.AfterRow);
    case 4:
        d = "White Balance";
        return WhiteBalance(*c.Bitmap, c.Area, c.AfterRow);
    default:
        return false;
    }
}

bool Transparency(const TLRImageEffect& r, TLREffectContext& c, std::string& d)
{
    const auto& p = r.Color;
    // The point is stored in picture pixels relative to the area's corner. It is scaled first and
    // the corner added after, because the corner is already in the pixels of the bitmap being
    // worked on: PointX = 100 at scale 0.5 with X1 = 10 gives 60.
    const int x = EffectTarget(p.PointX, c) + c.Area.X1, y = EffectTarget(p.PointY, c) + c.Area.Y1;
    switch (p.TransparencyMethod) {
    case 0:
        d = DescribeEffect("Replace Color with Transparency", {double(p.Tolerance)});
        return ReplaceColorWithTransparency(*c.Bitmap, c.Area, ColorToRGB(p.TransparencyColor), p.Tolerance, c.AfterRow);
    case 1:
        // The description gives the stored point and not the scaled one, so a preview and the
        // final run report the same text.
        d = DescribeEffect("Fill Transparency at Point", {double(p.PointX), double(p.PointY), double(p.Tolerance)});
        // This call and RemoveChromaKey are not given AfterRow, so these two methods report no row
        // progress.
        return FillTransparencyAtPoint(*c.Bitmap, c.Area, x, y, p.Tolerance, p.MaxFill);
    case 2:
        d = DescribeEffect("Remove Chroma-Key", {double(p.PointX), double(p.PointY)});
        // Feathering is a width in pixels and shrinks with the preview: 2 at scale 0.5 becomes 1,
        // and at 0.4 it truncates to 0. The saturation and the tolerance do not depend on size and
        // are passed as they are.
        return RemoveChromaKey(*c.Bitmap, c.Area, x, y, p.KeySaturation,
                               c.Preview ? Trunc(p.Feathering * c.Scale) : p.Feathering, p.KeyTolerance);
    default:
        return false;
    }
}

// Only Colorize takes settings from the record. The other methods have none, so their descriptions
// are plain names, and Sepia runs with a fixed 20.
bool OtherColor(const TLRImageEffect& r, TLREffectContext& c, std::string& d)
{
    const auto& p = r.Color;
    switch (p.OtherColorMethod) {
    case 0: d = "Gray Scale"; return GrayScale(*c.Bitmap, c.Area, c.AfterRow);
    case 1: d = "Sepia"; return Sepia(*c.Bitmap, c.Area, 20, c.AfterRow);
    case 2:
        d = DescribeEffect("Colorize", {double(p.ColorizeHue), double(p.ColorizeSat), p.ColorizeFactor});
        return Colorize(*c.Bitmap, c.Area, p.ColorizeHue, p.ColorizeSat, p.ColorizeFactor, c.AfterRow);
    case 3: d = "Negative"; return Negative(*c.Bitmap, c.Area, c.AfterRow);
    case 4: d = "Gray World"; return GrayWorld(*c.Bitmap, c.Area, c.AfterRow);
    default: return false;
    }
}

}  // namespace

// Binds each function above to its page's kind. A new colour page needs a line here, or
// HasImageEffect returns false for it and ApplyImageEffect does nothing. It runs inside the
// table's one-time registration, so it should only register and not look effects up.
void RegisterColorImageEffects()
{
    RegisterImageEffect(peContrast, Contrast);
    RegisterImageEffect(peHSV, Hsv);
    RegisterImageEffect(peHSL, Hsl);
    RegisterImageEffect(peRGB, Rgb);
    RegisterImageEffect(peEqualize, Equalization);
    RegisterImageEffect(peGamma, Gamma);
    RegisterImageEffect(peLevels, Levels);
    RegisterImageEffect(peColorCurve, Curve);
    RegisterImageEffect(peAutoEnhance, AutoEnhance);
    RegisterImageEffect(peTransparency, Transparency);
    RegisterImageEffect(peOtherColor, OtherColor);
}

}  // namespace lr
