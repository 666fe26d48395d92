// Portable bitmap family reader and writer.
//
// Limits and accepted input:
//   - magics P1..P6; width and height within the image limits record; maximum sample value
//     1..65535 (0 would divide by zero and is refused);
//   - header tokens are alphanumeric runs of at most kMaxTokenLength characters (longer
//     runs are consumed but do not parse); at most kMaxComments comments are kept, each cut
//     to kMaxCommentLength characters; at most kMaxHeaderTokens tokens before the header is
//     complete;
//   - samples above the maximum value are clamped to it;
//   - raw data is checked against width x height before the bitmap is allocated: a file
//     whose data could not fill a sixteenth of the picture is refused; a shorter
//     truncation keeps the rows read and fails.
// Writing: P4 (1 bit), P5 (8-bit gray), P6 (8 or 16 bits per sample), with the comments.
#include "io/codecs/LRPnm.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "core/LRPixelConvert.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "core/LRTypes.h"
#include "io/LRImageLimits.h"
#include "io/codecs/LRByteSource.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LR_PNM_X86 1
#endif

namespace lr {

namespace {

constexpr int kMaxTokenLength = 64;
constexpr int kMaxComments = 256;
constexpr size_t kMaxCommentLength = 4096;
constexpr int kMaxHeaderTokens = 10000;
constexpr int kMaxValue = 65535;
// Fewer data bytes than this fraction of what the picture needs refuse the file before
// anything is allocated.
constexpr int64_t kShortDataFactor = 16;

bool IsTokenChar(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// One header or sample token: a run of letters and digits, or a comment.
struct TToken {
    enum { tEnd, tWord, tComment } kind = tEnd;
    std::string text;
};

// Reads tokens with the rules of the format: characters before a token are skipped, a "#"
// met while skipping starts a comment up to the end of the line, and the character that
// ends a token is consumed.
class TTokenizer {
public:
    explicit TTokenizer(TLRByteSource& src) : src_(src) {}

    TToken Next()
    {
        TToken t;
        if (pendingComment_) {
            pendingComment_ = false;
            return Comment();
        }
        int c = src_.Get();
        while (c >= 0 && !IsTokenChar(c)) {
            if (c == '#') return Comment();
            c = src_.Get();
        }
        if (c < 0) return t;
        t.kind = TToken::tWord;
        while (c >= 0 && IsTokenChar(c)) {
            // Overlong runs are consumed but never parse (guards the number conversion).
            if (t.text.size() <= size_t(kMaxTokenLength)) t.text += char(c);
            c = src_.Get();
        }
        // A comment right after a word still is a comment.
        if (c == '#') pendingComment_ = true;
        return t;
    }

    // Decimal value of a word: -1 when it is not a number that fits.
    static int64_t Number(const std::string& s)
    {
        if (s.empty() || s.size() > 18) return -1;
        int64_t v = 0;
        for (char ch : s) {
            if (ch < '0' || ch > '9') return -1;
            v = v * 10 + (ch - '0');
        }
        return v;
    }

    // The next sample of a text form, comments skipped; -1 at the end of the data, 0 for a
    // token that is not a number.
    int64_t Sample()
    {
        for (;;) {
            int c = src_.Get();
            while (c >= 0 && !IsTokenChar(c)) {
                if (c == '#') SkipLine();
                c = src_.Get();
            }
            if (c < 0) return -1;
            int64_t v = 0;
            bool ok = true;
            int n = 0;
            while (c >= 0 && IsTokenChar(c)) {
                if (c < '0' || c > '9') ok = false;
                else if (++n <= 18) v = v * 10 + (c - '0');
                c = src_.Get();
            }
            // An overlong number is above every maximum and clamps there.
            if (!ok) return 0;
            return n > 18 ? int64_t(kMaxValue) + 1 : v;
        }
    }

private:
    void SkipLine()
    {
        int c;
        while ((c = src_.Get()) >= 0 && c != '\r' && c != '\n') {
        }
    }

    TToken Comment()
    {
        TToken t;
        t.kind = TToken::tComment;
        int c;
        while ((c = src_.Get()) >= 0 && c != '\r' && c != '\n')
            if (t.text.size() < kMaxCommentLength) t.text += char(c);
        const auto keep = [](unsigned char ch) { return ch > ' '; };
        const auto b = std::find_if(t.text.begin(), t.text.end(), keep);
        const auto e = std::find_if(t.text.rbegin(), t.text.rend(), keep).base();
        t.text = b < e ? std::string(b, e) : std::string();
        return t;
    }

    TLRByteSource& src_;
    bool pendingComment_ = false;
};

struct THeader {
    int magic = 0;  // 1..6, 0 unknown
    int64_t width = -1, height = -1, maxValue = -1;
};

// Reads the header tokens; false when the stream ends before the header is complete.
bool ReadHeader(TTokenizer& tok, THeader& h, TIOParams& params)
{
    int words = 0;
    const int needed = 4;  // magic, width, height, maximum (P1 and P4 have no maximum)
    for (int i = 0; i < kMaxHeaderTokens; ++i) {
        const TToken t = tok.Next();
        if (t.kind == TToken::tEnd) return false;
        if (t.kind == TToken::tComment) {
            if (int(params.PXM_Comments.size()) < kMaxComments) params.PXM_Comments.push_back(t.text);
            continue;
        }
        switch (words++) {
        case 0:
            h.magic = (t.text.size() == 2 && t.text[0] == 'P' && t.text[1] >= '1' && t.text[1] <= '6') ? t.text[1] - '0' : 0;
            if (h.magic == 1 || h.magic == 4) h.maxValue = 1;
            if (h.magic == 0) return true;  // refused by the caller
            break;
        case 1: h.width = TTokenizer::Number(t.text); break;
        case 2:
            h.height = TTokenizer::Number(t.text);
            if (h.magic == 1 || h.magic == 4) return true;
            break;
        case 3: h.maxValue = TTokenizer::Number(t.text); return true;
        }
        if (words >= needed) return true;
    }
    return false;
}

// Red and blue trade places in each 3-byte pixel of a row, in place.
void SwapRedBlueScalar(uint8_t* p, int64_t pixels)
{
    for (int64_t x = 0; x < pixels; ++x, p += 3) std::swap(p[0], p[2]);
}

#ifdef LR_PNM_X86
// Sixteen pixels (48 bytes, three registers) per step. All three are loaded before any is
// stored, so no load waits on an overlapping store; pixels that straddle two registers
// take their moved byte from the neighbour.
__attribute__((target("ssse3"))) void SwapRedBlueSsse3(uint8_t* p, int64_t pixels)
{
    const __m128i a0 = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, -1);
    const __m128i a1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1);
    const __m128i b0 = _mm_setr_epi8(-1, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i b1 = _mm_setr_epi8(0, -1, 4, 3, 2, 7, 6, 5, 10, 9, 8, 13, 12, 11, -1, 15);
    const __m128i b2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, -1);
    const __m128i c1 = _mm_setr_epi8(14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i c2 = _mm_setr_epi8(-1, 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13);
    int64_t x = 0;
    for (; x + 16 <= pixels; x += 16, p += 48) {
        auto* q = reinterpret_cast<__m128i*>(p);
        const __m128i u = _mm_loadu_si128(q), v = _mm_loadu_si128(q + 1), w = _mm_loadu_si128(q + 2);
        const __m128i o0 = _mm_or_si128(_mm_shuffle_epi8(u, a0), _mm_shuffle_epi8(v, a1));
        const __m128i o1 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(u, b0), _mm_shuffle_epi8(v, b1)),
                                        _mm_shuffle_epi8(w, b2));
        const __m128i o2 = _mm_or_si128(_mm_shuffle_epi8(v, c1), _mm_shuffle_epi8(w, c2));
        _mm_storeu_si128(q, o0);
        _mm_storeu_si128(q + 1, o1);
        _mm_storeu_si128(q + 2, o2);
    }
    SwapRedBlueScalar(p, pixels - x);
}
#endif

void SwapRedBlue(uint8_t* p, int64_t pixels)
{
#ifdef LR_PNM_X86
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) return SwapRedBlueSsse3(p, pixels);
#endif
    SwapRedBlueScalar(p, pixels);
}

// value / m x 255 rounded (halves to even), for every value 0..m.
std::vector<uint8_t> ScaleTable8(int m)
{
    std::vector<uint8_t> t(size_t(m) + 1);
    for (int v = 0; v <= m; ++v) t[size_t(v)] = uint8_t(Round(double(v) / m * 255.0));
    return t;
}

std::vector<uint16_t> ScaleTable16(int m)
{
    std::vector<uint16_t> t(size_t(m) + 1);
    for (int v = 0; v <= m; ++v) t[size_t(v)] = uint16_t(Round(double(v) / m * 65535.0));
    return t;
}

class TPnmReader {
public:
    TPnmReader(TLRByteSource& src, TTokenizer& tok, const THeader& h, TLRBitmap& bmp, TProgressRec& prog)
        : src_(src), tok_(tok), h_(h), bmp_(bmp), prog_(prog), w_(int(h.width)), hgt_(int(h.height)),
          m_(int(h.maxValue))
    {
        prog_.per1 = 100.0 / hgt_;
    }

    // Truncated when the data ends before the last row (the rows read stay).
    TLRReadResult Decode(bool native16)
    {
        switch (h_.magic) {
        case 1: return Rows([&](uint8_t* row) { return TextBits(row); });
        case 4: return Rows([&](uint8_t* row) { return RawBits(row); });
        case 2: case 3: {
            const auto t = ScaleTable8(m_);
            const int n = h_.magic == 3 ? 3 : 1;
            return Rows([&](uint8_t* row) { return TextSamples(row, n, t); });
        }
        default: {
            const int n = h_.magic == 6 ? 3 : 1;
            if (n == 3 && m_ == 255) return Rows([&](uint8_t* row) { return RawRgb255(row); }, true);
            if (m_ < 256) {
                const auto t = ScaleTable8(m_);
                return Rows([&](uint8_t* row) { return RawSamples8(row, n, t); });
            }
            if (native16) {
                const auto t = ScaleTable16(m_);
                return Rows([&](uint8_t* row) { return RawSamples16(row, n, t); });
            }
            const auto t = ScaleTable8(m_);
            return Rows([&](uint8_t* row) { return RawSamples16To8(row, n, t); });
        }
        }
    }

private:
    // Each row is decoded straight into the bitmap (one row address in use at a time).
    // The row starts zeroed unless the decoder writes every byte of it itself (`fills`).
    template <class F> TLRReadResult Rows(F decodeRow, bool fills = false)
    {
        const size_t rowLen = size_t(bmp_.RowLen());
        for (int y = 0; y < hgt_; ++y) {
            if (prog_.Aborted()) return ReadCancelled(y);
            uint8_t* row = bmp_.Scanline(y);
            if (!fills) std::memset(row, 0, rowLen);
            const bool complete = decodeRow(row);
            prog_.Report(Round((y + 1) * prog_.per1));
            if (!complete) return ReadFailure(lrrTruncated, RowWhere(y, hgt_)).KeepRows(y);
        }
        return {};
    }

    int Clamp(int64_t v) const { return v > m_ ? m_ : int(v); }

    // P1: "0" white (bit set), "1" black; other characters are skipped.
    bool TextBits(uint8_t* row)
    {
        for (int x = 0; x < w_;) {
            const int c = src_.Get();
            if (c < 0) return false;
            if (c != '0' && c != '1') continue;
            if (c == '0') row[x >> 3] |= uint8_t(0x80 >> (x & 7));
            ++x;
        }
        return true;
    }

    // P4: 1 in the file is black, so every byte is inverted.
    bool RawBits(uint8_t* row)
    {
        const int64_t n = (int64_t(w_) + 7) / 8;
        const int64_t got = src_.Read(row, n);
        for (int64_t i = 0; i < got; ++i) row[i] = uint8_t(~row[i]);
        return got == n;
    }

    bool TextSamples(uint8_t* row, int n, const std::vector<uint8_t>& t)
    {
        for (int x = 0; x < w_; ++x) {
            uint8_t rgb[3];
            for (int k = 0; k < n; ++k) {
                const int64_t v = tok_.Sample();
                if (v < 0) return false;
                rgb[k] = t[size_t(Clamp(v))];
            }
            uint8_t* p = row + 3 * x;
            if (n == 1) p[0] = p[1] = p[2] = rgb[0];
            else { p[0] = rgb[2]; p[1] = rgb[1]; p[2] = rgb[0]; }
        }
        return true;
    }

    // Reads one row of raw samples into buf_; false when the data ends first.
    bool RawRow(int64_t bytes)
    {
        buf_.resize(size_t(bytes));
        return src_.Read(buf_.data(), bytes) == bytes;
    }

    // The common case: the file's row is the bitmap's row with red and blue swapped. It is
    // read in place and swapped while it is in the cache; the padding and whatever a
    // short read left are zeroed.
    bool RawRgb255(uint8_t* row)
    {
        const int64_t bytes = int64_t(w_) * 3, rowLen = bmp_.RowLen();
        const int64_t got = src_.Read(row, bytes);
        std::memset(row + got, 0, size_t(rowLen - got));
        SwapRedBlue(row, w_);
        return got == bytes;
    }

    bool RawSamples8(uint8_t* row, int n, const std::vector<uint8_t>& t)
    {
        const bool ok = RawRow(int64_t(w_) * n);
        const uint8_t* s = buf_.data();
        const bool identity = m_ == 255;
        if (n == 1) {
            for (int x = 0; x < w_; ++x) {
                const uint8_t v = identity ? s[x] : t[size_t(Clamp(s[x]))];
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
            }
        } else if (identity) {
            for (int x = 0; x < w_; ++x, s += 3) {
                row[3 * x] = s[2];
                row[3 * x + 1] = s[1];
                row[3 * x + 2] = s[0];
            }
        } else {
            for (int x = 0; x < w_; ++x, s += 3) {
                row[3 * x] = t[size_t(Clamp(s[2]))];
                row[3 * x + 1] = t[size_t(Clamp(s[1]))];
                row[3 * x + 2] = t[size_t(Clamp(s[0]))];
            }
        }
        return ok;
    }

    int Sample16(const uint8_t* s) const { return Clamp(int(s[0]) << 8 | s[1]); }

    // lr16g or lrRGB48 rows: little-endian words, red first.
    bool RawSamples16(uint8_t* row, int n, const std::vector<uint16_t>& t)
    {
        const bool ok = RawRow(int64_t(w_) * n * 2);
        const uint8_t* s = buf_.data();
        for (int64_t i = 0; i < int64_t(w_) * n; ++i, s += 2) {
            const uint16_t v = t[size_t(Sample16(s))];
            row[2 * i] = uint8_t(v);
            row[2 * i + 1] = uint8_t(v >> 8);
        }
        return ok;
    }

    bool RawSamples16To8(uint8_t* row, int n, const std::vector<uint8_t>& t)
    {
        const bool ok = RawRow(int64_t(w_) * n * 2);
        const uint8_t* s = buf_.data();
        for (int x = 0; x < w_; ++x, s += 2 * n) {
            uint8_t* p = row + 3 * x;
            if (n == 1) {
                p[0] = p[1] = p[2] = t[size_t(Sample16(s))];
            } else {
                p[0] = t[size_t(Sample16(s + 4))];
                p[1] = t[size_t(Sample16(s + 2))];
                p[2] = t[size_t(Sample16(s))];
            }
        }
        return ok;
    }

    TLRByteSource& src_;
    TTokenizer& tok_;
    const THeader& h_;
    TLRBitmap& bmp_;
    TProgressRec& prog_;
    const int w_, hgt_, m_;
    std::vector<uint8_t> buf_;
};

// The fewest data bytes that can hold the picture's samples.
int64_t MinimumDataBytes(const THeader& h)
{
    const int64_t pixels = h.width * h.height;
    switch (h.magic) {
    case 1: return pixels;
    case 2: return 2 * pixels - 1;
    case 3: return 6 * pixels - 1;
    case 4: return (h.width + 7) / 8 * h.height;
    case 5: return pixels * (h.maxValue < 256 ? 1 : 2);
    default: return pixels * (h.maxValue < 256 ? 3 : 6);
    }
}

TLRPixelFormat FillParams(const THeader& h, TIOParams& params)
{
    const int m = int(h.maxValue);
    switch (h.magic) {
    case 1: case 4: params.BitsPerSample = 1; params.SamplesPerPixel = 1; return lr1g;
    case 2: params.BitsPerSample = 8; params.SamplesPerPixel = 1; return lr24RGB;
    case 3: params.BitsPerSample = 8; params.SamplesPerPixel = 3; return lr24RGB;
    case 5:
        params.BitsPerSample = m < 256 ? 8 : 16;
        params.SamplesPerPixel = 1;
        return m >= 256 && params.NativePixelFormat ? lr16g : lr24RGB;
    default:
        params.BitsPerSample = m < 256 ? 8 : 16;
        params.SamplesPerPixel = 3;
        return m >= 256 && params.NativePixelFormat ? lrRGB48 : lr24RGB;
    }
}

// The header with its checks, into the parameters; pf receives the bitmap's pixel format.
TLRReadResult ReadCheckedHeader(TTokenizer& tok, THeader& h, TIOParams& params, TLRPixelFormat& pf)
{
    params.PXM_Comments.clear();
    if (!ReadHeader(tok, h, params)) return ReadFailure(lrrTruncated, "header");
    if (h.magic == 0) return ReadFailure(lrrBadSignature, "no P1..P6 magic");
    if (h.maxValue <= 0 || h.maxValue > kMaxValue)
        return ReadFailure(lrrCorrupt, "maximum value " + std::to_string(h.maxValue));
    if (auto lim = CheckPictureSize(h.width, h.height); !lim.Ok()) return lim;

    params.Palette.clear();
    params.Width = params.SourceWidth = int(h.width);
    params.Height = params.SourceHeight = int(h.height);
    params.SetDpiX(GlobalSettings().DefaultDpiX);
    params.SetDpiY(GlobalSettings().DefaultDpiY);
    params.SetImageCount(1);
    pf = FillParams(h, params);
    return {};
}

}  // namespace

TLRReadResult ReadPXMStreamEx(TLRStream& s, TLRBitmap& bmp, TIOParams& params, bool HeaderOnly, TProgressRec& prog)
{
    TLRByteSource src(s, s.Remaining());
    TTokenizer tok(src);
    THeader h;
    TLRPixelFormat pf = lrNoFormat;
    if (auto r = ReadCheckedHeader(tok, h, params, pf); !r.Ok()) return r;
    if (HeaderOnly) return {};

    if (src.Remaining() * kShortDataFactor < MinimumDataBytes(h))
        return ReadFailure(lrrTruncated, std::to_string(src.Remaining()) + " bytes of samples for " +
                                             std::to_string(h.width) + " x " + std::to_string(h.height) + " pixels");
    if (!bmp.Allocate(int(h.width), int(h.height), pf)) return ReadFailure(lrrOutOfMemory, "bitmap");
    bmp.RemoveAlphaChannel(false);
    TPnmReader reader(src, tok, h, bmp, prog);
    return reader.Decode(pf == lr16g || pf == lrRGB48);
}

TLRReadResult ReadPXMStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                            const TLRReadRequest& req)
{
    return ReadPXMStreamEx(s, bmp, params, req.HeaderOnly, prog);
}

bool TLRPnmRawRows::Open(TLRStream& s, TIOParams& params)
{
    s_ = nullptr;
    const int64_t start = s.Position(), limit = s.Remaining();
    TLRByteSource src(s, limit);
    TTokenizer tok(src);
    THeader h;
    TLRPixelFormat pf = lrNoFormat;
    if (!ReadCheckedHeader(tok, h, params, pf).Ok() || h.magic != 6 || h.maxValue != 255) return false;
    // The samples start where the header's last character was consumed.
    const int64_t data = start + (limit - src.Remaining());
    const int64_t bytes = h.width * h.height * 3;  // checked against the limits: no overflow
    if (s.Size() - data < bytes) return false;
    s_ = &s;
    data_ = data;
    w_ = int(h.width);
    h_ = int(h.height);
    return true;
}

bool TLRPnmRawRows::ReadRows(int first, int count, uint8_t* out, int64_t stride)
{
    if (!s_ || first < 0 || count < 0 || count > h_ - first) return false;
    const int64_t rowBytes = int64_t(w_) * 3, bytes = rowBytes * count;
    buf_.resize(size_t(bytes));
    if (!s_->Seek(data_ + first * rowBytes) || !s_->ReadExact(buf_.data(), bytes)) return false;
    for (int i = 0; i < count; ++i) {
        uint8_t* row = buf_.data() + i * rowBytes;
        SwapRedBlue(row, w_);
        std::memcpy(out + i * stride, row, size_t(rowBytes));
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Writing

namespace {

enum class TPnmKind { None, Bits, Gray8, Rgb8, Rgb16From8, Rgb48 };

TPnmKind ChooseKind(const TLRBitmap& bmp, const TIOParams& p)
{
    const TLRPixelFormat pf = bmp.PixelFormat();
    if ((p.BitsPerSample == 1 && p.SamplesPerPixel == 1) || pf == lr1g) return TPnmKind::Bits;
    if (p.BitsPerSample == 8 && p.SamplesPerPixel == 1) return TPnmKind::Gray8;
    if (p.BitsPerSample == 16 && p.SamplesPerPixel == 3 && pf == lr24RGB) return TPnmKind::Rgb16From8;
    if (pf == lrRGB48) return TPnmKind::Rgb48;
    if ((p.BitsPerSample == 8 && p.SamplesPerPixel == 3) || pf == lr24RGB) return TPnmKind::Rgb8;
    return TPnmKind::None;
}

// A comment line must stay one line: line breaks inside it become spaces.
std::string CommentLine(const std::string& c)
{
    std::string out = c;
    for (char& ch : out)
        if (ch == '\r' || ch == '\n') ch = ' ';
    return out;
}

std::string HeaderText(TPnmKind kind, const TLRBitmap& bmp, const TIOParams& p)
{
    std::string h;
    int maxValue = 0;
    switch (kind) {
    case TPnmKind::Bits: h = "P4 "; break;
    case TPnmKind::Gray8: h = "P5 "; maxValue = 255; break;
    case TPnmKind::Rgb8: h = "P6 "; maxValue = 255; break;
    default: h = "P6 "; maxValue = 65535; break;
    }
    for (const std::string& c : p.PXM_Comments) h += "\n# " + CommentLine(c) + "\n";
    h += std::to_string(bmp.Width()) + " " + std::to_string(bmp.Height());
    if (maxValue) h += " " + std::to_string(maxValue);
    h += "\n";
    return h;
}

void EncodeRow(TPnmKind kind, const uint8_t* line, int w, std::vector<uint8_t>& out)
{
    switch (kind) {
    case TPnmKind::Bits: {
        const size_t n = size_t((w + 7) / 8);
        out.resize(n);
        for (size_t i = 0; i < n; ++i) out[i] = uint8_t(~line[i]);
        // Bits past the width are padding; keep them 0 so files compare byte for byte.
        if (w & 7) out[n - 1] &= uint8_t(0xFF00 >> (w & 7));
        break;
    }
    case TPnmKind::Gray8:
        out.resize(size_t(w));
        for (int x = 0; x < w; ++x) out[size_t(x)] = Luminance8(line[3 * x + 2], line[3 * x + 1], line[3 * x]);
        break;
    case TPnmKind::Rgb8:
        out.resize(size_t(w) * 3);
        for (int x = 0; x < w; ++x) {
            out[size_t(3 * x)] = line[3 * x + 2];
            out[size_t(3 * x + 1)] = line[3 * x + 1];
            out[size_t(3 * x + 2)] = line[3 * x];
        }
        break;
    case TPnmKind::Rgb16From8:
        out.resize(size_t(w) * 6);
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) {
                // v x 257 big-endian is the byte v twice.
                const uint8_t v = line[3 * x + 2 - k];
                out[size_t(6 * x + 2 * k)] = v;
                out[size_t(6 * x + 2 * k + 1)] = v;
            }
        break;
    case TPnmKind::Rgb48:
        out.resize(size_t(w) * 6);
        for (int64_t i = 0; i < int64_t(w) * 3; ++i) {
            out[size_t(2 * i)] = line[2 * i + 1];
            out[size_t(2 * i + 1)] = line[2 * i];
        }
        break;
    case TPnmKind::None: break;
    }
}

}  // namespace

void WritePXMStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog)
{
    if (bmp.Width() <= 0 || bmp.Height() <= 0) return prog.Abort();
    TPnmKind kind = ChooseKind(bmp, params);
    if (kind == TPnmKind::None) return prog.Abort();  // nothing to write is a failed write
    // The bitmap's own format must match what the rows are made from; others are
    // converted on a copy.
    TLRBitmap copy;
    TLRBitmap* src = &bmp;
    const TLRPixelFormat need = kind == TPnmKind::Bits ? lr1g : kind == TPnmKind::Rgb48 ? lrRGB48 : lr24RGB;
    if (bmp.PixelFormat() != need) {
        copy.Assign(bmp);
        if (!copy.ConvertTo(need)) return prog.Abort();
        src = &copy;
    }
    const std::string head = HeaderText(kind, *src, params);
    if (!s.Write(head.data(), int64_t(head.size()))) return prog.Abort();
    const int h = src->Height(), w = src->Width();
    prog.per1 = 100.0 / h;
    std::vector<uint8_t> out;
    for (int y = 0; y < h; ++y) {
        EncodeRow(kind, src->Scanline(y), w, out);
        if (!s.Write(out.data(), int64_t(out.size()))) return prog.Abort();
        prog.Report(Round((y + 1) * prog.per1));
        if (prog.Aborted()) return;
    }
}

}  // namespace lr
