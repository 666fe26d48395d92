/*
 * Checks the process-wide settings object, the message table and the ownership rules of
 * components. The settings and messages are shared state that outlives a single test, so tests
 * that change them keep the old value and put it back. Default values are read from a freshly
 * constructed settings object instead of the shared one. A small probe component counts
 * destructions and removal notices, which makes the order of teardown visible.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/LRBitmap.h"
#include "core/LRComponent.h"
#include "core/LRFileBuffer.h"
#include "core/LRGlobalSettings.h"
#include "core/LRMessages.h"

using namespace lr;

TEST(GlobalSettings, OneInstanceWithDefaults)
{
    TLRGlobalSettings& s = GlobalSettings();
    EXPECT_EQ(&s, &TLRGlobalSettings::Instance());
    EXPECT_EQ(&s, &LRGlobalSettings());
    const TLRGlobalSettings d;  // the defaults, untouched by other tests
    EXPECT_EQ(d.DefaultDpiX, 300);
    EXPECT_EQ(d.DefaultDpiY, 300);
    EXPECT_EQ(d.DefaultResampleFilter, rfFastLinear);
    EXPECT_EQ(d.DefaultMeasureUnit, 0);
    EXPECT_EQ(d.MeasureDecimalPlaces, 2);
    EXPECT_EQ(d.GrayWeightR, 21);
    EXPECT_EQ(d.GrayWeightG, 71);
    EXPECT_EQ(d.GrayWeightB, 8);
    EXPECT_EQ(d.BitmapMemoryThreshold, -1);
    EXPECT_TRUE(d.UseFragmentedMemory);
    EXPECT_TRUE(d.UseFileFallback);
    EXPECT_FALSE(d.ColorManagement);
    EXPECT_GT(d.MaxPictureSize, int64_t(1) << 26);
    EXPECT_TRUE(d.TempFolder.empty());
}

TEST(GlobalSettings, TemporaryFolderAndThreshold)
{
    auto& s = GlobalSettings();
    const auto keep = s.TempFolder;
    s.TempFolder.clear();
    const char* tmpdir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, so the expected folder is then /tmp.
    EXPECT_EQ(TLRFileBuffer::TempFolder(), std::filesystem::path(tmpdir && *tmpdir ? tmpdir : "/tmp"));

    // Temporary files go into the configured folder.
    const auto dir = std::filesystem::temp_directory_path() / "lr_settings_test";
    std::filesystem::create_directories(dir);
    s.TempFolder = dir;
    const int64_t keepThreshold = s.BitmapMemoryThreshold;
    // With a threshold of 0 even this 4 x 4 bitmap goes to a file; the inner scope destroys it
    // before the folder is removed below.
    s.BitmapMemoryThreshold = 0;
    {
        TLRBitmap b(4, 4, lr8g);  // the threshold is read at construction
        EXPECT_EQ(b.MemoryThreshold(), 0);
        EXPECT_EQ(b.Location(), lrFile);
        EXPECT_EQ(b.TempFileName().parent_path(), dir);
    }
    s.BitmapMemoryThreshold = keepThreshold;
    s.TempFolder = keep;
    // Built after the threshold is restored: the default of -1 is not used as it stands, the
    // bitmap ends up with a positive limit.
    TLRBitmap big;
    EXPECT_GT(big.MemoryThreshold(), 0);
    std::filesystem::remove_all(dir);
}

TEST(Messages, DefaultsLanguagesAndCustomWords)
{
    EXPECT_EQ(LRMsg(lrmsgCancel), "Cancel");
    EXPECT_EQ(LRMsg(999999), "");
    RegisterDefaultMessages({{lrmsgFirstFree + 1, "Gray force"}});
    RegisterDefaultMessages({{lrmsgFirstFree + 1, "Grauwert"}}, lrlGerman);
    RegisterDefaultMessages({{lrmsgFirstFree + 1, "ignored"}});  // defaults are not overwritten
    EXPECT_EQ(LRMsg(lrmsgFirstFree + 1), "Gray force");
    auto& s = GlobalSettings();
    const int keep = s.MsgLanguage;
    s.MsgLanguage = lrlGerman;
    EXPECT_EQ(LRMsg(lrmsgFirstFree + 1), "Grauwert");
    EXPECT_EQ(LRMsg(lrmsgCancel), "Cancel");  // falls back to English
    RegisterCustomWord(lrmsgCancel, "Abbrechen", lrlGerman);
    EXPECT_EQ(LRMsg(lrmsgCancel), "Abbrechen");
    RegisterCustomWord(lrmsgOK, "Fine");
    EXPECT_EQ(LRMsg(lrmsgOK), "Fine");
    s.MsgLanguage = keep;
    // The German custom word applies to German only, so the restored language shows its own text
    // again.
    EXPECT_EQ(LRMsg(lrmsgCancel), "Cancel");
    ClearCustomWords();
    EXPECT_EQ(LRMsg(lrmsgOK), "OK");
}

namespace {
struct TProbe : TLRComponent {
    explicit TProbe(int* destroyed = nullptr) : destroyed_(destroyed) {}
    ~TProbe() override { if (destroyed_) ++*destroyed_; }
    TLRComponent* watched = nullptr;
    int removals = 0;
    // Needs a non-null component; without the registration, Notification would not hear of its
    // removal and watched would dangle.
    void Watch(TLRComponent* c) { watched = c; c->FreeNotification(this); }
protected:
    void Notification(TLRComponent* c, TLROperation op) override
    {
        // Notices about other components are ignored; clearing the pointer also keeps a repeated
        // notice from being counted twice.
        if (op == opRemove && c == watched) { watched = nullptr; ++removals; }
    }
private:
    int* destroyed_;
};
}  // namespace

TEST(Component, OwnerFreesWhatItOwnsAndObserversHearRemoval)
{
    int destroyed = 0;
    // The owner gets no counter, so destroyed counts only a and b: 1 after FreeOwned, 2 after the
    // owner is reset.
    auto owner = std::make_unique<TProbe>();
    TProbe* a = owner->CreateOwned<TProbe>(&destroyed);
    TProbe* b = owner->CreateOwned<TProbe>(&destroyed);
    EXPECT_EQ(a->Owner(), owner.get());
    EXPECT_EQ(owner->ComponentCount(), 2);

    TProbe observer;
    observer.Watch(a);
    owner->FreeOwned(a);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(observer.watched, nullptr);
    EXPECT_EQ(observer.removals, 1);

    {
        // The observer going first unregisters itself: b's destruction calls nobody.
        TProbe shortLived;
        shortLived.Watch(b);
    }
    owner.reset();
    EXPECT_EQ(destroyed, 2);
}
