// Helpers shared by the codec tests: pictures whose pixels can show a fault (gradients and
// noise, no flat areas), byte assembly, whole-bitmap comparison and decoding by Qt.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/LRBitmap.h"

namespace lrtest {

inline void Put16(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
inline void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}
inline void PutText(std::vector<uint8_t>& v, const std::string& s) { v.insert(v.end(), s.begin(), s.end()); }

// 24-bit picture: red grows to the right, green down, blue is noise (seeded).
inline lr::TLRBitmap Gradient(int w, int h, unsigned seed = 7)
{
    lr::TLRBitmap b(w, h, lr::lr24RGB);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        uint8_t* r = b.Scanline(y);
        for (int x = 0; x < w; ++x) {
            r[3 * x] = uint8_t(rng() & 0xFF);
            r[3 * x + 1] = uint8_t(h > 1 ? y * 255 / (h - 1) : 77);
            r[3 * x + 2] = uint8_t(w > 1 ? x * 255 / (w - 1) : 133);
        }
    }
    return b;
}

// 1-bit picture of seeded noise.
inline lr::TLRBitmap Mono(int w, int h, unsigned seed = 3)
{
    lr::TLRBitmap b(w, h, lr::lr1g);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixels_ie1(x, y, (rng() & 1) != 0);
    return b;
}

// An lr8g alpha channel with every value 0..255 and a transparent corner.
inline std::unique_ptr<lr::TLRBitmap> AlphaRamp(int w, int h)
{
    auto a = std::make_unique<lr::TLRBitmap>(w, h, lr::lr8g);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) a->Scanline(y)[x] = uint8_t((x * 37 + y * 11) & 0xFF);
    a->Scanline(0)[0] = 0;
    return a;
}

// Every visible pixel (Pixels()) of two bitmaps; reports the first difference.
inline ::testing::AssertionResult SamePixels(const lr::TLRBitmap& a, const lr::TLRBitmap& b, int tolerance = 0)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return ::testing::AssertionFailure() << "size " << a.Width() << "x" << a.Height() << " vs " << b.Width() << "x"
                                             << b.Height();
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const lr::TRGB p = a.Pixels(x, y), q = b.Pixels(x, y);
            if (std::abs(p.r - q.r) > tolerance || std::abs(p.g - q.g) > tolerance || std::abs(p.b - q.b) > tolerance)
                return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") " << int(p.r) << "," << int(p.g)
                                                     << "," << int(p.b) << " vs " << int(q.r) << "," << int(q.g) << ","
                                                     << int(q.b);
        }
    return ::testing::AssertionSuccess();
}

// Alpha channels equal (a missing channel counts as 255 everywhere).
inline ::testing::AssertionResult SameAlpha(const lr::TLRBitmap& a, const lr::TLRBitmap& b)
{
    const lr::TLRBitmap* x = a.AlphaChannelIfAny();
    const lr::TLRBitmap* y = b.AlphaChannelIfAny();
    for (int r = 0; r < a.Height(); ++r)
        for (int c = 0; c < a.Width(); ++c) {
            const int va = x ? x->Pixels_ie8(c, r) : 255, vb = y ? y->Pixels_ie8(c, r) : 255;
            if (va != vb) return ::testing::AssertionFailure() << "alpha (" << c << "," << r << ") " << va << " vs " << vb;
        }
    return ::testing::AssertionSuccess();
}

// The picture Qt's own reader makes of the bytes (null when it cannot read them).
inline QImage QtDecode(const std::vector<uint8_t>& bytes, const char* format)
{
    QImage img;
    img.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), format);
    return img;
}

// Our pixels against a Qt decode, colour and (optionally) alpha.
inline ::testing::AssertionResult SameAsQt(const lr::TLRBitmap& b, const QImage& qin, bool alpha = false)
{
    if (qin.isNull()) return ::testing::AssertionFailure() << "Qt could not read the file";
    if (qin.width() != b.Width() || qin.height() != b.Height())
        return ::testing::AssertionFailure() << "Qt size " << qin.width() << "x" << qin.height();
    const QImage q = qin.convertToFormat(QImage::Format_ARGB32);
    const lr::TLRBitmap* a = b.AlphaChannelIfAny();
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const QRgb v = q.pixel(x, y);
            const lr::TRGB p = b.Pixels(x, y);
            if (alpha && (a ? a->Pixels_ie8(x, y) : 255) != qAlpha(v))
                return ::testing::AssertionFailure() << "alpha at (" << x << "," << y << ") ours "
                                                     << (a ? a->Pixels_ie8(x, y) : 255) << " Qt " << qAlpha(v);
            // Colour is compared where the pixel is opaque (Qt may hand premultiplied pixels).
            if (alpha && qAlpha(v) != 255) continue;
            if (p.r != qRed(v) || p.g != qGreen(v) || p.b != qBlue(v))
                return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") ours " << int(p.r) << ","
                                                     << int(p.g) << "," << int(p.b) << " Qt " << qRed(v) << ","
                                                     << qGreen(v) << "," << qBlue(v);
        }
    return ::testing::AssertionSuccess();
}

}  // namespace lrtest
