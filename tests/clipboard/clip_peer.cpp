// Two sides of a clipboard exchange between processes on one X display: this program's
// library ("own-*": copies and pastes through the processing object) and a plain Qt program
// ("qt-*": QClipboard alone, as any other Qt application). A copying side prints "ready" and
// keeps serving the clipboard until it is killed or 30 s have passed.
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include "core/LRBitmap.h"
#include "platform/LRClipboard.h"
#include "proc/LumeronProc.h"

namespace {

// An odd width makes the row padding matter: 37 pixels of 3 bytes are 111 bytes, which a 32-bit
// aligned row rounds up to 112. A side that ignored the padding would shift each following row.
constexpr int kW = 37, kH = 23;
// The umlauts and the superscript take two bytes each in UTF-8, so a wrong text encoding on either
// side changes the result.
const char* const kText = "Länge 12.5 cm; Fläche 3.1 cm²";

// The colour both sides work out for themselves, so no reference picture has to be passed. Pixel
// (1, 2) is red 7, green 25, blue 93. Within this size only blue goes past 255 and wraps.
QRgb Expected(int x, int y) { return qRgb((x * 7) & 255, (y * 11 + 3) & 255, (x * y + 91) & 255); }

int Serve(QApplication& app)
{
    std::printf("ready\n");
    // Output to a pipe is buffered, so without the flush a waiting parent process would not see
    // the word while this one runs.
    std::fflush(stdout);
    QTimer::singleShot(30000, &app, &QApplication::quit);
    // On X the data stays with the process that copied it and is sent on request, so the event
    // loop has to run for others to paste.
    return app.exec();
}

// The size is compared first, so the loop never asks for a pixel outside the image. Alpha is
// forced to 255 because only the colours count, and the first difference is reported and ends the
// check.
bool Matches(const QImage& img)
{
    if (img.size() != QSize(kW, kH)) {
        std::fprintf(stderr, "size %dx%d\n", img.width(), img.height());
        return false;
    }
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if ((img.pixel(x, y) | 0xFF000000u) != Expected(x, y)) {
                std::fprintf(stderr, "pixel %d,%d differs\n", x, y);
                return false;
            }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The exit code is the result: 0 for success, 1 for a failed copy or a mismatch, 2 for an
    // unknown mode. A missing argument becomes an empty mode, which matches none and ends at the
    // usage text.
    const char* mode = argc > 1 ? argv[1] : "";
    if (!std::strcmp(mode, "own-copy")) {
        lr::TLRBitmap b(kW, kH, lr::lr24RGB);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const QRgb c = Expected(x, y);
                uint8_t* p = b.Scanline(y) + 3 * x;
                // Rows of lr24RGB hold blue, green, red in that order, so each channel is placed
                // by hand.
                p[0] = uint8_t(qBlue(c)); p[1] = uint8_t(qGreen(c)); p[2] = uint8_t(qRed(c));
            }
        lr::TLumeronProc proc(&b);
        if (!proc.CopyToClipboard(lr::lrcpFullImage)) return 1;
        return Serve(app);
    }
    if (!std::strcmp(mode, "own-copy-text")) {
        // The block list is empty, so only text is offered.
        if (!lr::platform::SetClipboardBlocks({}, kText)) return 1;
        return Serve(app);
    }
    if (!std::strcmp(mode, "qt-copy")) {
        QImage img(kW, kH, QImage::Format_RGB32);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) img.setPixel(x, y, Expected(x, y));
        QGuiApplication::clipboard()->setImage(img);
        return Serve(app);
    }
    if (!std::strcmp(mode, "qt-copy-text")) {
        QGuiApplication::clipboard()->setText(QString::fromUtf8(kText));
        return Serve(app);
    }
    if (!std::strcmp(mode, "qt-check")) return Matches(QGuiApplication::clipboard()->image()) ? 0 : 1;
    if (!std::strcmp(mode, "qt-check-text")) return QGuiApplication::clipboard()->text() == QString::fromUtf8(kText) ? 0 : 1;
    if (!std::strcmp(mode, "own-paste")) {
        lr::TLRBitmap b;
        lr::TLumeronProc proc(&b);
        if (!proc.PasteFromClipboard(lr::lrcpFullImage, true, true, true)) return 1;
        QImage img(kW, kH, QImage::Format_RGB32);
        // Size and format are tested before the rows are read, because the loop runs over kW x kH
        // pixels of 3 bytes whatever the bitmap holds.
        if (b.Width() != kW || b.Height() != kH || b.PixelFormat() != lr::lr24RGB) return 1;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint8_t* p = b.Scanline(y) + 3 * x;
                img.setPixel(x, y, qRgb(p[2], p[1], p[0]));
            }
        return Matches(img) ? 0 : 1;
    }
    if (!std::strcmp(mode, "own-paste-text")) return lr::platform::ClipboardText() == kText ? 0 : 1;
    std::fprintf(stderr, "usage: clip_peer own-copy|own-copy-text|qt-copy|qt-copy-text|qt-check|qt-check-text|own-paste|own-paste-text\n");
    return 2;
}
