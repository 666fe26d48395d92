// The logical-font block (object files and the clipboard) over arbitrary bytes: every
// field is taken as it comes and the Qt font made from it stays usable.
#include <QFont>
#include <QGuiApplication>

#include <cstddef>
#include <cstdint>

#include "platform/LRLogFont.h"

// fontconfig keeps what it parsed from its configuration files for the life of the process
// (it reads more of them for unusual face names); that is not a leak of the code under test.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_logfont";
    static char* argv[] = {name, nullptr};
    static const bool platform = qputenv("QT_QPA_PLATFORM", "offscreen");
    // Fonts need a GUI application; never destroyed, so Qt's caches are not torn down during exit.
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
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
