/*
 * Keeps one algorithm per effect kind in a table and runs them by kind. Lookups go through
 * HasImageEffect, which first has the built-in algorithms registered, so callers need no setup
 * call. ApplyImageEffect then hands the settings record and the context to the stored function.
 * The page titles and their order come from a separate constant list.
 */
#include "proc/LRImageEffect.h"

#include <array>
#include <mutex>
#include <sstream>

namespace lr {

namespace {

struct TPageInfo {
    TPreviewEffect Effect;
    const char* Title;
};

// The page control's order.
constexpr TPageInfo kPages[] = {
    {peColorCurve, "Color Curve"},   {peEqualize, "Equalization"}, {peLevels, "Levels"},
    {peAutoEnhance, "Auto-Enhance"}, {peContrast, "Contrast"},     {peHSV, "HSV"},
    {peHSL, "HSL"},                  {peRGB, "RGB"},               {peGamma, "Gamma Correction"},
    {peMorph, "Morph filters"},      {peUserFilt, "User filter"},  {peBumpMap, "Bump map"},
    {peLens, "Lens"},                {peFFT, "FFT"},               {peRotate, "Rotate"},
    {peResize, "Resize"},            {peCrop, "Cropping"},         {peSharpen, "Sharpen"},
    {peSmoothing, "Smoothing"},      {pePixelize, "Pixelize"},     {peSoftShadow, "Soft Shadow"},
    {peTransparency, "Transparency"}, {peOtherColor, "Other Color"}, {peOtherEffects, "Other Effects"},
};
constexpr int kPageCount = int(sizeof(kPages) / sizeof(kPages[0]));

// A function-local static is constructed on first use, so registration works even during the
// start-up of other files.
std::array<TLREffectAlgorithm, peCount>& Table()
{
    static std::array<TLREffectAlgorithm, peCount> table;
    return table;
}

// Every group of pages registers its algorithms here, once.
void RegisterBuiltinImageEffects()
{
    // The registration functions run inside call_once, so they must not call HasImageEffect or
    // ApplyImageEffect: that would enter the same once_flag again and hang.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterColorImageEffects();
        RegisterEffectImageEffects();
    });
}

}  // namespace

bool IsGeometricEffect(TPreviewEffect e)
{
    return e == peRotate || e == peResize || e == peSoftShadow || e == peCrop || e == peTransparency;
}

// Kinds not in the page list, such as peAll, give an empty string, never null.
const char* PreviewEffectTitle(TPreviewEffect e)
{
    for (const TPageInfo& p : kPages)
        if (p.Effect == e) return p.Title;
    return "";
}

// The array is static: the pointer stays valid and the caller must not free it.
const TPreviewEffect* PreviewPageOrder(int& count)
{
    static const auto order = [] {
        std::array<TPreviewEffect, kPageCount> o{};
        for (int i = 0; i < kPageCount; ++i) o[size_t(i)] = kPages[i].Effect;
        return o;
    }();
    count = kPageCount;
    return order.data();
}

// A second registration for a kind replaces the first. One made before the first lookup is
// overwritten if the built-in set has the same kind.
void RegisterImageEffect(TPreviewEffect e, TLREffectAlgorithm algorithm)
{
    if (e < peCount) Table()[e] = std::move(algorithm);
}

bool HasImageEffect(TPreviewEffect e)
{
    RegisterBuiltinImageEffects();
    return e < peCount && bool(Table()[e]);
}

std::string DescribeEffect(const char* name, std::initializer_list<double> values)
{
    std::ostringstream s;
    s << name;
    const char* sep = " (";
    for (double v : values) {
        s << sep << v;
        sep = ", ";
    }
    if (values.size()) s << ")";
    return s.str();
}

// Truncates in a preview: 101 at scale 0.5 becomes 50.
int EffectTarget(int v, const TLREffectContext& ctx) { return ctx.Preview ? Trunc(v * ctx.Scale) : v; }

bool ApplyImageEffect(TPreviewEffect e, const TLRImageEffect& record, TLREffectContext& ctx, std::string& description)
{
    description.clear();
    // HasImageEffect also checks the range of e, so it must come before the table is indexed. On
    // false, description can still be filled in by the algorithm.
    if (!HasImageEffect(e) || !ctx.Bitmap) return false;
    return Table()[e](record, ctx, description);
}

}  // namespace lr
