/*
 * Breaks a memo's text into lines, places a cell for each character and paints the result on a
 * canvas. LayoutMemo does the wrapping and alignment from callbacks alone; LayoutMemoObject
 * supplies them from an object's fonts and formats, and DrawMemo scales the finished layout by the
 * zoom. The functions at the top maintain the shared format records, whose use counts must match
 * the indexes that refer to them. A character without a usable format falls back to the object's
 * own font, colours and alignment.
 */
#include "vector/LRMemoLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include <QFont>
#include <QFontMetrics>

#include "platform/LRPlatformCanvas.h"

namespace lr {

namespace {
constexpr size_t kFormatKeyOffset = sizeof(int32_t);   // the use count is not part of the format
constexpr size_t kFormatKeySize = sizeof(TLRMemoCharFormat) - kFormatKeyOffset;
// The comparison covers raw bytes, so the record must keep this size; padding or a new field would
// change what counts as equal.
static_assert(kFormatKeySize == 276);
}  // namespace

bool SameMemoFormat(const TLRMemoCharFormat& a, const TLRMemoCharFormat& b)
{
    // The whole face array is compared, so the bytes after the name must be zero, as
    // SetMemoFormatFace leaves them.
    return std::memcmp(reinterpret_cast<const uint8_t*>(&a) + kFormatKeyOffset,
                       reinterpret_cast<const uint8_t*>(&b) + kFormatKeyOffset, kFormatKeySize) == 0;
}

int ShareMemoFormat(std::vector<TLRMemoCharFormat>& list, const TLRMemoCharFormat& format)
{
    // The first equal record is reused and gains one use, so callers must pair each call with a
    // release when the character goes. The use count of the format passed in is ignored.
    for (size_t i = 0; i < list.size(); ++i)
        if (SameMemoFormat(list[i], format)) {
            ++list[i].UseCount;
            return int(i);
        }
    TLRMemoCharFormat copy = format;
    copy.UseCount = 1;
    list.push_back(copy);
    return int(list.size()) - 1;
}

void ReleaseMemoFormat(std::vector<TLRMemoCharFormat>& list, int index)
{
    // Stops at zero and ignores a bad index, so inconsistent memos cannot drive a count negative.
    if (index >= 0 && size_t(index) < list.size() && list[size_t(index)].UseCount > 0) --list[size_t(index)].UseCount;
}

void RemoveUnusedMemoFormats(std::vector<TLRMemoCharFormat>& list, std::vector<int32_t>& indexes)
{
    // Maps old positions to new ones, -1 for dropped records. With use counts 2, 0, 1 the map is
    // 0, -1, 1, so index 2 becomes 1.
    std::vector<int32_t> newIndex(list.size(), -1);
    std::vector<TLRMemoCharFormat> kept;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].UseCount > 0) {
            newIndex[i] = int32_t(kept.size());
            kept.push_back(list[i]);
        }
    for (int32_t& ix : indexes) {
        const bool valid = ix >= 0 && size_t(ix) < newIndex.size() && newIndex[size_t(ix)] >= 0;
        // An index that names no kept record falls back to the first one.
        ix = valid ? newIndex[size_t(ix)] : 0;
    }
    list = std::move(kept);
}

QString MemoFormatFace(const TLRMemoCharFormat& f)
{
    // The first byte holds the name's length and the characters follow it without a terminator.
    const int n = f.FaceName[0];
    return QString::fromLatin1(reinterpret_cast<const char*>(f.FaceName + 1), n);
}

void SetMemoFormatFace(TLRMemoCharFormat& f, const QString& face)
{
    // The length must fit in one byte, so longer names are cut at 255; characters outside Latin-1
    // do not survive the conversion.
    const QByteArray b = face.toLatin1().left(255);
    std::memset(f.FaceName, 0, sizeof f.FaceName);
    f.FaceName[0] = uint8_t(b.size());
    std::memcpy(f.FaceName + 1, b.constData(), size_t(b.size()));
}

TLRLogFont MemoFormatFont(const TLRMemoCharFormat& f)
{
    TLRLogFont lf = MakeLogFont(MemoFormatFace(f).toStdU16String(), 0, (f.Style & 1) ? fwBold : fwNormal,
                                (f.Style & 2) != 0, (f.Style & 4) != 0, (f.Style & 8) != 0);
    // The height is set directly so that its sign is kept as stored in the record.
    lf.Height = f.Height;
    return lf;
}

TLRMemoCharFormat MakeMemoFormat(const TLRLogFont& font, TColor color, TColor backColor, uint8_t backBrushStyle,
                                 uint8_t alignment)
{
    TLRMemoCharFormat f;
    SetMemoFormatFace(f, QString::fromStdU16String(font.Face()));
    f.Height = font.Height;
    // Style bits are 1 bold, 2 italic, 4 underline and 8 strikeout, matching MemoFormatFont;
    // intermediate weights collapse to bold or normal.
    f.Style = uint8_t((font.Weight >= fwBold ? 1 : 0) | (font.Italic ? 2 : 0) | (font.Underline ? 4 : 0) |
                      (font.StrikeOut ? 8 : 0));
    f.Color = int32_t(color);
    f.BackColor = int32_t(backColor);
    f.BackBrushStyle = backBrushStyle;
    f.Alignment = alignment;
    return f;
}

TLRMemoLayout LayoutMemo(const QString& text, const std::function<TLRMemoCharMetric(int)>& measure,
                         const std::function<uint8_t(int)>& align, const TLRMemoLayoutParams& p)
{
    TLRMemoLayout lay;
    const int W = std::clamp(p.Width, 0, 1 << 24), H = std::clamp(p.Height, 0, 1 << 24);
    // Margins are percentages of the box; values outside 0 .. 100 come from damaged records.
    std::array<double, 4> mg = p.Margins;
    for (double& v : mg) v = std::isfinite(v) ? std::clamp(v, 0.0, 100.0) : 0.0;
    const int spacing = std::clamp(p.LineSpacing, -(1 << 12), 1 << 12);
    const int fixedHeight = std::clamp(p.FixedLineHeight, 0, 1 << 12);
    const int left = Trunc(W * mg[0] / 100) + 1;
    const int top = Trunc(H * mg[1] / 100) + 1;
    // Margins run left, top, right, bottom, and one pixel is kept free on each side. A width of
    // 200 with 5 percent left and right gives left 11 and a line width of 178. Large margins can
    // make it negative, which the wrapping loop tolerates.
    const int lineWidth = Trunc(W - W * mg[2] / 100 - W * mg[0] / 100 - 2);
    const int areaHeight = Trunc(H - H * mg[3] / 100 - H * mg[1] / 100 - 2);
    lay.TextArea = TRect{left, top, left + std::max(lineWidth, 0), top + std::max(areaHeight, 0)};
    const int n = int(text.size());
    lay.Cells.resize(size_t(n));
    std::vector<TLRMemoCharMetric> m(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        m[size_t(i)] = measure(i);
        // Only the height is replaced; the ascent stays the font's, so baselines still line up.
        if (fixedHeight != 0) m[size_t(i)].Height = fixedHeight;
    }

    int y = 0;
    int i = 0;
    auto finishLine = [&](int first, int end, int hiddenEnd, bool paragraphEnd) {
        // Characters first..end-1 are visible; end..hiddenEnd-1 are break characters.
        TLRMemoLine line;
        line.First = first;
        line.Count = hiddenEnd - first;
        line.Y = y;
        line.ParagraphEnd = paragraphEnd;
        int height = 0, ascent = 0, x = 0;
        // Break characters count towards the height, so an empty paragraph takes its height from
        // its line feed.
        for (int k = first; k < hiddenEnd; ++k) {
            height = std::max(height, m[size_t(k)].Height);
            ascent = std::max(ascent, m[size_t(k)].Ascent);
        }
        for (int k = first; k < end; ++k) x += m[size_t(k)].Width;
        line.Used = x;
        // Negative spacing may pull lines together but never makes y run backwards.
        line.Height = std::max(height + spacing, 0);
        line.Ascent = ascent;
        // The first character's alignment decides for the whole line.
        const uint8_t a = first < n ? align(first) : 0;
        const int lineNo = int(lay.Lines.size());
        // With a line width of 178 and 150 used, right alignment shifts by 27 and centring by 14.
        // Justifying stretches by 178 / 151, about 1.18; a paragraph's last line and single
        // characters are left unstretched. The + 1 also keeps the divisor above zero.
        if (a == lrtaRight) line.Offset = lineWidth - x - 1;
        else if (a == lrtaCenter) line.Offset = (lineWidth - x) / 2;
        else if (a == lrtaJustify && !paragraphEnd && end - first > 1) line.Stretch = double(lineWidth) / double(x + 1);
        int cx = 0;
        for (int k = first; k < hiddenEnd; ++k) {
            TLRMemoCell& c = lay.Cells[size_t(k)];
            c.Width = m[size_t(k)].Width;
            c.Height = m[size_t(k)].Height;
            c.Ascent = m[size_t(k)].Ascent;
            c.Line = lineNo;
            c.Hidden = k >= end;
            // The running sum is stretched as a whole and then truncated, so rounding errors do
            // not add up along the line.
            c.X = left + line.Offset + Trunc(cx * line.Stretch);
            // Characters with a smaller ascent are pushed down to the common baseline: 12 in a
            // line with ascent 20 starts 8 lower.
            c.Y = top + y + (ascent - c.Ascent);
            // Hidden characters do not advance the position, so a break character sits at the end
            // of its line's visible text.
            if (!c.Hidden) cx += c.Width;
        }
        lay.Lines.push_back(line);
        y += line.Height;
    };

    while (i < n) {
        const int first = i;
        int x = 0;
        int lastSpace = -1;
        bool done = false;
        while (i < n) {
            const QChar ch = text[i];
            if (ch.unicode() == 10) {
                finishLine(first, i, i + 1, true);
                ++i;
                done = true;
                break;
            }
            const int cw = m[size_t(i)].Width;
            // The i > first test puts at least one character on each line, so the loop ends even
            // when the line width is zero or negative. With a width of 100 and characters of 10,
            // the tenth breaks the line, as 90 + 10 + 2 reaches the limit.
            if (i > first && x + cw + 2 >= lineWidth) {
                if (ch.unicode() == 32) {
                    // The overflowing character is itself the space to break at.
                    finishLine(first, i, i + 1, false);
                    ++i;
                } else if (lastSpace > first) {
                    finishLine(first, lastSpace, lastSpace + 1, false);
                    // Steps back to just after the space, so the characters already passed are
                    // placed again on the next line.
                    i = lastSpace + 1;
                } else {
                    // No usable space: the word is split here and nothing is hidden. A space that
                    // opens the line does not count as a break point, since breaking there would
                    // leave an empty line.
                    finishLine(first, i, i, false);
                }
                done = true;
                break;
            }
            if (ch.unicode() == 32) lastSpace = i;
            x += cw;
            ++i;
        }
        // Runs when the text ends without a line feed; a text that ends with one gets no extra
        // empty line.
        if (!done) finishLine(first, n, n, true);
    }
    lay.Bottom = top + y;
    return lay;
}

namespace {

struct TFontCache {
    std::map<int, QFontMetrics> metrics;
};

TLRLogFont ObjectFont(const TLRVObject& o)
{
    if (o.Font) return *o.Font;
    return MakeLogFont(u"Arial", 16);
}

bool FormatOf(const TLRVObject& o, int i, TLRMemoCharFormat& f)
{
    if (o.MemoSingleFont || i < 0 || size_t(i) >= o.MemoCharFormatIndex.size()) return false;
    const int ix = o.MemoCharFormatIndex[size_t(i)];
    if (ix < 0 || size_t(ix) >= o.MemoCharFormats.size()) return false;
    f = o.MemoCharFormats[size_t(ix)];
    return true;
}

// The format index used for measuring (-1: the object's own font).
int MetricKey(const TLRVObject& o, int i)
{
    if (o.MemoSingleFont || i < 0 || size_t(i) >= o.MemoCharFormatIndex.size()) return -1;
    const int ix = o.MemoCharFormatIndex[size_t(i)];
    return (ix >= 0 && size_t(ix) < o.MemoCharFormats.size()) ? ix : -1;
}

TLRLogFont FontOfKey(const TLRVObject& o, int key)
{
    return key < 0 ? ObjectFont(o) : MemoFormatFont(o.MemoCharFormats[size_t(key)]);
}

}  // namespace

TLRMemoLayout LayoutMemoObject(const TLRVObject& o, int width, int height)
{
    TFontCache cache;
    // Font metrics are built once per format index and reused, with key -1 for the object's own
    // font. The returned reference stays valid because a std::map does not move its entries.
    auto metricsOf = [&](int key) -> const QFontMetrics& {
        auto it = cache.metrics.find(key);
        if (it == cache.metrics.end()) it = cache.metrics.emplace(key, QFontMetrics(LogFontToQFont(FontOfKey(o, key)))).first;
        return it->second;
    };
    const QString& text = o.Text;
    auto measure = [&](int i) {
        const QFontMetrics& fm = metricsOf(MetricKey(o, i));
        TLRMemoCharMetric r;
        const QChar c = text[i];
        // A line feed has no width but still reports its font's height, which gives empty lines
        // their size.
        r.Width = c.unicode() == 10 ? 0 : fm.horizontalAdvance(c);
        r.Height = fm.height();
        r.Ascent = fm.ascent();
        return r;
    };
    auto align = [&](int i) -> uint8_t {
        TLRMemoCharFormat f;
        if (FormatOf(o, i, f)) return f.Alignment;
        return o.TextAlign;
    };
    TLRMemoLayoutParams p;
    p.Width = width;
    p.Height = height;
    p.Margins = o.MemoMargins;
    p.LineSpacing = o.MemoLineSpacing;
    p.FixedLineHeight = o.MemoFixedLineHeight;
    return LayoutMemo(text, measure, align, p);
}

namespace {
void Grow(TRect& r, const TRect& add)
{
    // Empty rectangles are skipped, so one at the origin cannot stretch the union towards it.
    if (add.IsEmpty()) return;
    if (r.IsEmpty()) { r = add; return; }
    r.left = std::min(r.left, add.left);
    r.top = std::min(r.top, add.top);
    r.right = std::max(r.right, add.right);
    r.bottom = std::max(r.bottom, add.bottom);
}
TColor Gray(uint8_t g) { return RGBColor(g, g, g); }
}  // namespace

TLRMemoLayout DrawMemo(TLRPlatformCanvas& canvas, const TRect& box, const TLRVObject& o, const TLRMemoDrawParams& dp,
                       TRect& painted, int* grownHeight)
{
    const double zoom = dp.Zoom > 0 ? dp.Zoom : 1;
    // The layout works in unzoomed pixels, so lines break at the same places at every zoom, apart
    // from rounding: a box 300 wide at zoom 1.5 is laid out at 200.
    const int bw = std::max(0, Trunc(box.Width() / zoom));
    int bh = std::max(0, Trunc(box.Height() / zoom));
    TLRMemoLayout lay = LayoutMemoObject(o, bw, bh);
    if (o.TextAutoSize && lay.Bottom > bh) {
        bh = lay.Bottom;
        // Written only when the text needs more room, in unzoomed pixels, so the caller must set a
        // starting value.
        if (grownHeight) *grownHeight = bh;
    }
    // Taking the larger value keeps the pixel lost by truncation: a height of 101 at zoom 2 is
    // laid out as 50 and would come back as 100.
    const TRect full{box.left, box.top, box.right, box.top + std::max(box.Height(), Trunc(bh * zoom))};

    // Brush, text alignment and clip are put back at the end; pen and font stay as last set.
    const TColor saveBrush = canvas.BrushColor();
    const TLRBrushStyle saveStyle = canvas.BrushStyle();
    // Box background and border.
    if (o.BrushStyle != bsClear) {
        canvas.SetPenStyle(psClear);
        // In the alpha pass background, border and characters all use the one gray level, and the
        // selection is ignored.
        canvas.SetBrushColor(dp.AlphaPass ? Gray(dp.Gray) : o.BrushColor);
        canvas.SetBrushStyle(TLRBrushStyle(o.BrushStyle));
        canvas.FillRect(full);
        // The caller's rectangle is extended, not reset, so it can collect several objects.
        Grow(painted, full);
    }
    if (o.MemoBorderStyle != psClear) {
        canvas.SetPenColor(dp.AlphaPass ? Gray(dp.Gray) : o.MemoBorderColor);
        canvas.SetPenStyle(TLRPenStyle(o.MemoBorderStyle));
        canvas.SetPenWidth(std::max(1, int(std::ceil(zoom))));
        canvas.SetBrushStyle(bsClear);
        canvas.Rectangle(full.left, full.top, full.right, full.bottom);
        Grow(painted, full);
    }

    // Characters, each at its zoomed cell, drawn at the baseline.
    const unsigned saveAlign = canvas.TextAlign();
    canvas.SetTextAlign(taLeft | taBaseline);
    // Within a clip the caller set (a band of a threaded redraw), which is restored after.
    const bool outerClip = canvas.HasClip();
    const TRect outer = canvas.ClipRect();
    TRect inner = full;
    if (outerClip)
        inner = TRect{std::max(full.left, outer.left), std::max(full.top, outer.top), std::min(full.right, outer.right),
                      std::min(full.bottom, outer.bottom)};
    // A box outside the caller's band gives a rectangle with swapped edges, replaced here by one
    // of zero size.
    if (inner.IsEmpty()) inner = TRect{full.left, full.top, full.left, full.top};
    canvas.SetClipRect(inner);
    // -1 is a real key, the object's own font, so -2 makes the first character set its font.
    int lastKey = -2;
    const QString& text = o.Text;
    for (int i = 0; i < int(text.size()); ++i) {
        const TLRMemoCell& c = lay.Cells[size_t(i)];
        if (c.Hidden || text[i].unicode() < 32) continue;
        const int key = MetricKey(o, i);
        if (key != lastKey) {
            TLRLogFont lf = FontOfKey(o, key);
            lf.Height = Trunc(lf.Height * zoom);
            // A small zoom can truncate the height to 0, as with -16 at 0.05; -1 keeps it a real,
            // smallest height.
            if (lf.Height == 0) lf.Height = -1;
            canvas.SetFont(lf);
            lastKey = key;
        }
        TLRMemoCharFormat f;
        const bool hasFormat = FormatOf(o, i, f);
        TColor color = hasFormat ? TColor(uint32_t(f.Color)) : o.PenColor;
        TColor back = hasFormat ? TColor(uint32_t(f.BackColor)) : o.BrushColor;
        uint8_t backStyle = hasFormat ? f.BackBrushStyle : o.MemoTextBrushStyle;
        if (i >= dp.SelStart && i < dp.SelEnd && !dp.AlphaPass) {
            // A selected character is inverted against what lies behind it: its own background,
            // else the box's brush, else white.
            const TColor under = backStyle != bsClear ? back : (o.BrushStyle != bsClear ? o.BrushColor : clWhite);
            // The mask keeps the 24 colour bits, so white 0xFFFFFF turns into black.
            color = TColor(~ResolveColor(color) & 0xFFFFFF);
            back = TColor(~ResolveColor(under) & 0xFFFFFF);
            backStyle = bsSolid;
        }
        canvas.SetFontColor(dp.AlphaPass ? Gray(dp.Gray) : color);
        const TLRMemoLine& line = lay.Lines[size_t(c.Line)];
        const int x = box.left + Trunc(c.X * zoom);
        // Built from the line's values, not the cell's, so characters of different sizes share one
        // baseline after truncation.
        const int baseY = box.top + Trunc((line.Y + lay.TextArea.top + line.Ascent) * zoom);
        // Rounds up so that neighbouring backgrounds leave no gap: a width of 7 at zoom 1.5 is
        // 10.5 and becomes 11.
        const int cellW = Trunc(c.Width * line.Stretch * zoom + 0.999);
        const TRect cell{x, box.top + Trunc(c.Y * zoom), x + std::max(cellW, 1), box.top + Trunc((c.Y + c.Height) * zoom)};
        // The character background only shows when the box itself does not cover it.
        const bool selected = i >= dp.SelStart && i < dp.SelEnd && !dp.AlphaPass;
        const bool drawBack = backStyle != bsClear && (selected || !(o.BrushStyle != bsClear && back == o.BrushColor));
        if (drawBack) {
            canvas.SetPenStyle(psClear);
            canvas.SetBrushColor(dp.AlphaPass ? Gray(dp.Gray) : back);
            canvas.SetBrushStyle(TLRBrushStyle(backStyle));
            canvas.FillRect(cell);
        }
        // A clear brush keeps the text output from filling behind the glyph, as the background has
        // been painted already.
        canvas.SetBrushStyle(bsClear);
        canvas.TextOut(x, baseY, QString(text[i]));
        Grow(painted, cell);
    }
    if (outerClip) canvas.SetClipRect(outer);
    else canvas.ResetClip();
    canvas.SetTextAlign(saveAlign);
    canvas.SetBrushColor(saveBrush);
    canvas.SetBrushStyle(saveStyle);
    return lay;
}

}  // namespace lr
