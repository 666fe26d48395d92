/*
 * Edits a memo's text while keeping one format index per character and a use count per shared
 * format record. Insertions add references to records, removals and format changes release them,
 * and records that fall to zero stay in the list until Compact, so the other indexes remain valid
 * meanwhile. Normalize has to run before Remove or ChangeFormats on a memo whose index list may be
 * shorter than its text, because those read the list unchecked. The clipboard functions work apart
 * from the model: they turn text and per-character formats into a byte block and check such a
 * block strictly when reading it.
 */
#include "vector/LRMemoEdit.h"

#include <algorithm>
#include <cstring>

#include "vector/LRMemoLayout.h"

namespace lr {

TLRMemoCharFormat TLRMemoText::DefaultFormat() const
{
    const TLRLogFont lf = m_.Font ? *m_.Font : MakeLogFont(u"Arial", 16);
    TLRMemoCharFormat f = MakeMemoFormat(lf, m_.PenColor, m_.BrushColor, m_.MemoTextBrushStyle, m_.TextAlign);
    // The use count belongs to a list entry, and this format is not in a list yet.
    f.UseCount = 0;
    return f;
}

TLRMemoCharFormat TLRMemoText::FormatAt(int i) const
{
    // Both the index and the record number are checked, so this works on an inconsistent memo,
    // which Normalize relies on.
    if (i >= 0 && size_t(i) < m_.MemoCharFormatIndex.size()) {
        const int ix = m_.MemoCharFormatIndex[size_t(i)];
        if (ix >= 0 && size_t(ix) < m_.MemoCharFormats.size()) return m_.MemoCharFormats[size_t(ix)];
    }
    return DefaultFormat();
}

void TLRMemoText::Normalize()
{
    const size_t n = size_t(m_.Text.size());
    std::vector<TLRMemoCharFormat> formats;
    std::vector<int32_t> idx(n, 0);
    // FormatAt still reads the old lists here, so the new ones are built aside and moved in only
    // after the loop. Equal formats merge and the counts start afresh.
    for (size_t i = 0; i < n; ++i) idx[i] = ShareMemoFormat(formats, FormatAt(int(i)));
    m_.MemoCharFormats = std::move(formats);
    m_.MemoCharFormatIndex = std::move(idx);
}

void TLRMemoText::SetFormat(int i, const TLRMemoCharFormat& f)
{
    // The old record may drop to zero uses but is not erased, so no other index shifts;
    // ShareMemoFormat can pick it up again if the same format returns.
    ReleaseMemoFormat(m_.MemoCharFormats, m_.MemoCharFormatIndex[size_t(i)]);
    m_.MemoCharFormatIndex[size_t(i)] = ShareMemoFormat(m_.MemoCharFormats, f);
}

void TLRMemoText::Insert(int pos, const QString& text, const TLRMemoCharFormat& format)
{
    pos = std::clamp(pos, 0, Length());
    if (text.isEmpty()) return;
    const int ix = ShareMemoFormat(m_.MemoCharFormats, format);
    // ShareMemoFormat has already counted one use, so inserting 5 characters adds 4 more.
    m_.MemoCharFormats[size_t(ix)].UseCount += int32_t(text.size()) - 1;
    m_.Text.insert(pos, text);
    m_.MemoCharFormatIndex.insert(m_.MemoCharFormatIndex.begin() + pos, size_t(text.size()), ix);
}

void TLRMemoText::InsertFormatted(int pos, const QString& text, const std::vector<TLRMemoCharFormat>& formats)
{
    pos = std::clamp(pos, 0, Length());
    // If the two lengths differ, the surplus characters or formats are dropped, which keeps text
    // and indexes the same length.
    const size_t n = std::min(size_t(text.size()), formats.size());
    std::vector<int32_t> idx(n);
    for (size_t i = 0; i < n; ++i) idx[i] = ShareMemoFormat(m_.MemoCharFormats, formats[i]);
    m_.Text.insert(pos, text.left(qsizetype(n)));
    m_.MemoCharFormatIndex.insert(m_.MemoCharFormatIndex.begin() + pos, idx.begin(), idx.end());
}

void TLRMemoText::Remove(int from, int to)
{
    from = std::clamp(from, 0, Length());
    to = std::clamp(to, from, Length());
    if (from == to) return;
    // The uses must be released before the indexes that name them are erased.
    for (int i = from; i < to; ++i) ReleaseMemoFormat(m_.MemoCharFormats, m_.MemoCharFormatIndex[size_t(i)]);
    m_.Text.remove(from, to - from);
    m_.MemoCharFormatIndex.erase(m_.MemoCharFormatIndex.begin() + from, m_.MemoCharFormatIndex.begin() + to);
}

void TLRMemoText::ChangeFormats(int from, int to, const std::function<void(TLRMemoCharFormat&)>& change)
{
    from = std::clamp(from, 0, Length());
    to = std::clamp(to, from, Length());
    for (int i = from; i < to; ++i) {
        // The callback gets a copy, because the record in the list may be shared with characters
        // outside the range.
        TLRMemoCharFormat f = FormatAt(i);
        change(f);
        SetFormat(i, f);
    }
}

void TLRMemoText::ParagraphAt(int pos, int& from, int& to) const
{
    const QString& t = m_.Text;
    pos = std::clamp(pos, 0, Length());
    from = pos;
    while (from > 0 && t[from - 1].unicode() != 10) --from;
    to = pos;
    while (to < Length() && t[to].unicode() != 10) ++to;
    if (to < Length()) ++to;   // the line feed carries the paragraph's format too
}

void TLRMemoText::Compact() { RemoveUnusedMemoFormats(m_.MemoCharFormats, m_.MemoCharFormatIndex); }

namespace {
bool WordChar(QChar c) { return c.unicode() > 32; }
}  // namespace

int TLRMemoText::NextWordStart(int pos) const
{
    const QString& t = m_.Text;
    int i = std::clamp(pos, 0, Length());
    while (i < Length() && WordChar(t[i])) ++i;
    while (i < Length() && !WordChar(t[i])) ++i;
    return i;
}

int TLRMemoText::PreviousWordStart(int pos) const
{
    const QString& t = m_.Text;
    int i = std::clamp(pos, 0, Length());
    while (i > 0 && !WordChar(t[i - 1])) --i;
    while (i > 0 && WordChar(t[i - 1])) --i;
    return i;
}

void TLRMemoText::WordAt(int pos, int& from, int& to) const
{
    const QString& t = m_.Text;
    pos = std::clamp(pos, 0, Length());
    // A cursor right after a word belongs to that word.
    if ((pos == Length() || !WordChar(t[pos])) && pos > 0 && WordChar(t[pos - 1])) --pos;
    from = to = pos;
    // With no word on either side the range stays empty, from equal to to.
    if (pos >= Length() || !WordChar(t[pos])) return;
    while (from > 0 && WordChar(t[from - 1])) --from;
    while (to < Length() && WordChar(t[to])) ++to;
}

bool SameMemoContent(const TLRVObject& a, const TLRVObject& b)
{
    if (a.Text != b.Text) return false;
    // FormatAt only reads; the model wraps the records without changing them.
    const TLRMemoText ma(const_cast<TLRVObject&>(a)), mb(const_cast<TLRVObject&>(b));
    for (int i = 0; i < ma.Length(); ++i)
        if (!SameMemoFormat(ma.FormatAt(i), mb.FormatAt(i))) return false;
    return true;
}

int32_t StepFontHeight(int32_t height, int step)
{
    // Works on the magnitude and puts the sign back, so -16 with step 1 becomes -17, and -1 with
    // step -1 stays -1 instead of reaching 0.
    const int32_t mag = std::clamp(std::abs(height) + step, 0, kMemoMaxFontHeight);
    const int32_t r = mag == 0 ? 1 : mag;
    return height < 0 ? -r : r;
}

// ---------------------------------------------------------------- clipboard block

namespace {
constexpr size_t kRecordSize = sizeof(TLRMemoCharFormat);

void PutU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t(v >> 8));
}

void PutI32(uint8_t* p, int32_t v)
{
    const uint32_t u = uint32_t(v);
    for (int k = 0; k < 4; ++k) p[k] = uint8_t(u >> (8 * k));
}

int32_t GetI32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Field offsets of the 280-byte record, written little-endian whatever the host.
constexpr size_t kOffFace = 4, kOffHeight = 260, kOffStyle = 264, kOffColor = 268, kOffBack = 272,
                 kOffBrush = 276, kOffAlign = 277;

void WriteRecord(uint8_t* p, const TLRMemoCharFormat& f)
{
    // Zeroing first gives the gaps between the fields a fixed value, so equal formats produce
    // equal bytes.
    std::memset(p, 0, kRecordSize);
    PutI32(p, 1);
    std::memcpy(p + kOffFace, f.FaceName, sizeof f.FaceName);
    PutI32(p + kOffHeight, f.Height);
    p[kOffStyle] = f.Style;
    PutI32(p + kOffColor, f.Color);
    PutI32(p + kOffBack, f.BackColor);
    p[kOffBrush] = f.BackBrushStyle;
    p[kOffAlign] = f.Alignment;
}

bool ReadRecord(const uint8_t* p, TLRMemoCharFormat& f)
{
    f = TLRMemoCharFormat{};
    std::memcpy(f.FaceName, p + kOffFace, sizeof f.FaceName);
    // The bytes past the face's length are not part of the name: cleared, so that equal
    // formats compare equal however the other program filled them.
    std::memset(f.FaceName + 1 + f.FaceName[0], 0, sizeof f.FaceName - 1 - f.FaceName[0]);
    f.Height = GetI32(p + kOffHeight);
    f.Style = p[kOffStyle];
    f.Color = GetI32(p + kOffColor);
    f.BackColor = GetI32(p + kOffBack);
    f.BackBrushStyle = p[kOffBrush];
    f.Alignment = p[kOffAlign];
    // Enumerations and style bits are range-checked because the caller stores them as they are;
    // Style may use only its four low bits.
    const bool heightOk = f.Height != 0 && f.Height >= -kMemoMaxFontHeight && f.Height <= kMemoMaxFontHeight;
    return heightOk && f.Style <= 15 && f.BackBrushStyle <= bsDiagCross && f.Alignment <= lrtaJustify;
}
}  // namespace

std::vector<uint8_t> MakeMemoClipBlock(const QString& text, const std::vector<TLRMemoCharFormat>& formats)
{
    // Text and records are cut to the shorter length, since the reader accepts a block only when
    // there is one record per character.
    const size_t n = std::min(size_t(text.size()), formats.size());
    std::vector<uint8_t> out;
    out.reserve((n + 1) * 2 + n * kRecordSize);
    for (size_t i = 0; i < n; ++i) PutU16(out, text[qsizetype(i)].unicode());
    PutU16(out, 0);
    const size_t base = out.size();
    out.resize(base + n * kRecordSize);
    for (size_t i = 0; i < n; ++i) WriteRecord(out.data() + base + i * kRecordSize, formats[i]);
    return out;
}

bool ParseMemoClipBlock(const uint8_t* data, size_t size, QString& text, std::vector<TLRMemoCharFormat>& formats)
{
    text.clear();
    formats.clear();
    if (!data || size < 2) return false;
    // The text ends at the first zero code unit; the records follow it at once.
    size_t n = 0;
    const size_t maxUnits = size / 2;
    while (n < maxUnits && (data[2 * n] | data[2 * n + 1]) != 0) ++n;
    // Reaching maxUnits means no terminator was found. Beyond this check n + 1 units fit in size,
    // so the subtraction below cannot wrap.
    if (n == maxUnits || n == 0 || n > size_t(kMemoClipMaxChars)) return false;
    const size_t recordsAt = (n + 1) * 2;
    // The size must match exactly: 3 characters need 8 bytes of text and 840 of records, 848 in
    // all.
    if (size - recordsAt != n * kRecordSize) return false;
    QString t(qsizetype(n), Qt::Uninitialized);
    std::vector<TLRMemoCharFormat> f(n);
    for (size_t i = 0; i < n; ++i) {
        const char16_t u = char16_t(data[2 * i] | data[2 * i + 1] << 8);
        // Only line feeds among the control characters: the editor's text holds no others.
        if (u < 32 && u != 10) return false;
        t[qsizetype(i)] = QChar(u);
        if (!ReadRecord(data + recordsAt + i * kRecordSize, f[i])) return false;
    }
    // The outputs are filled only once every character and record has passed.
    text = std::move(t);
    formats = std::move(f);
    return true;
}

}  // namespace lr
