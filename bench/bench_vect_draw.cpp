// Redrawing a 1600 x 1000 back buffer holding 10,000 mixed objects (lines, boxes, ellipses,
// polylines of 50 vertices, texts), antialiased and not, on one thread and on four; a plan of
// 20,000 long one-pixel lines as DXF imports give; moving one object (only where it was and
// is now is redrawn); translucent objects; and the objects all outside the visible area,
// beside an empty pass.
//
// Peers: the same primitives with the same pens straight through QPainter on one thread, (1) into the same
// 24-bit rows (Format_BGR888, which QPainter converts span by span), and (2) into a
// Format_ARGB32_Premultiplied image, QPainter's native format and the fastest honest way to
// draw these primitives. Both reset their target from the background like the renderer's
// runs do; the renderer draws into the 24-bit buffer, converting the redrawn rectangle to
// 32 bits and back, so its figures include that conversion. Compare BM_VectDraw/aa:A/.../
// threads:1 with BM_QPainterNative/aa:A for the one-thread ratio. The renderer's runs report
// the CPU time of the whole process (every drawing thread) beside the wall time. The
// renderer writes what it can as spans itself (solid shapes, wide pens, antialiased wide
// polylines by area coverage, translucent shapes merged in one pass) and leaves the rest
// (thin pens, text, dashes, raster modes) to QPainter; the peers draw all of it through
// QPainter, which is the honest alternative a program would use.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <QThread>
#include <QWindow>

#include <cmath>
#include <cstring>
#include <map>
#include <random>

#include "core/LRBitmap.h"
#include "platform/LRLogFont.h"
#include "platform/LRPlatformCanvas.h"
#include "vector/LRVectDraw.h"
#include "vector/LRVectStore.h"
#include "vector/LumeronVect.h"

using namespace lr;

namespace {

constexpr int kW = 1600, kH = 1000, kObjects = 10000, kPlanLines = 20000;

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

// A plan: 20,000 lines of one pixel, from 40 to 900 pixels long, mostly horizontal and
// vertical like walls, some at angles.
TScene& PlanScene()
{
    App();
    static std::unique_ptr<TScene> slot;
    if (slot) return *slot;
    slot = std::make_unique<TScene>();
    TScene& s = *slot;
    s.background.SetMemoryThreshold(int64_t(1) << 40);
    s.buffer.SetMemoryThreshold(int64_t(1) << 40);
    s.background.AllocateAndFill(kW, kH, clWhite);
    s.buffer.Allocate(kW, kH, lr24RGB);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> px(0, kW - 1), py(0, kH - 1), len(40, 900), dir(0, 9);
    for (int i = 0; i < kPlanLines; ++i) {
        TLRVObject& t = s.store.TemplateObject();
        t.Kind = lrokLine;
        const int x = px(rng), y = py(rng), l = len(rng), d = dir(rng);
        const double a = d < 4 ? 0 : d < 8 ? 1.5707963 : (d - 7) * 0.7;
        t.Left = x; t.Top = y;
        t.Right = x + int(std::cos(a) * l); t.Bottom = y + int(std::sin(a) * l);
        t.PenColor = i % 7 == 0 ? RGBColor(200, 0, 0) : clBlack;
        t.PenWidth = 1;
        t.PenStyle = psSolid;
        t.BrushStyle = bsClear;
        t.Transparency = 255;
        s.store.AddNewObject(false);
    }
    return s;
}

void ResetBuffer(TScene& s)
{
    for (int y = 0; y < kH; ++y) std::memcpy(s.buffer.Scanline(y), s.background.Scanline(y), size_t(kW) * 3);
}

// The pen the renderer draws with: without antialiasing one-pixel pens are cosmetic and
// wider ones have round ends and joins (the platform's geometric pen); with antialiasing
// shapes have flat ends and mitred joins, and lines wider than a pixel round ends and joins.
QPen PeerPen(const TLRVObject& o, bool aa)
{
    QPen pen(ToQColor(o.PenColor, o.Transparency), o.PenWidth);
    const bool round = aa ? (o.Kind == lrokLine && o.PenWidth > 1) : o.PenWidth > 1;
    if (!aa && o.PenWidth <= 1) pen.setWidth(0);
    pen.setCapStyle(round ? Qt::RoundCap : Qt::FlatCap);
    pen.setJoinStyle(round ? Qt::RoundJoin : Qt::MiterJoin);
    return pen;
}

void BM_VectDraw(benchmark::State& state)
{
    const bool aa = state.range(0) != 0;
    const int offset = int(state.range(1));
    TScene& s = Scene(offset, state.range(2) != 0);
    TLRVectRenderer r;
    r.Settings.ObjAntialias = aa;
    r.Settings.Threads = int(state.range(3));
    TLRVectMapping m;
    m.Visible = TRect{0, 0, kW, kH};
    for (auto _ : state) {
        ResetBuffer(s);
        r.DrawObjects(s.store, s.buffer, m, 0, lrhAll, aa);
        benchmark::ClobberMemory();
    }
    state.counters["drawn"] = r.DrawnCount();
    state.counters["threads"] = r.LastThreads();
}
BENCHMARK(BM_VectDraw)
    ->ArgNames({"aa", "offset", "translucent", "threads"})
    ->Args({0, 0, 0, 1})->Args({1, 0, 0, 1})->Args({0, 0, 0, 4})->Args({1, 0, 0, 4})
    ->Args({0, 100000, 0, 1})->Args({1, 100000, 0, 1})->Args({1, 0, 1, 1})->Args({0, 0, 1, 1})->Args({1, 0, 1, 4})
    ->Args({0, 0, 1, 4})
    ->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// Culling alone: 10,000 objects all far outside the view, the buffer untouched.
void BM_CullOutside(benchmark::State& state)
{
    TScene& s = Scene(100000);
    TLRVectRenderer r;
    TLRVectMapping m;
    m.Visible = TRect{0, 0, kW, kH};
    for (auto _ : state) {
        r.DrawObjects(s.store, s.buffer, m, 0, lrhAll, true);
        benchmark::ClobberMemory();
    }
    state.counters["drawn"] = r.DrawnCount();
}
BENCHMARK(BM_CullOutside)->Unit(benchmark::kMicrosecond);

// Moving one object among 10,000: the background is put back where it was and where it is
// now, and only that rectangle is redrawn (as the view does), against BM_VectDraw's full pass.
void BM_MoveOne(benchmark::State& state)
{
    const bool aa = state.range(0) != 0;
    TScene& s = Scene(0);
    TLRVectRenderer r;
    r.Settings.ObjAntialias = aa;
    r.Settings.Threads = int(state.range(1));
    TLRVectMapping m;
    m.Visible = TRect{0, 0, kW, kH};
    ResetBuffer(s);
    r.DrawObjects(s.store, s.buffer, m, 0, lrhAll, aa);
    const std::vector<int> order = s.store.DrawingOrder();
    // Each object is moved away and, the next time, back: every run (and repetition) sees
    // the same scene, the objects do not drift.
    size_t k = 0;
    int step = 15;
    int h = order[0];
    double drawn = 0, area = 0;
    for (auto _ : state) {
        if (step > 0) h = order[(k += 997) % order.size()];
        const TRect before = r.ObjectReach(s.store, h, m);
        TLRVObject& o = *s.store.GetObj(h);
        o.Left += step; o.Right += step;
        step = -step;
        const TRect after = r.ObjectReach(s.store, h, m);
        TRect d{std::min(before.left, after.left), std::min(before.top, after.top), std::max(before.right, after.right),
                std::max(before.bottom, after.bottom)};
        d = TRect{std::max(d.left, 0), std::max(d.top, 0), std::min(d.right, kW), std::min(d.bottom, kH)};
        for (int y = d.top; y < d.bottom; ++y)
            std::memcpy(s.buffer.Scanline(y) + size_t(d.left) * 3, s.background.Scanline(y) + size_t(d.left) * 3,
                        size_t(d.Width()) * 3);
        TLRVectMapping part = m;
        part.Clip = d;
        r.DrawObjects(s.store, s.buffer, part, 0, lrhAll, aa);
        drawn += r.DrawnCount();
        area += double(d.Width()) * d.Height();
        benchmark::ClobberMemory();
    }
    if (step < 0) {
        TLRVObject& o = *s.store.GetObj(h);
        o.Left += step; o.Right += step;
    }
    state.counters["drawn"] = benchmark::Counter(drawn, benchmark::Counter::kAvgIterations);
    state.counters["pixels"] = benchmark::Counter(area, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MoveOne)->ArgNames({"aa", "threads"})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);

// The plan of long lines.
void BM_PlanDraw(benchmark::State& state)
{
    const bool aa = state.range(0) != 0;
    TScene& s = PlanScene();
    TLRVectRenderer r;
    r.Settings.ObjAntialias = aa;
    r.Settings.Threads = int(state.range(1));
    TLRVectMapping m;
    m.Visible = TRect{0, 0, kW, kH};
    // Zoomed in: the view shows the middle of the plan, pens widen with the zoom.
    const double zoom = double(state.range(2));
    m.ScaleX = m.ScaleY = zoom / 100;
    m.ZoomX = m.ZoomY = zoom;
    m.OffsetX = -kW * (zoom / 100 - 1) / 2;
    m.OffsetY = -kH * (zoom / 100 - 1) / 2;
    for (auto _ : state) {
        ResetBuffer(s);
        r.DrawObjects(s.store, s.buffer, m, 0, lrhAll, aa);
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = r.LastThreads();
}
BENCHMARK(BM_PlanDraw)->ArgNames({"aa", "threads", "zoom"})
    ->Args({0, 1, 100})->Args({1, 1, 100})->Args({0, 4, 100})->Args({1, 4, 100})
    ->Args({1, 1, 300})->Args({1, 4, 300})
    ->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// Peer (2) for the plan: the lines straight through QPainter into ARGB32_Premultiplied.
void BM_PlanQPainterNative(benchmark::State& state)
{
    const bool aa = state.range(0) != 0;
    TScene& s = PlanScene();
    QImage bg(kW, kH, QImage::Format_ARGB32_Premultiplied);
    bg.fill(Qt::white);
    QImage img(kW, kH, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        std::memcpy(img.bits(), bg.constBits(), size_t(img.sizeInBytes()));
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, aa);
        for (int h : s.store.DrawingOrder()) {
            const TLRVObject& o = *s.store.GetObj(h);
            p.setPen(PeerPen(o, aa));
            p.drawLine(o.Left, o.Top, o.Right, o.Bottom);
        }
        p.end();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlanQPainterNative)->ArgNames({"aa"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Both peers draw the same primitives; only the target differs.
void PeerDraw(benchmark::State& state, bool native)
{
    const bool aa = state.range(0) != 0;
    const bool translucent = state.range(1) != 0;
    TScene& s = Scene(0, translucent);
    QImage nativeBg, nativeImg;
    if (native) {
        nativeBg = QImage(kW, kH, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < kH; ++y) {
            const uint8_t* r = s.background.Scanline(y);
            QRgb* d = reinterpret_cast<QRgb*>(nativeBg.scanLine(y));
            for (int x = 0; x < kW; ++x) d[x] = qRgb(r[3 * x + 2], r[3 * x + 1], r[3 * x]);
        }
        nativeImg = QImage(kW, kH, QImage::Format_ARGB32_Premultiplied);
    }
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
        QImage wrapped;
        QImage* img = &nativeImg;
        if (native) {
            std::memcpy(nativeImg.bits(), nativeBg.constBits(), size_t(nativeImg.sizeInBytes()));
        } else {
            ResetBuffer(s);
            wrapped = QImage(s.buffer.Scanline(0), kW, kH, qsizetype(s.buffer.RowLen()), QImage::Format_BGR888);
            img = &wrapped;
        }
        QPainter p(img);
        p.setRenderHint(QPainter::Antialiasing, aa);
        p.setRenderHint(QPainter::TextAntialiasing, aa);
        p.setFont(qf);
        for (int h : s.store.DrawingOrder()) {
            const TLRVObject& o = *s.store.GetObj(h);
            p.setPen(PeerPen(o, aa));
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
void BM_QPainterPeer(benchmark::State& state) { PeerDraw(state, false); }
void BM_QPainterNative(benchmark::State& state) { PeerDraw(state, true); }
BENCHMARK(BM_QPainterPeer)->ArgNames({"aa", "translucent"})->Args({0, 0})->Args({1, 0})->Args({1, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterNative)->ArgNames({"aa", "translucent"})->Args({0, 0})->Args({1, 0})->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// The view's own paint path with the plan as a DXF import gives it: a maximised view
// (1600 x 1000 client) at 300 %, scrolled by 40 pixels per step (the pixels still visible are
// moved, the strips redrawn) or zoomed between 300 and 400 % (a full repaint).
void BM_ViewPlan(benchmark::State& state)
{
    const bool zoomSteps = state.range(0) != 0;
    TScene& s = PlanScene();
    // Kept to the end of the process, like the application object.
    static TLumeronVect* view = nullptr;
    if (!view) {
        view = new TLumeronVect();
        view->SetBorderStyle(bsNone);
        view->resize(kW, kH);
        view->Bitmap()->AllocateAndFill(kW, kH, clWhite);
        view->Update();
        for (int h : s.store.DrawingOrder()) {
            view->TemplateObject() = *s.store.GetObj(h);
            view->AddNewObject(false);
        }
        view->show();
        for (int i = 0; i < 200 && !(view->windowHandle() && view->windowHandle()->isExposed()); ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
    }
    view->SetZoom(300);
    view->SetViewXY(800, 600);
    view->Invalidate();
    view->repaint();
    int step = 0;
    for (auto _ : state) {
        ++step;
        if (zoomSteps) view->SetZoom(step % 2 ? 400 : 300);
        else view->SetViewXY(800 + (step % 20) * 40, 600 + (step % 20) * 40);
        view->repaint();
    }
}
BENCHMARK(BM_ViewPlan)->ArgNames({"zoom"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
