// The combined drawing file (layer stream and object blocks, LoadAllFromStream) over
// arbitrary bytes: loaded, or refused with the view as it was; never a crash.
#include <QApplication>

#include <cstddef>
#include <cstdint>

#include "core/LRBitmap.h"
#include "core/LRException.h"
#include "core/LRStream.h"
#include "io/LRImageLimits.h"
#include "vector/LumeronVect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_drawing";
    static char* argv[] = {name, nullptr};
    static const bool platform = qputenv("QT_QPA_PLATFORM", "offscreen");
    // The view is a widget; never destroyed, so Qt's caches are not torn down during exit.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    static const lr::TLRScopedImageLimits limits(lr::TLRImageLimits::ForFuzzing());
    (void)platform;
    lr::TLRMemoryStream s(data, int64_t(size));
    if (!lr::TLumeronVect::IsAllStream(s)) return 0;
    s.Seek(0);
    lr::TLumeronVect view;
    view.Bitmap()->Allocate(8, 8, lr::lr24RGB);
    try {
        view.LoadAllFromStream(s);
    } catch (const lr::ELRException&) {
    }
    return 0;
}
