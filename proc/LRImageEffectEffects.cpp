// The algorithms of the effect pages, registered by effect kind. Positions and sizes given in
// picture pixels are scaled into the preview; radii of neighbourhood filters are not, so the
// preview shows the filter's own strength.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "core/LRBitmap.h"
#include "proc/LRFFT.h"
#include "proc/LRImageEffect.h"

namespace lr {

namespace {

// Half-open rectangle: right and bottom lie one past the last pixel, which is why FFT subtracts 1
// where it needs inclusive corners.
TRect Rect(const TLREffectContext& c) { return TRect{c.Area.X1, c.Area.Y1, c.Area.X2, c.Area.Y2}; }

bool UserFilter(const TLRImageEffect& r, TLREffectContext& c, std::string& d)
{
    const TLRUserFilter& f = r.Effects.UserFilter;
    std::ostringstream s;
    s << "User filter (";
    for (int k : f.K) s << k << ",";
    s << f.Divisor << ")";
    d = s.str();
    return ApplyUserFilter(*c.Bitmap, Rect(c), f, c.AfterRow);
}

bool BumpMap(const TLRImageEffect& r, TLREffectContext& c, std::string& d)
{
    // A copy is taken because its geometry is scaled below; the stored parameters stay in picture
    // pixels, and a second run must not scale them twice.
    TLRBumpMap p = r.Effects.BumpMap;
    // The text is built before scaling, so a preview and a full run describe the same numbers.
    d = DescribeEffect("Bump map", {double(p.LightX), double(p.LightY), double(p.LightWidth), double(p.LightHeight),
                              double(p.SourceQuantity)});
    p.LightX = EffectTarget(p.LightX, c), p.LightY = EffectTarget(p.LightY, c);
    p.LightWidth = EffectTarget(p.LightWidth, c), p.LightHeight = EffectTarget(p.LightHeight, c);
    return ApplyBumpMap(*c.Bitmap, Rect(c), p, c.AfterRow);
}

bool Lens(const TLRImageEffect& r, TLREffectContext& c, std::string& d)
{
    TLRLens p = r.Effects.Lens;
    // The value from the edit field replaces whatever Refraction the copied parameters held, for
    // the description as well as for the work.
    p.Refraction = LensRefractionFromEdit(r.Effects.LensRefractionEdit);
    d = DescribeEffect("Lens", {double(p.CenterX), double(p.CenterY), double(p.Width), double(p.Height), p.Refraction});
    p.CenterX = EffectTarget(p.CenterX, c), p.CenterY = EffectTarget(p.CenterY, c);
    p.Width = EffectTarget(p.Width, c), p.Height = EffectTarget(p.Height, c);
    // No rectangle goes in: the scaled centre and size alone say where the lens lies, unlike the
    // bump map, which gets the area too.
    return ApplyLens(*c.Bitmap, p, c.AfterRow);
}

bool Morph(const TLRImageEffect& r, TLREffectContext& c, std::string& d)
{
    static const char* names[] = {"Maximum", "Minimum", "Opening", "Closing"};
    // The clamp keeps both the index into names and the enum cast in range: a stored 7 acts as 3,
    // "Closing".
    const int f = std::clamp(r.Effects.MorphFilter, 0, 3);
    d = std::string("Morph filters (") + names[f] + ", " + std::to_string(r.Effects.MorphRadius) + ")";
    return ApplyMorphology(*c.Bitmap, Rect(c), TLRMorphFilter(f), r.Effects.MorphRadius, c.AfterRow);
}

// The kept regions in the target's spectrum: frequencies keep their cycles per picture pixel,
// so offsets from the centre scale with the transform size over the preview's zoom.
std::vector<TRect> RegionsFor(const TLREffectPageParams& p, const TLRSpectrum& s, double zoom)
{
    std::vector<TRect> out;
    // Sizes of zero would divide by zero just below. The result is then an empty list, not an
    // error.
    if (p.FFTWidth <= 0 || p.FFTHeight <= 0) return out;
    // Example: a page transform 256 wide and a target spectrum 256 wide at zoom 0.5 give fx = 256
    // / 128 = 2, so a region edge 10 bins right of the centre lands 20 bins right of it.
    const double fx = double(s.FWidth) / (p.FFTWidth * zoom), fy = double(s.FHeight) / (p.FFTHeight * zoom);
    for (const TRect& q : p.FFTRegions) {
        // Rounding goes down on both sides of the centre. An offset of -3 at factor 0.5 becomes
        // -2; plain truncation would give -1 and pull the left and upper edges inwards.
        auto mx = [&](int v) { return int(std::floor((v - p.FFTWidth / 2) * fx)) + s.FWidth / 2; };
        auto my = [&](int v) { return int(std::floor((v - p.FFTHeight / 2) * fy)) + s.FHeight / 2; };
        // Each region stays at least one bin wide and high. With a centre of 128 on both sides and
        // factor 0.25, edges 130 and 131 both map to 128, so the right edge is raised to 129.
        TRect t{mx(q.left), my(q.top), std::max(mx(q.right), mx(q.left) + 1), std::max(my(q.bottom), my(q.top) + 1)};
        out.push_back(t);
    }
    return out;
}

bool FFT(const TLRImageEffect& r, TLREffectContext& c, std::string& d)
{
    const TLREffectPageParams& p = r.Effects;
    d = "FFT" + FFTRegionText(p);
    // With no region chosen there is nothing to keep, so the picture is left alone; the
    // description has been set already.
    if (p.FFTRegions.empty()) return false;
    TRect a = Rect(c);
    // The work is done on a copy of the area, so a failure in either transform leaves the picture
    // as it was.
    TLRBitmap part(*c.Bitmap, a.left, a.top, a.right - 1, a.bottom - 1);
    TLRSpectrum s;
    if (!ForwardSpectrum(part, p.FFTGray, s)) return false;
    // Scale counts only in a preview; a full run maps the regions with zoom 1.
    if (!InverseSpectrum(s, RegionsFor(p, s, c.Preview ? c.Scale : 1.0), part)) return false;
    for (int y = 0; y < part.Height(); ++y) {
        // Offsets are counted in whole bytes per pixel of the copy, so the picture must share its
        // format: at 24 bits and a.left 10 the row is written from byte 30.
        std::copy_n(part.Scanline(y), size_t(part.Width()) * size_t(part.BitCount() / 8),
                    c.Bitmap->Scanline(a.top + y) + size_t(a.left) * size_t(part.BitCount() / 8));
        if (c.AfterRow) c.AfterRow(a.top + y);
    }
    return true;
}

bool OtherEffects(const TLRImageEffect& r, TLREffectContext& c, std::string& d)
{
    const TLREffectPageParams& p = r.Effects;
    switch (std::clamp(p.OtherMethod, 0, 3)) {
    case 0: {
        TLRWave w = p.Wave;
        d = DescribeEffect("Wave", {double(w.Amplitude), double(w.WaveLength), double(w.Phase), double(w.Reflective)});
        // A wave length that was not zero stays at least 1 after scaling, since a short one could
        // otherwise shrink to 0 in a small preview; a zero is passed on as zero. Phase is not a
        // length and is not scaled.
        w.Amplitude = EffectTarget(w.Amplitude, c), w.WaveLength = std::max(EffectTarget(w.WaveLength, c), w.WaveLength ? 1 : 0);
        return ApplyWave(*c.Bitmap, w, c.AfterRow);
    }
    case 1:
        d = "Reflection";
        // The first number is a length in picture pixels and follows the preview scale; the second
        // is passed on unchanged.
        return ApplyReflection(*c.Bitmap, EffectTarget(200, c), 100, c.AfterRow);
    case 2: d = "Pencil Sketch"; return ApplyPencilSketch(*c.Bitmap, Rect(c), false, c.AfterRow);
    default: d = "Pencil Sketch (Color)"; return ApplyPencilSketch(*c.Bitmap, Rect(c), true, c.AfterRow);
    }
}

bool Rotate(const TLRImageEffect& r, TLREffectContext& c, std::string& d)
{
    const TLRRotate& p = r.Effects.Rotate;
    // The angle is held in hundredths, so 4550 is described as 45.5; the filter gets the
    // unconverted parameters.
    d = DescribeEffect("Rotate", {p.Angle / 100.0});
    return RotatePicture(*c.Bitmap, p, c.AfterRow);
}

bool Resize(const TLRImageEffect& r, TLREffectContext& c, std::string& d)
{
    const TLREffectPageParams& p = r.Effects;
    d = DescribeEffect("Resize", {double(p.ResizeWidth), double(p.ResizeHeight)});
    TPoint size{p.ResizeWidth, p.ResizeHeight};
    // Percentages are applied to the bitmap at hand, so they need no preview scaling. With the
    // aspect kept, the width percentage serves for both sides. Sizes in pixels are scaled in a
    // preview and held to at least 1.
    if (p.ResizeInPercent)
        size = ResizePercent(*c.Bitmap, p.ResizeWidth, p.ResizeKeepAspect ? p.ResizeWidth : p.ResizeHeight);
    else if (c.Preview)
        size = TPoint{std::max(1, EffectTarget(size.x, c)), std::max(1, EffectTarget(size.y, c))};
    return ResizePicture(*c.Bitmap, size.x, size.y, p.ResizeHighQuality, c.AfterRow);
}

bool Crop(const TLRImageEffect& r, TLREffectContext& c, std::string& d)
{
    const TLREffectPageParams& p = r.Effects;
    d = DescribeEffect("Cropping", {double(p.CropLeft), double(p.CropTop), double(p.CropRight), double(p.CropBottom)});
    // Cropping acts on the whole bitmap and ignores the area; the four values are scaled alike so
    // that the preview shows the same cut.
    return CropPicture(*c.Bitmap, EffectTarget(p.CropLeft, c), EffectTarget(p.CropTop, c), EffectTarget(p.CropRight, c),
                       EffectTarget(p.CropBottom, c), p.CropBackground, c.AfterRow);
}

bool Sharpen(const TLRImageEffect& r, TLREffectContext& c, std::string& d)
{
    const TLREffectPageParams& p = r.Effects;
    d = DescribeEffect("Sharpen", {double(p.SharpenAmplitude), double(p.SharpenWindow)});
    return SharpenPicture(*c.Bitmap, Rect(c), p.SharpenAmplitude, p.SharpenWindow, p.SharpenAuto, c.AfterRow);
}

bool Smoothing(const TLRImageEffect& r, TLREffectContext& c, std::string& d)
{
    static const char* names[] = {"Smoothing", "Unsharpen", "Blur", "Denoising", "Convolution", "Gaussian", "Median", "Bilateral"};
    const TLREffectPageParams& p = r.Effects;
    // The clamped value is used for the name and for the cast, so the order of names has to match
    // TLRSmoothing.
    const int m = std::clamp(p.SmoothingMethod, 0, 7);
    d = std::string("Smoothing (") + names[m] + ", " + std::to_string(p.SmoothingStrength) + ")";
    return SmoothPicture(*c.Bitmap, Rect(c), TLRSmoothing(m), p.SmoothingStrength, c.AfterRow);
}

bool Pixelize(const TLRImageEffect& r, TLREffectContext& c, std::string& d)
{
    d = DescribeEffect("Pixelize", {double(r.Effects.PixelizeSize)});
    // The block size must not reach 0 when a small one is scaled down for the preview.
    return PixelizePicture(*c.Bitmap, Rect(c), std::max(1, EffectTarget(r.Effects.PixelizeSize, c)), c.AfterRow);
}

bool SoftShadow(const TLRImageEffect& r, TLREffectContext& c, std::string& d)
{
    TLRSoftShadow p = r.Effects.SoftShadow;
    d = DescribeEffect("Soft Shadow", {double(p.Radius), double(p.Offset), double(p.Position)});
    // Radius and offset are lengths and are scaled; Position is handed on as stored.
    p.Radius = EffectTarget(p.Radius, c), p.Offset = EffectTarget(p.Offset, c);
    return SoftShadowPicture(*c.Bitmap, p, c.AfterRow);
}

}  // namespace

// Gives the text of the first region only, or nothing when there is none, so FFT describes itself
// as plain "FFT" in that case.
std::string FFTRegionText(const TLREffectPageParams& p)
{
    if (p.FFTRegions.empty()) return {};
    const TRect& q = p.FFTRegions.front();
    return " (" + std::to_string(q.left) + "," + std::to_string(q.top) + "," + std::to_string(q.right) + "," +
           std::to_string(q.bottom) + ")";
}

// Ties each effect kind to its function above. Each of them sets the description before doing any
// work, so the text is there even when the result is false. A new effect needs a line here as well
// as its function.
void RegisterEffectImageEffects()
{
    RegisterImageEffect(peUserFilt, UserFilter);
    RegisterImageEffect(peBumpMap, BumpMap);
    RegisterImageEffect(peLens, Lens);
    RegisterImageEffect(peMorph, Morph);
    RegisterImageEffect(peFFT, FFT);
    RegisterImageEffect(peOtherEffects, OtherEffects);
    RegisterImageEffect(peRotate, Rotate);
    RegisterImageEffect(peResize, Resize);
    RegisterImageEffect(peCrop, Crop);
    RegisterImageEffect(peSharpen, Sharpen);
    RegisterImageEffect(peSmoothing, Smoothing);
    RegisterImageEffect(pePixelize, Pixelize);
    RegisterImageEffect(peSoftShadow, SoftShadow);
}

}  // namespace lr
