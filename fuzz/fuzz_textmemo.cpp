// The memo clipboard block (characters with their format records) over arbitrary bytes;
// whatever parses is pasted into a memo and laid out.
#include <cstddef>
#include <cstdint>

#include <QGuiApplication>

#include "vector/LRMemoEdit.h"
#include "vector/LRMemoLayout.h"

// fontconfig keeps what it parsed from its configuration files for the life of the process
// (face names from the records make it read more of them); not a leak of the code under test.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_textmemo";
    static char* argv[] = {name, nullptr};
    static const bool platform = qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed, so Qt's font caches are not torn down during exit.
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
    (void)platform;
    QString text;
    std::vector<lr::TLRMemoCharFormat> formats;
    if (!lr::ParseMemoClipBlock(data, size, text, formats)) return 0;
    lr::TLRVObject memo;
    memo.Kind = lr::lrokMemo;
    memo.MemoSingleFont = false;
    lr::TLRMemoText model(memo);
    model.InsertFormatted(0, text, formats);
    model.Compact();
    (void)lr::LayoutMemoObject(memo, 120, 80);
    return 0;
}
