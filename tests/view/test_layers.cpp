// The layer host: layer 0 is the view's picture, base properties and their text forms,
// per-layer conversions, placement values and change notices.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <memory>

#include "core/LRBitmap.h"
#include "core/LRException.h"
#include "core/LRGlobalSettings.h"
#include "view/LRLayers.h"
#include "view/LumeronView.h"

using namespace lr;

namespace {

// Compares whole strings, so a property line matches only when key, equals sign and value text all
// agree exactly. Position in the list does not matter.
bool HasLine(const std::vector<std::string>& lines, const std::string& l)
{
    return std::find(lines.begin(), lines.end(), l) != lines.end();
}

}  // namespace

TEST(Layers, NewViewHasItsPictureAsLockedLayerZero)
{
    TLumeronView v;
    ASSERT_EQ(v.Layers().Count(), 1);
    EXPECT_EQ(v.Layers().CurrentIndex(), 0);
    TLRLayer* l = v.Layers().Layer(0);
    // ASSERT leaves the test on a null pointer, so the dereferences below are not reached in that
    // case.
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->Kind(), lrlkImage);
    EXPECT_EQ(static_cast<TLRImageLayer*>(l)->Bitmap(), v.Bitmap());   // the very picture
    EXPECT_EQ(v.Layers().CurrentBitmap(), v.Bitmap());
    EXPECT_TRUE(l->Locked());
    EXPECT_FALSE(l->VisibleBox());
    EXPECT_FALSE(l->Modified());   // set up, not changed by the user
    EXPECT_EQ(v.Layers().Layer(1), nullptr);
}

TEST(Layers, LayerZeroConversionsEqualTheViewConversions)
{
    TLumeronView v;
    v.SetBorderStyle(bsNone);
    v.resize(300, 200);
    v.Bitmap()->Allocate(500, 400, lr24RGB);
    v.Update();
    // The zooms cover both layouts. At 25 % the 500 x 400 picture becomes 125 x 100, fits the 300
    // x 200 client and cannot scroll; at 250 % it is 1250 x 1000 and the offsets 37, 11 apply.
    for (double z : {25.0, 100.0, 250.0}) {
        v.SetZoom(z);
        v.SetViewXY(37, 11);
        // Starts left of the client area and ends past its 300 pixels, so the two sets of
        // conversions must also agree outside what is drawn.
        for (int x = -5; x < 320; x += 7) {
            ASSERT_EQ(v.Layers().ScreenToLayerX(0, x), v.ScreenToBitmapX(x)) << z;
            ASSERT_EQ(v.Layers().ScreenToLayerY(0, x), v.ScreenToBitmapY(x)) << z;
            ASSERT_EQ(v.Layers().LayerToScreenX(0, x), v.BitmapToScreenX(x)) << z;
            ASSERT_EQ(v.Layers().LayerToScreenY(0, x), v.BitmapToScreenY(x)) << z;
        }
    }
    // Still at the loop's last state, 250 % and scrolled. A point past the right edge belongs to
    // no layer, which LayerAt reports as -1.
    const TRect r = v.Layers().LayerScreenRect(0);
    EXPECT_EQ(r, v.PictureScreenRect());
    EXPECT_EQ(v.Layers().LayerAt(r.left + 1, r.top + 1), 0);
    EXPECT_EQ(v.Layers().LayerAt(r.right + 5, r.top + 1), -1);
}

TEST(Layers, EffectiveOpacityAndDefaults)
{
    TLRImageLayer l(nullptr);
    EXPECT_EQ(l.Transparency(), 255);
    EXPECT_DOUBLE_EQ(l.EffectiveOpacity(), 1.0);
    l.SetTransparency(128);
    l.SetOpacity(0.5);
    // Both factors multiply: 128 / 255 * 0.5 is about 0.25098, hence the tolerance of 0.001. The
    // 999 set next is clamped to 255.
    EXPECT_NEAR(l.EffectiveOpacity(), 0.251, 0.001);
    l.SetTransparency(999);
    EXPECT_EQ(l.Transparency(), 255);
    EXPECT_EQ(l.ImageResampleFilter(), rfFastLinear);
    EXPECT_FALSE(l.ImageUseResampleFilter());
    EXPECT_EQ(l.BorderColor(), clNone);
    EXPECT_DOUBLE_EQ(l.RotateCenterX(), 0.5);
    EXPECT_FALSE(l.GUID().empty());
    EXPECT_NE(l.GUID(), TLRImageLayer(nullptr).GUID());
}

TEST(Layers, SizeAndPositionReadRules)
{
    TLRBitmap b(70, 30, lr24RGB);
    TLRImageLayer l(&b);
    EXPECT_EQ(l.Width(), 70);     // 0 means the bitmap's size
    EXPECT_EQ(l.Height(), 30);
    l.SetWidth(12.5);
    EXPECT_EQ(l.Width(), 12);     // halves to even
    l.SetWidth(0.2);
    // 0.2 would round to 0, the value that stands for the bitmap's size, so the result is raised
    // to 1.
    EXPECT_EQ(l.Width(), 1);      // never below 1
    l.SetPosX(-3.9);
    // Truncation goes towards zero: -3.9 gives -3, where a floor would give -4. Sizes round,
    // positions do not.
    EXPECT_EQ(l.PosX(), -3);      // truncated
}

TEST(Layers, PropertyStringsInTheirTextForms)
{
    TLRImageLayer l(nullptr);
    const auto lines = l.PropertyStrings();
    EXPECT_TRUE(HasLine(lines, "LRLP_Visible=True"));
    EXPECT_TRUE(HasLine(lines, "LRLP_Transparency=255"));
    EXPECT_TRUE(HasLine(lines, "LRLP_Locked=False"));
    EXPECT_TRUE(HasLine(lines, "LRLP_BorderColor=clNone"));
    EXPECT_TRUE(HasLine(lines, "LRLP_RotateCenterX=0.5"));
    EXPECT_TRUE(HasLine(lines, "LRLP_Opacity=1"));

    // Numbers use '.' whatever the C library's locale says.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied into a string because a later setlocale call may overwrite the buffer the returned
    // pointer refers to.
    const std::string saved = old ? old : "C";
    // Where this locale is missing, setlocale returns null and changes nothing, so the checks
    // still hold but run without a decimal comma.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");   // where installed
    TLRImageLayer a(nullptr);
    a.SetOpacity(0.25);
    a.SetName("Layer one");
    a.SetBorderColor(0x123456);
    a.SetSelected(true);
    a.SetRotate(-12.75);
    // The effect is edited in a local copy; the layer sees the new values only through
    // SetInnerGlow.
    TLRLayerEffect glow = a.InnerGlow();
    glow.Enabled = true;
    glow.Radius = 7;
    a.SetInnerGlow(glow);
    a.SetImageUseResampleFilter(true);
    const auto text = a.PropertyStrings();
    EXPECT_TRUE(HasLine(text, "LRLP_Opacity=0.25"));
    EXPECT_TRUE(HasLine(text, "LRLP_BorderColor=$00123456"));
    TLRImageLayer b(nullptr);
    b.SetPropertyStrings(text);
    // Restored only after both writing and reading, so the two directions run under the comma
    // locale. It comes before the comparisons, which do not depend on it.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_DOUBLE_EQ(b.Opacity(), 0.25);
    EXPECT_DOUBLE_EQ(b.Rotate(), -12.75);
    EXPECT_EQ(b.Name(), "Layer one");
    EXPECT_EQ(b.BorderColor(), TColor(0x123456));
    EXPECT_TRUE(b.Selected());
    EXPECT_TRUE(b.InnerGlow().Enabled);
    EXPECT_EQ(b.InnerGlow().Radius, 7);
    EXPECT_TRUE(b.ImageUseResampleFilter());
    EXPECT_NE(b.GUID(), a.GUID());   // identity is not taken over

    // Unreadable values leave the property alone.
    b.SetPropertyStrings({"LRLP_Transparency=lots", "LRLP_Visible=perhaps", "garbage", "LRLP_Opacity="});
    // The four entries are a non-number, a non-boolean, a line without an equals sign and an empty
    // value. Opacity shows best that nothing was reset: it keeps 0.25 from the earlier text, not
    // the default 1.
    EXPECT_EQ(b.Transparency(), 255);
    EXPECT_TRUE(b.Visible());
    EXPECT_DOUBLE_EQ(b.Opacity(), 0.25);
}

TEST(Layers, PointEntries)
{
    // The words map to marker values of the same kind as coordinates, so one list of entries can
    // hold both; LayerPointText turns a marker back into its word.
    EXPECT_EQ(ParseLayerPoint("MoveTo"), kLRPointMoveTo);
    EXPECT_EQ(ParseLayerPoint("Closed"), kLRPointClosed);
    EXPECT_EQ(ParseLayerPoint("12.5"), 12.5);
    EXPECT_EQ(LayerPointText(kLRPointMoveTo), "MoveTo");
    try {
        ParseLayerPoint("north");
        // Reached only if the parse returns normally. The exception text must repeat the rejected
        // entry.
        FAIL() << "no exception";
    } catch (const ELRException& e) {
        EXPECT_STREQ(e.what(), "Not a valid point: north");
    }
}

TEST(Layers, PlacementValuesAlignOnLayerZero)
{
    TLumeronView v;
    v.Bitmap()->Allocate(100, 60, lr24RGB);
    TLRImageLayer other(40, 20);
    // Resolved against layer 0 through a host: reuse the view's host for the arithmetic.
    other.OnPlacement = [&](TLRLayer& l, int axis, int placement) {
        const TLRLayer* base = v.Layers().Layer(0);
        const int bs = axis == 0 ? base->Width() : base->Height();
        const int ls = axis == 0 ? l.Width() : l.Height();
        // Integer arithmetic on the sizes: centred in x is (100 - 40) / 2 = 30, aligned to the end
        // in y is 60 - 20 = 40.
        const double pos = placement == kLRLayerPosCentre ? (bs - ls) / 2 : placement == kLRLayerPosEnd ? bs - ls : 0;
        // Calls the setter again from inside its own notification, so pos has to be a plain
        // coordinate; a placement value here would bring the handler back in.
        axis == 0 ? l.SetPosX(pos) : l.SetPosY(pos);
    };
    other.SetPosX(kLRLayerPosCentre);
    other.SetPosY(kLRLayerPosEnd);
    EXPECT_EQ(other.PosX(), 30);
    EXPECT_EQ(other.PosY(), 40);
    other.SetPosX(kLRLayerPosStart);
    EXPECT_EQ(other.PosX(), 0);
    other.SetPosX(kLRLayerPosIgnored + 5);
    EXPECT_EQ(other.PosX(), 0);
}

TEST(Layers, ChangesMarkModifiedAndNotifyTheView)
{
    TLumeronView v;
    v.resize(100, 100);
    TLRLayer* l = v.Layers().Layer(0);
    int notices = 0;
    v.Layers().OnLayerChange = [&](int index) {
        EXPECT_EQ(index, 0);
        ++notices;
    };
    l->SetName("background");
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(l->Modified());
    l->SetName("background");   // no change, no notice
    EXPECT_EQ(notices, 1);
    EXPECT_FALSE(v.Layers().IsLayerSelected(0));
    l->SetSelected(true);
    EXPECT_TRUE(v.Layers().IsLayerSelected(0));
    EXPECT_EQ(v.Layers().FirstSelectedLayer(), 0);
    // Clearing the options turns multi-select off. Until here IsLayerSelected followed the layer's
    // own Selected flag; from now on it follows the current index, which is 0.
    v.Layers().SetLayerOptions({});
    l->SetSelected(false);
    EXPECT_TRUE(v.Layers().IsLayerSelected(0));   // without multi-select: the current layer
}

// A new view shows a 1 x 1 picture; new layers measure in the global default unit; image
// layers made after a model bitmap take its size, format and location.
TEST(Layers, NewPictureRulerUnitsAndLayersLikeABitmap)
{
    TLumeronView v;
    EXPECT_EQ(v.Bitmap()->Width(), 1);
    EXPECT_EQ(v.Bitmap()->Height(), 1);
    EXPECT_EQ(v.Bitmap()->PixelFormat(), lr24RGB);

    const uint8_t old = GlobalSettings().DefaultMeasureUnit;
    GlobalSettings().DefaultMeasureUnit = 4;  // centimetres
    TLRImageLayer sized(10, 10);
    // The global setting is shared by the whole process, so it is put back at once. The layer
    // still reports 4 afterwards, which shows that the unit is taken at construction.
    GlobalSettings().DefaultMeasureUnit = old;
    EXPECT_EQ(sized.RulerUnits(), 4);

    TLRBitmap model(37, 21, lr8g);
    TLRImageLayer like(model);
    ASSERT_NE(like.Bitmap(), nullptr);
    // Built from a reference, the layer gets a bitmap of its own; built from a pointer, as in the
    // size test, it works on the caller's bitmap.
    EXPECT_NE(like.Bitmap(), &model);
    EXPECT_EQ(like.Bitmap()->Width(), 37);
    EXPECT_EQ(like.Bitmap()->Height(), 21);
    EXPECT_EQ(like.Bitmap()->PixelFormat(), lr8g);
    EXPECT_EQ(like.Bitmap()->Location(), model.Location());
}

// With an alpha channel a point hits the layer when any pixel up to the tolerance left,
// right, above or below it is not fully transparent.
TEST(Layers, HitTestTakesEveryPixelWithinTheTolerance)
{
    TLumeronView v;
    v.SetBorderStyle(bsNone);
    v.SetCenter(false);
    v.resize(100, 100);
    v.Bitmap()->Allocate(30, 30, lr24RGB);
    v.Bitmap()->AlphaChannel()->Fill(0);
    // The only pixel that is not fully transparent, so each hit below can come from nowhere else.
    v.Bitmap()->AlphaChannel()->SetPixels_ie8(10, 10, 255);
    v.Update();
    const int sx = v.BitmapToScreenX(10), sy = v.BitmapToScreenY(10);
    EXPECT_EQ(v.Layers().LayerAt(sx, sy), 0);
    // Without an explicit tolerance two pixels away is already a miss.
    EXPECT_EQ(v.Layers().LayerAt(sx + 2, sy), -1);
    for (int d = 1; d <= 3; ++d) {
        // Right of the pixel the search finds it to the left; above it, the search finds it below.
        // Distance 3 still counts, 4 does not.
        EXPECT_EQ(v.Layers().LayerAt(sx + d, sy, 3), 0) << d;
        EXPECT_EQ(v.Layers().LayerAt(sx, sy - d, 3), 0) << d;
    }
    EXPECT_EQ(v.Layers().LayerAt(sx + 4, sy, 3), -1);
    // From (12, 12) the search covers row 12 and column 12 only, and the opaque pixel at (10, 10)
    // lies on neither, although both distances are within 3.
    EXPECT_EQ(v.Layers().LayerAt(sx + 2, sy + 2, 3), -1);  // not along a row or column
}
