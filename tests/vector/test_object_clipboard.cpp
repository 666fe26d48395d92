// Objects through the clipboard: copy, cut and paste with offsets, pictures inside the block,
// the picture fallback, and blocks from elsewhere that do not hold together.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include "platform/LRClipboard.h"
#include "vector/LRVectClipboard.h"
#include "vector/LumeronVect.h"

using namespace lr;

namespace {

// The pen colour marks an object so that a test can recognise its copy after a paste.
int Add(TLumeronVect& v, uint8_t kind, int l, int t, int r, int b, TColor pen = clRed)
{
    TLRVObject o = v.TemplateObject();
    o.BitmapIndex = -1;
    o.Kind = kind;
    o.Left = l; o.Top = t; o.Right = r; o.Bottom = b;
    o.PenColor = pen;
    return v.AddRecord(o);
}

// The page, 400 x 300, is larger than the widget. It is filled directly in the bitmap, so
// ImageChange has to tell the view of the new picture.
struct TView {
    TLumeronVect v;
    TView()
    {
        v.resize(300, 200);
        v.Bitmap()->AllocateAndFill(400, 300, clWhite);
        v.ImageChange(lricsNewImage);
    }
};

TLRBitmap Picture(int w, int h)
{
    TLRBitmap b(w, h, lr24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = b.Scanline(y) + 3 * x;
            // The three bytes follow different patterns over x and y, so swapped channels, rows or
            // columns show up in a comparison.
            p[0] = uint8_t(x * 9); p[1] = uint8_t(y * 13); p[2] = uint8_t(x + y + 50);
        }
    return b;
}

}  // namespace

TEST(ObjectClipboard, CopyTwoThenPasteWithOffsetsReplacesTheSelection)
{
    TView t;
    const int a = Add(t.v, lrokLine, 10, 20, 30, 40, RGBColor(1, 2, 3));
    const int b = Add(t.v, lrokBox, 50, 60, 90, 80, RGBColor(4, 5, 6));
    // Never selected: it must survive the paste and stay out of the copied block.
    Add(t.v, lrokEllipse, 0, 0, 5, 5);
    t.v.SelectObject(a);
    t.v.SelectObject(b);
    t.v.CopyObjectsToClipboard();
    EXPECT_TRUE(platform::ClipboardHasFormat(platform::kMimeLumeronVect));
    EXPECT_TRUE(platform::ClipboardHasFormat(platform::kMimePng)) << "other programs get a picture";
    {
        const std::vector<uint8_t> png = platform::ClipboardBlock(platform::kMimePng);
        QImage img = QImage::fromData(png.data(), int(png.size()), "PNG");
        // Both edges belong to the box: 90 - 10 + 1 = 81 and 80 - 20 + 1 = 61.
        ASSERT_EQ(img.size(), QSize(81, 61)) << "the selected objects' box, 10..90 x 20..80";
        // This is page point (10, 60), off the diagonal line and left of the box; the OR makes the
        // comparison ignore alpha.
        EXPECT_EQ(img.pixel(0, 40) | 0xFF000000u, qRgb(255, 255, 255));
        int inked = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) inked += (img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
        EXPECT_GT(inked, 60) << "the line and the box are drawn";
    }
    std::vector<int> added;
    // Collects the handles in the order of pasting, which is that of copying: added[0] is the
    // line, added[1] the box.
    t.v.OnNewObject = [&](TLumeronVect*, int h) { added.push_back(h); };
    t.v.PasteObjectsFromClipboard(5, 5);
    ASSERT_EQ(t.v.ObjectsCount(), 3);  // the two selected were replaced by the two pasted
    ASSERT_EQ(added.size(), 2u);
    ASSERT_EQ(t.v.SelObjectsCount(), 2);
    const TLRVObject& p0 = *std::as_const(t.v).GetObj(added[0]);
    const TLRVObject& p1 = *std::as_const(t.v).GetObj(added[1]);
    EXPECT_EQ((TRect{p0.Left, p0.Top, p0.Right, p0.Bottom}), (TRect{15, 25, 35, 45}));
    EXPECT_EQ(p0.PenColor, RGBColor(1, 2, 3));
    EXPECT_EQ(p1.Kind, lrokBox);
    EXPECT_EQ((TRect{p1.Left, p1.Top, p1.Right, p1.Bottom}), (TRect{55, 65, 95, 85}));
    EXPECT_TRUE(t.v.IsSelObject(added[0]) && t.v.IsSelObject(added[1]));

    // Offsets with -1 leave the objects where they were copied.
    t.v.PasteObjectsFromClipboard(-1, 0);
    // One offset of -1 is enough. The positions are those stored in the block, not those of the
    // first pasted copies at (15, 25), which this paste has replaced.
    const TLRVObject& q = *std::as_const(t.v).GetObj(t.v.SelObjectAt(0));
    EXPECT_EQ((TRect{q.Left, q.Top, q.Right, q.Bottom}), (TRect{10, 20, 30, 40}));
}

TEST(ObjectClipboard, PictureObjectsCarryTheirPicture)
{
    TView t;
    const int h = Add(t.v, lrokBitmap, 5, 5, 45, 35);
    TLRBitmap pic = Picture(17, 11);
    t.v.SetObjBitmap(h, &pic);
    t.v.SelectObject(h);
    const std::vector<uint8_t> block = t.v.SelectedObjectsBlock();
    std::vector<TClipObject> parsed;
    ASSERT_TRUE(ParseObjectsClipBlock(block.data(), block.size(), parsed));
    ASSERT_EQ(parsed.size(), 1u);
    ASSERT_TRUE(parsed[0].Picture);
    ASSERT_EQ(parsed[0].Picture->Width(), 17);
    // 51 = 17 * 3 bytes, the pixels of one row without any padding after them.
    for (int y = 0; y < 11; ++y) EXPECT_EQ(0, std::memcmp(parsed[0].Picture->Scanline(y), pic.Scanline(y), 51)) << y;
    ASSERT_TRUE(t.v.PasteObjectsBlock(block.data(), block.size(), 5, 5));
    const TLRBitmap* back = t.v.ObjBitmap(t.v.SelObjectAt(0));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Height(), 11);
}

TEST(ObjectClipboard, EveryPrefixAndBadCountOfABlockChangesNothing)
{
    TView t;
    const int a = Add(t.v, lrokLine, 1, 2, 3, 4);
    const int b = Add(t.v, lrokBitmap, 5, 5, 45, 35);
    TLRBitmap pic = Picture(6, 4);
    t.v.SetObjBitmap(b, &pic);
    t.v.SelectObject(a);
    t.v.SelectObject(b);
    std::vector<uint8_t> block = t.v.SelectedObjectsBlock();
    // Cuts the block at roughly a hundred lengths short of the whole; the max keeps the step above
    // zero for a very small block.
    for (size_t n = 0; n < block.size(); n += std::max<size_t>(1, block.size() / 97)) {
        std::vector<TClipObject> parsed;
        EXPECT_FALSE(ParseObjectsClipBlock(block.data(), n, parsed)) << n;
        EXPECT_FALSE(t.v.PasteObjectsBlock(block.data(), n, 5, 5)) << n;
        // A paste replaces the selection, and both objects are selected here, so the block has to
        // be checked in full before anything is removed.
        ASSERT_EQ(t.v.ObjectsCount(), 2) << n;
        ASSERT_EQ(t.v.SelObjectsCount(), 2) << n;
    }
    // The count sits in the first four bytes, and the block holds two objects: the values are
    // negative, one too many, and far beyond what the data could hold.
    for (int32_t count : {-1, 3, 1 << 30}) {
        std::vector<uint8_t> bad = block;
        std::memcpy(bad.data(), &count, 4);
        EXPECT_FALSE(t.v.PasteObjectsBlock(bad.data(), bad.size(), 0, 0)) << count;
        EXPECT_EQ(t.v.ObjectsCount(), 2);
    }
}

TEST(ObjectClipboard, APictureOnTheClipboardBecomesOneCentredPictureObject)
{
    TView t;
    const TLRBitmap pic = Picture(300, 40);  // wider than half the 400-wide page
    QImage img(300, 40, QImage::Format_RGB888);
    for (int y = 0; y < 40; ++y) std::memcpy(img.scanLine(y), const_cast<TLRBitmap&>(pic).Scanline(y), 900);
    // The bitmap keeps its three bytes in the reverse of the red, green, blue order of
    // Format_RGB888, so the colours are swapped before saving.
    img = img.rgbSwapped();
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    // Only a PNG and no object block, which makes the paste take its picture fallback.
    platform::SetClipboardBlocks({{platform::kMimePng, std::vector<uint8_t>(png.begin(), png.end())}});
    Add(t.v, lrokLine, 0, 0, 9, 9);
    t.v.SelectObject(t.v.ObjectAtIndex(0));
    t.v.PasteObjectsFromClipboard(-1, -1);
    ASSERT_EQ(t.v.ObjectsCount(), 1) << "the selection was replaced";
    const int h = t.v.SelObjectAt(0);
    const TLRVObject& o = *std::as_const(t.v).GetObj(h);
    EXPECT_EQ(o.Kind, lrokBitmap);
    // w = min(300, 400 div 2) = 200, h = min(40, 150) = 40, centred on 400 x 300.
    EXPECT_EQ((TRect{o.Left, o.Top, o.Right, o.Bottom}), (TRect{100, 130, 300, 170}));
    ASSERT_NE(t.v.ObjBitmap(h), nullptr);
    // The object is shrunk to 200 pixels, its picture keeps all 300.
    EXPECT_EQ(t.v.ObjBitmap(h)->Width(), 300);
}

TEST(ObjectClipboard, CutRemovesTheSelectedObjects)
{
    TView t;
    const int a = Add(t.v, lrokLine, 1, 2, 3, 4);
    Add(t.v, lrokBox, 5, 6, 7, 8);
    t.v.SelectObject(a);
    t.v.CutObjectsToClipboard();
    EXPECT_EQ(t.v.ObjectsCount(), 1);
    // The cut left nothing selected, so this paste adds to the remaining box instead of replacing
    // it.
    t.v.PasteObjectsFromClipboard(0, 0);
    EXPECT_EQ(t.v.ObjectsCount(), 2);
}
