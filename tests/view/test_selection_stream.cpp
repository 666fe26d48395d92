// The selection stream: round trips, every prefix refused with the selection unchanged,
// the oldest layout, the refused layout, damaged fields, and fitting to another picture.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ViewTestHelpers.h"
#include "core/LRStream.h"
#include "view/LRSelectionStream.h"

using namespace lr;
using namespace lrtest;

namespace {

// Turns a view's selection into bytes, which lets the tests below compare two selections by vector
// equality. It works only because saving the same selection twice gives identical bytes.
std::vector<uint8_t> Saved(TLumeronView& v)
{
    TLRMemoryStream s;
    v.SaveSelectionToStream(s);
    return s.Bytes();
}

// Appends the value low byte first, so 13100 (0x332C) becomes 2C 33 00 00. The cast to uint32_t
// comes before the shift, so a negative value also yields its plain two's complement bytes.
void PutI32(std::vector<uint8_t>& b, int32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

// A view with two polygons (one subtracting) on a 101 x 67 picture.
std::unique_ptr<TLumeronView> TwoPolygonView()
{
    auto v = std::make_unique<TLumeronView>();
    FillNoise(*v->Bitmap(), 101, 67);
    v->Update();
    v->SetSelectionBase(lrsbBitmap);
    v->Select(3, 4, 60, 50, 0);
    v->Select(20, 10, 33, 29, 2);
    return v;
}

}  // namespace

// Runs at both mask depths because the rows are packed differently. At one bit per pixel, 101
// columns need 13 bytes, padded to 16, so a mistake in row length or padding shows up here.
TEST(SelectionStream, RoundTripKeepsPolygonsMaskAndBox)
{
    for (int depth : {1, 8}) {
        SCOPED_TRACE(depth);
        auto a = std::make_unique<TLumeronView>();
        FillNoise(*a->Bitmap(), 101, 67);
        a->Update();
        a->SetSelectionMaskDepth(depth);
        a->SetSelectionBase(lrsbBitmap);
        a->Select(3, 4, 60, 50, 0);
        a->Select(20, 10, 33, 29, 2);
        a->Select(70, 40, 99, 66, 1);
        ASSERT_TRUE(a->HasSelection());
        const std::vector<uint8_t> bytes = Saved(*a);
        // The second view gets the same picture size, so no fitting takes place, but neither a
        // depth nor a selection. Whatever matches afterwards must have come from the stream.
        auto b = std::make_unique<TLumeronView>();
        FillNoise(*b->Bitmap(), 101, 67);
        b->Update();
        TLRMemoryStream in(bytes.data(), int64_t(bytes.size()));
        ASSERT_TRUE(b->LoadSelectionFromStream(in, 1));
        // The reader must stop exactly at the end of its own data, so that a selection can sit
        // inside a longer stream.
        EXPECT_EQ(in.Position(), int64_t(bytes.size()));
        EXPECT_TRUE(b->HasSelection());
        EXPECT_EQ(b->SelectionMaskDepth(), depth);
        EXPECT_EQ(b->SelectionPolygon().Points(), a->SelectionPolygon().Points());
        EXPECT_EQ(b->SelectionPolygon().Values(), a->SelectionPolygon().Values());
        EXPECT_EQ(b->SelectionPolygon().Box(), a->SelectionPolygon().Box());
        EXPECT_EQ(b->SelectionPolygon().ShapeKind(), a->SelectionPolygon().ShapeKind());
        const TLRMask& ma = a->SelectionMaskData();
        const TLRMask& mb = b->SelectionMaskData();
        EXPECT_EQ(std::make_tuple(mb.X1(), mb.Y1(), mb.X2(), mb.Y2()), std::make_tuple(ma.X1(), ma.Y1(), ma.X2(), ma.Y2()));
        // Walks the whole picture and not just the mask box, so stray pixels outside the box are
        // caught too.
        for (int y = 0; y < 67; ++y)
            for (int x = 0; x < 101; ++x) ASSERT_EQ(mb.GetPixel(x, y), ma.GetPixel(x, y)) << x << "," << y;
        // Written again it is the same bytes.
        EXPECT_EQ(Saved(*b), bytes);
    }
}

// Pins the byte offsets, so a change that writer and reader share, which a round trip would not
// notice, still fails here. The offsets hold only for one polygon with four points and one value.
TEST(SelectionStream, LayoutOfTheCurrentVersion)
{
    auto v = std::make_unique<TLumeronView>();
    FillNoise(*v->Bitmap(), 10, 3);
    v->Update();
    v->SetSelectionBase(lrsbBitmap);
    v->Select(1, 0, 9, 2, 0);
    const std::vector<uint8_t> b = Saved(*v);
    // Copies with memcpy because the fields after the one-byte flag are not aligned: the shape
    // kind sits at offset 113. The bytes are taken in host order, so the test expects a
    // little-endian machine.
    auto i32 = [&](size_t at) { int32_t x; std::memcpy(&x, b.data() + at, 4); return x; };
    EXPECT_EQ(i32(0), 13100);
    EXPECT_EQ(i32(4), 10);
    EXPECT_EQ(i32(8), 3);
    EXPECT_EQ(i32(12), 4);
    double x0;
    std::memcpy(&x0, b.data() + 16, 8);
    EXPECT_EQ(x0, 1.0);
    // Four int32 fields take 16 bytes and each point is two doubles, so four points end at offset
    // 80.
    const size_t afterPoints = 16 + 4 * 16;
    EXPECT_EQ(i32(afterPoints + 8), 9);      // box x2
    EXPECT_EQ(i32(afterPoints + 16), 1);     // one value
    EXPECT_EQ(i32(afterPoints + 20), 1);     // selecting
    // The box takes 16 bytes, the value count 4 and the single value 4, which puts the flag at
    // offset 104. A second value would move everything from here on.
    const size_t flags = afterPoints + 24;
    EXPECT_EQ(b[flags], 1);                  // has selection
    EXPECT_EQ(i32(flags + 9), 1);            // shape kind: rectangle
    EXPECT_EQ(i32(flags + 13), 1);           // one bit per pixel
    EXPECT_EQ(i32(flags + 17), 1);           // mask box x1
    EXPECT_EQ(i32(flags + 25), 8);           // mask box x2 (inclusive)
    // The 34 bytes are the has-selection flag (1), two int32 fields (8), shape kind (4), bits per
    // pixel (4), mask box (16) and full flag (1). The rows start at offset 138.
    const size_t data = flags + 34;
    // Three rows of four bytes, bottom row first: columns 1..8 set in rows 0..1.
    ASSERT_EQ(b.size(), data + 12);
    EXPECT_EQ(b[data], 0);                   // row 2 is empty
    EXPECT_EQ(b[data + 4], 0x7F);            // row 1: columns 1..7 of the first byte
    EXPECT_EQ(b[data + 5], 0x80);            // and column 8
}

// Cuts the stream at every length from 0 to one byte short of complete, so the end of data falls
// inside each field in turn. A failed load must put the stream back where it started and must not
// touch the view.
TEST(SelectionStream, EveryPrefixFailsAndLeavesTheSelection)
{
    auto src = TwoPolygonView();
    const std::vector<uint8_t> bytes = Saved(*src);
    auto v = std::make_unique<TLumeronView>();
    FillNoise(*v->Bitmap(), 101, 67);
    v->Update();
    v->SetSelectionBase(lrsbBitmap);
    // This selection differs from the one in the stream, so even a partly applied load would
    // change the saved bytes compared after the loop.
    v->Select(5, 5, 9, 8, 0);
    const std::vector<uint8_t> before = Saved(*v);
    for (size_t n = 0; n < bytes.size(); ++n) {
        TLRMemoryStream in(bytes.data(), int64_t(n));
        ASSERT_FALSE(v->LoadSelectionFromStream(in, 1)) << n;
        ASSERT_EQ(in.Position(), 0) << n;
    }
    // One comparison after the loop is enough, since a change made by any prefix would stay in the
    // view.
    EXPECT_EQ(Saved(*v), before);
    EXPECT_TRUE(v->HasSelection());
}

// Each case alters one field of a valid stream, so a refusal can be traced to that field. It calls
// the record reader directly; no view is needed to judge the data.
TEST(SelectionStream, DamagedFieldsAreRefused)
{
    auto src = std::make_unique<TLumeronView>();
    FillNoise(*src->Bitmap(), 10, 3);
    src->Update();
    src->SetSelectionBase(lrsbBitmap);
    src->Select(1, 0, 9, 2, 0);
    const std::vector<uint8_t> good = Saved(*src);
    const size_t afterPoints = 16 + 4 * 16, flags = afterPoints + 24;
    struct Case { const char* what; size_t at; int32_t value; bool byte; };
    // Several values sit just past a limit. Nine points would end at 16 + 9 * 16 = 160, beyond the
    // 150 bytes there are, while eight would still fit. The polygon box has an exclusive right
    // edge, so 10 is allowed and 11 is not; the mask box is inclusive, so 10 is already outside.
    // An x1 of 10 is within the picture but greater than the x2 of 9.
    const Case cases[] = {
        {"negative width", 4, -1, false},
        {"point count past the data", 12, 9, false},
        {"negative point count", 12, -1, false},
        {"point beyond the picture", 20, 0x40340000, false},  // high word of x0: 20.0
        {"box past the picture", afterPoints + 8, 11, false},
        {"box unordered", afterPoints, 10, false},
        {"value count past the data", afterPoints + 16, 1000, false},
        {"has-selection flag 2", flags, 2, true},
        {"three bits per pixel", flags + 13, 3, false},
        {"mask box column = width", flags + 25, 10, false},
        {"mask box half empty", flags + 17, 2147483647, false},
        {"full flag 7", flags + 33, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = good;
        // The flags are one byte wide. Writing four bytes at such an offset would also damage the
        // fields behind it, and the case would no longer test the flag alone.
        if (c.byte) b[c.at] = uint8_t(c.value);
        else std::memcpy(&b[c.at], &c.value, 4);
        TLRSelectionRecord rec;
        TLRMemoryStream in(b.data(), int64_t(b.size()));
        EXPECT_FALSE(LRReadSelectionRecord(in, rec));
        EXPECT_EQ(in.Position(), 0);
    }
    // The unchanged stream reads, and the mask rows must all be there.
    TLRSelectionRecord rec;
    TLRMemoryStream ok(good.data(), int64_t(good.size()));
    EXPECT_TRUE(LRReadSelectionRecord(ok, rec));
    // The missing byte is only padding, as ten columns use two of the four bytes in a row. The
    // reader still insists on complete rows.
    TLRMemoryStream shortRows(good.data(), int64_t(good.size() - 1));
    EXPECT_FALSE(LRReadSelectionRecord(shortRows, rec));
}

// The stream is built by hand because saving produces only the current layout. Its first number,
// 4, is outside the version range and is therefore taken as the width.
TEST(SelectionStream, OldestLayoutWithoutVersionAndTheRefusedVersion)
{
    // No version: width 4, height 2, three integer points, box, has, layer, bits, mask box,
    // full, rows (bottom first).
    std::vector<uint8_t> b;
    PutI32(b, 4);
    PutI32(b, 2);
    PutI32(b, 3);
    // Points are int32 pairs here, 8 bytes each, not the 16-byte double pairs of the current
    // layout.
    for (int v : {0, 0, 2, 0, 0, 2}) PutI32(b, v);
    for (int v : {0, 0, 2, 2}) PutI32(b, v);
    b.push_back(1);
    PutI32(b, 0);
    PutI32(b, 0);
    PutI32(b, 1);
    // The mask box is inclusive, so 0..1 covers the same two columns and rows as the polygon box
    // 0..2 above.
    for (int v : {0, 0, 1, 1}) PutI32(b, v);
    b.push_back(0);
    for (uint8_t row : {0x80, 0xC0}) {   // bottom row: column 0; top row: columns 0..1
        b.push_back(row);
        b.insert(b.end(), 3, 0);
    }
    auto v = std::make_unique<TLumeronView>();
    FillNoise(*v->Bitmap(), 4, 2);
    v->Update();
    TLRMemoryStream in(b.data(), int64_t(b.size()));
    ASSERT_TRUE(v->LoadSelectionFromStream(in, 1));
    EXPECT_TRUE(v->HasSelection());
    EXPECT_EQ(v->SelectionPolygon().Points(), (std::vector<TDPoint>{{0, 0}, {2, 0}, {0, 2}}));
    // This layout carries neither polygon values nor a shape kind, so the reader has to supply
    // them: one selecting polygon and kind 0.
    EXPECT_EQ(v->SelectionPolygon().Values(), (std::vector<int32_t>{1}));
    EXPECT_EQ(v->SelectionPolygon().ShapeKind(), 0);
    const TLRMask& m = v->SelectionMaskData();
    EXPECT_TRUE(m.IsSelected(0, 0));
    EXPECT_TRUE(m.IsSelected(1, 0));
    EXPECT_TRUE(m.IsSelected(0, 1));
    EXPECT_FALSE(m.IsSelected(1, 1));
    // A first number in 13100..14100 is a version; 100001 has no known layout.
    std::vector<uint8_t> cur = Saved(*v);
    for (int32_t ver : {13100, 13555, 14100}) {
        std::memcpy(cur.data(), &ver, 4);
        TLRMemoryStream s(cur.data(), int64_t(cur.size()));
        EXPECT_TRUE(v->LoadSelectionFromStream(s, 1)) << ver;
    }
    int32_t unknown = 100001;
    std::memcpy(cur.data(), &unknown, 4);
    TLRMemoryStream s(cur.data(), int64_t(cur.size()));
    EXPECT_FALSE(v->LoadSelectionFromStream(s, 1));
}

TEST(SelectionStream, FittingToAnotherPictureSize)
{
    // A non-rectangular selection on a 100-pixel-wide picture spanning columns 50..99.
    auto a = std::make_unique<TLumeronView>();
    FillNoise(*a->Bitmap(), 100, 40);
    a->Update();
    a->SetSelectionBase(lrsbBitmap);
    // The points lie on pixel edges, so x = 100 is the right edge of the picture and the last
    // selected column is 99.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{50, 5}, {100, 5}, {100, 35}, {75, 20}}) a->AddSelectionPoint(x, y);
    a->EndSelection();
    ASSERT_EQ(a->SelectionMaskData().X1(), 50);
    ASSERT_EQ(a->SelectionMaskData().X2(), 99);
    const int count = SelectedIn(a->SelectionMaskData(), 0, 0, 100, 40);
    const std::vector<uint8_t> bytes = Saved(*a);
    auto b = std::make_unique<TLumeronView>();
    FillNoise(*b->Bitmap(), 80, 40);
    b->Update();
    TLRMemoryStream in(bytes.data(), int64_t(bytes.size()));
    // Mode 1 moves a selection that would stick out. Its right edge, 100, is 20 past the new width
    // of 80, so columns 50..99 become 30..79. The polygon moves with the mask, and the pixel count
    // stays the same because nothing is cut.
    ASSERT_TRUE(b->LoadSelectionFromStream(in, 1));
    const TLRMask& m = b->SelectionMaskData();
    EXPECT_EQ(m.Width(), 80);
    EXPECT_EQ(m.X1(), 30);
    EXPECT_EQ(m.X2(), 79);
    EXPECT_EQ(SelectedIn(m, 0, 0, 80, 40), count);
    EXPECT_EQ(b->SelectionPolygon().Point(0), (TDPoint{30, 5}));
    // Mode 0 only fits: what lies past the new edge is cut.
    auto c = std::make_unique<TLumeronView>();
    FillNoise(*c->Bitmap(), 80, 40);
    c->Update();
    TLRMemoryStream in0(bytes.data(), int64_t(bytes.size()));
    ASSERT_TRUE(c->LoadSelectionFromStream(in0, 0));
    EXPECT_EQ(c->SelectionMaskData().X1(), 50);
    EXPECT_EQ(c->SelectionMaskData().X2(), 79);
    // An empty selection deselects.
    auto e = std::make_unique<TLumeronView>();
    FillNoise(*e->Bitmap(), 100, 40);
    e->Update();
    const std::vector<uint8_t> empty = Saved(*e);
    TLRMemoryStream ine(empty.data(), int64_t(empty.size()));
    // The target still holds the selection fitted above, so the load has something to clear. The
    // mask keeps the target's width of 80 and does not take the stream's 100.
    ASSERT_TRUE(b->LoadSelectionFromStream(ine, 1));
    EXPECT_FALSE(b->HasSelection());
    EXPECT_EQ(b->SelectionMaskData().Width(), 80);
}

TEST(SelectionStream, PushAndPopRestoreTheSelection)
{
    auto v = TwoPolygonView();
    const std::vector<uint8_t> before = Saved(*v);
    v->PushSelection();
    v->Deselect();
    EXPECT_FALSE(v->HasSelection());
    // This pop also takes the entry off the stack, so the count returns to 0 and the second pop
    // has nothing to restore and reports false.
    EXPECT_TRUE(v->PopSelection(1, true));
    EXPECT_EQ(Saved(*v), before);
    EXPECT_EQ(v->SavedSelectionCount(), 0);
    EXPECT_FALSE(v->PopSelection(1, true));
}

TEST(SelectionStream, FuzzSeedsReachTheDeepPaths)
{
    // Every seed but the one with the unknown version reads in full.
    const std::filesystem::path dir = std::filesystem::path(LR_SOURCE_DIR) / "fuzz/corpus/selection";
    int read = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream f(e.path(), std::ios::binary);
        // The extra parentheses around the first iterator keep the line from being parsed as a
        // function declaration.
        const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        TLRMemoryStream s(b.data(), int64_t(b.size()));
        TLRSelectionRecord rec;
        const bool ok = LRReadSelectionRecord(s, rec);
        EXPECT_EQ(ok, e.path().filename() != "unknown_100001.bin") << e.path();
        // A seed with bytes left over would mean the reader stopped early, so a successful read
        // must also use up the whole file.
        if (ok) EXPECT_EQ(s.Position(), int64_t(b.size())) << e.path();
        read += ok;
    }
    // Without this count, an empty directory would pass with nothing checked. Adding or removing a
    // readable seed means changing the number.
    EXPECT_EQ(read, 5);
}
