// The vector object record of TLumeronVect: kinds, the record with every stored and
// run-time field, the soft-shadow settings, the logical-font block and the memo
// character format record, and the template defaults.
//
// Owned data (texts, font, vertices, formats, user data, shadow, plug-in) are value
// members, so a record frees what it owns and a copy is deep. The object store applies
// its adding rule on top of a copy; the plug-in instance is never copied implicitly,
// and the picture is a reference into the store's shared table (BitmapIndex).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "core/LRHeapOptional.h"
#include "core/LRTypes.h"
#include "platform/LRLogFont.h"
#include "platform/LRPlatformCanvas.h"

namespace lr {

class TLRVPlugin;

// One byte, stored in files; values in this order.
enum TLRVObjectKind : uint8_t {
    lrokNone = 0,       // in files: a group record holding nested records
    lrokLine,           // line from (Left, Top) to (Right, Bottom), optional arrow heads
    lrokBox,
    lrokEllipse,
    lrokArc,
    lrokBitmap,         // picture stretched into the rectangle
    lrokText,           // one line of text
    lrokRuler,
    lrokPolyline,
    lrokAngle,          // three points
    lrokMemo,           // multi-line text with per-character formats
    lrokLineLabel,      // line with a text label at one end
    lrokExtended        // behaviour from a registered plug-in class
};
inline constexpr int lrokLastKind = lrokExtended;

// Kinds whose two corners keep their direction (the others are stored ordered).
constexpr bool KindKeepsCornerDirection(int kind)
{
    return kind == lrokLine || kind == lrokRuler || kind == lrokPolyline || kind == lrokLineLabel;
}

// Bits of TLRVObject::Style.
enum : uint8_t {
    lrvsSelectable = 1,
    lrvsMoveable = 2,
    lrvsSizeable = 4,
    lrvsVisible = 8,
    lrvsNoGrips = 16
};

// Line end shapes (BeginShape, EndShape).
enum : uint8_t { lrvshNone = 0, lrvshArrowIn = 1, lrvshArrowOut = 2 };

// Pen and brush styles: TLRPenStyle (psSolid ...) and TLRBrushStyle (bsSolid ...) of the
// platform canvas, stored as bytes.

// Text alignment (TextAlign).
enum : uint8_t { lrtaLeft = 0, lrtaRight, lrtaCenter, lrtaJustify };

// The logical-font block (TLRLogFont) is the platform layer's record (platform/LRLogFont.h).

// The 280-byte memo character format record. Two records are the same format when
// their last 276 bytes are equal.
struct TLRMemoCharFormat {
    int32_t UseCount = 0;
    uint8_t FaceName[256] = {};  // length byte, then up to 255 single-byte characters
    int32_t Height = 0;
    uint8_t Style = 0;           // bit 0 bold, 1 italic, 2 underline, 3 strike-out
    uint8_t Reserved1[3] = {};
    int32_t Color = 0;
    int32_t BackColor = 0;
    uint8_t BackBrushStyle = 0;
    uint8_t Alignment = 0;       // 0 left, 1 right, 2 centre, 3 justify
    uint8_t Reserved2[2] = {};
};
static_assert(sizeof(TLRMemoCharFormat) == 280);

// Soft-shadow settings, one per object.
class TLRVSoftShadow {
public:
    bool Enabled = false;
    double Radius = 3;
    double OffsetX = 3;
    double OffsetY = 3;
    int32_t Intensity = 100;   // percent
    TRGB ShadowColor{};        // black

    void Assign(const TLRVSoftShadow& src) { *this = src; }
    friend bool operator==(const TLRVSoftShadow&, const TLRVSoftShadow&) = default;
};

// Holds the plug-in instance of a kind-12 object. Copying a holder gives an empty one:
// the store clones plug-ins explicitly and binds the clone to the new record.
class TLRVPluginHolder {
public:
    TLRVPluginHolder() noexcept;
    explicit TLRVPluginHolder(std::unique_ptr<TLRVPlugin> p);
    TLRVPluginHolder(const TLRVPluginHolder&) noexcept;
    TLRVPluginHolder& operator=(const TLRVPluginHolder&);
    TLRVPluginHolder(TLRVPluginHolder&&) noexcept;
    TLRVPluginHolder& operator=(TLRVPluginHolder&&) noexcept;
    ~TLRVPluginHolder();

    TLRVPlugin* get() const { return p_.get(); }
    TLRVPlugin* operator->() const { return p_.get(); }
    explicit operator bool() const { return p_ != nullptr; }
    void reset();
    void reset(std::unique_ptr<TLRVPlugin> p);
private:
    std::unique_ptr<TLRVPlugin> p_;
};

// The object record. Initial values are the template's values after construction where
// the template has a fixed value. The layout serves passes over many records: the fields
// selection and hit tests read (corners, kind, style, group, layer) and the picture
// reference open the first cache line, and every member that owns a block follows at
// once, so destroying a record reads its first four lines only. The font block is held on the heap (it is 92 bytes and
// most objects have none).
struct TLRVObject {
    int32_t Left = 0, Top = 0, Right = 63, Bottom = 63;
    uint8_t Kind = lrokNone;
    uint8_t Style = lrvsSelectable | lrvsMoveable | lrvsSizeable | lrvsVisible;
    int32_t Group = 0;                    // same non-zero group: selected together
    int32_t Layer = 0;
    int32_t BitmapIndex = -1;             // shared picture table entry, -1 none

    // Owned blocks.
    std::vector<uint8_t> UserData;        // opaque bytes owned by the object
    QString Text;                         // UTF-16 text; a null string is "no text"
    TLRHeapOptional<TLRLogFont> Font;     // created on demand
    std::vector<TDPoint> TextCurve;       // fractions of the box width and height
    std::vector<int32_t> MemoCharFormatIndex;    // per character: index into MemoCharFormats
    std::vector<TLRMemoCharFormat> MemoCharFormats;
    std::string Name;                     // single-byte name
    std::vector<TPoint> PolylinePoints;   // in the polyline's own coordinate space
    std::vector<TPoint> PolylineScreenPoints;   // run-time: screen vertices of the last drawing
    TLRVPluginHolder ExtendedObject;      // kind 12

    int32_t Transparency = 255;           // 0 invisible .. 255 opaque
    TColor PenColor = clBlack;            // also the text colour
    int32_t PenWidth = 1;
    TColor BrushColor = clWhite;
    uint8_t PenStyle = psSolid;
    uint8_t BrushStyle = bsClear;
    bool DirectFill = false;
    bool AspectRatioLocked = false;
    uint8_t BlendOperation = 0;
    uint8_t BeginShape = lrvshNone, EndShape = lrvshNone;
    int32_t ShapeWidth = 10, ShapeHeight = 20;
    TColor LabelBrushColor = clWhite;
    uint8_t LabelBrushStyle = bsSolid;
    uint8_t LabelPosition = 1;            // 0 at (Left, Top), 1 at (Right, Bottom)
    uint8_t LabelBorderShape = 1;         // 0 none, 1 rectangle, 2 rounded, 3 ellipse
    TRect LabelRect{};                    // run-time: label box of the last drawing
    double ArcStart = 0, ArcEnd = 6.283185307179586;
    bool BitmapBorder = false;
    uint8_t FontQuality = 0;              // 0 antialiased .. 6 proof
    uint8_t TextAlign = lrtaLeft;
    bool TextAutoSize = false;
    bool MemoSingleFont = true;
    int32_t TextCurveCharAngle = -10;     // tenths of a degree; -10 follows the path
    bool TextCurveStretch = true;
    bool TextEditable = true;
    bool TextMirror180 = false;
    int32_t MemoLineSpacing = 0;
    TColor MemoBorderColor = clWhite;
    uint8_t MemoBorderStyle = psSolid;
    int32_t MemoFixedLineHeight = 0;
    bool MemoHasBitmap = false;
    std::array<double, 4> MemoMargins{};  // left, top, right, bottom
    uint8_t MemoTextBrushStyle = bsSolid;
    int32_t Tag = 0;
    uint8_t RulerUnit = 0;                // TLRUnits
    uint8_t RulerType = 2;
    int32_t PolylineMinX = 0, PolylineMinY = 0, PolylineMaxX = 0, PolylineMaxY = 0;
    bool PolylineClosed = false;
    std::array<TPoint, 3> AnglePoints{TPoint{0, 0}, TPoint{50, 0}, TPoint{50, 50}};
    TRect DragStartRect{};                // run-time
    TRect PaintedRect{};                  // run-time
    int32_t PaintedPenWidth = 0;          // run-time
    TLRVSoftShadow SoftShadow;

    int32_t UserDataLength() const { return int32_t(UserData.size()); }
    int32_t TextCurveCount() const { return int32_t(TextCurve.size()); }
    int32_t PolylineCount() const { return int32_t(PolylinePoints.size()); }
    int32_t PolylineCapacity() const { return int32_t(PolylinePoints.capacity()); }
    int32_t PolylineScreenCount() const { return int32_t(PolylineScreenPoints.size()); }

    // Frees every owned block (picture references are the store's business).
    void FreeOwned();
    // Appends a vertex in the polyline's space: a vertex equal to the last is ignored,
    // the bounds grow to include it.
    void AddPolylinePoint(TPoint p);
    // A stored vertex mapped into bitmap pixels through the object's rectangle.
    TPoint MapPolylinePoint(int index) const;
    // Sets the rectangle to the extent of the mapped vertices and the bounds to the
    // extent of the stored ones.
    void RefitPolyline();
    // Stores the three angle points and puts the rectangle around the vertex.
    void SetAnglePoints(const std::array<TPoint, 3>& pts);
    // Left <= Right and Top <= Bottom.
    void OrderCorners();
};

// Writes the reset values (the template after an insertion when asked, and at
// construction); everything else is left as it is.
void ResetRecord(TLRVObject& o);

}  // namespace lr
