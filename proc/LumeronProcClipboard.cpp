// TLumeronProc and the system clipboard: copy, cut and paste of the whole picture or of the
// selection. A copy offers the raw block (exact, within the program), a BMP (the classic
// device-independent bitmap with a file header) and PNG (what other programs on this desktop
// read); a paste takes the first of raw, PNG, BMP and any picture Qt can decode that holds
// together - a damaged block counts as absent.
#include <algorithm>
#include <mutex>

#include "core/IOParams.h"
#include "core/LRGlobalSettings.h"
#include "core/LRMask.h"
#include "core/LRMessages.h"
#include "core/LRStream.h"
#include "io/LumeronIO.h"
#include "platform/LRClipboard.h"
#include "proc/LRDib.h"
#include "proc/LRPngBlock.h"
#include "proc/LRRawBitmap.h"
#include "proc/LumeronProc.h"

namespace lr {

namespace {

enum : int { lrmsgClipCut = 6130, lrmsgClipClear, lrmsgClipCutSelection, lrmsgClipDeleteSelection, lrmsgClipPaste };

std::string ClipCaption(int id)
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterDefaultMessages({{lrmsgClipCut, "Cut"},
                                 {lrmsgClipClear, "Clear"},
                                 {lrmsgClipCutSelection, "Cut Selection"},
                                 {lrmsgClipDeleteSelection, "Delete Selection"},
                                 {lrmsgClipPaste, "Paste"}});
    });
    return LRMsg(id);
}

// The first picture on the clipboard that reads cleanly, in the order of preference.
struct TClipPicture {
    TLRBitmap Picture;
    double DpiX = 0, DpiY = 0;  // 0: the block said nothing
};

bool ReadClipboardPicture(TClipPicture& out)
{
    const std::vector<uint8_t> raw = platform::ClipboardBlock(platform::kMimeLumeronRaw);
    if (!raw.empty() && ReadRawBitmap(raw.data(), raw.size(), out.Picture)) return true;
    if (ReadPngBlock(platform::ClipboardBlock(platform::kMimePng), out.Picture)) return true;
    const std::vector<uint8_t> bmp = platform::ClipboardBlock(platform::kMimeBmp);
    if (!bmp.empty() && ReadDib(bmp.data(), bmp.size(), true, out.Picture, &out.DpiX, &out.DpiY)) return true;
    const QImage img = platform::ClipboardImage();
    if (img.isNull()) return false;
    TLRBitmap b(img.hasAlphaChannel() ? img.convertToFormat(QImage::Format_ARGB32) : img.convertToFormat(QImage::Format_RGB888));
    if (b.IsEmpty()) return false;
    out.Picture = b;
    return true;
}

bool ClipboardHasPicture()
{
    return platform::ClipboardHasFormat(platform::kMimeLumeronRaw) || platform::ClipboardHasFormat(platform::kMimePng) ||
           platform::ClipboardHasFormat(platform::kMimeBmp) || platform::ClipboardHasImage();
}

// A copy of the box x1..x2-1, y1..y2-1 taken through the mask: for the DIB, unselected pixels
// (and partly selected ones, in proportion) show `fill`; the raw and PNG forms carry the mask
// as transparency instead.
struct TMaskedCopy {
    TLRBitmap Opaque;      // 24-bit, unselected pixels in the fill colour
    TLRBitmap WithAlpha;   // the picture's format, alpha = mask x own alpha
};

TMaskedCopy CopyThroughMask(const TLRBitmap& src, const TLRMask& mask, int x1, int y1, int x2, int y2, TColor fill)
{
    TMaskedCopy c;
    c.WithAlpha = TLRBitmap(src, x1, y1, x2 - 1, y2 - 1);
    c.Opaque = c.WithAlpha;
    c.Opaque.RemoveAlphaChannel();
    if (c.Opaque.PixelFormat() != lr24RGB) c.Opaque.ConvertTo(lr24RGB);
    const TRGB f = ColorToRGB(fill);
    TLRBitmap* alpha = c.WithAlpha.AlphaChannel();
    const int full = mask.FullValue();
    for (int y = 0; y < c.Opaque.Height(); ++y) {
        uint8_t* p = c.Opaque.Scanline(y);
        uint8_t* a = alpha->Scanline(y);
        for (int x = 0; x < c.Opaque.Width(); ++x, p += 3) {
            int m = mask.GetPixel(x1 + x, y1 + y);
            m = full == 1 ? (m ? 255 : 0) : m;
            a[x] = uint8_t(a[x] * m / 255);
            if (m == 255) continue;
            p[0] = uint8_t((p[0] * m + f.b * (255 - m) + 127) / 255);
            p[1] = uint8_t((p[1] * m + f.g * (255 - m) + 127) / 255);
            p[2] = uint8_t((p[2] * m + f.r * (255 - m) + 127) / 255);
        }
    }
    alpha->SetFull(false);
    return c;
}

// Nearest-neighbour scaling: target (x, y) takes source (min(w-1, x*w/tw), min(h-1, y*h/th)).
TLRBitmap NearestScaled(const TLRBitmap& src, int tw, int th)
{
    TLRBitmap in(src);
    in.RemoveAlphaChannel();
    if (in.PixelFormat() != lr24RGB) in.ConvertTo(lr24RGB);
    TLRBitmap out(tw, th, lr24RGB);
    const int64_t w = in.Width(), h = in.Height();
    const TLRBitmap* sa = src.AlphaChannelIfAny();
    TLRBitmap* oa = sa ? out.AlphaChannel() : nullptr;
    for (int y = 0; y < th; ++y) {
        const int sy = int(std::min<int64_t>(h - 1, y * h / th));
        const uint8_t* s = in.Scanline(sy);
        uint8_t* d = out.Scanline(y);
        for (int x = 0; x < tw; ++x) {
            const int sx = int(std::min<int64_t>(w - 1, x * w / tw));
            std::copy_n(s + 3 * sx, 3, d + 3 * x);
        }
        if (oa) {
            const uint8_t* as = const_cast<TLRBitmap*>(sa)->Scanline(sy);
            uint8_t* ad = oa->Scanline(y);
            for (int x = 0; x < tw; ++x) ad[x] = as[std::min<int64_t>(w - 1, x * w / tw)];
        }
    }
    if (oa) oa->SetFull(false);
    return out;
}

}  // namespace

void TLumeronProc::ClipboardResolution(double& dpiX, double& dpiY) const
{
    dpiX = GlobalSettings().DefaultDpiX;
    dpiY = GlobalSettings().DefaultDpiY;
    if (view_) {
        const TIOParams& p = ViewIO(*view_).Params();
        if (p.DpiX() > 0) dpiX = p.DpiX();
        if (p.DpiY() > 0) dpiY = p.DpiY();
    }
}

bool TLumeronProc::PutBitmapOnClipboard(const TLRBitmap& bitmap, bool writeRaw, double dpiY, double dpiX,
                                        TColor fillColor, const TLRMask* mask, int x1, int y1, int x2, int y2,
                                        bool writePng)
{
    (void)writePng;  // PNG is always offered: it is how pictures travel between programs here
    if (bitmap.Width() <= 1 || bitmap.Height() <= 1) return false;
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, bitmap.Width());
    y2 = std::min(y2, bitmap.Height());
    if (x1 >= x2 || y1 >= y2) return false;
    const bool masked = mask && !const_cast<TLRMask*>(mask)->IsEmpty();
    TLRBitmap plain, withAlpha;
    const TLRBitmap* forDib = &bitmap;
    const TLRBitmap* forRaw = &bitmap;
    if (masked) {
        TMaskedCopy c = CopyThroughMask(bitmap, *mask, x1, y1, x2, y2, fillColor);
        plain = std::move(c.Opaque);
        withAlpha = std::move(c.WithAlpha);
        forDib = &plain;
        forRaw = &withAlpha;
    } else if (x1 > 0 || y1 > 0 || x2 < bitmap.Width() || y2 < bitmap.Height()) {
        plain = TLRBitmap(bitmap, x1, y1, x2 - 1, y2 - 1);
        forDib = forRaw = &plain;
    }
    std::vector<platform::TClipboardBlock> blocks;
    std::vector<uint8_t> bmp = BmpFileBlock(*forDib, dpiX, dpiY);
    if (bmp.empty()) return false;  // without the bitmap the copy fails
    if (writeRaw) {
        std::vector<uint8_t> raw = RawBitmapBlock(*forRaw);
        if (!raw.empty()) blocks.push_back({platform::kMimeLumeronRaw, std::move(raw)});
    }
    std::vector<uint8_t> png = PngBlock(*forRaw);
    if (!png.empty()) blocks.push_back({platform::kMimePng, std::move(png)});
    blocks.push_back({platform::kMimeBmp, std::move(bmp)});
    return platform::SetClipboardBlocks(std::move(blocks));
}

bool TLumeronProc::CopyToClipboard(TLRCopyPasteType scope)
{
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    TLRMask* mask = nullptr;
    bool hasSelection = false;
    ProcessingRect(x1, y1, x2, y2, mask, hasSelection);
    const bool selection = scope == lrcpSelection || (scope == lrcpAuto && hasSelection);
    const bool writeRaw = GlobalSettings().ClipboardCopies(TLRClipboardFormat::lrfLumeron);
    const bool writePng = GlobalSettings().ClipboardCopies(TLRClipboardFormat::lrfPNG);
    double dpiX = 0, dpiY = 0;
    ClipboardResolution(dpiX, dpiY);
    if (!selection) {
        EnsureFormat({}, true);
        TLRBitmap& b = *Bitmap();
        return PutBitmapOnClipboard(b, writeRaw, dpiY, dpiX, clBlack, nullptr, 0, 0, b.Width(), b.Height(), writePng);
    }
    TLRBitmap* b = Bitmap();
    if (!b || !hasSelection) return false;
    // The copy carries the selection as transparency; the picture itself gets no alpha channel.
    return PutBitmapOnClipboard(*b, writeRaw, dpiY, dpiX, Background(), mask, x1, y1, x2, y2, writePng);
}

bool TLumeronProc::CutToClipboard(TLRCopyPasteType scope, bool clearAlpha, bool clearOnly)
{
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    TLRMask* mask = nullptr;
    bool hasSelection = false;
    ProcessingRect(x1, y1, x2, y2, mask, hasSelection);
    if (scope == lrcpAuto && !hasSelection) return false;  // no selection and no layer chosen
    if (scope == lrcpFullImage || scope == lrcpLayer) {
        CheckBitmap();
        if (autoUndo_)
            PushUndo(ClipCaption(clearOnly ? lrmsgClipClear : lrmsgClipCut), lruImage, true, clearOnly ? lrocClear : lrocCut);
        const bool copied = clearOnly || CopyToClipboard(lrcpFullImage);
        if (!copied) return false;
        TLRBitmap& b = *Bitmap();
        if (ImageViewAttached()) b.AllocateAndFill(1, 1, Background());
        else b.Allocate(0, 0, b.PixelFormat());
        RefreshAttached();
        return true;
    }
    TLRBitmap* b = Bitmap();
    if (!b || !hasSelection) return false;
    if (autoUndo_)
        PushUndo(ClipCaption(clearOnly ? lrmsgClipDeleteSelection : lrmsgClipCutSelection), lruImage, true,
                 clearOnly ? lrocDeleteSelection : lrocCutSelection);
    if (!clearOnly && !CopyToClipboard(lrcpSelection)) return false;
    // Paint the selected pixels with the background (and clear their alpha) through the mask.
    TLRBitmap crop(*b, x1, y1, x2 - 1, y2 - 1);
    crop.RemoveAlphaChannel();
    crop.Fill(double(ResolveColor(Background())));
    if (mask && !mask->IsEmpty()) {
        mask->CopyThroughMask(*b, crop, x1, y1);
        if (clearAlpha && b->AlphaChannelIfAny()) {
            TLRBitmap zero(x2 - x1, y2 - y1, lr8g);
            zero.Fill(0);
            mask->CopyThroughMask(*b->AlphaChannel(), zero, x1, y1);
            b->AlphaChannel()->SetFull(false);
        }
    } else {
        b->FillRect(x1, y1, x2 - 1, y2 - 1, double(ResolveColor(Background())));
        if (clearAlpha && b->AlphaChannelIfAny()) {
            b->AlphaChannel()->FillRect(x1, y1, x2 - 1, y2 - 1, 0);
            b->AlphaChannel()->SetFull(false);
        }
    }
    RefreshAttached();
    return true;
}

bool TLumeronProc::CanPaste(TLRCopyPasteType scope, bool forPaste)
{
    (void)forPaste;
    if (scope == lrcpSelection) {
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        TLRMask* mask = nullptr;
        bool hasSelection = false;
        ProcessingRect(x1, y1, x2, y2, mask, hasSelection);
        if (!hasSelection) return false;
    }
    return ClipboardHasPicture();
}

bool TLumeronProc::PasteFromClipboard(TLRCopyPasteType scope, bool maskAlpha, bool fit, bool enlarge)
{
    EnsureFormat({}, true);
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    TLRMask* mask = nullptr;
    bool hasSelection = false;
    ProcessingRect(x1, y1, x2, y2, mask, hasSelection);
    const bool intoSelection = scope == lrcpSelection || (scope == lrcpAuto && hasSelection);
    if (intoSelection && !hasSelection) return false;

    // Read and check the clipboard first: a failed paste pushes no undo entry.
    TClipPicture clip;
    if (!ReadClipboardPicture(clip) || clip.Picture.IsEmpty()) return false;
    TLRBitmap& b = *Bitmap();

    if (!intoSelection) {
        if (autoUndo_) PushUndo(ClipCaption(lrmsgClipPaste), lruImage, true, lrocPaste);
        b = clip.Picture;
        if (!clip.Picture.AlphaChannelIfAny()) b.RemoveAlphaChannel();
        if (view_ && (clip.DpiX > 0 || clip.DpiY > 0)) {
            TIOParams& p = ViewIO(*view_).Params();
            if (clip.DpiX > 0) p.SetDpiX(int(clip.DpiX));
            if (clip.DpiY > 0) p.SetDpiY(int(clip.DpiY));
        }
        RefreshAttached();
        return true;
    }

    const int bw = x2 - x1, bh = y2 - y1;
    if (bw <= 0 || bh <= 0) return false;
    if (autoUndo_) PushUndo(ClipCaption(lrmsgClipPaste), lruImage, true, (enlarge || !fit) ? lrocPasteInSelection : lrocPasteFitInSelection);
    const int pw = clip.Picture.Width(), ph = clip.Picture.Height();
    int tw = bw, th = bh;
    if (fit) {
        double factor = double(pw) / bw > double(ph) / bh ? double(bw) / pw : double(bh) / ph;
        if (factor > 1 && !enlarge) factor = 1;
        // Sides of at least one pixel: a 1000 x 1 picture fitted into a small box stays visible.
        tw = std::max(1, Round(pw * factor));
        th = std::max(1, Round(ph * factor));
    }
    TLRBitmap scaled = NearestScaled(clip.Picture, tw, th);
    if (maskAlpha && scaled.AlphaChannelIfAny()) {
        TLRBitmap& a = *scaled.AlphaChannel();
        const int full = mask ? mask->FullValue() : 1;
        for (int y = 0; y < th; ++y) {
            uint8_t* row = a.Scanline(y);
            for (int x = 0; x < tw; ++x) {
                int m = mask ? mask->GetPixel(x1 + x, y1 + y) : 255;
                m = full == 1 ? (m ? 255 : 0) : m;
                row[x] = uint8_t(row[x] * m / 255);
            }
        }
    }
    std::unique_ptr<TLRBitmap> pastedAlpha = scaled.DetachAlphaChannel();
    if (scaled.PixelFormat() != b.PixelFormat()) scaled.ConvertTo(b.PixelFormat());
    // Lay the pasted picture into a crop of the box (so the box keeps its pixels where the
    // pasted picture does not reach), then write the crop back through the mask.
    TLRBitmap crop(b, x1, y1, x2 - 1, y2 - 1);
    crop.RemoveAlphaChannel();
    for (int y = 0; y < std::min(th, crop.Height()); ++y) {
        const int64_t bytes = std::min<int64_t>(RowLength(std::min(tw, crop.Width()), PixelFormatBits(b.PixelFormat()), 8),
                                                crop.RowLen());
        if (PixelFormatBits(b.PixelFormat()) >= 8) std::copy_n(scaled.Scanline(y), bytes, crop.Scanline(y));
        else
            for (int x = 0; x < std::min(tw, crop.Width()); ++x) {
                uint8_t* d = crop.Scanline(y);
                const bool bit = (scaled.Scanline(y)[x >> 3] >> (7 - (x & 7))) & 1;
                d[x >> 3] = uint8_t(bit ? d[x >> 3] | (0x80 >> (x & 7)) : d[x >> 3] & ~(0x80 >> (x & 7)));
            }
    }
    if (mask) mask->CopyThroughMask(b, crop, x1, y1);
    if (pastedAlpha) {
        TLRBitmap alphaCrop(*b.AlphaChannel(), x1, y1, x2 - 1, y2 - 1);
        for (int y = 0; y < std::min(th, alphaCrop.Height()); ++y)
            std::copy_n(pastedAlpha->Scanline(y), std::min(tw, alphaCrop.Width()), alphaCrop.Scanline(y));
        if (mask) mask->CopyThroughMask(*b.AlphaChannel(), alphaCrop, x1, y1);
        b.AlphaChannel()->SetFull(false);
    }
    RefreshAttached();
    return true;
}

}  // namespace lr
