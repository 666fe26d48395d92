// Redrawing a 1600 x 1000 back buffer holding 10,000 mixed objects (lines, boxes, ellipses,
// polylines of 50 vertices, texts), antialiased and not, beside the same primitives drawn
// straight with QPainter into the same buffer; and the same objects all outside the
// visible area, beside an empty pass.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <cmath>
#include <cstring>
#include <map>
#include <random>

#include "core/LRBitmap.h"
#include "platform/LRLogFont.h"
#include "platform/LRPlatformCanvas.h"
#include "vector/LRVectDraw.h"
#include "vector/LRVectStore.h"

using namespace lr;

namespace {

constexpr int kW = 1600, kH = 1000, kObjects = 10000;

QApplication& App()
{
    static int argc = 1;
    static char arg0[] = "bench_vect_draw";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

struct TScene {
    TLRVectStore store;
    TLRBitmap background, buffer;
};

// offset moves every object that far to the right (outside the buffer for culling);
// translucent objects take the off-screen path.
TScene& Scene(int offset, bool translucent = false)
{
    App();
    static std::map<std::pair<int, bool>, std::unique_ptr<TScene>> scenes;
    auto& slot = scenes[{offset, translucent}];
    if (slot) return *slot;
    slot = std::make_unique<TScene>();
    TScene& s = *slot;
    s.background.SetMemoryThreshold(int64_t(1) << 40);
    s.buffer.SetMemoryThreshold(int64_t(1) << 40);
    s.background.Allocate(kW, kH, lr24RGB);
    for (int y = 0; y < kH; ++y) {
        uint8_t* r = s.background.Scanline(y);
        for (int x = 0; x < kW; ++x) {
            r[3 * x] = uint8_t(x * 255 / kW);
            r[3 * x + 1] = uint8_t(y * 255 / kH);
            r[3 * x + 2] = 128;
        }
    }
    s.buffer.Allocate(kW, kH, lr24RGB);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> px(0, kW - 60), py(0, kH - 60), sz(5, 60), col(0, 0xFFFFFF);
    const TLRLogFont font = MakeLogFont(u"DejaVu Sans", 12);
    for (int i = 0; i < kObjects; ++i) {
        TLRVObject& t = s.store.TemplateObject();
        const int kind = i % 5;
        const int x = px(rng) + offset, y = py(rng), w = sz(rng), h = sz(rng);
        t.Kind = uint8_t(kind == 0 ? lrokLine : kind == 1 ? lrokBox : kind == 2 ? lrokEllipse : kind == 3 ? lrokPolyline : lrokText);
        t.Left = x; t.Top = y; t.Right = x + w; t.Bottom = y + h;
        t.PenColor = TColor(col(rng));
        t.PenWidth = 1 + i % 3;
        t.PenStyle = psSolid;
        t.BrushColor = TColor(col(rng));
        t.BrushStyle = (kind == 1 || kind == 2) ? bsSolid : bsClear;
        t.Font = font;
        t.Text = kind == 4 ? QStringLiteral("Text %1").arg(i) : QString();
        t.PolylinePoints.clear();
        t.Transparency = translucent ? 160 : 255;
        const int hobj = s.store.AddNewObject(false);
        TLRVObject& o = *s.store.GetObj(hobj);
        if (kind == 3) {
            for (int k = 0; k < 50; ++k) o.AddPolylinePoint(TPoint{k * 4, int(40 + 30 * std::sin(k * 0.5 + i))});
            o.Left = x; o.Top = y; o.Right = x + 3 * w; o.Bottom = y + h;
        }
    }
    return s;
}

void ResetBuffer(TScene& s)
{
    for (int y = 0; y < kH; ++y) std::memcpy(s.buffer.Scanline(y), s.background.Scanline(y), size_t(kW) * 3);
}

void BM_VectDraw(benchmark::State& state)
{
    const bool aa = state.range(0) != 0;
    const int offset = int(state.range(1));
    TScene& s = Scene(offset, state.range(2) != 0);
    TLRVectRenderer r;
    r.Settings.ObjAntialias = aa;
    TLRVectMapping m;
    m.Visible = TRect{0, 0, kW, kH};
    for (auto _ : state) {
        ResetBuffer(s);
        r.DrawObjects(s.store, s.buffer, m, 0, lrhAll, aa);
        benchmark::ClobberMemory();
    }
    state.counters["drawn"] = r.DrawnCount();
}
// Arguments: antialias, offset, translucent.
BENCHMARK(BM_VectDraw)
    ->Args({0, 0, 0})->Args({1, 0, 0})->Args({0, 100000, 0})->Args({1, 100000, 0})->Args({1, 0, 1})
    ->Unit(benchmark::kMillisecond);

// The peer: the same primitives straight through QPainter into the same rows.
void BM_QPainterPeer(benchmark::State& state)
{
    const bool aa = state.range(0) != 0;
    const bool translucent = state.range(1) != 0;
    TScene& s = Scene(0, translucent);
    const QFont qf = LogFontToQFont(MakeLogFont(u"DejaVu Sans", 12));
    std::vector<QPolygon> polys(size_t(s.store.TableCount()));
    for (int h : s.store.DrawingOrder()) {
        const TLRVObject& o = *s.store.GetObj(h);
        if (o.Kind != lrokPolyline) continue;
        QPolygon& p = polys[size_t(h)];
        for (int k = 0; k < o.PolylineCount(); ++k) {
            const TPoint b = o.MapPolylinePoint(k);
            p << QPoint(b.x, b.y);
        }
    }
    for (auto _ : state) {
        ResetBuffer(s);
        QImage img(s.buffer.Scanline(0), kW, kH, qsizetype(s.buffer.RowLen()), QImage::Format_BGR888);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, aa);
        p.setRenderHint(QPainter::TextAntialiasing, aa);
        p.setFont(qf);
        for (int h : s.store.DrawingOrder()) {
            const TLRVObject& o = *s.store.GetObj(h);
            QPen pen(ToQColor(o.PenColor, o.Transparency), o.PenWidth);
            if (o.Kind == lrokLine) pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            p.setBrush(o.BrushStyle == bsSolid ? QBrush(ToQColor(o.BrushColor, o.Transparency)) : QBrush(Qt::NoBrush));
            const QRect rc(QPoint(o.Left, o.Top), QPoint(o.Right, o.Bottom));
            switch (o.Kind) {
            case lrokLine: p.drawLine(o.Left, o.Top, o.Right, o.Bottom); break;
            case lrokBox: p.drawRect(rc); break;
            case lrokEllipse: p.drawEllipse(rc); break;
            case lrokPolyline: p.drawPolyline(polys[size_t(h)]); break;
            case lrokText:
                // A text object with a pen shows its box outline too.
                p.drawRect(rc);
                p.drawText(rc, Qt::AlignLeft | Qt::AlignVCenter, o.Text);
                break;
            default: break;
            }
        }
        p.end();
        benchmark::ClobberMemory();
    }
}
// Arguments: antialias, translucent.
BENCHMARK(BM_QPainterPeer)->Args({0, 0})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

// The floor of the culled case: resetting the buffer alone.
void BM_EmptyPass(benchmark::State& state)
{
    TScene& s = Scene(0);
    for (auto _ : state) {
        ResetBuffer(s);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EmptyPass)->Unit(benchmark::kMillisecond);

}  // namespace
