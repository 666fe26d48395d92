// Uses the installed library the way an outside program would: headers under <lumeron/...>,
// a bitmap with a gradient, a PNG round trip through the I/O object. Exit status 0 when the
// pixels come back unchanged.
#include <cstdio>
#include <filesystem>

#include <lumeron/core/LRBitmap.h>
#include <lumeron/io/LRIOHooks.h>
#include <lumeron/io/LumeronIO.h>

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    lr::InstallIOHooks();
    lr::TLRBitmap bitmap(37, 11, lr::lr24RGB);
    for (int y = 0; y < bitmap.Height(); ++y) {
        uint8_t* row = bitmap.Scanline(y);
        for (int x = 0; x < bitmap.Width(); ++x) {
            row[3 * x] = uint8_t(7 * x + y);
            row[3 * x + 1] = uint8_t(200 - 3 * y);
            row[3 * x + 2] = uint8_t(x * y);
        }
    }
    const std::filesystem::path file = std::filesystem::path(argv[1]) / "consumer.png";
    lr::TLumeronIO io;
    io.AttachBitmap(&bitmap);
    if (!io.SaveToFilePNG(file)) { std::puts("save failed"); return 1; }
    lr::TLRBitmap back;
    lr::TLumeronIO reader;
    reader.AttachBitmap(&back);
    if (!reader.LoadFromFile(file)) { std::puts("load failed"); return 1; }
    if (back.Width() != 37 || back.Height() != 11 || back.PixelFormat() != lr::lr24RGB) {
        std::puts("wrong size or format");
        return 1;
    }
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 37 * 3; ++x)
            if (back.Scanline(y)[x] != bitmap.Scanline(y)[x]) { std::printf("pixel differs at %d,%d\n", x / 3, y); return 1; }
    std::puts("consumer ok");
    return 0;
}
