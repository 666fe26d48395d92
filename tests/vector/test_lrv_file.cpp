// The object block: round trips of every kind and field, pictures shared and merged,
// hand-built blocks of older versions, and damaged blocks that must fail cleanly.
#include "vector/LRVFile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/LRBitmap.h"
#include "core/LRException.h"
#include "vector/LRPlugins.h"
#include "vector/LRVectStore.h"

using namespace lr;

namespace {

// Little-endian byte builder for hand-made blocks.
struct Bytes {
    // The block so far. Each method appends to it and returns the builder, so a record reads as
    // one chain in file order.
    std::vector<uint8_t> b;
    Bytes& u8(uint8_t v) { b.push_back(v); return *this; }
    // Lowest byte first: 0x0000FF becomes FF 00 00 00. The cast to unsigned keeps the shift well
    // defined for negative values such as -20.
    Bytes& i32(int32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i))); return *this; }
    Bytes& f64(double v) { uint64_t u; std::memcpy(&u, &v, 8); for (int i = 0; i < 8; ++i) b.push_back(uint8_t(u >> (8 * i))); return *this; }
    Bytes& raw(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); return *this; }
    // A text is its length in bytes as 32 bits, then the bytes, with no terminator.
    Bytes& str(const std::string& s) { i32(int32_t(s.size())); return raw(s); }
    Bytes& zeros(int n) { b.insert(b.end(), size_t(n), 0); return *this; }
};

// Wraps finished records in a block: magic with the version byte, length, scale, picture count,
// then one zlib stream holding the object count and the records. The length stays 0 and there are
// no pictures. The caller must pass an objectCount that matches the records; a group counts as
// one, whatever it contains.
std::vector<uint8_t> Block(int version, const std::vector<uint8_t>& records, int objectCount)
{
    Bytes part;
    part.i32(objectCount);
    part.b.insert(part.b.end(), records.begin(), records.end());
    // compressBound gives room for the worst case; compress puts the real size into len, and the
    // tail must be cut off before the bytes are appended.
    uLongf len = compressBound(uLong(part.b.size()));
    std::vector<uint8_t> z(len);
    compress(z.data(), &len, part.b.data(), uLong(part.b.size()));
    z.resize(len);
    Bytes blk;
    blk.raw("LRV").u8(uint8_t(version)).i32(0).f64(2.5).i32(0);
    blk.b.insert(blk.b.end(), z.begin(), z.end());
    return blk.b;
}

// Common head of a record up to the user data, in the layout of the given version.
void Head(Bytes& r, int v, int kind, const std::string& name)
{
    // The order of these lines is the order in the file, not that of the versions: the field of
    // version 60 comes first and that of 81 before that of 73. Sorting the conditions would shift
    // the fields after them.
    if (v >= 60) r.i32(7);
    r.i32(10).i32(20).i32(110).i32(70).u8(uint8_t(kind));
    if (v >= 77) r.u8(0);
    if (v >= 82) r.u8(0);
    if (v >= 83) r.i32(0);
    if (v >= 86) r.i32(0);
    if (v >= 61) r.u8(1).f64(4.0).i32(5).i32(6);
    if (v >= 79) r.i32(80).u8(1).u8(2).u8(3);
    r.str(name).i32(42).i32(0x0000FF).u8(0).i32(3).i32(0x00FF00).u8(0).u8(15);
    // Version 60 has no opacity in the file; Version60HasNoShadowAndFullOpacity expects 255 there,
    // while a block of version 84 reads back the 200 written here.
    if (v >= 61) r.i32(200);
    if (v >= 64) r.u8(0);
    if (v >= 81) r.u8(0);
    if (v >= 73) r.i32(0);
}

// A block with one memo "ab" of two character formats whose characters use the given
// format indexes (-1: no format of its own).
std::vector<uint8_t> MemoBlock(int v, int32_t first, int32_t second)
{
    Bytes r;
    Head(r, v, lrokMemo, "memo");
    // The count is in characters, not bytes: two UTF-16 units of two bytes each.
    r.i32(2).u8('a').u8(0).u8('b').u8(0);   // text
    r.u8(0);                                // no font
    r.u8(1).i32(first).i32(second);         // format index of each character
    TLRMemoCharFormat f{};
    r.i32(2);
    // The formats are stored as the raw memory of the struct, so its size and layout are part of
    // the file format. The heights 11 and 12 tell them apart.
    for (int i = 0; i < 2; ++i) {
        f.Height = 11 + i;
        const auto* p = reinterpret_cast<const uint8_t*>(&f);
        r.b.insert(r.b.end(), p, p + sizeof f);
    }
    r.u8(0).u8(0).i32(0).i32(0).u8(0).u8(0).i32(0);  // single font .. fixed line height
    r.u8(0).f64(0).f64(0).f64(0).f64(0).u8(0);       // no picture, margins, text brush
    r.u8(1);                                         // TextEditable
    return Block(v, r.b, 1);
}

TLRVParsedBlock Parse(const std::vector<uint8_t>& bytes)
{
    // Fit for blocks that should parse: corrupt data throws, which fails the test, and a refused
    // stream is reported by the check below.
    TLRMemoryStream s(bytes.data(), int64_t(bytes.size()));
    TLRVParsedBlock blk;
    EXPECT_TRUE(ParseObjectsBlock(s, blk));
    return blk;
}

std::vector<uint8_t> Save(TLRVectStore& store, int hobj = lrhAll)
{
    TLRMemoryStream s;
    EXPECT_TRUE(WriteObjectsBlock(store, s, hobj, 1.5));
    return s.Bytes();
}

// Parsing comes first and fills only blk; the store is changed by the commit alone, which takes
// blk over. A failed ASSERT leaves this function, not the calling test.
void Load(TLRVectStore& store, const std::vector<uint8_t>& bytes, bool merge)
{
    TLRMemoryStream s(bytes.data(), int64_t(bytes.size()));
    TLRVParsedBlock blk;
    ASSERT_TRUE(ParseObjectsBlock(s, blk));
    CommitObjectsBlock(store, std::move(blk), merge);
}

TLRLogFont Font(const char* face, int height)
{
    TLRLogFont f;
    f.Height = height;
    f.Weight = 700;
    f.Italic = 1;
    f.Escapement = 450;
    f.SetFace(QString::fromLatin1(face).toStdU16String());
    return f;
}

// Sets every stored field of the record to a value other than its default.
void Decorate(TLRVObject& o, int kind, int i)
{
    o.Kind = uint8_t(kind);
    o.Left = 10 + i; o.Top = 20 + i; o.Right = 200 + i; o.Bottom = 150 + i;
    o.AspectRatioLocked = true;
    o.BlendOperation = 3;
    o.Layer = 0;
    o.Group = 0;
    o.SoftShadow.Enabled = true;
    o.SoftShadow.Radius = 2.5;
    o.SoftShadow.OffsetX = 4;
    o.SoftShadow.OffsetY = -3;
    o.SoftShadow.Intensity = 70;
    o.SoftShadow.ShadowColor = TRGB{10, 20, 30};
    o.Name = "object " + std::to_string(i);
    o.Tag = 1000 + i;
    o.PenColor = 0x123456;
    o.PenStyle = psDash;
    o.PenWidth = 4;
    o.BrushColor = 0x654321;
    o.BrushStyle = bsCross;
    o.Style = lrvsSelectable | lrvsVisible;
    o.Transparency = 128;
    o.DirectFill = true;
    o.FontQuality = 3;
    o.TextEditable = false;
    switch (kind) {
    case lrokLine:
    case lrokLineLabel:
        o.BeginShape = lrvshArrowIn; o.EndShape = lrvshArrowOut; o.ShapeWidth = 7; o.ShapeHeight = 9;
        // A plain line ends here. A line label goes on to its label fields and then falls into the
        // text fields, since it has ends, a label and a text.
        if (kind == lrokLine) break;
        o.LabelBrushColor = 0x00AABB; o.LabelBrushStyle = bsClear; o.LabelPosition = 0; o.LabelBorderShape = 3;
        [[fallthrough]];
    case lrokText:
        o.TextAlign = lrtaCenter; o.TextAutoSize = true;
        // The mu and the euro sign lie outside Latin-1, so storing one byte per character would
        // lose them.
        o.Text = QString::fromUtf8("Größe \u03bcm \u20ac");
        o.Font = Font("DejaVu Sans", -17);
        o.TextCurve = {{0, 0.5}, {0.5, 0}, {1, 0.5}};
        o.TextCurveCharAngle = 30;
        o.TextCurveStretch = false;
        o.TextMirror180 = true;
        break;
    case lrokArc: o.ArcStart = 0.25; o.ArcEnd = 4.5; break;
    case lrokRuler: o.RulerUnit = 3; o.RulerType = 1; o.Font = Font("DejaVu Serif", 11); break;
    case lrokPolyline:
        o.PolylinePoints = {{0, 0}, {50, 10}, {25, 40}, {-5, 30}};
        o.PolylineMinX = -5; o.PolylineMinY = 0; o.PolylineMaxX = 50; o.PolylineMaxY = 40;
        o.PolylineClosed = true;
        break;
    case lrokAngle: o.AnglePoints = {TPoint{1, 2}, TPoint{30, 4}, TPoint{9, 40}}; o.Font = Font("DejaVu Sans", 9); break;
    case lrokMemo: {
        o.Text = QStringLiteral("two\nlines");
        o.Font = Font("DejaVu Sans Mono", -12);
        TLRMemoCharFormat a{}, b{};
        // FaceName is a length byte followed by the characters, hence 4 and then Mono from index
        // 1.
        a.Height = 12; a.Color = 0xFF; a.FaceName[0] = 4; std::memcpy(a.FaceName + 1, "Mono", 4);
        b = a; b.Style = 3; b.BackColor = 0xFFFF00;
        o.MemoCharFormats = {a, b};
        // One entry per character, nine here. Only index 5, the i of lines, uses the second
        // format, so a shift by one would show.
        o.MemoCharFormatIndex.assign(size_t(o.Text.size()), 0);
        o.MemoCharFormatIndex[5] = 1;
        o.MemoSingleFont = false; o.TextAutoSize = true;
        o.MemoLineSpacing = 3; o.MemoBorderColor = 0x00FF00; o.MemoBorderStyle = psDot; o.TextAlign = lrtaJustify;
        o.MemoFixedLineHeight = 14;
        o.MemoMargins = {1.5, 2.5, 3.5, 4.5};
        o.MemoTextBrushStyle = bsClear;
        break;
    }
    default: break;
    }
}

// Compares every field the record stores for its kind (the others read back as zero).
void ExpectSameRecord(const TLRVObject& a, const TLRVObject& b)
{
    const int k = a.Kind;
    EXPECT_EQ(a.Kind, b.Kind);
    EXPECT_EQ((std::vector<int>{a.Left, a.Top, a.Right, a.Bottom}), (std::vector<int>{b.Left, b.Top, b.Right, b.Bottom}));
    EXPECT_EQ(a.AspectRatioLocked, b.AspectRatioLocked);
    EXPECT_EQ(a.BlendOperation, b.BlendOperation);
    EXPECT_EQ(a.Layer, b.Layer);
    EXPECT_EQ(a.Group, b.Group);
    EXPECT_EQ(a.SoftShadow, b.SoftShadow);
    EXPECT_EQ(a.Name, b.Name);
    EXPECT_EQ(a.Tag, b.Tag);
    EXPECT_EQ(a.PenColor, b.PenColor);
    EXPECT_EQ(a.PenStyle, b.PenStyle);
    EXPECT_EQ(a.PenWidth, b.PenWidth);
    EXPECT_EQ(a.BrushColor, b.BrushColor);
    EXPECT_EQ(a.BrushStyle, b.BrushStyle);
    EXPECT_EQ(a.Style, b.Style);
    EXPECT_EQ(a.Transparency, b.Transparency);
    EXPECT_EQ(a.DirectFill, b.DirectFill);
    EXPECT_EQ(a.FontQuality, b.FontQuality);
    EXPECT_EQ(a.TextEditable, b.TextEditable);
    EXPECT_EQ(a.UserData, b.UserData);
    const bool textLike = k == lrokText || k == lrokLineLabel || k == lrokExtended;
    if (textLike || k == lrokMemo || k == lrokBitmap) { EXPECT_EQ(a.Text, b.Text); }
    if (textLike || k == lrokMemo || k == lrokRuler || k == lrokAngle) {
        EXPECT_EQ(a.Font.has_value(), b.Font.has_value());
        if (a.Font && b.Font) { EXPECT_TRUE(*a.Font == *b.Font); }
    }
    if (k == lrokLine || k == lrokLineLabel) {
        EXPECT_EQ(a.BeginShape, b.BeginShape);
        EXPECT_EQ(a.EndShape, b.EndShape);
        EXPECT_EQ(a.ShapeWidth, b.ShapeWidth);
        EXPECT_EQ(a.ShapeHeight, b.ShapeHeight);
    }
    if (k == lrokLineLabel) {
        EXPECT_EQ(a.LabelBrushColor, b.LabelBrushColor);
        EXPECT_EQ(a.LabelBrushStyle, b.LabelBrushStyle);
        EXPECT_EQ(a.LabelPosition, b.LabelPosition);
        EXPECT_EQ(a.LabelBorderShape, b.LabelBorderShape);
    }
    if (k == lrokArc) {
        EXPECT_EQ(a.ArcStart, b.ArcStart);
        EXPECT_EQ(a.ArcEnd, b.ArcEnd);
    }
    if (k == lrokBitmap || (k == lrokMemo && a.MemoHasBitmap)) { EXPECT_EQ(a.BitmapBorder, b.BitmapBorder); }
    if (textLike || k == lrokMemo) {
        EXPECT_EQ(a.TextAlign, b.TextAlign);
        EXPECT_EQ(a.TextAutoSize, b.TextAutoSize);
    }
    if (textLike) {
        EXPECT_EQ(a.TextCurve, b.TextCurve);
        EXPECT_EQ(a.TextCurveCharAngle, b.TextCurveCharAngle);
        EXPECT_EQ(a.TextCurveStretch, b.TextCurveStretch);
        EXPECT_EQ(a.TextMirror180, b.TextMirror180);
    }
    if (k == lrokMemo) {
        EXPECT_EQ(a.MemoCharFormatIndex, b.MemoCharFormatIndex);
        EXPECT_EQ(a.MemoCharFormats.size(), b.MemoCharFormats.size());
        // Bounded by both sizes, because the size check above does not stop the test.
        for (size_t i = 0; i < a.MemoCharFormats.size() && i < b.MemoCharFormats.size(); ++i)
            EXPECT_EQ(0, std::memcmp(&a.MemoCharFormats[i], &b.MemoCharFormats[i], sizeof(TLRMemoCharFormat)));
        EXPECT_EQ(a.MemoSingleFont, b.MemoSingleFont);
        EXPECT_EQ(a.MemoLineSpacing, b.MemoLineSpacing);
        EXPECT_EQ(a.MemoBorderColor, b.MemoBorderColor);
        EXPECT_EQ(a.MemoBorderStyle, b.MemoBorderStyle);
        EXPECT_EQ(a.MemoFixedLineHeight, b.MemoFixedLineHeight);
        EXPECT_EQ(a.MemoHasBitmap, b.MemoHasBitmap);
        EXPECT_EQ(a.MemoMargins, b.MemoMargins);
        EXPECT_EQ(a.MemoTextBrushStyle, b.MemoTextBrushStyle);
    }
    if (k == lrokRuler) {
        EXPECT_EQ(a.RulerUnit, b.RulerUnit);
        EXPECT_EQ(a.RulerType, b.RulerType);
    }
    if (k == lrokPolyline) {
        EXPECT_EQ(a.PolylinePoints, b.PolylinePoints);
        EXPECT_EQ((std::vector<int>{a.PolylineMinX, a.PolylineMinY, a.PolylineMaxX, a.PolylineMaxY}),
                  (std::vector<int>{b.PolylineMinX, b.PolylineMinY, b.PolylineMaxX, b.PolylineMaxY}));
        EXPECT_EQ(a.PolylineClosed, b.PolylineClosed);
    }
    if (k == lrokAngle) { EXPECT_EQ(a.AnglePoints, b.AnglePoints); }
}

TLRBitmap Picture(int w, int h, uint8_t seed, bool alpha)
{
    TLRBitmap bmp;
    bmp.Allocate(w, h, lr24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bmp.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 7 + seed), uint8_t(y * 5), uint8_t(x ^ y)});
    // The alpha channel is touched only on request, so that AlphaChannelIfAny can tell pictures
    // with and without one apart. Column x gets x * 16, so nine columns run from 0 to 128.
    if (alpha)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) bmp.AlphaChannel()->SetPixels_ie8(x, y, uint8_t((x * 16) & 255));
    return bmp;
}

bool SamePixels(const TLRBitmap& a, const TLRBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (!(a.Pixels(x, y) == b.Pixels(x, y))) return false;
    const TLRBitmap* aa = a.AlphaChannelIfAny();
    const TLRBitmap* ba = b.AlphaChannelIfAny();
    // Two pictures without alpha are equal here; alpha on one side only is a difference.
    if (!aa || !ba) return !aa && !ba;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (aa->Pixels_ie8(x, y) != ba->Pixels_ie8(x, y)) return false;
    return true;
}

// A drawing with one object of every kind (plug-ins aside) and pictures.
void FillEveryKind(TLRVectStore& store)
{
    // Counts on the kinds from lrokLine to lrokLineLabel having consecutive values. A kind added
    // between them is included without change, but Decorate and ExpectSameRecord must learn its
    // fields.
    for (int kind = lrokLine; kind <= lrokLineLabel; ++kind) {
        TLRVObject o;
        Decorate(o, kind, kind);
        const int h = store.AddRecord(o);
        store.SetObjUserData(h, std::vector<uint8_t>{uint8_t(kind), 0, 255});
        if (kind == lrokBitmap) {
            // pic dies at the end of this block, while the tests read the object's picture later,
            // so the store has to keep its own copy.
            TLRBitmap pic = Picture(9, 7, 3, true);
            store.SetObjBitmap(h, &pic);
            store.GetObj(h)->BitmapBorder = true;
            store.GetObj(h)->Text = QStringLiteral("caption");
        }
    }
}

}  // namespace

TEST(ObjectFile, EveryKindAndFieldRoundTrips)
{
    TLRVectStore a;
    FillEveryKind(a);
    const std::vector<uint8_t> bytes = Save(a);
    TLRVectStore b;
    Load(b, bytes, false);
    // The loop below uses the same index in both stores, so a different count has to stop the
    // test; it also relies on the order of objects being kept.
    ASSERT_EQ(b.ObjectsCount(), a.ObjectsCount());
    for (int i = 0; i < a.ObjectsCount(); ++i) {
        SCOPED_TRACE(i);
        const TLRVObject& x = *a.GetObj(a.ObjectAtIndex(i));
        const TLRVObject& y = *b.GetObj(b.ObjectAtIndex(i));
        ExpectSameRecord(x, y);
        if (x.Kind == lrokBitmap) {
            ASSERT_TRUE(b.ObjBitmap(b.ObjectAtIndex(i)));
            EXPECT_TRUE(SamePixels(*a.ObjBitmap(a.ObjectAtIndex(i)), *b.ObjBitmap(b.ObjectAtIndex(i))));
        }
    }
    // Load drops the scale and the stream position, so the block is parsed once more to see them.
    TLRMemoryStream s(bytes.data(), int64_t(bytes.size()));
    TLRVParsedBlock blk;
    ASSERT_TRUE(ParseObjectsBlock(s, blk));
    EXPECT_EQ(blk.Scale, 1.5);
    EXPECT_EQ(s.Position(), int64_t(bytes.size()));  // the stream ends right after the block
}

TEST(ObjectFile, BlockLengthCoversMagicToEnd)
{
    TLRVectStore a;
    FillEveryKind(a);
    TLRMemoryStream s;
    // Six bytes in front show that the length counts from the magic and not from the start of the
    // stream.
    s.Write("prefix", 6);
    ASSERT_TRUE(WriteObjectsBlock(a, s, lrhAll, 1));
    const auto& b = s.Bytes();
    int32_t len;
    std::memcpy(&len, b.data() + 6 + 4, 4);
    EXPECT_EQ(len, int32_t(b.size() - 6));
    // W is character 87, so the fourth byte is also the version number.
    EXPECT_EQ(0, std::memcmp(b.data() + 6, "LRVW", 4));
}

TEST(ObjectFile, EmptyViewLoadsEmptyAndKeepsTemplatePicture)
{
    TLRVectStore empty;
    const std::vector<uint8_t> bytes = Save(empty);
    TLRVectStore b;
    FillEveryKind(b);
    TLRBitmap pic = Picture(4, 4, 1, false);
    b.SetObjBitmap(lrhTemplate, &pic);
    Load(b, bytes, false);
    EXPECT_EQ(b.ObjectsCount(), 0);
    ASSERT_TRUE(b.ObjBitmap(lrhTemplate));
    EXPECT_TRUE(SamePixels(*b.ObjBitmap(lrhTemplate), pic));
}

TEST(ObjectFile, SharedPictureWrittenOnceAndMergesKeepTheirOwn)
{
    TLRVectStore a;
    TLRBitmap pic = Picture(16, 16, 9, false);
    for (int i = 0; i < 2; ++i) {
        TLRVObject o;
        Decorate(o, lrokBitmap, i);
        a.SetObjBitmap(a.AddRecord(o), &pic);
    }
    ASSERT_EQ(a.BitmapTable().size(), 1u);
    const std::vector<uint8_t> bytes = Save(a);
    // Header: magic, version, length, scale, picture count 1, presence 2.
    int32_t count, presence;
    // The count sits at 4 + 4 + 8 = 16, after magic, length and scale.
    std::memcpy(&count, bytes.data() + 16, 4);
    std::memcpy(&presence, bytes.data() + 20, 4);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(presence, 2);

    TLRVectStore b;
    Load(b, bytes, true);
    Load(b, bytes, true);
    ASSERT_EQ(b.ObjectsCount(), 4);
    // Sharing holds inside one load only: four objects end with two table entries, though all
    // pixels are equal.
    EXPECT_EQ(b.BitmapTable().size(), 2u);
    // Objects 0 and 1 come from the first load, 2 and 3 from the second, whose picture indexes
    // must be moved past the entries already there.
    const int first = b.GetObj(b.ObjectAtIndex(0))->BitmapIndex;
    const int third = b.GetObj(b.ObjectAtIndex(2))->BitmapIndex;
    EXPECT_NE(first, third);
    EXPECT_EQ(b.GetObj(b.ObjectAtIndex(1))->BitmapIndex, first);
}

TEST(ObjectFile, MergeKeepsObjectsWithoutPicture)
{
    TLRVectStore a;
    TLRBitmap pic = Picture(5, 5, 2, false);
    TLRVObject o;
    Decorate(o, lrokBitmap, 0);
    a.SetObjBitmap(a.AddRecord(o), &pic);
    TLRVObject noPic;
    Decorate(noPic, lrokBitmap, 1);
    a.AddRecord(noPic);
    const std::vector<uint8_t> bytes = Save(a);
    TLRVectStore b;
    Load(b, bytes, true);
    Load(b, bytes, true);
    ASSERT_EQ(b.ObjectsCount(), 4);
    EXPECT_EQ(b.ObjBitmap(b.ObjectAtIndex(1)), nullptr);  // "no picture" is never shifted onto another's
    EXPECT_EQ(b.ObjBitmap(b.ObjectAtIndex(3)), nullptr);
}

TEST(ObjectFile, Version84SingleByteTextsAndSmallFonts)
{
    const int v = 84;
    Bytes r;
    // At version 84 the name is kept as raw bytes, so 0xE9 comes back unchanged, unlike the
    // object's text, which is decoded.
    Head(r, v, lrokText, "caf\xe9");
    r.u8(lrtaRight).u8(1);            // TextAlign, TextAutoSize
    // 0x80 and 0x9F are control characters in Latin-1 but a euro sign and a Y with diaeresis in
    // Windows-1252, so the pair shows which table the reader uses.
    r.i32(5).raw("\x80 x\xe9\x9f");   // single-byte text: euro, space, x, e-acute, Y-diaeresis
    // One flag byte, then five 32-bit values and eight single bytes, 28 in all; with 32 for the
    // face name this makes 60.
    r.u8(1).i32(-20).i32(0).i32(900).i32(0).i32(400).u8(0).u8(1).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0);
    r.raw("Arial").zeros(32 - 5);     // 60-byte font block
    r.i32(0);                         // no text path
    r.u8(1);                          // TextMirror180
    r.u8(0);                          // TextEditable
    TLRVParsedBlock blk = Parse(Block(v, r.b, 1));
    ASSERT_EQ(blk.Records.size(), 1u);
    const TLRVObject& o = blk.Records[0];
    EXPECT_EQ(o.Text, QString::fromUtf8("\u20ac x\u00e9\u0178"));
    ASSERT_TRUE(o.Font);
    EXPECT_EQ(o.Font->Face(), u"Arial");
    EXPECT_EQ(o.Font->Height, -20);
    EXPECT_EQ(o.Font->Escapement, 900);
    EXPECT_EQ(o.Font->Underline, 1);
    EXPECT_EQ(o.TextAlign, lrtaRight);
    // No such angle is in the bytes above; -10 is the value the reader supplies.
    EXPECT_EQ(o.TextCurveCharAngle, -10);
    EXPECT_TRUE(o.TextMirror180);
    EXPECT_FALSE(o.TextEditable);
    EXPECT_EQ(o.Transparency, 200);
    EXPECT_EQ(o.Name, "caf\xe9");
}

TEST(ObjectFile, Version60HasNoShadowAndFullOpacity)
{
    const int v = 60;
    Bytes r;
    Head(r, v, lrokBox, "box");
    // A box of version 60 ends with its head, so the ruler starts at once. The byte for
    // TextEditable does not exist yet and reads back as true.
    Head(r, v, lrokRuler, "ruler");
    r.u8(2).u8(1);  // RulerUnit, RulerType; no font before 65
    TLRVParsedBlock blk = Parse(Block(v, r.b, 2));
    ASSERT_EQ(blk.Records.size(), 2u);
    for (const TLRVObject& o : blk.Records) {
        EXPECT_FALSE(o.SoftShadow.Enabled);
        EXPECT_EQ(o.Transparency, 255);
        EXPECT_TRUE(o.TextEditable);
        EXPECT_EQ(o.Left, 10);
        EXPECT_EQ(o.PenWidth, 3);
    }
    TLRVectStore store;
    CommitObjectsBlock(store, std::move(blk), false);
    const TLRVObject& ruler = *store.GetObj(store.ObjectAtIndex(1));
    ASSERT_TRUE(ruler.Font);  // a ruler without a stored font gets the template's, 12 high, Arial
    EXPECT_EQ(ruler.Font->Height, 12);
    EXPECT_EQ(ruler.Font->Face(), u"Arial");
}

TEST(ObjectFile, NestedGroupRecordsAreFlattened)
{
    const int v = 87;
    Bytes r;
    // The group has kind lrokNone, and after its head comes the count of nested records. Each
    // nested record is complete, down to its own final TextEditable byte. The block counts one
    // record but the parser returns two, and the group itself and its name disappear.
    Head(r, v, lrokNone, "group");
    r.i32(2);
    Head(r, v, lrokBox, "a");
    r.u8(1);
    Head(r, v, lrokEllipse, "b");
    r.u8(1);
    TLRVParsedBlock blk = Parse(Block(v, r.b, 1));
    ASSERT_EQ(blk.Records.size(), 2u);
    EXPECT_EQ(blk.Records[0].Name, "a");
    EXPECT_EQ(blk.Records[1].Kind, lrokEllipse);
}

TEST(ObjectFile, ForeignStreamsAreRefusedWithoutChange)
{
    // Version bytes 48 and 88 lie on either side of the known ones, the third has a wrong magic
    // and the last is too short.
    for (std::string head : {std::string("LRV0"), std::string("LRVX"), std::string("XRVW"), std::string("LR")}) {
        TLRMemoryStream s(head.data(), int64_t(head.size()));
        EXPECT_FALSE(IsObjectsStream(s));
        TLRVParsedBlock blk;
        EXPECT_FALSE(ParseObjectsBlock(s, blk));
        // The stream is back at its start, so a caller can try another format on it.
        EXPECT_EQ(s.Position(), 0);
    }
}

TEST(ObjectFile, CorruptionRaisesAndNeverCrashes)
{
    const int v = 87;
    struct Case { const char* what; std::vector<uint8_t> bytes; };
    std::vector<Case> cases;
    {
        Bytes r; Head(r, v, 13, "bad kind"); r.u8(1);
        cases.push_back({"kind outside the known kinds", Block(v, r.b, 1)});
    }
    {
        Bytes r; Head(r, v, lrokText, "t"); r.u8(0).u8(0).i32(0);
        // Height 1, weight 400 and the flags as zeros; the face name then fills all 32 units,
        // leaving no room for the terminator.
        r.u8(1).i32(1).i32(0).i32(0).i32(0).i32(400).zeros(8);
        for (int i = 0; i < 32; ++i) r.u8('A').u8(0);  // face name without a terminator
        r.i32(0).u8(0).u8(1);
        cases.push_back({"unterminated face name", Block(v, r.b, 1)});
    }
    {
        Bytes r; Head(r, v, lrokMemo, "m");
        r.i32(1).u8('x').u8(0).u8(0).u8(1).i32(5).i32(0);  // index 5 with no formats
        cases.push_back({"format index out of range", Block(v, r.b, 1)});
    }
    // With two formats the valid indexes are -1, 0 and 1, so 2 and -2 are the nearest wrong values
    // on either side.
    cases.push_back({"format index equal to the format count", MemoBlock(v, 0, 2)});
    cases.push_back({"format index below -1", MemoBlock(v, -2, 1)});
    {
        Bytes r; Head(r, v, lrokNone, "g"); r.i32(100001);
        cases.push_back({"too many nested records", Block(v, r.b, 1)});
    }
    {
        // Some two billion points are announced and none follow. Reserving memory for them before
        // looking at the data left would ask for about 16 GB.
        Bytes r; Head(r, v, lrokPolyline, "p"); r.u8(1).i32(0x7FFFFFFF);
        cases.push_back({"vertex count beyond the data", Block(v, r.b, 1)});
    }
    {
        // Block writes a picture count of 0, so no index can be valid.
        Bytes r; Head(r, v, lrokBitmap, "b"); r.i32(3).u8(0).i32(0).u8(1);
        cases.push_back({"picture index beyond the table", Block(v, r.b, 1)});
    }
    {
        Bytes r; Head(r, v, lrokExtended, "x");
        r.u8(0).u8(0).i32(0).u8(0).i32(0).u8(0).u8(1).u8(1).str("NoSuchPlugin");
        cases.push_back({"unregistered plug-in class", Block(v, r.b, 1)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TLRMemoryStream s(c.bytes.data(), int64_t(c.bytes.size()));
        TLRVParsedBlock blk;
        try {
            // Returning at all is a failure here, with true or false. Only ELRException is caught,
            // so another exception type also fails the test.
            ParseObjectsBlock(s, blk);
            ADD_FAILURE() << "no error";
        } catch (const ELRException& e) {
            EXPECT_STREQ(e.what(), "File stream is corrupt");
        }
    }
    // The same memo with the last format and with "no format" loads.
    TLRVParsedBlock blk = Parse(MemoBlock(v, 1, -1));
    ASSERT_EQ(blk.Records.size(), 1u);
    EXPECT_EQ(blk.Records[0].MemoCharFormatIndex, (std::vector<int32_t>{1, -1}));
    EXPECT_EQ(blk.Records[0].MemoCharFormats.size(), 2u);
    EXPECT_EQ(blk.Records[0].MemoCharFormats[1].Height, 12);
}

TEST(ObjectFile, EveryPrefixAndManyByteFlipsFailCleanly)
{
    TLRVectStore a;
    FillEveryKind(a);
    const std::vector<uint8_t> bytes = Save(a);
    TLRVectStore target;
    TLRVObject keep;
    Decorate(keep, lrokBox, 99);
    target.AddRecord(keep);

    // Only parses, without a commit. A refusal and a corruption error both give false; a different
    // error text is reported.
    auto attempt = [&](const std::vector<uint8_t>& data) {
        TLRMemoryStream s(data.data(), int64_t(data.size()));
        TLRVParsedBlock blk;
        bool ok = false;
        try {
            ok = ParseObjectsBlock(s, blk);
        } catch (const ELRException& e) {
            EXPECT_STREQ(e.what(), "File stream is corrupt");
            return false;
        }
        return ok;
    };
    // Stops one byte short of the whole block, which would load. Prefixes shorter than the magic
    // are refused, and longer ones must not yield a result.
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + long(n));
        EXPECT_FALSE(attempt(prefix)) << "prefix " << n;
    }
    // One byte in three keeps the run short. The mask changes with the position, 0x5A at 0 and
    // 0x5D at 3, so not the same bits are hit each time.
    for (size_t pos = 0; pos < bytes.size(); pos += 3) {
        std::vector<uint8_t> flipped = bytes;
        flipped[pos] ^= uint8_t(0x5A + pos);
        attempt(flipped);  // may load or fail; must not crash
    }
    EXPECT_EQ(target.ObjectsCount(), 1);
    EXPECT_EQ(target.GetObj(target.ObjectAtIndex(0))->Name, "object 99");
}
