// The processing frame: binding, the operation prologue and epilogue (selection crop and
// merge through the mask), progress, and the undo/redo stores with every snapshot source.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QImage>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/LRBitmap.h"
#include "core/LRException.h"
#include "core/LRMask.h"
#include "proc/LumeronProc.h"
#include "proc/ProcTestView.h"

using namespace lr;
using lrtest::FillNoise;
using lrtest::PictureBytes;
using lrtest::TProcTestView;

namespace {

// A view with a noise picture and its own processing object (AutoUndo on).
struct TFixture {
    // Declared before proc so that it is destroyed after it: the processing object unregisters
    // from the view when it goes, and the view must still exist then.
    TProcTestView view;
    std::unique_ptr<TLumeronProc> proc;
    explicit TFixture(int w = 37, int h = 23, unsigned seed = 1)
    {
        FillNoise(*view.Bitmap(), w, h, lr24RGB, seed);
        proc = std::make_unique<TLumeronProc>(&view);
    }
};

mode_t FileMode(const std::filesystem::path& p)
{
    // Only the permission bits are returned. A file that cannot be examined gives 0, which never
    // equals the expected 0600, so a missing file fails the check.
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

}  // namespace

// ---------------------------------------------------------------- binding

TEST(ProcBinding, OwnerLessOwnsAnEmptyBitmapAndDoesNotUndo)
{
    // Without a view or a picture the object creates its own bitmap. Automatic undo is off in this
    // state, although the limit and the storage already have their defaults.
    TLumeronProc p;
    ASSERT_NE(p.Bitmap(), nullptr);
    EXPECT_TRUE(p.Bitmap()->IsEmpty());
    EXPECT_TRUE(p.OwnsBitmap());
    EXPECT_FALSE(p.AutoUndo());
    EXPECT_EQ(p.UndoLimit(), 1);
    EXPECT_EQ(p.UndoStorage(), lrFile);
    EXPECT_TRUE(p.AutoConvertFormat());
    EXPECT_EQ(p.ImageIndex(), -1);
}

TEST(ProcBinding, ViewObjectUndoesAndFollowsTheViewsCurrentBitmap)
{
    TFixture f;
    EXPECT_TRUE(f.proc->AutoUndo());
    EXPECT_EQ(f.proc->Bitmap(), f.view.Bitmap());
    EXPECT_FALSE(f.proc->OwnsBitmap());
    lrtest::TTestLayer& l1 = f.view.AddLayer("layer-1");
    FillNoise(*l1.Picture, 5, 5, lr8g, 3);
    // Only the view's index changes and the processing object is not told. It still returns the
    // new layer's picture, because it asks the view at each call instead of keeping a pointer.
    f.view.current = 1;
    EXPECT_EQ(f.proc->Bitmap(), l1.Picture.get());
}

TEST(ProcBinding, ABitmapOperationOnAPictureObjectPushesNothing)
{
    TLRBitmap picture;
    FillNoise(picture, 8, 8, lr24RGB, 9);
    TLumeronProc p(&picture);
    EXPECT_FALSE(p.AutoUndo());
    EXPECT_EQ(p.Bitmap(), &picture);
    // The fill runs on the caller's picture directly. With automatic undo off it stores nothing,
    // whatever the limit says.
    p.Fill(clWhite, 1.0);
    EXPECT_EQ(p.UndoCount(), 0);
    EXPECT_EQ(picture.Pixels_ie24RGB(3, 3), (TRGB{255, 255, 255}));
}

TEST(ProcBinding, AttachingAViewWithoutBitmapRaises)
{
    struct TNoBitmapView : TProcTestView {
        TLRBitmap* Bitmap() override { return nullptr; }
    } v;
    TLumeronProc p;
    // A refused view must leave the object as it was: nothing attached, and its own bitmap still
    // there to work on.
    EXPECT_THROW(p.SetAttachedLumeron(&v), ELRException);
    EXPECT_EQ(p.AttachedLumeron(), nullptr);
    EXPECT_NE(p.Bitmap(), nullptr);
}

TEST(ProcBinding, ViewGoingAwayLeavesAnOwnedEmptyBitmapNotADanglingOne)
{
    auto view = std::make_unique<TProcTestView>();
    FillNoise(*view->Bitmap(), 10, 10, lr24RGB, 2);
    TLumeronProc p(view.get());
    EXPECT_EQ(view->ListenerCount(), 1);
    // The view is destroyed while the processing object is alive. The listener registered above is
    // how the object learns of it and changes to an empty bitmap of its own before the old pointer
    // goes stale.
    view.reset();
    EXPECT_EQ(p.AttachedLumeron(), nullptr);
    ASSERT_NE(p.Bitmap(), nullptr);
    EXPECT_TRUE(p.OwnsBitmap());
    EXPECT_TRUE(p.Bitmap()->IsEmpty());
    p.ResizeCanvas(4, 4, 0, 0, 255, clWhite);   // works on the own bitmap, no crash
    EXPECT_EQ(p.Bitmap()->Width(), 4);
}

TEST(ProcBinding, DestroyedProcessingObjectUnregisters)
{
    TProcTestView view;
    FillNoise(*view.Bitmap(), 4, 4, lr24RGB, 2);
    {
        TLumeronProc p(&view);
        EXPECT_EQ(view.ListenerCount(), 1);
    }
    EXPECT_EQ(view.ListenerCount(), 0);
}

TEST(ProcBinding, AttachBitmapRules)
{
    TFixture f;
    // Passing null does not detach a view. Only a real bitmap replaces it, and that also removes
    // the listener, as the count of 0 below shows.
    f.proc->AttachBitmap(nullptr);   // a view is attached: nothing happens
    EXPECT_EQ(f.proc->AttachedLumeron(), &f.view);
    TLRBitmap outside;
    f.proc->AttachBitmap(&outside);
    EXPECT_EQ(f.proc->AttachedLumeron(), nullptr);
    EXPECT_EQ(f.proc->Bitmap(), &outside);
    EXPECT_EQ(f.view.ListenerCount(), 0);
    // No view is attached at this point, yet the call still has an effect: the outside picture is
    // let go and the object owns a bitmap again. This also matters for lifetime, since outside is
    // destroyed before f.
    f.proc->SetAttachedLumeron(nullptr);
    EXPECT_TRUE(f.proc->OwnsBitmap());
}

TEST(ProcBinding, BackgroundIsTheViewsWhileAttached)
{
    TFixture f;
    // While a view is attached the colour lives in the view. Reading and setting both pass through
    // to it, so there is no second copy to keep in step.
    f.view.background = 0x123456;
    EXPECT_EQ(f.proc->Background(), 0x123456u);
    f.proc->SetBackground(0x654321);
    EXPECT_EQ(f.view.background, 0x654321u);
    TLumeronProc own;
    EXPECT_EQ(own.Background(), 0u);
}

// ---------------------------------------------------------------- frame

TEST(ProcFrame, CheckBitmapRaisesWhenTheCurrentLayerHasNoBitmap)
{
    // Bitmap() still returns a picture, so attaching succeeds. Only the lookup by layer gives
    // null, which is the case CheckBitmap has to catch.
    struct TTextLayerView : TProcTestView {
        TLRBitmap* LayerBitmap(int) override { return nullptr; }
    } v;
    FillNoise(*v.Bitmap(), 4, 4, lr24RGB, 1);
    TLumeronProc p(&v);
    try {
        p.CheckBitmap();
        FAIL() << "no exception";
    } catch (const ELRException& e) {
        EXPECT_STREQ(e.what(), "Active layer does not contain bitmap");
    }
    // The check comes before the snapshot, so a refused fill leaves no undo entry behind.
    EXPECT_THROW(p.Fill(clWhite), ELRException);
    EXPECT_EQ(p.UndoCount(), 0);
}

TEST(ProcFrame, EnsureFormatConvertsOnlyWhenAllowed)
{
    TLRBitmap b;
    FillNoise(b, 6, 5, lr24RGB, 4);
    TLumeronProc p(&b);
    // An empty list accepts any format. With a list, a picture already in one of the formats is
    // left alone; otherwise it is converted if that is allowed, or the call returns false and the
    // picture keeps its format.
    EXPECT_TRUE(p.EnsureFormat({}, true));
    EXPECT_TRUE(p.EnsureFormat({lr24RGB, lr8g}, true));
    EXPECT_EQ(b.PixelFormat(), lr24RGB);
    p.SetAutoConvertFormat(false);
    EXPECT_FALSE(p.EnsureFormat({lr8g}, true));
    EXPECT_EQ(b.PixelFormat(), lr24RGB);
    p.SetAutoConvertFormat(true);
    EXPECT_TRUE(p.EnsureFormat({lr8g}, true));
    EXPECT_EQ(b.PixelFormat(), lr8g);
}

TEST(ProcFrame, ProcessingRectIsTheSelectionBoxClippedToThePicture)
{
    TFixture f(40, 30);
    int x1, y1, x2, y2;
    TLRMask* m = nullptr;
    // Starts as true so that the call has to write false when there is no selection.
    bool sel = true;
    f.proc->ProcessingRect(x1, y1, x2, y2, m, sel);
    EXPECT_EQ((std::vector<int>{x1, y1, x2, y2}), (std::vector<int>{0, 0, 40, 30}));
    EXPECT_FALSE(sel);
    f.view.SelectRect(5, 7, 12, 20);
    f.proc->ProcessingRect(x1, y1, x2, y2, m, sel);
    // SelectRect includes its last column and row, while the processing rectangle ends one past
    // them: 12 and 20 become 13 and 21. The mask returned is the view's own, not a copy.
    EXPECT_EQ((std::vector<int>{x1, y1, x2, y2}), (std::vector<int>{5, 7, 13, 21}));
    EXPECT_TRUE(sel);
    EXPECT_EQ(m, &f.view.mask);
}

TEST(ProcFrame, SelectionOperationChangesOnlySelectedPixelsAndBlendsPartialValues)
{
    TFixture f(30, 20, 7);
    const TLRBitmap before(*f.view.Bitmap());
    // An eight-bit mask: full in a block, partial degrees on one row, a hole in the middle.
    f.view.SelectRect(4, 3, 20, 12, 8);
    // These degrees go to columns 6 to 11 of row 5. They cover the faintest value, both sides of
    // the middle and one just below full.
    const int degrees[] = {1, 64, 127, 128, 200, 254};
    for (int i = 0; i < 6; ++i) f.view.mask.SetPixel(6 + i, 5, degrees[i]);
    f.view.mask.SetPixel(10, 8, 0);
    // The pixels are edited directly, so the mask's bounds are computed again from the final
    // contents before the fill uses them.
    f.view.mask.RecomputeBounds();
    const TRGB colour{40, 200, 90};   // blue, green, red bytes as stored
    // The same colour as above in TColor order: red 90 in the low byte, then green 200, then blue
    // 40.
    f.proc->Fill(TColor(90 | (200 << 8) | (40 << 16)), 1.0);
    const TLRBitmap& after = *f.view.Bitmap();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            const int m = f.view.mask.GetPixel(x, y);
            const TRGB a = after.Pixels_ie24RGB(x, y), b = before.Pixels_ie24RGB(x, y);
            // Degree 0 covers the area around the block and the hole inside it. Both must keep
            // their bytes exactly, with no tolerance.
            if (m == 0) {
                ASSERT_EQ(a, b) << x << "," << y;
            } else {
                // Eight-bit masks blend by m / 256, so even 255 lands one level short.
                // Within two levels of the linear blend by the degree.
                auto near = [m](int got, int t, int s) { return std::abs(got - (t + (s - t) * m / 255.0)) <= 2.0; };
                // The first value after the result is the old pixel, the second the fill colour.
                // For degree 128, old 0 and colour 200 the line gives 200 * 128 / 255 = 100.4, and
                // blending by 128 / 256 gives 100.
                EXPECT_TRUE(near(a.r, b.r, colour.r) && near(a.g, b.g, colour.g) && near(a.b, b.b, colour.b))
                    << "degree " << m << " at " << x;
            }
        }
    EXPECT_EQ(f.view.changes.back(), lricsProcessing);

    // A one-bit selection replaces exactly, and only inside.
    f.view.SelectRect(1, 1, 2, 2, 1);
    // A new copy is needed because the first fill has already changed the picture. The last two
    // checks look at the columns just outside the selection, 3 and 0.
    const TLRBitmap before1(*f.view.Bitmap());
    f.proc->Fill(TColor(90 | (200 << 8) | (40 << 16)), 1.0);
    EXPECT_EQ(f.view.Bitmap()->Pixels_ie24RGB(1, 1), colour);
    EXPECT_EQ(f.view.Bitmap()->Pixels_ie24RGB(2, 2), colour);
    EXPECT_EQ(f.view.Bitmap()->Pixels_ie24RGB(3, 2), before1.Pixels_ie24RGB(3, 2));
    EXPECT_EQ(f.view.Bitmap()->Pixels_ie24RGB(0, 1), before1.Pixels_ie24RGB(0, 1));
}

TEST(ProcFrame, CropAlphaIsMergedBackThroughTheMask)
{
    TFixture f(12, 10, 5);
    f.view.SelectRect(2, 2, 6, 6);
    TLROperation op;
    // With a selection the operation works on a crop of it, here columns and rows 2 to 6, so 5 x
    // 5. The coordinates in op are relative to the crop, hence X2 is 5 and not 7.
    ASSERT_TRUE(f.proc->BeginOperation({}, true, -1, "", op));
    ASSERT_NE(op.Crop, nullptr);
    EXPECT_EQ(op.Bitmap->Width(), 5);
    EXPECT_EQ(op.X2, 5);
    op.Bitmap->AlphaChannel()->Fill(77);
    // The flag says whether the alpha is opaque throughout. It has to follow the values, and the
    // merge must carry it to the picture, as checked below.
    op.Bitmap->AlphaChannel()->SetFull(false);
    f.proc->EndOperation(op);
    const TLRBitmap* a = f.view.Bitmap()->AlphaChannelIfAny();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Pixels_ie8(2, 2), 77);
    EXPECT_EQ(a->Pixels_ie8(6, 6), 77);
    // Just outside the selection, on the right and on the left, the alpha stays opaque: the merge
    // goes through the mask and does not spread the crop's 77.
    EXPECT_EQ(a->Pixels_ie8(7, 6), 255);
    EXPECT_EQ(a->Pixels_ie8(1, 2), 255);
    EXPECT_FALSE(a->Full());
    EXPECT_EQ(f.proc->UndoCount(), 0);   // operation code -1
}

TEST(ProcFrame, RefusedFormatKeepsThePreviousUndoEntryAndRedo)
{
    TFixture f(16, 16, 3);
    // At limit one a new entry pushes out the previous one. If BeginOperation stored its snapshot
    // before testing the format, a refused operation would cost the user the only undo step.
    f.proc->SetUndoLimit(1);
    f.proc->Fill(clRed, 1.0);
    ASSERT_EQ(f.proc->UndoCount(), 1);
    f.proc->Fill(clBlue, 1.0);
    f.proc->Undo(true);   // one redo entry now
    ASSERT_EQ(f.proc->RedoCount(), 1);
    f.proc->SetAutoConvertFormat(false);
    TLROperation op;
    // The picture is 24-bit, the operation accepts only lr8g and conversion is off, so this
    // returns false. The redo entry must survive, because nothing has been done to the picture.
    EXPECT_FALSE(f.proc->BeginOperation({lr8g}, false, 55, "Gray only", op));
    EXPECT_EQ(f.proc->RedoCount(), 1);
    ASSERT_EQ(f.proc->UndoCount(), 0);   // undo(true) moved the only entry
    // Moves the entry back to the undo store, so that the second refusal can be tested against an
    // existing undo entry.
    f.proc->Redo(true);
    ASSERT_EQ(f.proc->UndoCount(), 1);
    EXPECT_FALSE(f.proc->BeginOperation({lr8g}, false, 55, "Gray only", op));
    EXPECT_EQ(f.proc->UndoCount(), 1);
    int index = 0, code = 0;
    std::string caption;
    TLRUndoSource src;
    f.proc->UndoEntryInfo(0, src, index, caption, code);
    EXPECT_EQ(caption, "Fill");
    EXPECT_EQ(code, lrocFill);
}

TEST(ProcFrame, ProgressRuleAndFinish)
{
    EXPECT_EQ(TLumeronProc::RowProgress(9, 0, 9), 105);   // ten rows: the last reports 105
    // A row counts as done when it is reported, so the first of ten gives 10 and not 0.
    EXPECT_EQ(TLumeronProc::RowProgress(0, 0, 9), 10);
    TLRBitmap b;
    FillNoise(b, 5, 10, lr24RGB, 1);
    TLumeronProc p(&b);
    std::vector<int> seen;
    int finished = 0;
    p.OnProgress = [&](void* s, int per) {
        EXPECT_EQ(s, &p);
        seen.push_back(per);
    };
    p.OnFinishWork = [&](void*) { ++finished; };
    p.Fill(clWhite, 1.0);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);
    // The last row reports 105, and finishing the work then reports 100. The final value is
    // therefore lower than the one before it.
    EXPECT_EQ(seen[seen.size() - 2], 105);
    EXPECT_EQ(finished, 1);
    // The loop stops before the last report, which belongs to finishing and not to the rows. Among
    // the others no percentage may come twice in a row.
    for (size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]);
    int last = -1;
    seen.clear();
    // The caller's variable remembers the last percentage sent. The first call stores 5 in it, so
    // the second finds nothing new and stays silent.
    p.ReportProgress(5, last);
    p.ReportProgress(5, last);
    EXPECT_EQ(seen.size(), 1u);
}

// ---------------------------------------------------------------- undo store

TEST(UndoStore, OutOfRangeGettersGiveEmptyValuesAndSettersAreIgnored)
{
    TLRUndoStore s;
    s.Append(std::make_unique<TLRUndoSnapshot>(std::make_unique<TLRMemoryStream>()), lruSelection, 4, 12);
    // One below the range, one just past the single entry, and one far away.
    for (int i : {-1, 1, 100}) {
        // The caption is passed by reference and must keep the caller's text for a bad index,
        // while the other getters return fixed empty values.
        std::string caption = "kept";
        s.GetCaption(i, caption);
        EXPECT_EQ(caption, "kept");
        EXPECT_EQ(s.Source(i), lruUnknown);
        EXPECT_EQ(s.OperationCode(i), 0);
        EXPECT_EQ(s.ImageIndex(i), -1);
        EXPECT_EQ(s.LayerIndex(i), -1);
        EXPECT_EQ(s.Snapshot(i), nullptr);
        s.SetCaption(i, "x");
        s.SetOperationCode(i, 9);
        s.Delete(i);
    }
    ASSERT_EQ(s.Count(), 1);
    EXPECT_EQ(s.Source(0), lruSelection);
    EXPECT_EQ(s.ImageIndex(0), 4);
    EXPECT_EQ(s.OperationCode(0), 12);
    EXPECT_EQ(s.LayerIndex(0), -1);
    EXPECT_EQ(s.Caption(0), "");

    // The same rule through the processing object. Its results start with odd values to show which
    // are overwritten: source, index and code are reset, the caption is not.
    TFixture f;
    TLRUndoSource src = lruLayer;
    int index = 7, code = 7;
    std::string caption = "kept";
    f.proc->UndoEntryInfo(0, src, index, caption, code);
    EXPECT_EQ(src, lruUnknown);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(caption, "kept");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(f.proc->UndoCaption(3), "");
    EXPECT_EQ(f.proc->RedoCaption(-1), "");
}

TEST(Undo, LimitOneTwoOperationsKeepOneEntryTheStateBeforeTheSecond)
{
    TFixture f;
    f.proc->Fill(clRed, 1.0);
    const std::vector<uint8_t> afterFirst = PictureBytes(*f.view.Bitmap());
    // The snapshot for this fill replaces the one holding the original picture, so the first
    // operation can no longer be undone.
    f.proc->Fill(clBlue, 0.5);
    ASSERT_EQ(f.proc->UndoCount(), 1);
    f.proc->Undo(false);
    EXPECT_EQ(PictureBytes(*f.view.Bitmap()), afterFirst);
}

TEST(Undo, LimitZeroStoresNothingAndRaisesNoEvent)
{
    TFixture f;
    f.proc->SetUndoLimit(0);
    int events = 0;
    f.proc->OnSaveUndo = [&](void*, TLRUndoSource) { ++events; };
    f.proc->Fill(clRed, 1.0);
    // A direct push obeys the limit as well. At zero neither the entry nor the event appears, but
    // the fill itself still takes place.
    f.proc->PushUndo(lruSelection);
    EXPECT_EQ(f.proc->UndoCount(), 0);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(f.view.Bitmap()->Pixels_ie24RGB(0, 0), (TRGB{0, 0, 255}));
}

TEST(Undo, TinyPictureStoresNoEntryButRaisesTheEvent)
{
    TFixture f(1, 1);
    std::vector<TLRUndoSource> events;
    f.proc->OnSaveUndo = [&](void*, TLRUndoSource s) { events.push_back(s); };
    f.proc->Fill(clRed, 1.0);
    EXPECT_EQ(f.proc->UndoCount(), 0);
    // The event is raised although the store stays empty, so a handler cannot take it as proof
    // that an entry exists.
    EXPECT_EQ(events, std::vector<TLRUndoSource>{lruImage});
}

TEST(Undo, UndoThenRedoRestoresExactPixels)
{
    TFixture f(53, 31, 11);
    f.proc->SetUndoLimit(5);
    const std::vector<uint8_t> original = PictureBytes(*f.view.Bitmap());
    f.view.SelectRect(3, 4, 40, 20);
    f.proc->Fill(0x336699, 0.37);
    const std::vector<uint8_t> filled = PictureBytes(*f.view.Bitmap());
    // Guards the test itself: if the blend changed nothing, the comparisons after undo and redo
    // would pass without proving anything.
    ASSERT_NE(filled, original);
    // With true the entry leaves the undo store and the present picture goes to redo under the
    // same caption. The change is reported as a replacement, not as processing.
    f.proc->Undo(true);
    EXPECT_EQ(PictureBytes(*f.view.Bitmap()), original);
    EXPECT_EQ(f.proc->UndoCount(), 0);
    EXPECT_EQ(f.proc->RedoCount(), 1);
    EXPECT_EQ(f.proc->RedoCaption(0), "Fill");
    EXPECT_EQ(f.view.changes.back(), lricsReplaced);
    f.proc->Redo(true);
    EXPECT_EQ(PictureBytes(*f.view.Bitmap()), filled);
    EXPECT_EQ(f.proc->UndoCount(), 1);
    EXPECT_EQ(f.proc->RedoCount(), 0);
}

TEST(Undo, UndoWithoutRedoTwiceRestoresTheSameStateAndKeepsTheCount)
{
    TFixture f;
    const std::vector<uint8_t> original = PictureBytes(*f.view.Bitmap());
    f.proc->Fill(clRed, 1.0);
    // With false the entry is only read: it stays in the undo store, and the same state can be
    // restored again.
    f.proc->Undo(false);
    EXPECT_EQ(PictureBytes(*f.view.Bitmap()), original);
    f.proc->Fill(clGreen, 1.0);   // the entry was replaced by this operation's
    f.proc->Undo(false);
    f.proc->Undo(false);
    EXPECT_EQ(f.proc->UndoCount(), 1);
    EXPECT_EQ(PictureBytes(*f.view.Bitmap()), original);
}

TEST(Undo, UndoAtOneOnThreeEntriesMovesTheRightOnes)
{
    TFixture f(20, 20, 21);
    f.proc->SetUndoLimit(10);
    // Holds the picture before any step at index 0 and the picture after step n at index n. An
    // undo entry for step n therefore matches states[n - 1].
    std::vector<std::vector<uint8_t>> states{PictureBytes(*f.view.Bitmap())};
    const char* captions[] = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i) {
        TLROperation op;
        ASSERT_TRUE(f.proc->BeginOperation({}, false, 100 + i, captions[i], op));
        // The three squares overlap but are shifted by one pixel and have different colours, so
        // each step leaves a picture of its own.
        op.Bitmap->FillRect(i, i, 10 + i, 10 + i, double(0x102030 * (i + 1)));
        f.proc->EndOperation(op);
        states.push_back(PictureBytes(*f.view.Bitmap()));
    }
    ASSERT_EQ(f.proc->UndoCount(), 3);
    // Position 1 is "second", as "third" is the newest. Both entries move to redo one after the
    // other, each with the picture that followed its step, so the two redo calls below can replay
    // them in order.
    f.proc->UndoAt(1, true);
    EXPECT_EQ(PictureBytes(*f.view.Bitmap()), states[1]);   // before the second step
    ASSERT_EQ(f.proc->UndoCount(), 1);
    EXPECT_EQ(f.proc->UndoCaption(0), "first");
    ASSERT_EQ(f.proc->RedoCount(), 2);
    // The older redo entry is the newest step, the newest is the second step.
    EXPECT_EQ(f.proc->RedoCaption(0), "second");
    EXPECT_EQ(f.proc->RedoCaption(1), "third");
    TLRUndoSource src;
    int index, code;
    std::string caption;
    f.proc->RedoEntryInfo(1, src, index, caption, code);
    EXPECT_EQ(code, 102);
    EXPECT_EQ(index, 0);   // no image index: the layer index
    f.proc->Redo(true);
    EXPECT_EQ(PictureBytes(*f.view.Bitmap()), states[2]);
    f.proc->Redo(true);
    EXPECT_EQ(PictureBytes(*f.view.Bitmap()), states[3]);
    EXPECT_EQ(f.proc->UndoCount(), 3);
    EXPECT_EQ(f.proc->UndoCaption(0), "third");
}

TEST(Undo, OutOfRangeUndoDoesNothingAndTellsNobody)
{
    TFixture f;
    f.proc->Fill(clRed, 1.0);
    const size_t changes = f.view.changes.size();
    const auto bytes = PictureBytes(*f.view.Bitmap());
    // One entry exists, so index 1 is just past the end, and the redo store is empty. Such calls
    // must not even report a change, or the view would react to nothing.
    f.proc->UndoAt(1, true);
    f.proc->UndoAt(-1, true);
    f.proc->RedoAt(0, true);
    EXPECT_EQ(f.view.changes.size(), changes);
    EXPECT_EQ(PictureBytes(*f.view.Bitmap()), bytes);
    EXPECT_EQ(f.proc->UndoCount(), 1);
}

TEST(Undo, AnOperationEmptiesRedo)
{
    TFixture f;
    f.proc->Fill(clRed, 1.0);
    f.proc->Undo(true);
    ASSERT_EQ(f.proc->RedoCount(), 1);
    // New work makes the undone future unreachable: redoing it would replace the blue picture by
    // one that never followed it.
    f.proc->Fill(clBlue, 1.0);
    EXPECT_EQ(f.proc->RedoCount(), 0);
}

TEST(Undo, HandlerThatHandlesSkipsTheRestore)
{
    TFixture f;
    const auto original = PictureBytes(*f.view.Bitmap());
    f.proc->Fill(clRed, 1.0);
    const auto filled = PictureBytes(*f.view.Bitmap());
    int calls = 0;
    f.proc->OnUndoRedo = [&](void*, bool isUndo, TLRUndoSource s, TLRUndoSnapshot* obj, int index, bool& handled) {
        ++calls;
        EXPECT_TRUE(isUndo);
        EXPECT_EQ(s, lruImage);
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(PictureBytes(*obj->Bitmap()), original);
        EXPECT_EQ(index, -1);
        // Setting this tells the processing object that the handler has done the restore. The
        // snapshot is then not applied, and the red picture stays.
        handled = true;
    };
    f.proc->Undo(false);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(PictureBytes(*f.view.Bitmap()), filled);
}

TEST(Undo, ImageSnapshotsLiveInPrivateTemporaryFilesRemovedWithTheirEntry)
{
    TFixture f(64, 48);
    f.proc->Fill(clRed, 1.0);
    const TLRBitmap* snap = f.proc->UndoStore().Snapshot(0)->Bitmap();
    ASSERT_EQ(snap->Location(), lrFile);
    // The name is copied out of the snapshot, because discarding the entry below destroys the
    // bitmap that snap points to.
    const std::filesystem::path file = snap->TempFileName();
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(std::filesystem::exists(file));
    // Only the owner may read or write the file, since it holds the user's picture.
    EXPECT_EQ(FileMode(file), mode_t(0600));
    f.proc->DiscardUndo();
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(Undo, SelectionSnapshotRestoresTheSelectionThroughTheStream)
{
    TFixture f(30, 30);
    f.view.SelectRect(2, 3, 9, 12, 8);
    // A partial degree in an eight-bit mask shows that the stream keeps the values and not just
    // the outline.
    f.view.mask.SetPixel(4, 4, 99);
    const TLRMask saved = f.view.mask;
    f.proc->PushUndo(lruSelection);
    f.view.SelectRect(20, 20, 25, 28);
    // The present selection is saved for redo before the old one is loaded, so the one-bit
    // rectangle can come back below, where a selected pixel reads 1.
    f.proc->Undo(true);
    EXPECT_EQ(f.view.lastLoadMode, 1);
    ASSERT_TRUE(f.view.hasSelection);
    EXPECT_EQ(f.view.mask.GetPixel(4, 4), 99);
    EXPECT_EQ(f.view.mask.X1(), saved.X1());
    EXPECT_EQ(f.view.mask.Y2(), saved.Y2());
    EXPECT_EQ(f.view.mask.GetPixel(21, 21), 0);
    f.proc->Redo(true);
    EXPECT_EQ(f.view.mask.GetPixel(21, 21), 1);
    EXPECT_EQ(f.view.mask.GetPixel(4, 4), 0);
}

TEST(Undo, SourcesThatDoNotFitTheViewStoreNothingButRaiseTheEvent)
{
    TLRBitmap b;
    FillNoise(b, 10, 10, lr24RGB, 1);
    TLumeronProc p(&b);
    std::vector<TLRUndoSource> events;
    p.OnSaveUndo = [&](void*, TLRUndoSource s) { events.push_back(s); };
    // Selections, objects and layers need a view, and this object has only a picture. The direct
    // pushes still raise the event although automatic undo is off.
    for (TLRUndoSource s : {lruSelection, lruObject, lruLayer, lruFullLayer, lruObjectsAndLayers, lruUnknown})
        p.PushUndo(s);
    EXPECT_EQ(p.UndoCount(), 0);
    EXPECT_EQ(events.size(), 6u);
    TFixture f;   // an image view without objects
    f.proc->PushUndo(lruObject);
    EXPECT_EQ(f.proc->UndoCount(), 0);
}

TEST(Undo, LayerSnapshotSkipsALayerThatWasDeletedAndRestoresTheOthers)
{
    TFixture f(8, 8);
    lrtest::TTestLayer& l1 = f.view.AddLayer("layer-1");
    FillNoise(*l1.Picture, 6, 6, lr24RGB, 2);
    f.view.AddLayer("layer-2");
    f.view.layers[0].Property = 10;
    f.view.layers[1].Property = 11;
    f.view.layers[2].Property = 12;
    f.proc->PushUndo(lruLayer);
    // Overwritten in all the layers, so that the values read after the undo can only come from the
    // snapshot.
    for (auto& l : f.view.layers) l.Property = 99;
    // The layers after the deleted one move up: layer-2 is now at index 1. It must get back its
    // own 12 and not 11, so records have to be matched by layer and not by position.
    f.view.layers.erase(f.view.layers.begin() + 1);
    f.view.AddLayer("layer-new").Property = 55;
    f.proc->Undo(false);
    EXPECT_EQ(f.view.layers[0].Property, 10);
    EXPECT_EQ(f.view.layers[1].Property, 12);
    EXPECT_EQ(f.view.layers[2].Property, 55);   // created after the snapshot: left alone
    EXPECT_EQ(f.view.layerLoads, 2);
}

TEST(Undo, FullLayerSnapshotKeepsTheCurrentLayersPixelsInAPrivateFile)
{
    TFixture f(16, 12, 5);
    const auto original = PictureBytes(*f.view.Bitmap());
    f.proc->PushUndo(lruFullLayer);
    ASSERT_EQ(f.proc->UndoCount(), 1);
    auto* file = dynamic_cast<TLRTempFileStream*>(f.proc->UndoStore().Snapshot(0)->Stream());
    ASSERT_NE(file, nullptr);
    const std::filesystem::path name = file->FileName();
    EXPECT_EQ(name.filename().string().substr(0, 3), "UND");
    EXPECT_EQ(FileMode(name), mode_t(0600));
    // Changes the bitmap directly and not through the processing object, so no further undo entry
    // is made.
    f.view.Bitmap()->Fill(double(clWhite));
    f.proc->Undo(false);
    EXPECT_EQ(PictureBytes(*f.view.Bitmap()), original);
    // Changing the storage discards the newest entry (and its file).
    f.proc->SetUndoStorage(lrMemory);
    EXPECT_EQ(f.proc->UndoCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(name));
    // The new storage applies to later snapshots: this one goes to a memory stream where the first
    // went to a file.
    f.proc->PushUndo(lruFullLayer);
    EXPECT_NE(dynamic_cast<TLRMemoryStream*>(f.proc->UndoStore().Snapshot(0)->Stream()), nullptr);
}

TEST(Undo, DamagedLayerRecordsStopTheRestore)
{
    // Each record claims a length below its own header or past the end: the restore must
    // stop (no endless loop, no read past the snapshot) and leave the layers alone.
    const std::vector<std::vector<uint8_t>> records = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},                       // length 0
        {9, 0, 0, 0, 0, 0, 0, 0, 0, 0},                       // one below the fixed header
        {12, 0, 0, 0, 0, 0, 0, 0, 7, 0, 'l', 'a'},            // identifier longer than the record
        {200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2},               // past the end
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0},  // negative
        {5, 0, 0},                                             // header cut short
    };
    for (const auto& rec : records) {
        TFixture f(4, 4);
        f.view.layers[0].Property = 3;
        // The bytes go straight into the store, past PushUndo, which would write only well-formed
        // records. A record starts with eight length bytes, lowest first, and two for the
        // identifier's length, so ten is the smallest length allowed.
        f.proc->UndoStore().Append(std::make_unique<TLRUndoSnapshot>(std::make_unique<TLRMemoryStream>(rec)),
                                   lruLayer, -1, 0);
        f.proc->Undo(false);
        EXPECT_EQ(f.view.layerLoads, 0);
        EXPECT_EQ(f.view.layers[0].Property, 3);
    }
}

TEST(Undo, DiscardLayerUndoRemovesThatLayersImageEntries)
{
    TFixture f(8, 8);
    f.proc->SetUndoLimit(10);
    lrtest::TTestLayer& l1 = f.view.AddLayer("layer-1");
    FillNoise(*l1.Picture, 8, 8, lr24RGB, 3);
    f.proc->Fill(clRed);
    f.view.current = 1;
    f.proc->Fill(clRed);
    f.proc->PushUndo(lruSelection);
    f.proc->Fill(clBlue);
    // The four entries are the fill on layer 0, the first fill on layer 1, the selection, and the
    // second fill on layer 1.
    ASSERT_EQ(f.proc->UndoCount(), 4);
    f.proc->Undo(true);
    f.proc->DiscardLayerUndo(1);
    // The undo above moved the blue fill to redo, and discarding clears layer 1 from both stores.
    // What is left is the fill on layer 0 and the selection entry, which holds no layer's picture.
    EXPECT_EQ(f.proc->UndoCount(), 2);
    EXPECT_EQ(f.proc->RedoCount(), 0);
    EXPECT_EQ(f.proc->UndoStore().LayerIndex(0), 0);
}

TEST(Undo, RestoreGoesToTheLayerTheSnapshotWasTakenOn)
{
    TFixture f(8, 8, 1);
    lrtest::TTestLayer& l1 = f.view.AddLayer("layer-1");
    FillNoise(*l1.Picture, 8, 8, lr24RGB, 2);
    const auto layer0 = PictureBytes(*f.view.layers[0].Picture);
    f.proc->Fill(clRed);
    f.view.current = 1;
    const auto layer1 = PictureBytes(*l1.Picture);
    // Layer 1 is current by now, but the snapshot came from layer 0. Restoring to the current
    // layer would overwrite the wrong picture.
    f.proc->Undo(false);
    EXPECT_EQ(PictureBytes(*f.view.layers[0].Picture), layer0);
    EXPECT_EQ(PictureBytes(*l1.Picture), layer1);
}

// ---------------------------------------------------------------- random sessions

// Random fills (opaque and blended, whole picture and selection), canvas resizes and
// selection changes with undo and redo in random order: every step must give back exactly
// the picture and selection a model of the two stores predicts.
TEST(UndoRandom, RandomSessionsRestoreByteIdenticalPictures)
{
    // Box holds the mask's bounds and its width. The width is included because canvas resizes are
    // mixed in, and a mask left at another size would otherwise go unnoticed.
    struct TState {
        std::vector<uint8_t> Picture;
        bool HasSelection;
        std::vector<int> Box;
    };
    // With 300 steps a limit of 1000 is never reached, so nothing is dropped. A limit of 3 is
    // reached quickly and tests how old entries fall out.
    for (int limit : {1000, 3}) {
        TProcTestView view;
        FillNoise(*view.Bitmap(), 24, 18, lr24RGB, 77);
        TLumeronProc proc(&view);
        proc.SetUndoLimit(limit);
        // The seed is fixed for each limit, so a failure can be repeated and the step in its
        // message found again.
        std::mt19937 rng(1234 + limit);
        auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        auto state = [&] {
            return TState{PictureBytes(*view.Bitmap()), view.hasSelection,
                          view.hasSelection ? std::vector<int>{view.mask.X1(), view.mask.Y1(), view.mask.X2(),
                                                               view.mask.Y2(), view.mask.Width()}
                                            : std::vector<int>{}};
        };
        auto same = [](const TState& a, const TState& b) {
            return a.Picture == b.Picture && a.HasSelection == b.HasSelection && a.Box == b.Box;
        };
        std::vector<TState> past, future;
        // Models one store: the oldest states are dropped from the front until there is room, then
        // the new one goes to the back. The newest is thus last here, while the processing object
        // counts it as position 0.
        auto push = [&](std::vector<TState>& s, TState v) {
            while (!s.empty() && int(s.size()) >= limit) s.erase(s.begin());
            s.push_back(std::move(v));
        };
        for (int step = 0; step < 300; ++step) {
            const int what = rnd(0, 9);
            // Taken before the step, because this is what the operation must store: in the past
            // for new work or a redo, in the future for an undo.
            TState before = state();
            if (what <= 2) {
                const double opacity = rnd(0, 1) ? 1.0 : rnd(1, 99) / 100.0;
                proc.Fill(TColor(rng() & 0xFFFFFF), opacity);
                push(past, before);
                future.clear();
            } else if (what == 3) {
                // Pictures of 2 pixels and more: smaller ones keep no snapshot (tested apart).
                const int w = rnd(2, 40), h = rnd(2, 30);
                // Resizing to the present size does nothing, so the model must neither push a
                // state nor empty its future in that case.
                const bool changes = w != view.Bitmap()->Width() || h != view.Bitmap()->Height();
                proc.ResizeCanvas(w, h, rnd(0, 2), rnd(0, 2), rnd(0, 1) ? 255 : rnd(0, 254), TColor(rng() & 0xFFFFFF));
                if (changes) {
                    push(past, before);
                    future.clear();
                }
            } else if (what == 4) {
                // The push comes before the selection changes, as the entry has to hold the old
                // one. Like an operation it also empties redo.
                proc.PushUndo(lruSelection);
                push(past, before);
                future.clear();
                const int w = view.Bitmap()->Width(), h = view.Bitmap()->Height();
                if (rnd(0, 3) == 0) {
                    view.Deselect();
                } else {
                    const int x1 = rnd(0, w - 1), y1 = rnd(0, h - 1);
                    view.SelectRect(x1, y1, rnd(x1, w - 1), rnd(y1, h - 1), rnd(0, 1) ? 1 : 8);
                }
            } else if (what == 5 && rnd(0, 2) == 0) {
                // Undo without redo: the newest entry is restored and stays.
                if (past.empty()) continue;
                proc.Undo(false);
                ASSERT_TRUE(same(state(), past.back())) << "undo without redo at step " << step;
            } else if (what <= 7) {
                if (past.empty()) {
                    ASSERT_EQ(proc.UndoCount(), 0) << step;
                    continue;
                }
                // Reached for 6, for 7, and for 5 when the draw above did not choose the undo
                // without redo.
                proc.Undo(true);
                push(future, before);
                TState back = past.back();
                past.pop_back();
                ASSERT_TRUE(same(state(), back)) << "undo at step " << step;
            } else {
                if (future.empty()) {
                    ASSERT_EQ(proc.RedoCount(), 0) << step;
                    continue;
                }
                proc.Redo(true);
                // A redo adds to the past but does not clear the future, unlike new work: the
                // remaining redo steps are still valid.
                push(past, before);
                TState fwd = future.back();
                future.pop_back();
                ASSERT_TRUE(same(state(), fwd)) << "redo at step " << step;
            }
            // The counts are compared as well as the pictures, because a store that lost or
            // doubled an entry might only show it many steps later.
            ASSERT_EQ(proc.UndoCount(), int(past.size())) << step;
            ASSERT_EQ(proc.RedoCount(), int(future.size())) << step;
        }
    }
}

TEST(TempFileStream, WritesReadsAndSeeksMixFreelyAndTheFileGoesWithTheStream)
{
    std::filesystem::path name;
    {
        TLRTempFileStream s;
        ASSERT_TRUE(s.Create("UND"));
        name = s.FileName();
        EXPECT_EQ(name.filename().string().substr(0, 3), "UND");
        EXPECT_EQ(FileMode(name), mode_t(0600));
        std::vector<uint8_t> data(300000);
        // The first term alone repeats every 256 bytes. The shifted term changes every 512, so a
        // read from a wrong block is less likely to match by chance.
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + (i >> 9));
        ASSERT_TRUE(s.Write(data.data(), int64_t(data.size())));
        EXPECT_EQ(s.Size(), 300000);
        ASSERT_TRUE(s.Seek(1000));
        uint8_t head[16];
        ASSERT_EQ(s.Read(head, 16), 16);
        EXPECT_EQ(std::memcmp(head, data.data() + 1000, 16), 0);
        // A write straight after a read, then a read straight after a write.
        const uint8_t patch[4] = {1, 2, 3, 4};
        // The read before it ended at 1016, so the patch fills 1016 to 1019 and leaves the
        // position at 1020. A stream that buffers its reads must write at the logical position,
        // not at the end of the buffer.
        ASSERT_TRUE(s.Write(patch, 4));
        EXPECT_EQ(s.Position(), 1020);
        ASSERT_EQ(s.Read(head, 4), 4);
        EXPECT_EQ(std::memcmp(head, data.data() + 1020, 4), 0);
        ASSERT_TRUE(s.Seek(1016));
        ASSERT_EQ(s.Read(head, 4), 4);
        EXPECT_EQ(std::memcmp(head, patch, 4), 0);
        // A target past the end is refused and does not extend the file.
        EXPECT_FALSE(s.Seek(300001));
        ASSERT_TRUE(s.Seek(299998));
        EXPECT_EQ(s.Read(head, 16), 2);   // short at the end
        EXPECT_EQ(s.Read(head, 16), 0);
        EXPECT_TRUE(std::filesystem::exists(name));
    }
    EXPECT_FALSE(std::filesystem::exists(name));
}

TEST(Undo, RestoreKeepsThePlatformImageOverThePicture)
{
    TFixture f(40, 30, 8);
    // Asking for the platform image moves the picture's pixels into a QImage, and the location
    // changes to lrTBitmap.
    QImage& image = f.view.Bitmap()->PlatformBitmap();
    ASSERT_EQ(f.view.Bitmap()->Location(), lrTBitmap);
    // constBits() does not detach the image, so the pointer shows where the pixels really are.
    // Finding the same address after the undo means the snapshot was copied into the existing
    // image.
    const uchar* bits = image.constBits();
    const auto original = PictureBytes(*f.view.Bitmap());
    f.proc->Fill(clRed, 1.0);
    f.proc->Undo(false);
    EXPECT_EQ(PictureBytes(*f.view.Bitmap()), original);
    EXPECT_EQ(f.view.Bitmap()->Location(), lrTBitmap);
    EXPECT_EQ(f.view.Bitmap()->PlatformBitmap().constBits(), bits);
    // A snapshot of another size replaces the picture as a copy.
    f.proc->ResizeCanvas(50, 20, 1, 1, 255, clWhite);
    // The entry of the resize has replaced that of the fill at limit one. It holds the 40 x 30
    // picture restored before, so undoing from 50 x 20 must bring back both the size and the
    // pixels.
    f.proc->Undo(false);
    EXPECT_EQ(PictureBytes(*f.view.Bitmap()), original);
}
