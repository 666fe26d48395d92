// Antialiased drawing through TLRCanvas into a 1920 x 1080 bitmap beside the same primitives
// drawn straight with QPainter on the same rows (the peer), and the mask's polygon fill of a
// 1000-vertex polygon on a 4000 x 3000 mask beside QPainter filling it into an 8-bit image.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <cmath>
#include <random>
#include <vector>

#include "core/LRBitmap.h"
#include "core/LRCanvas.h"
#include "core/LRMask.h"

using namespace lr;

namespace {

// Times batches of shapes whose coordinates come from seeded generators, so a benchmark and its
// peer work on identical geometry. The drawing pair shares one scene and picks lines, ellipses or
// polygons by the benchmark argument; the fill pair builds the same big polygon separately. The
// scene, the bitmaps and the mask are made before the timed loops. A change of pen, brush or
// geometry on one side must be matched on the other, or the figures no longer compare.
constexpr int kW = 1920, kH = 1080, kCount = 10000;

QGuiApplication& App()
{
    // Static because QGuiApplication keeps a reference to argc and uses argv for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "bench_canvas";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        // Must be set before the constructor, which chooses the platform plugin; offscreen needs
        // no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

struct TScene {
    std::vector<TDPoint> lines;        // pairs
    std::vector<TRect> boxes;
    std::vector<std::vector<TDPoint>> polygons;
    TScene()
    {
        std::mt19937 rng(42);
        std::uniform_real_distribution<double> x(0, kW), y(0, kH), r(5, 60);
        for (int i = 0; i < kCount; ++i) {
            lines.push_back({x(rng), y(rng)});
            lines.push_back({x(rng), y(rng)});
            // Boxes may cross the bitmap's edge, as with left 1900 and width 40 on 1920 columns,
            // so clipping is part of the measured work.
            int bx = int(x(rng)), by = int(y(rng)), bw = int(r(rng)), bh = int(r(rng));
            boxes.push_back(TRect{bx, by, bx + bw, by + bh});
            std::vector<TDPoint> poly;
            double cx = x(rng), cy = y(rng);
            for (int k = 0; k < 6; ++k) {
                double a = k * 2 * M_PI / 6, rr = r(rng);
                poly.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
            }
            polygons.push_back(std::move(poly));
        }
    }
};

const TScene& Scene()
{
    static TScene s;
    return s;
}

void BM_TLRCanvas(benchmark::State& state)
{
    App();
    const TScene& sc = Scene();
    TLRBitmap bmp(kW, kH, lr24RGB);
    bmp.Fill(clWhite);
    TLRCanvas& c = bmp.LRCanvas();
    c.Pen().SetColor(RGBColor(20, 40, 160));
    c.Pen().SetWidth(1.5f);
    c.Pen().SetTransparency(200);
    c.Brush().SetColor(RGBColor(200, 120, 40));
    c.Brush().SetTransparency(160);
    const int kind = int(state.range(0));
    // The bitmap is not cleared between passes, so translucent shapes build up on earlier ones;
    // the peer does the same.
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            switch (kind) {
            case 0: c.Line(sc.lines[2 * i].X, sc.lines[2 * i].Y, sc.lines[2 * i + 1].X, sc.lines[2 * i + 1].Y); break;
            case 1: c.Ellipse(sc.boxes[size_t(i)]); break;
            default: c.PolylineD(sc.polygons[size_t(i)].data(), 6, true); break;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_QPainterPeer(benchmark::State& state)
{
    App();
    const TScene& sc = Scene();
    TLRBitmap bmp(kW, kH, lr24RGB);
    bmp.Fill(clWhite);
    QImage& img = bmp.PlatformBitmap();
    // Wraps the bitmap's own rows without copying, so bmp must outlive this image and its painter;
    // the declaration order sees to that.
    QImage wrap(img.bits(), img.width(), img.height(), img.bytesPerLine(), img.format());
    QPainter p(&wrap);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Moves whole coordinates to pixel centres: 10 becomes 10.5.
    p.translate(0.5, 0.5);
    QPen pen(QColor(20, 40, 160, 200));
    pen.setWidthF(1.5);
    // Cap and join are set explicitly because QPen defaults to a square cap and a bevel join.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(QColor(200, 120, 40, 160));
    const int kind = int(state.range(0));
    std::vector<QPointF> poly(6);
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            switch (kind) {
            case 0: p.drawLine(QLineF(sc.lines[2 * i].X, sc.lines[2 * i].Y, sc.lines[2 * i + 1].X, sc.lines[2 * i + 1].Y)); break;
            case 1: {
                const TRect& b = sc.boxes[size_t(i)];
                // One less than the box size, to run between pixel centres: left 10 and right 30
                // give width 19, from 10.5 to 29.5 after the shift.
                p.drawEllipse(QRectF(b.left, b.top, b.right - b.left - 1, b.bottom - b.top - 1));
                break;
            }
            default:
                for (int k = 0; k < 6; ++k) poly[size_t(k)] = QPointF(sc.polygons[size_t(i)][size_t(k)].X, sc.polygons[size_t(i)][size_t(k)].Y);
                p.drawPolygon(poly.data(), 6, Qt::OddEvenFill);
                break;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// Radii of 300 to 1450 around (2000, 1500) keep the points inside 4000 x 3000: x from 550 to 3450,
// y from 50 to 2950. Neighbouring radii are unrelated, so the outline is jagged.
std::vector<TPoint> BigPolygon()
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> r(300, 1450);
    std::vector<TPoint> pts;
    for (int k = 0; k < 1000; ++k) {
        double a = k * 2 * M_PI / 1000, rr = r(rng);
        pts.push_back(TPoint{int(2000 + rr * std::cos(a)), int(1500 + rr * std::sin(a))});
    }
    return pts;
}

void BM_MaskFillPolygon(benchmark::State& state)
{
    const std::vector<TPoint> pts = BigPolygon();
    TLRMask m;
    m.Allocate(4000, 3000, true, int(state.range(0)));
    for (auto _ : state) {
        // Clearing is timed along with the fill, as img.fill is in the peer.
        m.Clear();
        m.FillPolygon(m.FullValue(), pts.data(), int(pts.size()));
        benchmark::DoNotOptimize(m.X2());
    }
}

void BM_MaskFillPolygonQPainterPeer(benchmark::State& state)
{
    App();
    const std::vector<TPoint> pts = BigPolygon();
    QImage img(4000, 3000, QImage::Format_Grayscale8);
    QPolygon poly;
    for (const TPoint& p : pts) poly << QPoint(p.x, p.y);
    for (auto _ : state) {
        img.fill(0);
        QPainter p(&img);
        // An outline would add pixels around the filled area.
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPolygon(poly, Qt::OddEvenFill);
        p.end();
        benchmark::DoNotOptimize(img.constBits());
    }
}

}  // namespace

BENCHMARK(BM_TLRCanvas)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"line0_ellipse1_polygon2"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterPeer)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"line0_ellipse1_polygon2"})->Unit(benchmark::kMillisecond);
// The argument is the mask's bit depth; the 8-bit run is the one that matches the peer's 8-bit
// image.
BENCHMARK(BM_MaskFillPolygon)->Arg(1)->Arg(8)->ArgNames({"bits"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskFillPolygonQPainterPeer)->Unit(benchmark::kMillisecond);
