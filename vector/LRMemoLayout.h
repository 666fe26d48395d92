// The memo model and its layout: characters with shared format records, lines filled word
// by word inside the margins, explicit line feeds, the four paragraph alignments and
// justification, and the drawing of a laid-out memo at any zoom. The in-place editor keeps
// its cursor and selection on top of the same cells.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include <QString>

#include "core/LRTypes.h"
#include "platform/LRLogFont.h"
#include "vector/LRVectObject.h"

namespace lr {

class TLRPlatformCanvas;

// ---- format records
// Equal formats: the last 276 bytes (everything but the use count) are equal.
bool SameMemoFormat(const TLRMemoCharFormat& a, const TLRMemoCharFormat& b);
// Index of an equal record in the list, a copy appended when there is none; its use count
// grows by one either way.
int ShareMemoFormat(std::vector<TLRMemoCharFormat>& list, const TLRMemoCharFormat& format);
// One character stops using the record (counts never go below 0).
void ReleaseMemoFormat(std::vector<TLRMemoCharFormat>& list, int index);
// Drops the records no character uses and renumbers the indexes; indexes that name no
// record become 0 when a record remains.
void RemoveUnusedMemoFormats(std::vector<TLRMemoCharFormat>& list, std::vector<int32_t>& indexes);
QString MemoFormatFace(const TLRMemoCharFormat& f);
void SetMemoFormatFace(TLRMemoCharFormat& f, const QString& face);
// The logical font a format draws with.
TLRLogFont MemoFormatFont(const TLRMemoCharFormat& f);
// A format from a logical font and colours.
TLRMemoCharFormat MakeMemoFormat(const TLRLogFont& font, TColor color, TColor backColor, uint8_t backBrushStyle,
                                 uint8_t alignment);

// ---- layout (unzoomed pixels)
struct TLRMemoCharMetric {
    int Width = 0, Height = 0, Ascent = 0;
};

struct TLRMemoLayoutParams {
    int Width = 0, Height = 0;                 // the box
    std::array<double, 4> Margins{};           // left, top, right, bottom in percent
    int LineSpacing = 0;
    int FixedLineHeight = 0;                   // 0: the tallest cell decides
};

struct TLRMemoCell {
    int X = 0, Y = 0;          // cell position in box coordinates (top of the cell)
    int Width = 0, Height = 0, Ascent = 0;
    int Line = 0;
    bool Hidden = false;       // line feeds and the space a line was broken at
};

struct TLRMemoLine {
    int First = 0, Count = 0;  // characters of the line (a hidden break char included)
    int Y = 0, Height = 0, Ascent = 0;
    int Used = 0;              // width of the visible characters
    int Offset = 0;            // alignment offset
    double Stretch = 1;        // justification factor
    bool ParagraphEnd = false;
};

struct TLRMemoLayout {
    TRect TextArea;            // origin and size of the text inside the margins
    std::vector<TLRMemoCell> Cells;
    std::vector<TLRMemoLine> Lines;
    int Bottom = 0;            // lowest pixel row the text reaches (box coordinates)
};

// measure(i): metrics of character i in its format; align(i): the paragraph alignment of
// character i (0 left, 1 right, 2 centre, 3 justify). Every line holds at least one
// character, so no box or margin makes the layout loop.
TLRMemoLayout LayoutMemo(const QString& text, const std::function<TLRMemoCharMetric(int)>& measure,
                         const std::function<uint8_t(int)>& align, const TLRMemoLayoutParams& p);

// ---- a memo object drawn through its layout
struct TLRMemoDrawParams {
    double Zoom = 1;            // destination pixels per box pixel
    bool AlphaPass = false;     // draw every colour as the gray level Gray
    uint8_t Gray = 255;
    int SelStart = 0, SelEnd = 0;   // characters drawn selected (inverted on a solid brush)
};

// Draws the memo of o into the destination box (destination pixels, right and bottom
// excluded) on canvas; widens painted by what it touched. Returns the layout (unzoomed).
// When the object has TextAutoSize and the text reaches below the box, grownHeight gets
// the box height (unzoomed) that holds it.
TLRMemoLayout DrawMemo(TLRPlatformCanvas& canvas, const TRect& box, const TLRVObject& o, const TLRMemoDrawParams& dp,
                       TRect& painted, int* grownHeight = nullptr);

// The layout of o's memo text in a box of the given unzoomed size, measured with Qt fonts.
TLRMemoLayout LayoutMemoObject(const TLRVObject& o, int width, int height);

}  // namespace lr
