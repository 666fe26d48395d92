/*
 * Turns ASCII DXF text into fitted entities in a single forward pass. A buffered line reader
 * supplies pairs of a code line and a value line to a loop that tracks the current section, takes
 * the extents from the header and hands recognised entities to the callback. The extents set the
 * scale and offset used for later coordinates, so they must come before the entities that depend
 * on them.
 */
#include "vector/LRDxf.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "core/LRTypes.h"

namespace lr {

namespace {

// Lines longer than this are cut; DXF values are short, and this bounds memory.
constexpr size_t kMaxLine = 4096;
// Coordinates are clamped to this magnitude before they become integers.
constexpr double kMaxCoord = 1.0e9;

// Position plus one is the section number that Run tests, 1 for HEADER and 5 for ENTITIES, so the
// order of this list matters.
const std::array<std::string_view, 6> kSections = {"HEADER", "CLASSES", "TABLES", "BLOCKS", "ENTITIES", "OBJECTS"};

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Buffered line reader over a stream.
class LineReader {
public:
    explicit LineReader(TLRStream& s) : s_(s) {}
    // Reads one line without its end; false at the end of the stream.
    bool Next(std::string& line)
    {
        line.clear();
        bool any = false;
        for (;;) {
            if (pos_ == len_ && !Fill()) return any;
            any = true;
            char c = buf_[pos_++];
            if (c == '\n') return true;
            // Characters past the limit are dropped but still consumed up to the newline;
            // otherwise the rest would pass for the next line and codes and values would change
            // places.
            if (line.size() < kMaxLine) line.push_back(c);
        }
    }

private:
    bool Fill()
    {
        int64_t n = s_.Read(buf_, sizeof buf_);
        pos_ = 0;
        len_ = n > 0 ? size_t(n) : 0;
        return len_ > 0;
    }
    TLRStream& s_;
    char buf_[16384];
    size_t pos_ = 0, len_ = 0;
};

struct Pair {
    int code = -1;
    std::string value;
};

class DxfReader {
public:
    DxfReader(TLRStream& s, int w, int h, const std::function<void(const TLRDxfEntity&)>& cb)
        : lines_(s), fit_(w, h), cb_(cb) {}

    bool Run()
    {
        Pair p;
        while (ReadPair(p)) {
            std::string_view v = Trim(p.value);
            if (p.code == 0 && v == "SECTION") {
                if (!ReadPair(p)) break;
                section_ = p.code == 2 ? SectionNumber(Trim(p.value)) : 0;
            } else if (p.code == 9 && section_ == 1) {
                if (v == "$EXTMIN" || v == "$EXTMAX") {
                    bool isMin = v == "$EXTMIN";
                    double xy[2];
                    if (!ReadCodes({10, 20}, xy)) return false;
                    if (isMin) {
                        fit_.SetMin(xy[0], xy[1]);
                    } else {
                        fit_.SetMax(xy[0], xy[1]);
                        // The fit is recomputed on the maximum alone, with whatever minimum is
                        // stored by then. Without $EXTMAX the default extents fitted by the
                        // constructor stay in force.
                        fit_.Compute();
                    }
                }
            } else if (p.code == 0 && section_ == 5) {
                if (!Entity(v)) return false;
            }
        }
        return true;
    }

private:
    bool ReadPair(Pair& p)
    {
        std::string codeLine;
        if (!lines_.Next(codeLine)) return false;
        std::string_view c = Trim(codeLine);
        int code = -1;
        auto r = std::from_chars(c.data(), c.data() + c.size(), code);
        // The whole trimmed line must be a number: "10x" or a blank line gives -1, which matches
        // no wanted code, so the pair is passed over and the pairing of lines holds.
        p.code = (r.ec == std::errc() && r.ptr == c.data() + c.size() && !c.empty()) ? code : -1;
        if (!lines_.Next(p.value)) p.value.clear();
        return true;
    }

    static int SectionNumber(std::string_view name)
    {
        for (size_t i = 0; i < kSections.size(); ++i)
            if (kSections[i] == name) return int(i) + 1;
        return 0;
    }

    // Reads pairs until every wanted code has been seen (or the stream ends); values of
    // wanted codes must be numbers. Codes not seen keep 0.
    template <size_t N>
    bool ReadCodes(const int (&codes)[N], double (&out)[N])
    {
        bool seen[N] = {};
        size_t left = N;
        for (size_t i = 0; i < N; ++i) out[i] = 0;
        Pair p;
        while (left > 0 && ReadPair(p)) {
            for (size_t i = 0; i < N; ++i) {
                // The first value of a code wins; repeats neither overwrite it nor lower the
                // count.
                if (p.code == codes[i] && !seen[i]) {
                    std::string_view v = Trim(p.value);
                    if (!ParseDxfNumber(v.data(), v.data() + v.size(), out[i])) return false;
                    seen[i] = true;
                    --left;
                    break;
                }
            }
        }
        return true;
    }

    bool Entity(std::string_view name)
    {
        TLRDxfEntity e;
        if (name == "LINE") {
            double v[4];
            if (!ReadCodes({10, 20, 11, 21}, v)) return false;
            e.kind = TLRDxfEntity::dxLine;
            Corners(e, v[0], v[1], v[2], v[3]);
        } else if (name == "CIRCLE") {
            double v[3];
            if (!ReadCodes({10, 20, 40}, v)) return false;
            e.kind = TLRDxfEntity::dxEllipse;
            Corners(e, v[0] - v[2], v[1] - v[2], v[0] + v[2], v[1] + v[2]);
        } else if (name == "ARC") {
            double v[5];
            if (!ReadCodes({10, 20, 40, 50, 51}, v)) return false;
            e.kind = TLRDxfEntity::dxArc;
            Corners(e, v[0] + v[2], v[1] + v[2], v[0] - v[2], v[1] - v[2]);
            // The y flip mirrors angles too, so DXF's counterclockwise degrees are subtracted from
            // a full turn: 90 becomes 2π - π/2, about 4.712.
            e.arcStart = 2 * M_PI - v[3] * M_PI / 180;
            e.arcEnd = 2 * M_PI - v[4] * M_PI / 180;
        } else {
            // Not an error: the entity's remaining pairs carry codes other than 0 and fall through
            // the loop in Run.
            return true;
        }
        cb_(e);
        return true;
    }

    // The two points are not sorted, so a line keeps its direction and left may exceed right, or
    // top exceed bottom.
    void Corners(TLRDxfEntity& e, double x1, double y1, double x2, double y2) const
    {
        e.left = fit_.X(x1);
        e.top = fit_.Y(y1);
        e.right = fit_.X(x2);
        e.bottom = fit_.Y(y2);
    }

    LineReader lines_;
    TLRDxfFitting fit_;
    const std::function<void(const TLRDxfEntity&)>& cb_;
    int section_ = 0;
};

int ClampedTrunc(double v)
{
    // NaN must be caught first because converting it to int is undefined; the clamp then keeps
    // other values inside the int range.
    if (std::isnan(v)) return 0;
    return int(std::trunc(Clamp(v, -kMaxCoord, kMaxCoord)));
}

}  // namespace

void TLRDxfFitting::Compute()
{
    double x0 = minX_, y0 = minY_, x1 = maxX_, y1 = maxY_;
    // Extents of zero width or height (one horizontal line) fit like any other; only
    // inverted or non-finite ones (empty drawings carry +-1e20) take the default range.
    auto usable = [](double lo, double hi) { return hi >= lo && std::isfinite(hi - lo) && hi - lo + 1 > 0; };
    if (!usable(x0, x1) || !usable(y0, y1)) {
        x0 = 0; y0 = 0; x1 = 1000; y1 = 1000;
    }
    useMinX_ = x0;
    useMinY_ = y0;
    // One scale for both axes keeps the proportions, and the + 1 keeps the far edge inside the
    // picture: 0..1000 on 100 x 100 gives 100/1001, so x = 1000 maps to 99.9, cut to 99.
    s_ = std::min(double(h_) / (y1 - y0 + 1), double(w_) / (x1 - x0 + 1));
    // Shifts the flipped drawing to the top edge. In the same example t_ is 100 - 99 = 1, so
    // Y(1000) is 0 and Y(0) is 99.
    t_ = h_ - ClampedTrunc((y1 - y0) * s_);
}

int TLRDxfFitting::X(double x) const { return ClampedTrunc((x - useMinX_) * s_); }

int TLRDxfFitting::Y(double y) const
{
    double v = double(h_) - double(ClampedTrunc((y - useMinY_) * s_)) - double(t_);
    return ClampedTrunc(v);
}

bool ParseDxfNumber(const char* begin, const char* end, double& out)
{
    std::string_view s = Trim(std::string_view(begin, size_t(end - begin)));
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // from_chars stops at the first character it cannot use and accepts words such as "inf", so
    // full consumption and finiteness are both tested; out stays untouched on failure.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool ReadDXF(TLRStream& stream, int width, int height, const std::function<void(const TLRDxfEntity&)>& onEntity)
{
    DxfReader r(stream, width, height, onEntity);
    return r.Run();
}

}  // namespace lr
