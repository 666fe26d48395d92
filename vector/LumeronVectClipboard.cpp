// The object clipboard: the selected objects as one block under their own format (the
// number of objects, then each object's record, a picture object's picture as PNG right after
// its record), offered together with a PNG of the objects for other programs. Pasting takes
// the block back, or makes a picture object of any picture on the clipboard.
#include <algorithm>

#include "core/IOParams.h"
#include "core/LRException.h"
#include "core/LRStream.h"
#include "proc/LRPngBlock.h"
#include "platform/LRClipboard.h"
#include "proc/LumeronProc.h"
#include "vector/LRVFile.h"
#include "vector/LRVectClipboard.h"
#include "vector/LumeronVect.h"

namespace lr {

namespace {

// Largest object count a block may claim (each record is far longer than a byte, so a
// larger count cannot be real).
constexpr int32_t kMaxClipObjects = 1 << 20;

bool UsesPicture(const TLRVObject& o) { return o.Kind == lrokBitmap || (o.Kind == lrokMemo && o.MemoHasBitmap); }

}  // namespace

bool ParseObjectsClipBlock(const uint8_t* data, size_t size, std::vector<TClipObject>& objects)
{
    // The block comes from any program: read it whole, aside, before anything changes.
    objects.clear();
    try {
        TLRMemoryStream s(data, int64_t(size));
        TLRByteReader r(s);
        const int32_t n = r.I32LE();
        if (r.Failed() || n < 0 || n > kMaxClipObjects || n > r.Remaining()) return false;
        for (int32_t i = 0; i < n; ++i) {
            std::vector<TLRVObject> one;
            ReadObjectRecord(r, kLRVVersion, one);
            if (r.Failed() || one.size() != 1) return false;
            TClipObject c{std::move(one.front()), nullptr};
            c.Record.BitmapIndex = -1;  // the picture follows the record; indexes are not shared here
            if (UsesPicture(c.Record)) {
                c.Picture = std::make_unique<TLRBitmap>();
                if (!ReadPngFrom(s, *c.Picture)) return false;
            }
            objects.push_back(std::move(c));
        }
    } catch (const ELRException&) {
        objects.clear();
        return false;
    }
    return true;
}

std::vector<uint8_t> TLumeronVect::SelectedObjectsBlock()
{
    TLRMemoryStream s;
    const int n = SelObjectsCount();
    WriteI32LE(s, n);
    for (int i = 0; i < n; ++i) {
        const int h = SelObjectAt(i);
        const TLRVObject* o = std::as_const(*this).GetObj(h);
        if (!o) continue;
        WriteObjectRecord(s, *o, h);
        if (UsesPicture(*o)) {
            const TLRBitmap* pic = ObjBitmap(h);
            TLRBitmap empty(1, 1, lr24RGB);
            WritePngTo(s, pic && !pic->IsEmpty() ? *pic : empty);
        }
    }
    return std::move(s.Bytes());
}

void TLumeronVect::CopyObjectsToClipboard()
{
    std::vector<platform::TClipboardBlock> blocks;
    blocks.push_back({platform::kMimeLumeronVect, SelectedObjectsBlock()});
    // Other programs get a picture of the selected objects, drawn on white.
    if (SelObjectsCount() > 0) {
        TRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int i = 0; i < SelObjectsCount(); ++i)
            if (const TLRVObject* o = std::as_const(*this).GetObj(SelObjectAt(i))) {
                box.left = std::min({box.left, o->Left, o->Right});
                box.top = std::min({box.top, o->Top, o->Bottom});
                box.right = std::max({box.right, o->Left, o->Right});
                box.bottom = std::max({box.bottom, o->Top, o->Bottom});
            }
        const int64_t w = int64_t(box.right) - box.left + 1, h = int64_t(box.bottom) - box.top + 1;
        if (w > 0 && h > 0 && w <= 8192 && h <= 8192) {
            TLRBitmap full(Bitmap()->Width(), Bitmap()->Height(), clWhite, 255);
            for (int i = 0; i < SelObjectsCount(); ++i) DrawObjects(full, true, -1, SelObjectAt(i), ObjAntialias());
            TLRBitmap crop(full, box.left, box.top, box.right, box.bottom);
            TLRMemoryStream png;
            if (!crop.IsEmpty() && WritePngTo(png, crop)) blocks.push_back({platform::kMimePng, std::move(png.Bytes())});
        }
    }
    platform::SetClipboardBlocks(std::move(blocks));
}

void TLumeronVect::CutObjectsToClipboard()
{
    SaveObjectsUndo();
    CopyObjectsToClipboard();
    RemoveObject(lrhAllSelected);
}

bool TLumeronVect::PasteObjectsBlock(const uint8_t* data, size_t size, int OffsetX, int OffsetY)
{
    std::vector<TClipObject> objects;
    if (!ParseObjectsClipBlock(data, size, objects)) return false;
    RemoveObject(lrhAllSelected);
    for (TClipObject& c : objects) {
        if (OffsetX != -1 && OffsetY != -1) {
            c.Record.Left += OffsetX;
            c.Record.Right += OffsetX;
            c.Record.Top += OffsetY;
            c.Record.Bottom += OffsetY;
        }
        const int h = AddRecord(c.Record);
        if (c.Picture) SetObjBitmap(h, c.Picture.get());
        AddToSelection(h);
        DoNewObject(h);
    }
    RepaintObjects();
    return true;
}

void TLumeronVect::PasteObjectsFromClipboard(int OffsetX, int OffsetY)
{
    if (platform::ClipboardHasFormat(platform::kMimeLumeronVect)) {
        SaveObjectsUndo();
        const std::vector<uint8_t> block = platform::ClipboardBlock(platform::kMimeLumeronVect);
        if (PasteObjectsBlock(block.data(), block.size(), OffsetX, OffsetY)) return;
        // A damaged block counts as absent: fall back to a picture, if there is one.
    }
    TLumeronProc reader;  // pastes into its own bitmap, without undo
    if (!reader.CanPaste(lrcpFullImage)) return;
    if (!reader.PasteFromClipboard(lrcpFullImage, true, false, false) || reader.Bitmap()->IsEmpty()) return;
    SaveObjectsUndo();
    RemoveObject(lrhAllSelected);
    const TLRBitmap& pic = *reader.Bitmap();
    const int h = AddNewObject(false);
    TLRVObject& o = *GetObj(h);
    o.Kind = lrokBitmap;
    if (OffsetX == -1 || OffsetY == -1) {
        const int iw = Bitmap()->Width(), ih = Bitmap()->Height();
        const int w = std::min(pic.Width(), iw / 2), hh = std::min(pic.Height(), ih / 2);
        o.Left = (iw - w) / 2;
        o.Right = o.Left + w;
        o.Top = (ih - hh) / 2;
        o.Bottom = o.Top + hh;
    } else {
        o.Left += OffsetX;
        o.Right += OffsetX;
        o.Top += OffsetY;
        o.Bottom += OffsetY;
    }
    SetObjBitmap(h, &pic);
    AddToSelection(h);
    RepaintObjects();
}

}  // namespace lr
