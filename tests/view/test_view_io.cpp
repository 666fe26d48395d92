// The view's I/O object: made once, attached to the view, and its progress and finish
// notices reach the view's own handlers, also those set after it was made.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include "core/LRBitmap.h"
#include "io/LumeronIO.h"
#include "view/LumeronView.h"

using namespace lr;

TEST(ViewIO, ProgressAndFinishReachTheViewsHandlers)
{
    QTemporaryDir dir;
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(qRgb(20, 140, 60));
    const QString path = dir.filePath(QStringLiteral("p.png"));
    ASSERT_TRUE(img.save(path, "PNG"));

    TLumeronView v;
    TLumeronIO& io = v.IO();
    EXPECT_EQ(&io, &v.IO());
    EXPECT_EQ(io.AttachedLumeron(), &v);
    int finished = 0, lastPer = -1;
    void* sender = nullptr;
    v.OnProgress = [&](void* s, int per) { lastPer = per; sender = s; };
    v.OnFinishWork = [&](void*) { ++finished; };
    ASSERT_TRUE(io.LoadFromFile(path.toStdString()));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(lastPer, 100);
    EXPECT_EQ(sender, &io);
    EXPECT_EQ(v.Bitmap()->Width(), 64);
}
