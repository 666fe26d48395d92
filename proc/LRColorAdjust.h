// The colour adjustments behind the previews dialog's colour pages, as plain functions over a
// TLRBitmap and a rectangle (columns x1..x2-1, rows y1..y2-1, clipped to the picture), so that
// they can be tested and measured without a window.
//
// Unless a function says otherwise it works on 24-bit and 32-bit RGB pictures (blue, green,
// red, then the fourth byte untouched), changes red, green and blue independently of the alpha
// channel, and leaves pictures of other formats unchanged (returning false). `afterRow` (may be
// empty) is called with every finished row. Integer division truncates, "round" is to nearest
// with halves to even, results are clamped to 0..255.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/LRTypes.h"

namespace lr {

class TLRBitmap;

using TLRRowDone = std::function<void(int row)>;
using TLRByteTable = std::array<uint8_t, 256>;

struct TLRArea {
    int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};
// The whole picture.
TLRArea WholeArea(const TLRBitmap& bitmap);

struct TLRChannelMeans {
    int R = 128, G = 128, B = 128;
};
// Per channel: each row's sum divided by the width, summed over the rows and divided by the
// height (integer divisions). 128 for an empty or unsupported picture.
TLRChannelMeans ChannelMeans(const TLRBitmap& bitmap);

// ----- Contrast, RGB, HSV, HSL
// Contrast c in -100..100 stretches each channel around its mean (c = -100 gives the mean);
// brightness b is then added. Both 0: nothing changes.
bool AdjustContrast(TLRBitmap& bitmap, TLRArea area, int contrast, int brightness, TLRChannelMeans means,
                    const TLRRowDone& afterRow = {});
// The contrast table of one channel (factor c/10 + 1 above 0, 1 - sqrt(-c)/10 below).
TLRByteTable ContrastTable(int contrast, int mean);
bool AdjustRGB(TLRBitmap& bitmap, TLRArea area, int dr, int dg, int db, const TLRRowDone& afterRow = {});
// Integer HSV (hue 0..359, saturation and value 0..99). All changes 0: nothing changes (the
// integer round trip alone would move some pixels).
bool AdjustHSV(TLRBitmap& bitmap, TLRArea area, int dh, int ds, int dv, const TLRRowDone& afterRow = {});
// HSL in double precision; hue change in degrees, the others in percent. All 0: nothing.
bool AdjustHSL(TLRBitmap& bitmap, TLRArea area, int dh, int ds, int dl, const TLRRowDone& afterRow = {});

// ----- Equalization
// Per channel: values <= low become 0, then values above high become 255. Skipped (false)
// for low black and high white.
bool ApplyThreshold(TLRBitmap& bitmap, TLRArea area, TRGB low, TRGB high, const TLRRowDone& afterRow = {});
// Stretches low..255 to 0..255 and then 0..high to 0..255 per channel (high raised to 1).
bool ApplyEqualizeRange(TLRBitmap& bitmap, TLRArea area, TRGB low, TRGB high, const TLRRowDone& afterRow = {});
// Histogram equalization of the area's gray levels with the neighbourhood rule for levels
// that spread over several output levels; 24-bit pictures only.
bool EqualizeHistogram(TLRBitmap& bitmap, TLRArea area, const TLRRowDone& afterRow = {});

// ----- Gamma and levels
TLRByteTable GammaTable(double gamma);
// 24-, 32- and 48-bit RGB; the 48-bit form goes through a 65536-entry table of the same curve.
bool AdjustGamma(TLRBitmap& bitmap, TLRArea area, double gamma, bool red, bool green, bool blue,
                 const TLRRowDone& afterRow = {});
// Input low, mid, high; output low, high. The identity (and false from AdjustLevels) when
// input low equals input high.
TLRByteTable LevelsTable(int inLow, int inMid, int inHigh, int outLow, int outHigh);
bool AdjustLevels(TLRBitmap& bitmap, TLRArea area, int inLow, int inMid, int inHigh, int outLow, int outHigh,
                  const TLRRowDone& afterRow = {});
// Each channel through its own table (24- and 32-bit).
bool ApplyTables(TLRBitmap& bitmap, TLRArea area, const TLRByteTable& r, const TLRByteTable& g,
                 const TLRByteTable& b, const TLRRowDone& afterRow = {});

// ----- Colour curve
inline constexpr int lrCurveMaxPoints = 32;
// Four channels in the order master, red, green, blue; each 2..32 points sorted by x with
// distinct x, values in 0..255.
struct TLRCurve {
    std::array<std::vector<TPoint>, 4> Channels;
    TLRCurve();   // the identity: (0,0) and (255,255) everywhere
    bool IsIdentity() const;
    friend bool operator==(const TLRCurve&, const TLRCurve&) = default;
};
// "x1,y1,x2,y2,...|...|...|..." (master, red, green, blue). Empty text: the identity.
// Raises ELRException "Unsupported curve format" for anything else than four groups of
// 2..32 integer points with increasing x and values in 0..255.
TLRCurve ParseCurveText(const std::string& text);
std::string CurveText(const TLRCurve& curve);
// Natural cubic spline through the points (single precision), truncated and clamped;
// before the first point the first y, after the last point the last computed value.
TLRByteTable SplineTable(const std::vector<TPoint>& points);
bool ApplyCurve(TLRBitmap& bitmap, TLRArea area, const TLRCurve& curve, const TLRRowDone& afterRow = {});

// ----- Auto enhance
// Local contrast enhancement: the gray detail around a (2 radius + 1)-wide mean is amplified
// by 1 + slope / 10, and no pixel moves by more than range percent of 255. The change is added
// to all three channels. Slope 0 or range 0: nothing changes.
bool AutoEnhanceGeneral(TLRBitmap& bitmap, TLRArea area, int slope, int range, int radius,
                        const TLRRowDone& afterRow = {});
// Global tone mapping of the luminance L = (21 R + 71 G + 8 B) / 25500: L' = L (1 + k) / (L + k);
// each channel keeps its ratio to L raised to saturation / 80 (80 keeps the colour ratios, 0 or
// below gives gray).
bool ToneMapping(TLRBitmap& bitmap, TLRArea area, int saturation, double factor, const TLRRowDone& afterRow = {});
// Per channel stretch of low..high to 0..M (24-bit and 48-bit). A channel with low = high is
// left as it is.
bool StretchColors(TLRBitmap& bitmap, TLRArea area, const TLRRowDone& afterRow = {});
// Contrast enhancement by clipping: the darkest lowPercent and brightest highPercent of the
// gray histogram are clipped and the rest stretched to 0..255 (one table for all channels).
bool EnhanceContrast(TLRBitmap& bitmap, TLRArea area, int lowPercent, int highPercent, const TLRRowDone& afterRow = {});
// Scales each channel so that the mean of the near-white pixels becomes 255 (24-bit).
bool WhiteBalance(TLRBitmap& bitmap, TLRArea area, const TLRRowDone& afterRow = {});

// ----- Transparency (alpha channel, created when missing; the colour channels are kept)
// Every pixel whose three channels all lie within colour +- tolerance becomes transparent.
bool ReplaceColorWithTransparency(TLRBitmap& bitmap, TLRArea area, TRGB color, int tolerance,
                                  const TLRRowDone& afterRow = {});
// The 4-connected region around (x, y) whose colours lie within tolerance of the seed's
// colour (maxFill: of the neighbour it was reached from) becomes transparent. Nothing
// happens (false) when the point is outside the area. Iterative: no recursion.
bool FillTransparencyAtPoint(TLRBitmap& bitmap, TLRArea area, int x, int y, int tolerance, bool maxFill);
// The key colour is the colour at (x, y). A pixel whose colour saturation (0..100) is at least
// `saturation` and whose chroma lies within keyTolerance (0..1 of the chroma plane) of the
// key's becomes transparent; `feathering` pixels of soft edge are then blended into the
// opaque side. Nothing happens when the point is outside the area.
bool RemoveChromaKey(TLRBitmap& bitmap, TLRArea area, int x, int y, int saturation, int feathering,
                     double keyTolerance);

// ----- Other colour
bool GrayScale(TLRBitmap& bitmap, TLRArea area, const TLRRowDone& afterRow = {});
bool Sepia(TLRBitmap& bitmap, TLRArea area, int depth = 20, const TLRRowDone& afterRow = {});
// Hue 0..359, saturation 0..99, factor on the 0..99 value scale; 8-bit paletted pictures
// have their palette changed instead.
bool Colorize(TLRBitmap& bitmap, TLRArea area, int hue, int saturation, double factor,
              const TLRRowDone& afterRow = {});
bool Negative(TLRBitmap& bitmap, TLRArea area, const TLRRowDone& afterRow = {});
bool GrayWorld(TLRBitmap& bitmap, TLRArea area, const TLRRowDone& afterRow = {});

}  // namespace lr
