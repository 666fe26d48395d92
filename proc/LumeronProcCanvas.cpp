// TLumeronProc's canvas operations: Clear, ResizeCanvas and Fill, the three steps of a new
// picture.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "core/LRGlobalSettings.h"
#include "core/LRMessages.h"
#include "proc/LumeronProc.h"

namespace lr {

namespace {

// Stands for "the current background" as an argument; ResizeCanvas and Fill replace it with
// Background() before they resolve the colour.
constexpr TColor kUseBackground = TColor(-1);

std::string Caption(int id)
{
    static std::once_flag once;
    // Registration happens on the first caption request and before the lookup below, so LRMsg
    // already has the default texts; call_once keeps concurrent first calls from registering
    // twice.
    std::call_once(once, [] {
        RegisterDefaultMessages({{lrmsgProcClear, "Clear"},
                                 {lrmsgProcResizeCanvas, "Resize Canvas to %dx%d"},
                                 {lrmsgProcFill, "Fill"}});
    });
    return LRMsg(id);
}

// The caption with the two numbers put in (a replaced text without both stays as it is).
std::string FormatSize(const std::string& pattern, int w, int h)
{
    std::string out;
    int used = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // The first %d takes the width and the second the height, so "%dx%d" with 640 and 480
        // gives "640x480". A third %d is copied literally, and a text with a single %d receives
        // the width alone.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'd' && used < 2) {
            out += std::to_string(used == 0 ? w : h);
            ++used;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

struct TRGBv {
    int r, g, b;
};
TRGBv Unpack(uint32_t rgb) { return {int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF)}; }

int GrayOf(const TRGBv& c)
{
    const TLRGlobalSettings& s = GlobalSettings();
    // The weights are percentages. The clamp matters when they add up to more than 100: with a sum
    // of 120, a gray of 250 would come out as 300 and is held at 255.
    return Clamp((c.r * s.GrayWeightR + c.g * s.GrayWeightG + c.b * s.GrayWeightB) / 100, 0, 255);
}

// Integer mix with a in 0..255: 255 gives the colour, 0 the pixel. The division truncates, so
// Blend(200, 100, 128) = 38300 / 255 = 150.
inline int Blend(int colour, int pixel, int a) { return (colour * a + pixel * (255 - a)) / 255; }

void PutBit(uint8_t* row, int x, bool v)
{
    // The leftmost pixel sits in the highest bit: x = 10 lies in byte 1 under mask 0x20.
    const uint8_t m = uint8_t(0x80 >> (x & 7));
    if (v) row[x >> 3] |= m;
    else row[x >> 3] &= uint8_t(~m);
}

// Constant-alpha blend of the colour over the rectangle, for the formats that need more than
// a byte-wise blend: a round trip through 24-bit RGB.
void BlendByConversion(TLRBitmap& b, int x1, int y1, int x2, int y2, const TRGBv& c, int a)
{
    // x2 and y2 are exclusive in this function, while the bitmap constructor takes inclusive
    // corners, hence the minus one.
    TLRBitmap part(b, x1, y1, x2 - 1, y2 - 1);
    const TLRPixelFormat f = b.PixelFormat();
    if (!part.ConvertTo(lr24RGB)) return;
    for (int y = 0; y < part.Height(); ++y) {
        uint8_t* p = part.Scanline(y);
        for (int x = 0; x < part.Width(); ++x, p += 3) {
            // 24-bit pixels are stored blue, green, red.
            p[0] = uint8_t(Blend(c.b, p[0], a));
            p[1] = uint8_t(Blend(c.g, p[1], a));
            p[2] = uint8_t(Blend(c.r, p[2], a));
        }
    }
    // The blended pixels reach b only through the final CopyRectTo, so a failed conversion in
    // either direction returns before anything is written back.
    if (!part.ConvertTo(f)) return;
    part.CopyRectTo(b, 0, 0, x1, y1, part.Width(), part.Height());
}

int NearestPaletteEntry(const TLRBitmap& b, int r, int g, int bl)
{
    // The start value exceeds the largest possible squared distance, 3 * 255 * 255 = 195075, so
    // the first entry is always accepted. Ties keep the lower index, and an empty palette yields
    // 0.
    int best = 0, bestD = 1 << 30;
    for (int i = 0; i < b.PaletteLength(); ++i) {
        const TRGB e = b.GetPaletteEntry(i);
        const int d = (e.r - r) * (e.r - r) + (e.g - g) * (e.g - g) + (e.b - bl) * (e.b - bl);
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return best;
}

// The fill value of a colour for the bitmap's own fill: gray formats take the colour's
// gray in their own range and palette pictures the nearest entry (the raw colour value
// would be clamped to white there); one-bit and colour formats take the colour itself.
double FillValue(const TLRBitmap& b, TColor color)
{
    // A TColor keeps red in the low byte, the reverse of the layout Unpack reads, so the two must
    // not be interchanged.
    const TRGBv c{int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF)};
    switch (b.PixelFormat()) {
    case lr8g: return GrayOf(c);
    // 257 stretches the byte range exactly over 16 bits: 255 * 257 = 65535. The float format below
    // runs from 0 to 1 instead.
    case lr16g: return GrayOf(c) * 257.0;
    case lr32f: return GrayOf(c) / 255.0;
    case lr8p: return NearestPaletteEntry(b, c.r, c.g, c.b);
    default: return double(color & 0xFFFFFF);
    }
}

}  // namespace

void TLumeronProc::Clear()
{
    if (!EnsureFormat({}, true)) return;
    // The undo entry has to be taken before Fill overwrites the pixels it is meant to restore.
    if (autoUndo_) PushUndo(Caption(lrmsgProcClear), lruImage, true, lrocClear);
    Bitmap()->Fill(FillValue(*Bitmap(), ResolveColor(Background())));
    RefreshAttached();
    FinishWork();
}

void TLumeronProc::ResizeCanvas(int newWidth, int newHeight, int horizAlign, int vertAlign, int fillAlpha,
                                TColor fillColor)
{
    if (!EnsureFormat({}, true) || newWidth <= 0 || newHeight <= 0) return;
    TLRBitmap* b = Bitmap();
    // An unchanged size leaves before PushUndo, so it adds no undo entry.
    if (newWidth == b->Width() && newHeight == b->Height()) return;
    if (autoUndo_)
        PushUndo(FormatSize(Caption(lrmsgProcResizeCanvas), newWidth, newHeight), lruImage, true, lrocResizeCanvas);
    if (b->Width() < 2 && b->Height() < 2) Clear();
    // The order matters: the placeholder is replaced first, so a background that is itself clNone
    // is also caught by the next test and reaches Resize unresolved.
    if (fillColor == kUseBackground) fillColor = Background();
    if (fillColor != clNone) fillColor = ResolveColor(fillColor);
    // Alignments outside the anchor range fall back to the nearest end instead of reaching Resize.
    const int anchorX = Clamp(horizAlign, int(lrAnchorStart), int(lrAnchorEnd));
    const int anchorY = Clamp(vertAlign, int(lrAnchorStart), int(lrAnchorEnd));
    b->Resize(newWidth, newHeight, fillColor, Clamp(fillAlpha, 0, 255), anchorX, anchorY);
    RefreshAttached();
    FinishWork();
}

void TLumeronProc::Fill(TColor color, double opacity)
{
    if (color == kUseBackground) color = Background();
    color = ResolveColor(color);
    // Swaps red and blue while green stays in place, because FillRGB expects red in the high byte:
    // TColor 0x332211 becomes 0x112233.
    const uint32_t rgb = ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
    FillRGB(rgb, opacity);
}

// Paints the operation's rectangle, writing common formats row by row and leaving the others to
// FillRect when opaque or BlendByConversion when translucent. A refused BeginOperation returns at
// once, without EndOperation or FinishWork.
void TLumeronProc::FillRGB(uint32_t rgb, double opacity)
{
    // Opacity outside 0..1 (or not a number) is clamped: 1 and more is opaque, 0 and less
    // leaves the pixels as they are.
    opacity = std::isnan(opacity) ? 0.0 : std::clamp(opacity, 0.0, 1.0);
    TLROperation op;
    if (!BeginOperation({}, true, lrocFill, Caption(lrmsgProcFill), op)) return;
    TLRBitmap& b = *op.Bitmap;
    // The rows are written through raw pointers, so the rectangle must first be cut to the bitmap.
    // If nothing remains, painting is skipped but the operation is still ended.
    const int x1 = std::max(op.X1, 0), y1 = std::max(op.Y1, 0);
    const int x2 = std::min(op.X2, b.Width()), y2 = std::min(op.Y2, b.Height());
    const TRGBv c = Unpack(rgb);
    const TLRPixelFormat f = b.PixelFormat();
    int last = -1;
    if (x1 < x2 && y1 < y2) {
        if (opacity >= 1.0) {
            if (f == lr1g || f == lr8g || f == lr24RGB) {
                const bool bit = rgb >= 0x10000;
                const uint8_t gray = uint8_t(GrayOf(c));
                for (int y = y1; y < y2; ++y) {
                    uint8_t* row = b.Scanline(y);
                    for (int x = x1; x < x2; ++x) {
                        if (f == lr1g) {
                            PutBit(row, x, bit);
                        } else if (f == lr8g) {
                            row[x] = gray;
                        } else {
                            row[3 * x] = uint8_t(c.b);
                            row[3 * x + 1] = uint8_t(c.g);
                            row[3 * x + 2] = uint8_t(c.r);
                        }
                    }
                    ReportProgress(RowProgress(y, y1, y2 - 1), last);
                }
            } else {
                // FillRect wants inclusive corners, and FillValue wants a TColor, so the channels
                // are packed again with red lowest.
                b.FillRect(x1, y1, x2 - 1, y2 - 1, FillValue(b, TColor(c.r | (c.g << 8) | (c.b << 16))));
            }
        } else {
            // Opacity becomes the 0..255 weight of Blend: 0.2 gives 51.
            const int a = Round(opacity * 255);
            if (f == lr24RGB || f == lr32RGB || f == lr8g || f == lr1g || f == lr8p) {
                // The step serves only the two RGB formats in the last branch; for 32-bit pixels
                // the fourth byte is left untouched.
                const int step = f == lr24RGB ? 3 : 4;
                const int gray = GrayOf(c);
                for (int y = y1; y < y2; ++y) {
                    uint8_t* row = b.Scanline(y);
                    for (int x = x1; x < x2; ++x) {
                        if (f == lr8g) {
                            row[x] = uint8_t(Blend(gray, row[x], a));
                        } else if (f == lr1g) {
                            // The bit is widened to 0 or 255, blended and cut at 128. White over a
                            // black pixel sets the bit at a = 128 but leaves it clear at a = 127.
                            const int v = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
                            PutBit(row, x, Blend(gray, v, a) >= 128);
                        } else if (f == lr8p) {
                            const TRGB e = b.GetPaletteEntry(row[x]);
                            // The palette itself stays unchanged: the mix is computed in RGB and
                            // mapped to the closest existing entry, which searches the whole
                            // palette for each pixel.
                            row[x] = uint8_t(NearestPaletteEntry(b, Blend(c.r, e.r, a), Blend(c.g, e.g, a),
                                                                 Blend(c.b, e.b, a)));
                        } else {
                            uint8_t* p = row + x * step;
                            p[0] = uint8_t(Blend(c.b, p[0], a));
                            p[1] = uint8_t(Blend(c.g, p[1], a));
                            p[2] = uint8_t(Blend(c.r, p[2], a));
                        }
                    }
                    ReportProgress(RowProgress(y, y1, y2 - 1), last);
                }
            } else {
                BlendByConversion(b, x1, y1, x2, y2, c, a);
            }
        }
    }
    EndOperation(op);
    FinishWork();
}

}  // namespace lr
