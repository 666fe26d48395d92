/*
 * Saves a store's drawing objects with their pictures as one block and loads such blocks back.
 * Writing emits a header and the picture table, gathers the records in memory, deflates them
 * behind the pictures and last patches the block length into the header. Loading has two stages:
 * parsing fills a TLRVParsedBlock and validates it without touching a store, and committing then
 * moves the result into one. WriteRecord and ReadRecordFields must agree on the field order, with
 * the reader testing the version for fields that came later. Damage found while parsing surfaces
 * as one exception, raised through Corrupt.
 */
#include "vector/LRVFile.h"

#include <cstring>
#include <zlib.h>

#include "core/LRBitmap.h"
#include "core/LRException.h"
#include "vector/LRPlugins.h"
#include "vector/LRVFilePictures.h"
#include "vector/LRVectStore.h"

namespace lr {

namespace {

// Limits of the reader; every count is also checked against the bytes that remain.
constexpr int kMaxNested = 100000;         // nested records of one group record
// Nested groups recurse, so this bounds the call stack: outermost records have depth 0, and a
// group met at depth 32 is refused.
constexpr int kMaxDepth = 32;              // nesting depth of group records
constexpr int64_t kMaxPictures = 1 << 20;  // entries of the picture table
constexpr int64_t kMaxObjectBytes = int64_t(1) << 30;  // decompressed object part
constexpr int kFontBlock = 92, kOldFontBlock = 60;

[[noreturn]] void Corrupt() { throw ELRException("File stream is corrupt"); }

// The byte reader notes a failed read instead of throwing, so a loop may read many values and call
// this once afterwards. It has to run before a value just read serves as a count, an index or a
// kind.
void Check(const TLRByteReader& r)
{
    if (r.Failed()) Corrupt();
}

// Windows-1252 upper half; the other bytes map to themselves.
const char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Byte 0x80 becomes 0x20AC through the table, while 0xE9 lies above the table's range and stays
// 0xE9.
char16_t FromCp1252(uint8_t b) { return (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : char16_t(b); }

// ---------------------------------------------------------------- writing

struct Writer {
    TLRStream& s;
    // Stays false after the first refused write. The write stands left of && in the methods below,
    // so later fields are still attempted and a caller can test the flag once at the end.
    bool ok = true;
    void U8(uint8_t v) { ok = WriteU8(s, v) && ok; }
    void I32(int32_t v) { ok = WriteI32LE(s, v) && ok; }
    void U32(uint32_t v) { ok = WriteU32LE(s, v) && ok; }
    void F64(double v) { ok = WriteF64LE(s, v) && ok; }
    void Raw(const void* p, int64_t n) { ok = s.Write(p, n) && ok; }
    void Str(const std::string& v) { I32(int32_t(v.size())); Raw(v.data(), int64_t(v.size())); }
    void WStr(const QString& v)
    {
        // The count is in UTF-16 units, not bytes: the text "Ab" is stored as 2, then the bytes 41
        // 00 62 00.
        I32(int32_t(v.size()));
        for (QChar c : v) { uint16_t u = c.unicode(); uint8_t b[2] = {uint8_t(u), uint8_t(u >> 8)}; Raw(b, 2); }
    }
    void Font(const TLRHeapOptional<TLRLogFont>& f)
    {
        // The presence byte tells the reader whether a font block follows; an absent font costs
        // just this byte.
        U8(f ? 1 : 0);
        if (!f) return;
        const auto block = f->ToBytes();
        Raw(block.data(), int64_t(block.size()));
    }
};

bool IsTextLike(int k) { return k == lrokText || k == lrokLineLabel || k == lrokExtended; }

// The layout has neither field tags nor record lengths: the version and the kind byte alone tell
// the reader which parts follow. Adding, dropping or moving a field here shifts everything behind
// it, so ReadRecordFields has to change with it, under a new version number if older files are to
// stay readable.
void WriteRecord(Writer& w, const TLRVObject& o, int hobj)
{
    const int k = o.Kind;
    w.I32(hobj);
    w.I32(o.Left); w.I32(o.Top); w.I32(o.Right); w.I32(o.Bottom);
    w.U8(o.Kind);
    w.U8(o.AspectRatioLocked);
    w.U8(o.BlendOperation);
    w.I32(o.Layer);
    w.I32(o.Group);
    const TLRVSoftShadow& sh = o.SoftShadow;
    // The offsets are stored as whole numbers, so a fraction is lost on saving; the radius keeps
    // its full precision.
    w.U8(sh.Enabled); w.F64(sh.Radius); w.I32(Round(sh.OffsetX)); w.I32(Round(sh.OffsetY));
    w.I32(sh.Intensity); w.U8(sh.ShadowColor.b); w.U8(sh.ShadowColor.g); w.U8(sh.ShadowColor.r);
    w.Str(o.Name);
    w.I32(o.Tag);
    w.U32(o.PenColor);
    w.U8(o.PenStyle);
    w.I32(o.PenWidth);
    w.U32(o.BrushColor);
    w.U8(o.BrushStyle);
    w.U8(o.Style);
    w.I32(o.Transparency);
    w.U8(o.DirectFill);
    w.U8(o.FontQuality);
    w.I32(int32_t(o.UserData.size()));
    w.Raw(o.UserData.data(), int64_t(o.UserData.size()));
    // A group record carries its nested count: the store holds no nested records, so 0.
    // Without the count the reader would take the following bytes for it.
    if (k == lrokNone) w.I32(0);
    if (k == lrokLineLabel) {
        w.U32(o.LabelBrushColor); w.U8(o.LabelBrushStyle); w.U8(o.LabelPosition);
        w.U8(o.LabelBorderShape);
    }
    if (k == lrokLine || k == lrokLineLabel) {
        w.U8(o.BeginShape); w.U8(o.EndShape); w.I32(o.ShapeWidth); w.I32(o.ShapeHeight);
    }
    if (k == lrokArc) { w.F64(o.ArcStart); w.F64(o.ArcEnd); }
    if (k == lrokBitmap) { w.I32(o.BitmapIndex); w.U8(o.BitmapBorder); w.WStr(o.Text); }
    if (IsTextLike(k)) {
        w.U8(o.TextAlign);
        w.U8(o.TextAutoSize);
        w.WStr(o.Text);
        w.Font(o.Font);
        w.I32(o.TextCurveCount());
        // The angle and the stretch flag are stored only behind a curve. The reader decides by the
        // point count whether to expect them.
        if (!o.TextCurve.empty()) {
            for (const TDPoint& p : o.TextCurve) { w.F64(p.X); w.F64(p.Y); }
            w.I32(o.TextCurveCharAngle);
            w.U8(o.TextCurveStretch);
        }
        w.U8(o.TextMirror180);
    }
    if (k == lrokMemo) {
        w.WStr(o.Text);
        w.Font(o.Font);
        // The index array is stored without a count of its own, because the reader sizes it from
        // the text length. An array of any other length would put the reader out of step, so it is
        // left out and the flag says so.
        const bool hasIndex = !o.MemoCharFormatIndex.empty() && int(o.MemoCharFormatIndex.size()) == o.Text.size();
        w.U8(hasIndex);
        if (hasIndex)
            for (int32_t i : o.MemoCharFormatIndex) w.I32(i);
        w.I32(int32_t(o.MemoCharFormats.size()));
        // The formats go out as raw memory, and ReadMemo reads them back the same way. The
        // struct's size and member order are therefore part of the file layout.
        for (const TLRMemoCharFormat& f : o.MemoCharFormats) w.Raw(&f, sizeof f);
        w.U8(o.MemoSingleFont); w.U8(o.TextAutoSize);
        w.I32(o.MemoLineSpacing); w.U32(o.MemoBorderColor);
        w.U8(o.MemoBorderStyle); w.U8(o.TextAlign);
        w.I32(o.MemoFixedLineHeight);
        w.U8(o.MemoHasBitmap);
        if (o.MemoHasBitmap) { w.I32(o.BitmapIndex); w.U8(o.BitmapBorder); }
        for (double m : o.MemoMargins) w.F64(m);
        w.U8(o.MemoTextBrushStyle);
    }
    // Written for every kind. In a group record it lands right behind the nested count of 0, where
    // the reader expects the group's own flag.
    w.U8(o.TextEditable);
    if (k == lrokRuler) { w.U8(o.RulerUnit); w.U8(o.RulerType); w.Font(o.Font); }
    if (k == lrokPolyline) {
        w.I32(o.PolylineCount());
        for (const TPoint& p : o.PolylinePoints) { w.I32(p.x); w.I32(p.y); }
        w.I32(o.PolylineMinX); w.I32(o.PolylineMinY); w.I32(o.PolylineMaxX); w.I32(o.PolylineMaxY);
        w.U8(o.PolylineClosed);
    }
    if (k == lrokAngle) {
        for (const TPoint& p : o.AnglePoints) { w.I32(p.x); w.I32(p.y); }
        w.Font(o.Font);
    }
    if (k == lrokExtended) {
        const TLRVPlugin* p = o.ExtendedObject.get();
        w.U8(p ? 1 : 0);
        if (p) {
            // The class name goes first because the reader must create the plug-in before it can
            // hand it the data.
            w.Str(PluginClassName(*p));
            p->SaveToStream(w.s);
        }
    }
}

// Hands zlib the whole input at once and repeats Z_FINISH with an emptied buffer until the end is
// reported. A refused write only clears the result and lets the loop run on, so deflateEnd still
// releases zlib's memory.
bool Deflate(const std::vector<uint8_t>& in, TLRStream& out)
{
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());  // object parts stay far below 4 GiB (reader limit)
    uint8_t buf[65536];
    bool ok = true;
    int rc;
    do {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        rc = deflate(&z, Z_FINISH);
        if (rc == Z_STREAM_ERROR) { ok = false; break; }
        ok = out.Write(buf, int64_t(sizeof buf - z.avail_out)) && ok;
    } while (rc != Z_STREAM_END);
    deflateEnd(&z);
    return ok;
}

// ---------------------------------------------------------------- reading

struct Reader {
    TLRByteReader& r;
    int v;

    uint8_t U8() { uint8_t x = r.U8(); Check(r); return x; }
    int32_t I32() { int32_t x = r.I32LE(); Check(r); return x; }
    uint32_t U32() { uint32_t x = r.U32LE(); Check(r); return x; }
    double F64() { double x = r.F64LE(); Check(r); return x; }
    bool Bool() { return U8() != 0; }
    // Accepts a count only if that many items of itemSize bytes can still follow and max is not
    // exceeded, which keeps a resize by the result in proportion to the data. With 160 bytes left
    // and 16-byte curve points, 10 passes and 11 raises the error.
    int64_t Count(int64_t itemSize, int64_t max)
    {
        int64_t n = r.Count(I32(), itemSize, max);
        Check(r);
        return n;
    }
    std::string Str()
    {
        int64_t n = Count(1, kMaxObjectBytes);
        std::string s(size_t(n), '\0');
        r.Bytes(s.data(), n);
        Check(r);
        return s;
    }
    QString WStr()
    {
        if (v >= 85) {
            int64_t n = Count(2, kMaxObjectBytes / 2);
            QString s(qsizetype(n), Qt::Uninitialized);
            for (int64_t i = 0; i < n; ++i) s[qsizetype(i)] = QChar(r.U16LE());
            Check(r);
            return s;
        }
        // Single-byte texts of older files are Windows-1252.
        int64_t n = Count(1, kMaxObjectBytes);
        QString s(qsizetype(n), Qt::Uninitialized);
        for (int64_t i = 0; i < n; ++i) s[qsizetype(i)] = QChar(FromCp1252(r.U8()));
        Check(r);
        return s;
    }
    TLRHeapOptional<TLRLogFont> Font()
    {
        if (!Bool()) return std::nullopt;
        TLRLogFont f;
        f.Height = I32(); f.Width = I32(); f.Escapement = I32(); f.Orientation = I32(); f.Weight = I32();
        uint8_t flags[8];
        r.Bytes(flags, 8);
        Check(r);
        f.Italic = flags[0]; f.Underline = flags[1]; f.StrikeOut = flags[2]; f.CharSet = flags[3];
        f.OutPrecision = flags[4]; f.ClipPrecision = flags[5]; f.Quality = flags[6]; f.PitchAndFamily = flags[7];
        bool terminated = false;
        // Units after the first zero are still read but cleared: the stream stays in step with the
        // fixed-size field, and nothing stray remains behind the name.
        for (char16_t& c : f.FaceName) {
            // Single-byte blocks of older files hold a Windows-1252 face name.
            c = v >= 85 ? char16_t(r.U16LE()) : FromCp1252(r.U8());
            if (c == 0) terminated = true;
            if (terminated) c = 0;
        }
        Check(r);
        if (!terminated) Corrupt();  // a face name must end inside its field
        return f;
    }
};

// The field values a record starts from: zero, except the flags that default to on.
TLRVObject BlankRecord()
{
    // Fields that a version lacks keep the values set here, so changing one changes how older
    // files load. A version 60 record, for example, ends up with its shadow off, radius 3, offsets
    // 2 and intensity 100.
    TLRVObject o;
    o.Right = o.Bottom = 0;
    o.Transparency = 0;
    o.ShapeWidth = o.ShapeHeight = 0;
    o.LabelBrushColor = 0;
    o.LabelPosition = 0;
    o.LabelBorderShape = 0;
    o.PenColor = 0;
    o.PenWidth = 0;
    o.BrushColor = 0;
    o.BrushStyle = 0;
    o.ArcEnd = 0;
    // Zero would be a real index and tie a record without a picture to the block's first one.
    o.BitmapIndex = -1;
    o.MemoSingleFont = true;
    o.TextCurveCharAngle = 0;
    o.TextCurveStretch = true;
    o.TextEditable = true;
    o.MemoBorderColor = 0;
    o.MemoBorderStyle = 0;
    o.MemoTextBrushStyle = 0;
    o.Style = 0;
    o.RulerType = 0;
    o.AnglePoints = {};
    o.SoftShadow.Enabled = false;
    o.SoftShadow.Radius = 3;
    o.SoftShadow.OffsetX = o.SoftShadow.OffsetY = 2;
    o.SoftShadow.Intensity = 100;
    o.SoftShadow.ShadowColor = TRGB{};
    return o;
}

void ReadRecordFields(Reader& rd, TLRVObject& o, std::vector<TLRVObject>& out, int depth);

void ReadTextLike(Reader& rd, TLRVObject& o)
{
    const int v = rd.v;
    if (v >= 52) o.TextAlign = rd.U8();
    if (v >= 57) o.TextAutoSize = rd.Bool();
    o.Text = rd.WStr();
    o.Font = rd.Font();
    if (v >= 63) {
        int64_t n = rd.Count(16, kMaxObjectBytes / 16);
        o.TextCurve.resize(size_t(n));
        for (TDPoint& p : o.TextCurve) { p.X = rd.F64(); p.Y = rd.F64(); }
        if (n > 0) {
            o.TextCurveCharAngle = rd.I32();
            if (v >= 87) o.TextCurveStretch = rd.Bool();
        } else {
            // Without a curve no angle is stored, so a fixed value takes its place.
            o.TextCurveCharAngle = -10;
        }
    }
    if (v >= 84) o.TextMirror180 = rd.Bool();
}

void ReadMemo(Reader& rd, TLRVObject& o)
{
    const int v = rd.v;
    o.Text = rd.WStr();
    o.Font = rd.Font();
    // Before version 67 there is no flag and the index array is always present.
    const bool hasIndex = v >= 67 ? rd.Bool() : true;
    if (hasIndex) {
        // The array's length comes from the text and not from a checked count, so it is tested
        // here before the resize. A text of 1000 units needs 4000 more bytes, at four per index.
        if (int64_t(o.Text.size()) > rd.r.Remaining() / 4) Corrupt();
        o.MemoCharFormatIndex.resize(size_t(o.Text.size()));
        for (int32_t& i : o.MemoCharFormatIndex) i = rd.I32();
    }
    int64_t nf = rd.Count(int64_t(sizeof(TLRMemoCharFormat)), kMaxObjectBytes / int64_t(sizeof(TLRMemoCharFormat)));
    o.MemoCharFormats.resize(size_t(nf));
    for (TLRMemoCharFormat& f : o.MemoCharFormats) {
        rd.r.Bytes(&f, sizeof f);
        Check(rd.r);
    }
    // Checked once the number of formats is known. -1 is allowed as well as 0 to nf - 1, so with
    // no formats at all only -1 passes.
    for (int32_t i : o.MemoCharFormatIndex)
        if (i < -1 || i >= int32_t(nf)) Corrupt();  // format index out of range
    o.MemoSingleFont = rd.Bool(); o.TextAutoSize = rd.Bool();
    o.MemoLineSpacing = rd.I32(); o.MemoBorderColor = rd.U32();
    o.MemoBorderStyle = rd.U8(); o.TextAlign = rd.U8();
    o.MemoFixedLineHeight = rd.I32();
    if (v >= 73) {
        o.MemoHasBitmap = rd.Bool();
        if (o.MemoHasBitmap) {
            o.BitmapIndex = rd.I32();
            if (v >= 66) o.BitmapBorder = rd.Bool();
        }
    }
    if (v >= 72)
        for (double& m : o.MemoMargins) m = rd.F64();
    if (v >= 76) o.MemoTextBrushStyle = rd.U8();
}

void ReadRecordFields(Reader& rd, TLRVObject& o, std::vector<TLRVObject>& out, int depth)
{
    const int v = rd.v;
    // The store hands out a new handle when the record is added, so the saved one is read just to
    // step over it.
    if (v >= 60) (void)rd.I32();  // the handle at save time
    o.Left = rd.I32(); o.Top = rd.I32(); o.Right = rd.I32(); o.Bottom = rd.I32();
    o.Kind = rd.U8();
    // Tested before the kind steers the branches below, since a kind beyond the last has no layout
    // to read by.
    if (o.Kind > lrokLastKind) Corrupt();
    const int k = o.Kind;
    if (v >= 77) o.AspectRatioLocked = rd.Bool();
    if (v >= 82) o.BlendOperation = rd.U8();
    if (v >= 83) o.Layer = rd.I32();
    if (v >= 86) o.Group = rd.I32();
    if (v >= 61) {
        o.SoftShadow.Enabled = rd.Bool();
        o.SoftShadow.Radius = rd.F64();
        o.SoftShadow.OffsetX = rd.I32();
        o.SoftShadow.OffsetY = rd.I32();
    }
    if (v >= 79) {
        o.SoftShadow.Intensity = rd.I32();
        o.SoftShadow.ShadowColor.b = rd.U8(); o.SoftShadow.ShadowColor.g = rd.U8(); o.SoftShadow.ShadowColor.r = rd.U8();
    }
    o.Name = rd.Str();
    o.Tag = rd.I32();
    o.PenColor = rd.U32();
    o.PenStyle = rd.U8();
    o.PenWidth = rd.I32();
    o.BrushColor = rd.U32();
    o.BrushStyle = rd.U8();
    o.Style = rd.U8();
    // Records before version 61 lack this field and get 255 rather than the 0 of the blank record.
    o.Transparency = v >= 61 ? rd.I32() : 255;
    if (v >= 64) o.DirectFill = rd.Bool();
    if (v >= 81) o.FontQuality = rd.U8();
    if (v >= 73) {
        int64_t n = rd.Count(1, kMaxObjectBytes);
        o.UserData.resize(size_t(n));
        rd.r.Bytes(o.UserData.data(), n);
        Check(rd.r);
    }
    // Groups dissolve here: nested records go straight into out in file order, and the group's own
    // record is dropped unless it carries the unit. A group of two lines and an inner group of
    // three lines adds five entries.
    if (k == lrokNone) {
        if (depth >= kMaxDepth) Corrupt();
        int64_t n = rd.Count(1, kMaxNested);
        for (int64_t i = 0; i < n; ++i) ReadObjectRecord(rd.r, v, out, depth + 1);
        if (v >= 74) (void)rd.Bool();  // the group's own TextEditable follows its records
        // A top-level unit record is handed to the block reader, which takes the unit out.
        if (depth == 0 && n == 0 && UnitOfRecordData(o.UserData) >= 0) out.push_back(std::move(o));
        return;
    }
    if (k == lrokLineLabel) {
        o.LabelBrushColor = rd.U32(); o.LabelBrushStyle = rd.U8(); o.LabelPosition = rd.U8();
        if (v >= 80) o.LabelBorderShape = rd.U8();
    }
    if (k == lrokLine || k == lrokLineLabel) {
        o.BeginShape = rd.U8(); o.EndShape = rd.U8(); o.ShapeWidth = rd.I32(); o.ShapeHeight = rd.I32();
    }
    if (k == lrokArc) { o.ArcStart = rd.F64(); o.ArcEnd = rd.F64(); }
    if (k == lrokBitmap) {
        o.BitmapIndex = rd.I32();
        if (v >= 66) o.BitmapBorder = rd.Bool();
        if (v >= 70) o.Text = rd.WStr();
    }
    if (IsTextLike(k)) ReadTextLike(rd, o);
    if (k == lrokMemo) ReadMemo(rd, o);
    if (v >= 74) o.TextEditable = rd.Bool();
    // What a version lacks keeps its blank value. A version 60 ruler has its unit and type but no
    // font, and CommitObjectsBlock supplies one later.
    if (k == lrokRuler && v >= 53) {
        o.RulerUnit = rd.U8(); o.RulerType = rd.U8();
        if (v >= 65) o.Font = rd.Font();
    }
    if (k == lrokPolyline && v >= 56) {
        int64_t n = rd.Count(8, kMaxObjectBytes / 8);
        o.PolylinePoints.resize(size_t(n));
        for (TPoint& p : o.PolylinePoints) { p.x = rd.I32(); p.y = rd.I32(); }
        o.PolylineMinX = rd.I32(); o.PolylineMinY = rd.I32(); o.PolylineMaxX = rd.I32(); o.PolylineMaxY = rd.I32();
        if (v >= 59) o.PolylineClosed = rd.Bool();
    }
    if (k == lrokAngle && v >= 58) {
        for (TPoint& p : o.AnglePoints) { p.x = rd.I32(); p.y = rd.I32(); }
        if (v >= 75) o.Font = rd.Font();
    }
    // The order of the tests matters: the presence byte is consumed only when kind and version say
    // that it exists. Reading it earlier would take a byte away from other records.
    if (k == lrokExtended && v >= 78 && rd.Bool()) {
        std::string cls = rd.Str();
        // The plug-in loads from the same stream as the byte reader. It must consume exactly what
        // its SaveToStream wrote, or the next record starts at the wrong byte.
        std::unique_ptr<TLRVPlugin> p = CreatePlugin(cls);
        // The length of a plug-in's data is not stored: an unknown class ends the load.
        if (!p || !p->LoadFromStream(rd.r.Stream())) Corrupt();
        o.ExtendedObject.reset(std::move(p));
    }
    out.push_back(std::move(o));
}

// Inflates the zlib stream at the stream's position into memory, leaving the stream
// right after the compressed data.
std::vector<uint8_t> Inflate(TLRStream& in)
{
    std::vector<uint8_t> out;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) Corrupt();
    uint8_t inBuf[65536];
    uint8_t outBuf[65536];
    int rc = Z_OK;
    bool failed = false;
    while (rc != Z_STREAM_END) {
        if (z.avail_in == 0) {
            // Reads up to 64 KiB at a time, so the last read can run past the compressed data into
            // whatever follows the block. Running out of input before zlib reports the end counts
            // as damage.
            int64_t n = in.Read(inBuf, sizeof inBuf);
            if (n <= 0) { failed = true; break; }
            z.next_in = inBuf;
            z.avail_in = uInt(n);
        }
        z.next_out = outBuf;
        z.avail_out = sizeof outBuf;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) { failed = true; break; }
        size_t got = sizeof outBuf - z.avail_out;
        // Tested before the append, so a small input that expands enormously is stopped at the
        // limit instead of filling memory.
        if (int64_t(out.size() + got) > kMaxObjectBytes) { failed = true; break; }
        out.insert(out.end(), outBuf, outBuf + got);
    }
    // Taken before inflateEnd, and a failure is raised only after it, so zlib's memory is released
    // for damaged data too.
    const uInt unused = z.avail_in;
    inflateEnd(&z);
    if (failed) Corrupt();
    // Gives back the bytes read too far: if 1000 bytes were read and the compressed data ended
    // after 900, unused is 100 and the stream returns to 900.
    in.Seek(in.Position() - int64_t(unused));
    return out;
}

}  // namespace

// These members are defined here because the header only forward-declares TLRBitmap, and
// destroying the picture pointers needs the complete type.
TLRVParsedBlock::TLRVParsedBlock() = default;
TLRVParsedBlock::~TLRVParsedBlock() = default;
TLRVParsedBlock::TLRVParsedBlock(TLRVParsedBlock&&) noexcept = default;
TLRVParsedBlock& TLRVParsedBlock::operator=(TLRVParsedBlock&&) noexcept = default;

void WriteObjectRecord(TLRStream& s, const TLRVObject& o, int hobj)
{
    Writer w{s};
    WriteRecord(w, o, hobj);
}

// One call may append no record, one or many, because groups dissolve. A caller has to look at
// what out gained and not count on a single entry.
void ReadObjectRecord(TLRByteReader& r, int version, std::vector<TLRVObject>& out, int depth)
{
    Reader rd{r, version};
    TLRVObject o = BlankRecord();
    ReadRecordFields(rd, o, out, depth);
}

std::vector<uint8_t> UnitRecordData(int unit)
{
    // Unit 2 gives nine bytes: the seven letters, 1 and 2. Only the low byte of the unit is kept.
    std::vector<uint8_t> d{'L', 'R', 'M', 'U', 'N', 'I', 'T', 1};
    d.push_back(uint8_t(unit));
    return d;
}

int UnitOfRecordData(const std::vector<uint8_t>& data)
{
    static const uint8_t tag[8] = {'L', 'R', 'M', 'U', 'N', 'I', 'T', 1};
    // The size is tested first because std::equal reads eight bytes of data without a bound of its
    // own.
    if (data.size() != 9 || !std::equal(tag, tag + 8, data.begin())) return -1;
    return data[8];
}

bool WriteObjectsBlock(TLRVectStore& store, TLRStream& stream, int hobj, double scale, int unit)
{
    // Has to come before anything is written: the table and the picture indexes inside the records
    // are both taken from the state this leaves behind.
    store.CompactBitmaps();
    const int64_t start = stream.Position();
    Writer w{stream};
    w.Raw("LRV", 3);
    w.U8(kLRVVersion);
    w.I32(0);  // block length, patched below
    w.F64(scale);

    const TLRArrayOfTLRVBitmap& table = store.BitmapTable();
    const int templateIndex = store.TemplateObject().BitmapIndex;
    w.I32(int32_t(table.size()));
    for (size_t i = 0; i < table.size() && w.ok; ++i) {
        // The template object's own reference does not count as use by a drawing object. A picture
        // with RefCount 1 held by the template alone is written as 0 and without image data, while
        // RefCount 3 gives 2. The entry itself stays, so later indexes keep their places.
        int presence = table[i].RefCount - (int(i) == templateIndex ? 1 : 0);
        if (!table[i].Bitmap) presence = 0;
        w.I32(presence < 0 ? 0 : presence);
        if (presence > 0) w.ok = WritePicturePNG(stream, *table[i].Bitmap) && w.ok;
    }

    // Records are collected here first, because the record count and all records form one
    // compressed stream behind the pictures.
    TLRMemoryStream records;
    Writer rw{records};
    if (hobj == lrhAll) {
        // The unit record counts as a record, so three objects with a unit give 4.
        rw.I32(store.ObjectsCount() + (unit >= 0 ? 1 : 0));
        for (int h : store.DrawingOrder()) WriteRecord(rw, *std::as_const(store).GetObj(h), h);
        if (unit >= 0) {
            TLRVObject u;
            u.Kind = lrokNone;
            u.UserData = UnitRecordData(unit);
            WriteRecord(rw, u, -1);
        }
    } else {
        const TLRVObject* o = std::as_const(store).GetObj(hobj);
        // An unknown handle still yields a complete block, with a count of zero.
        rw.I32(o ? 1 : 0);
        if (o) WriteRecord(rw, *o, hobj);
    }
    w.ok = Deflate(records.Bytes(), stream) && w.ok;

    const int64_t end = stream.Position();
    const int64_t length = end - start;
    // The length field sits behind the three magic bytes and the version byte, and the length
    // counts from the magic. A block from 100 to 1100 gets 1000 written at 104. The second seek
    // returns to the end, so that a caller can go on writing.
    w.ok = stream.Seek(start + 4) && w.ok;
    w.I32(int32_t(length));
    w.ok = stream.Seek(end) && w.ok;
    return w.ok;
}

bool IsObjectsStream(TLRStream& stream)
{
    const int64_t pos = stream.Position();
    uint8_t head[4];
    // With fewer than four bytes left the first test fails, so head is compared only once it is
    // filled.
    bool ok = stream.Read(head, 4) == 4 && std::memcmp(head, "LRV", 3) == 0 && head[3] >= kLRVOldestVersion &&
              head[3] <= kLRVVersion;
    stream.Seek(pos);
    return ok;
}

// Takes header, pictures and records in stream order. An exception can leave out partly filled,
// but no store has been changed by then.
bool ParseObjectsBlock(TLRStream& stream, TLRVParsedBlock& out)
{
    if (!IsObjectsStream(stream)) return false;
    TLRByteReader r(stream);
    r.Skip(3);
    const int v = r.U8();
    out.Version = v;
    // The stored length is not used for positioning; the block's end follows from where the
    // compressed records end.
    r.Skip(4);  // block length
    // Version 49 stores the scale as a four-byte integer, later ones as an eight-byte double.
    out.Scale = v == 49 ? double(r.I32LE()) : r.F64LE();
    Check(r);
    const int64_t n = r.Count(r.I32LE(), 4, kMaxPictures);
    Check(r);
    out.Pictures.resize(size_t(n));
    for (auto& pic : out.Pictures) {
        // An entry without a picture stays in the table as null, because records refer to pictures
        // by position.
        const int32_t presence = r.I32LE();
        Check(r);
        if (presence <= 0) continue;
        pic = v <= 50 ? ReadPictureBMP(stream) : ReadPicturePNG(stream);
        if (!pic) Corrupt();
        // In these versions the alpha rows directly follow their picture, so they must be consumed
        // before the next entry can be read.
        if (v >= 55 && v <= 60 && !ReadOldAlphaRows(stream, *pic)) Corrupt();
    }

    std::vector<uint8_t> objects = Inflate(stream);
    TLRMemoryStream ms(objects.data(), int64_t(objects.size()));
    TLRByteReader orr(ms);
    // 17 is a lower bound for a record in any version: four coordinates of four bytes and the kind
    // byte.
    const int64_t count = orr.Count(orr.I32LE(), 17, kMaxObjectBytes);
    Check(orr);
    for (int64_t i = 0; i < count; ++i) ReadObjectRecord(orr, v, out.Records);
    // The unit record holds no object: keep its unit and drop it.
    std::erase_if(out.Records, [&](const TLRVObject& o) {
        if (o.Kind != lrokNone) return false;
        const int unit = UnitOfRecordData(o.UserData);
        if (unit >= 0) out.Unit = unit;
        return true;
    });
    // Validated here so that CommitObjectsBlock can shift indexes without checking them. Records
    // of other kinds still have the -1 from BlankRecord.
    for (const TLRVObject& o : out.Records) {
        const bool usesPicture = o.Kind == lrokBitmap || (o.Kind == lrokMemo && o.MemoHasBitmap);
        if (usesPicture && (o.BitmapIndex < -1 || o.BitmapIndex >= int(out.Pictures.size()))) Corrupt();
    }
    return true;
}

std::vector<int> CommitObjectsBlock(TLRVectStore& store, TLRVParsedBlock&& block, bool merge)
{
    // Shared for the duration, restored on every exit (errors included).
    struct TShareScope {
        // The old setting is captured when share is built, before sharing is switched on below.
        TLRVectStore& s;
        bool old;
        ~TShareScope() { s.SetShareBitmaps(old); }
    } share{store, store.ShareBitmaps()};
    store.SetShareBitmaps(true);
    if (!merge) store.RemoveAllObjects();
    // Taken after the optional removal, since base must be the first new position in the table as
    // it then stands. Entries are made for missing pictures too, which keeps the offset the same
    // for all indexes: with base 4, index 2 becomes 6.
    const int base = store.AppendEmptyBitmapEntries(int(block.Pictures.size()));
    for (size_t i = 0; i < block.Pictures.size(); ++i)
        if (block.Pictures[i]) store.StoreBitmapEntry(base + int(i), std::move(block.Pictures[i]));

    std::vector<int> added;
    added.reserve(block.Records.size());
    const TLRHeapOptional<TLRLogFont> templateFont = store.TemplateObject().Font;
    for (TLRVObject& o : block.Records) {
        if (o.BitmapIndex >= 0) o.BitmapIndex += base;  // only real indexes move
        // Covers older rulers and angles, whose records have no font field, as well as records
        // saved without a font. The template's font serves as the base, with height and face
        // replaced.
        if ((o.Kind == lrokRuler || o.Kind == lrokAngle) && !o.Font) {
            TLRLogFont f = templateFont.value_or(TLRLogFont{});
            f.Height = o.Kind == lrokRuler ? 12 : 10;
            f.SetFace(u"Arial");
            o.Font = f;
        }
        // Taken out before the record is added, then attached through SetObjUserData once the
        // handle is known.
        std::vector<uint8_t> user = std::move(o.UserData);
        const int h = store.AddRecord(o);
        // The adding rule copies texts of text kinds only; a picture's caption is stored too.
        if (o.Kind == lrokBitmap && !o.Text.isEmpty()) store.GetObj(h)->Text = o.Text;
        if (!user.empty()) store.SetObjUserData(h, std::move(user));
        // Handles are collected in record order, so added[i] belongs to block.Records[i].
        added.push_back(h);
    }
    return added;
}

}  // namespace lr
