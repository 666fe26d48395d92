// The logical-font block (object files and the clipboard) over arbitrary bytes: every
// field is taken as it comes and the Qt font made from it stays usable.
#include <QFont>
#include <QGuiApplication>

#include <cstddef>
#include <cstdint>

#include "platform/LRLogFont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_logfont";
    static char* argv[] = {name, nullptr};
    static const bool platform = qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);  // fonts need a GUI application
    (void)platform;
    bool ok = false;
    const lr::TLRLogFont lf = lr::TLRLogFont::FromBytes(data, size, &ok);
    if (!ok) return 0;
    const QFont f = lr::LogFontToQFont(lf);
    (void)f.pixelSize();
    const lr::TLRLogFont back = lr::QFontToLogFont(f);
    (void)lr::LogFontAngle(back);
    if (lr::TLRLogFont::FromBytes(lf.ToBytes().data(), lr::TLRLogFont::kSize) != lf) __builtin_trap();
    return 0;
}
