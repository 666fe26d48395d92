/*
 * Converts the pixels of one bitmap into the format of another of equal size. ConvertPixels hands
 * both to a TConverter, which copies equal formats, and otherwise prepares weights, palette,
 * window table and colour transforms before it picks a path. Ordinary targets run each row through
 * a TPipeline of one or two steps, with a 24-bit row as the meeting point where no direct kernel
 * may be used. One-bit targets go through luminance, and palette targets through fixed palettes or
 * the quantizer hook. Settings come from the global settings at the time of the call.
 */
#include "core/LRPixelConvert.h"

#include <cfenv>
#include <cstring>
#include <vector>

#include "core/LRColorManagement.h"
#include "core/LRColorSpace.h"
#include "core/LRGlobalSettings.h"
#include "core/LRQuantizeHook.h"

namespace lr {

// ---------------------------------------------------------------------------------------
// Quantizer hook

namespace {
// A function-local static exists before its first use, so a hook may be installed from another
// unit's static initialiser.
TLRQuantizeHook& HookSlot()
{
    static TLRQuantizeHook hook;
    return hook;
}
}  // namespace

// Setting an empty hook brings the built-in palettes back, as Quantize looks at the slot on each
// call.
void SetQuantizeHook(TLRQuantizeHook hook) { HookSlot() = std::move(hook); }
const TLRQuantizeHook& QuantizeHook() { return HookSlot(); }

// ---------------------------------------------------------------------------------------
// Settings read by the conversion

rows::TGrayWeights GrayWeights()
{
    const TLRGlobalSettings& s = GlobalSettings();
    return rows::TGrayWeights{s.GrayWeightR, s.GrayWeightG, s.GrayWeightB};
}

bool ColorManagementEnabled()
{
    return GlobalSettings().ColorManagement;
}

uint8_t Luminance8(uint8_t r, uint8_t g, uint8_t b)
{
    rows::TGrayWeights w = GrayWeights();
    // Weights are percentages. With 30, 60, 10 the colour (200, 100, 50) gives (6000 + 6000 + 500)
    // / 100 = 125. The clamp matters when they do not add up to 100: 50, 60, 10 would turn white
    // into 306.
    int v = (r * w.R + g * w.G + b * w.B) / 100;
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

namespace {

// lr1g is absent because MeanThreshold, the one user, runs for lr1g targets, and an lr1g source
// has been copied by then.
bool IsGrayFormat(TLRPixelFormat f) { return f == lr8g || f == lr16g || f == lr32f; }
// Relies on the order of the enumeration: valid formats lie strictly between lrNoFormat and
// kPixelFormatCount.
bool IsValidFormat(TLRPixelFormat f) { return f > lrNoFormat && f < kPixelFormatCount; }
// Whole bytes only: a 1-bit format gives 0. Prepare asks for the rows between two steps, which are
// 24-bit in the chains built here.
int PixelBytes(TLRPixelFormat f) { return PixelFormatBits(f) / 8; }

// Keeps floating-point exceptions masked while a conversion runs (NaN and infinite floats
// are legal pixel content).
class TFloatEnvironmentGuard {
public:
    // feholdexcept saves the environment, clears the flags and turns trapping off; the destructor
    // puts the saved state back, dropping flags raised in between.
    TFloatEnvironmentGuard() { std::feholdexcept(&env_); }
    ~TFloatEnvironmentGuard() { std::fesetenv(&env_); }
    TFloatEnvironmentGuard(const TFloatEnvironmentGuard&) = delete;
    TFloatEnvironmentGuard& operator=(const TFloatEnvironmentGuard&) = delete;
private:
    std::fenv_t env_;
};

// A chain of row steps, each a kernel or a colour-managed transform, with the rows between
// two steps kept in buffers of the row's width.
class TPipeline {
public:
    explicit TPipeline(int width) : width_(width) {}
    void Add(rows::TRowFn fn, TLRPixelFormat out) { steps_.push_back({fn, nullptr, out}); }
    void Add(const TLRColorTransform* cms, TLRPixelFormat out) { steps_.push_back({nullptr, cms, out}); }
    bool Empty() const { return steps_.empty(); }
    // Sizes the buffers between steps; false when one cannot be had.
    bool Prepare()
    {
        // One step writes straight to the target and needs no buffer; n steps need n - 1.
        buffers_.resize(steps_.size() > 1 ? steps_.size() - 1 : 0);
        try {
            for (size_t i = 0; i + 1 < steps_.size(); ++i)
                buffers_[i].resize(size_t(width_) * size_t(PixelBytes(steps_[i].out)) + 16);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    // Prepare must have succeeded first. An empty chain writes nothing to dst, which is why Build
    // refuses one and MeanThreshold reads the source row directly instead.
    void Run(const uint8_t* src, uint8_t* dst, const rows::TRowContext& c)
    {
        const uint8_t* in = src;
        for (size_t i = 0; i < steps_.size(); ++i) {
            uint8_t* out = i + 1 < steps_.size() ? buffers_[i].data() : dst;
            const TStep& s = steps_[i];
            if (s.cms) s.cms->ConvertRow(in, out, width_);
            else s.fn(in, out, c);
            in = out;
        }
    }

private:
    // Exactly one of fn and cms is set. The transform is borrowed from the converter's members, so
    // a pipeline must not outlive its TConverter.
    struct TStep {
        rows::TRowFn fn;
        const TLRColorTransform* cms;
        TLRPixelFormat out;
    };
    int width_;
    std::vector<TStep> steps_;
    std::vector<std::vector<uint8_t>> buffers_;
};

// The colour cube of the palette fallback: 6 reds x 7 greens x 6 blues = 252 entries.
constexpr int kCubeR = 6, kCubeG = 7, kCubeB = 6;

class TConverter {
public:
    TConverter(const TLRBitmap& src, TLRBitmap& dst)
        : src_(src), dst_(dst), sf_(src.PixelFormat()), df_(dst.PixelFormat()),
          w_(src.Width()), h_(src.Height()), ctx_(std::make_unique<rows::TRowContext>())
    {
    }

    // The order counts: sizes and formats are checked before anything is written, equal formats
    // leave before Setup builds tables and transforms they do not need, and Setup must precede the
    // other paths because they read ctx_ and the transforms.
    bool Run()
    {
        if (!IsValidFormat(sf_) || !IsValidFormat(df_) || w_ <= 0 || h_ <= 0) return false;
        if (dst_.Width() != w_ || dst_.Height() != h_) return false;
        if (sf_ == df_) return CopySameFormat();
        Setup();
        if (df_ == lr1g) return ToMono();
        if (df_ == lr8p) return ToPalette();
        TPipeline p(w_);
        return Build(p, sf_, df_) && RunRows(p);
    }

private:
    void Setup()
    {
        rows::TRowContext& c = *ctx_;
        c.Width = w_;
        c.SetWeights(GrayWeights());
        if (sf_ == lr8p) c.SetPalette(src_.Palette(), src_.PaletteLength());
        if (src_.DisplayWindowActive() && (sf_ == lr8g || sf_ == lr16g)) {
            double lo = src_.DisplayWindowMin(), hi = src_.DisplayWindowMax();
            // One entry for each possible gray value, 256 or 65536, so the window is computed once
            // per value and not once per pixel. The context keeps a bare pointer into window_,
            // which must therefore not be resized afterwards.
            window_.resize(sf_ == lr8g ? 256 : 65536);
            for (size_t v = 0; v < window_.size(); ++v) window_[v] = rows::WindowValue(double(v), lo, hi);
            (sf_ == lr8g ? c.Window8 : c.Window16) = window_.data();
        }
        if (ColorManagementEnabled()) {
            if (sf_ == lrCIELab) labIn_ = TLRColorTransform::LabToSRGB();
            if (df_ == lrCIELab) labOut_ = TLRColorTransform::SRGBToLab();
        }
        // A CMYK picture with an embedded CMYK profile is always converted through it when
        // colour management is on; without one the complement formula applies.
        if (ColorManagementEnabled() && sf_ == lrCMYK) cmykIn_ = TLRColorTransform::CMYKToSRGB(src_.ColorProfile());
        if (ColorManagementEnabled() && df_ == lrCMYK) {
            // The first profile that yields a transform wins: the target's own, then the source's
            // working profile, then the source's embedded one. If none does, cmykOut_ stays null
            // and the plain kernel is used.
            for (const auto* icc : {&dst_.ColorProfile(), &src_.WorkingProfile(), &src_.ColorProfile()}) {
                if ((cmykOut_ = TLRColorTransform::SRGBToCMYK(*icc))) break;
            }
        }
    }

    // Null means that the format goes through a plain kernel. This is also the answer with colour
    // management off, since Setup then creates no transform.
    const TLRColorTransform* ManagedIn(TLRPixelFormat f) const
    {
        return f == lrCIELab ? labIn_.get() : (f == lrCMYK ? cmykIn_.get() : nullptr);
    }
    const TLRColorTransform* ManagedOut(TLRPixelFormat f) const
    {
        return f == lrCIELab ? labOut_.get() : (f == lrCMYK ? cmykOut_.get() : nullptr);
    }

    // Adds nothing for a source that is 24-bit already, so success can leave the pipeline empty.
    bool AddToRGB24(TPipeline& p, TLRPixelFormat from) const
    {
        if (from == lr24RGB) return true;
        if (auto* t = ManagedIn(from)) { p.Add(t, lr24RGB); return true; }
        rows::TRowFn k = rows::ToRGB24Kernel(from);
        if (!k) return false;
        p.Add(k, lr24RGB);
        return true;
    }

    bool AddFromRGB24(TPipeline& p, TLRPixelFormat to) const
    {
        if (to == lr24RGB) return true;
        if (auto* t = ManagedOut(to)) { p.Add(t, to); return true; }
        rows::TRowFn k = rows::FromRGB24Kernel(to);
        if (!k) return false;
        p.Add(k, to);
        return true;
    }

    // Direct kernel when the pair has one, else through a 24-bit row.
    bool Build(TPipeline& p, TLRPixelFormat from, TLRPixelFormat to) const
    {
        // A direct kernel would bypass the colour transform, so it is considered only when neither
        // side has one. A managed CMYK source going to lr8g thus takes two steps: the transform
        // into a 24-bit row, then the kernel from 24-bit to gray.
        if (!ManagedIn(from) && !ManagedOut(to)) {
            if (rows::TRowFn k = rows::DirectKernel(from, to)) {
                p.Add(k, to);
                return true;
            }
        }
        return AddToRGB24(p, from) && AddFromRGB24(p, to) && !p.Empty();
    }

    // Source rows into 8-bit luminance.
    bool BuildLum(TPipeline& p) const
    {
        if (!ManagedIn(sf_)) {
            if (rows::TRowFn k = rows::LumKernel(sf_)) {
                p.Add(k, lr8g);
                return true;
            }
        }
        if (!AddToRGB24(p, sf_)) return false;
        p.Add(rows::LumKernel(lr24RGB), lr8g);
        return true;
    }

    bool RunRows(TPipeline& p)
    {
        // A false from here on can leave the target partly written, because rows are stored as
        // they are converted.
        if (!p.Prepare()) return false;
        for (int y = 0; y < h_; ++y) {
            const uint8_t* s = src_.Scanline(y);
            uint8_t* d = dst_.Scanline(y);
            if (!s || !d) return false;
            // The row number is part of the context and has to be current before the steps run.
            ctx_->Row = y;
            p.Run(s, d, *ctx_);
        }
        return true;
    }

    // Values are copied as they are, without display window or colour transform. The byte count
    // rounds up, so a 1-bit row of 10 pixels takes (10 + 7) / 8 = 2 bytes.
    bool CopySameFormat()
    {
        // the pixels' bytes only: the two row alignments may differ
        const size_t bytes = (size_t(w_) * size_t(PixelFormatBits(sf_)) + 7) / 8;
        for (int y = 0; y < h_; ++y) {
            const uint8_t* s = src_.Scanline(y);
            uint8_t* d = dst_.Scanline(y);
            if (!s || !d) return false;
            std::memcpy(d, s, bytes);
        }
        if (sf_ == lr8p) dst_.SetPalette(src_.Palette(), src_.PaletteLength());
        return true;
    }

    // ---- into lr1g

    bool ToMono()
    {
        TPipeline p(w_);
        if (!BuildLum(p) || !p.Prepare()) return false;
        std::vector<uint8_t> lum(size_t(w_) + 16);
        bool dither = src_.MonochromeConversion() == 0;
        int threshold = 0;
        // The mean needs a complete pass over the source before the first row can be packed;
        // dithering skips that pass.
        if (!dither && !MeanThreshold(threshold)) return false;
        for (int y = 0; y < h_; ++y) {
            const uint8_t* s = src_.Scanline(y);
            if (!s) return false;
            ctx_->Row = y;
            p.Run(s, lum.data(), *ctx_);
            uint8_t* d = dst_.Scanline(y);
            if (!d) return false;
            if (dither) rows::PackDither(lum.data(), d, w_, y);
            else rows::PackThreshold(lum.data(), d, w_, threshold);
        }
        return true;
    }

    // One threshold for the whole picture: the mean of the red, green and blue averages
    // weighted by the gray weights (for gray sources the mean gray), so that a uniform
    // picture lies exactly on it and becomes white.
    bool MeanThreshold(int& threshold)
    {
        // Widened before multiplying, and the sums are 64-bit too: 9 million white pixels add up
        // to 2295000000, more than a 32-bit int holds.
        const int64_t n = int64_t(w_) * h_;
        TPipeline p(w_);
        bool gray = IsGrayFormat(sf_);
        if (gray ? !BuildLum(p) : !AddToRGB24(p, sf_)) return false;
        bool copy = p.Empty();  // an lr24RGB source is read in place
        if (!copy && !p.Prepare()) return false;
        std::vector<uint8_t> row(copy ? 0 : size_t(w_) * 3 + 16);
        int64_t sum[3] = {0, 0, 0};
        for (int y = 0; y < h_; ++y) {
            const uint8_t* s = src_.Scanline(y);
            if (!s) return false;
            ctx_->Row = y;
            const uint8_t* r = s;
            if (!copy) {
                p.Run(s, row.data(), *ctx_);
                r = row.data();
            }
            if (gray) {
                // Gray rows carry one byte per pixel, so only sum[0] is used.
                int64_t t = 0;
                for (int x = 0; x < w_; ++x) t += r[x];
                sum[0] += t;
            } else {
                int64_t b = 0, g = 0, rr = 0;
                for (int x = 0; x < w_; ++x, r += 3) {
                    b += r[0];
                    g += r[1];
                    rr += r[2];
                }
                sum[0] += b;
                sum[1] += g;
                sum[2] += rr;
            }
        }
        if (gray) {
            threshold = int(sum[0] / n);
        } else {
            rows::TGrayWeights wt = GrayWeights();
            // Dividing by 100 * n removes both the percentage and the pixel count. One black and
            // one white pixel with weights 30, 60, 10 give 255 * 100 / 200 = 127.
            int64_t t = (sum[2] * wt.R + sum[1] * wt.G + sum[0] * wt.B) / (100 * n);
            threshold = int(t < 0 ? 0 : (t > 255 ? 255 : t));
        }
        return true;
    }

    // ---- into lr8p

    bool ToPalette()
    {
        switch (sf_) {
        case lr1g: {
            std::vector<TRGB> pal(256);
            // A 1-bit source has just the values 0 and 1, so index 1 is the only entry that needs
            // a colour of its own.
            pal[1] = TRGB{255, 255, 255};
            dst_.SetPalette(pal.data(), 256);
            TPipeline p(w_);
            p.Add(rows::DirectKernel(lr1g, lr8p), lr8p);
            return RunRows(p);
        }
        case lr8g:
        case lr16g:
        case lr32f: {
            dst_.SetGrayRampPalette();
            TPipeline p(w_);
            p.Add(rows::DirectKernel(sf_, lr8p), lr8p);
            return RunRows(p);
        }
        case lr24RGB:
            return Quantize(src_);
        default: {
            // Every other source becomes 24-bit first, then goes through the quantizer.
            TLRBitmap rgb;
            if (!rgb.Allocate(w_, h_, lr24RGB)) return false;
            // The nested converter runs its own Setup, so palettes and colour transforms of the
            // source take effect here. It cannot recurse further, because a 24-bit target never
            // reaches ToPalette.
            if (!TConverter(src_, rgb).Run()) return false;
            return Quantize(rgb);
        }
        }
    }

    bool Quantize(const TLRBitmap& rgb)
    {
        int colours = dst_.PaletteUsed();
        // Keeps the request within what an 8-bit index can address: 0 becomes 1 and 300 becomes
        // 256.
        colours = colours < 1 ? 1 : (colours > 256 ? 256 : colours);
        if (const TLRQuantizeHook& hook = QuantizeHook()) {
            std::vector<TRGB> pal;
            // The hook delivers the palette and writes the indexes into dst_ itself. Its failure
            // fails the conversion; the built-in palettes serve only when no hook is installed.
            if (!hook(rgb, colours, pal, dst_)) return false;
            // SetPalette is told 256 entries, so a shorter palette must be padded before its data
            // pointer is passed.
            pal.resize(256);
            dst_.SetPalette(pal.data(), 256);
            return true;
        }
        // The break leaves only the pixel loop; the flag in the outer condition stops the
        // remaining rows.
        bool gray = true;
        for (int y = 0; y < h_ && gray; ++y) {
            const uint8_t* s = rgb.Scanline(y);
            if (!s) return false;
            for (int x = 0; x < w_; ++x, s += 3)
                if (s[0] != s[1] || s[1] != s[2]) { gray = false; break; }
        }
        return gray ? GrayRampIndexes(rgb) : CubeIndexes(rgb);
    }

    // Lossless for the pictures Quantize sends here: the three channels are equal, so the blue
    // byte alone is the gray value and serves directly as the ramp index.
    bool GrayRampIndexes(const TLRBitmap& rgb)
    {
        dst_.SetGrayRampPalette();
        for (int y = 0; y < h_; ++y) {
            const uint8_t* s = rgb.Scanline(y);
            uint8_t* d = dst_.Scanline(y);
            if (!s || !d) return false;
            for (int x = 0; x < w_; ++x) d[x] = s[3 * x];
        }
        return true;
    }

    bool CubeIndexes(const TLRBitmap& rgb)
    {
        std::vector<TRGB> pal(256);
        // Red varies slowest and blue fastest. The index formula must match the tables below;
        // entries 252 to 255 belong to no cube colour.
        for (int r = 0; r < kCubeR; ++r)
            for (int g = 0; g < kCubeG; ++g)
                for (int b = 0; b < kCubeB; ++b)
                    pal[(r * kCubeG + g) * kCubeB + b] =
                        TRGB{uint8_t(Round(b * 255.0 / (kCubeB - 1))), uint8_t(Round(g * 255.0 / (kCubeG - 1))),
                             uint8_t(Round(r * 255.0 / (kCubeR - 1)))};
        dst_.SetPalette(pal.data(), 256);
        // nearest level of each channel, premultiplied into the index
        uint8_t ir[256], ig[256], ib[256];
        // Adding 127 before the division rounds to the nearest level. For v = 128 red gives 767 /
        // 255 = 3, stored as 3 * 42 = 126, green gives 895 / 255 = 3, stored as 18, and blue gives
        // 3, so the pixel (128, 128, 128) gets index 147. The largest sum is 210 + 36 + 5 = 251,
        // which fits the byte.
        for (int v = 0; v < 256; ++v) {
            ir[v] = uint8_t((v * (kCubeR - 1) + 127) / 255 * kCubeG * kCubeB);
            ig[v] = uint8_t((v * (kCubeG - 1) + 127) / 255 * kCubeB);
            ib[v] = uint8_t((v * (kCubeB - 1) + 127) / 255);
        }
        for (int y = 0; y < h_; ++y) {
            const uint8_t* s = rgb.Scanline(y);
            uint8_t* d = dst_.Scanline(y);
            if (!s || !d) return false;
            for (int x = 0; x < w_; ++x, s += 3) d[x] = uint8_t(ir[s[2]] + ig[s[1]] + ib[s[0]]);
        }
        return true;
    }

    // Both bitmaps are held by reference and must outlive the converter.
    const TLRBitmap& src_;
    TLRBitmap& dst_;
    TLRPixelFormat sf_, df_;
    int w_, h_;
    std::unique_ptr<rows::TRowContext> ctx_;
    std::vector<uint8_t> window_;
    std::unique_ptr<TLRColorTransform> labIn_, labOut_, cmykIn_, cmykOut_;
};

}  // namespace

// The target must already be allocated with the source's size and the wanted format; nothing is
// resized here. Converting a bitmap into itself is refused, since writing rows would destroy
// pixels still to be read.
bool ConvertPixels(const TLRBitmap& src, TLRBitmap& dst)
{
    if (&src == &dst) return false;
    TFloatEnvironmentGuard fenv;
    // The target's rows are written whole: never read them back from a temporary file.
    uint8_t access = dst.Access();
    dst.SetAccess(lraWrite);
    bool ok = false;
    try {
        ok = TConverter(src, dst).Run();
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported like any other failure, and the access mode below is
        // still restored.
        ok = false;
    }
    dst.SetAccess(access);
    return ok;
}

// Looks only at the formats and the source's current window state, so the answer can change when
// the window is switched on or off.
bool ConversionAppliesDisplayWindow(const TLRBitmap& src, TLRPixelFormat to)
{
    TLRPixelFormat from = src.PixelFormat();
    return (from == lr8g || from == lr16g) && src.DisplayWindowActive() &&
           (to == lr24RGB || to == lrCMYK || to == lrCIELab);
}

// Returns the number of bytes written, or 0 with out untouched for a format not handled. The
// caller provides room for the largest pixel, 6 bytes for lrRGB48.
int ColorToPixel(TColor c, TLRPixelFormat fmt, uint8_t* out)
{
    c = ResolveColor(c);
    uint8_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    switch (fmt) {
    case lr1g:
        // The value takes a whole byte, 0 or 1; placing it into a packed row is left to the
        // caller. The limit is fixed at 128, unlike the picture mean used by ToMono.
        out[0] = Luminance8(r, g, b) >= 128 ? 1 : 0;
        return 1;
    // The luminance is stored as the index, which shows the matching gray under a gray-ramp
    // palette.
    case lr8p:
    case lr8g:
        out[0] = Luminance8(r, g, b);
        return 1;
    case lr16g: {
        uint16_t v = rows::L16From8(r, g, b);
        // memcpy is used because out is a byte pointer with no guaranteed alignment for wider
        // types.
        std::memcpy(out, &v, 2);
        return 2;
    }
    case lr24RGB:
        out[0] = b;
        out[1] = g;
        out[2] = r;
        return 3;
    case lr32f: {
        float v = rows::LfFrom8(r, g, b);
        std::memcpy(out, &v, 4);
        return 4;
    }
    case lrCMYK:
        RGBToCMYKPixel(r, g, b, out);
        return 4;
    case lrRGB48: {
        // Multiplying by 257 spreads 0..255 exactly over 0..65535: 255 becomes 65535 and 128
        // becomes 32896.
        uint16_t w[3] = {uint16_t(r * 257), uint16_t(g * 257), uint16_t(b * 257)};
        std::memcpy(out, w, 6);
        return 6;
    }
    case lrCIELab: {
        const uint8_t bgr[3] = {b, g, r};
        // Makes the same choice as AddFromRGB24: the transform when management is on and one can
        // be had, else the formula. The transform is created anew on each call, which is costly
        // inside a pixel loop.
        if (ColorManagementEnabled()) {
            if (auto t = TLRColorTransform::SRGBToLab()) {
                t->ConvertRow(bgr, out, 1);
                return 3;
            }
        }
        RGBToLabRow(bgr, out, 1);
        return 3;
    }
    case lr32RGB:
        out[0] = b;
        out[1] = g;
        out[2] = r;
        out[3] = 255;
        return 4;
    default:
        return 0;
    }
}

}  // namespace lr
