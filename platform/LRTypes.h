// Basic types shared by every layer (the lowest one holds them): colours, rounding,
// checked sizes and small sets.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <type_traits>

namespace lr {

// A colour is 0x00BBGGRR; 0x1FFFFFFF means "no colour" (transparent, not set).
// Values 0xFF0000nn name system colour nn and are resolved by ResolveColor before use.
using TColor = uint32_t;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clBtnFace = 0xFF00000F;
inline constexpr TColor clBtnShadow = 0xFF000010;
inline constexpr TColor clWindow = 0xFF000005;
inline constexpr TColor clWindowText = 0xFF000008;
inline constexpr TColor clHighlight = 0xFF00000D;

constexpr uint8_t GetRValue(TColor c) { return uint8_t(c & 0xFF); }
constexpr uint8_t GetGValue(TColor c) { return uint8_t((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(TColor c) { return uint8_t((c >> 16) & 0xFF); }
constexpr TColor RGBColor(uint8_t r, uint8_t g, uint8_t b) { return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16); }

// Turns a system colour (0xFF0000nn) into its RGB value from one table of light
// values; any other colour is returned unchanged.
TColor ResolveColor(TColor c);

// One pixel of a 24-bit row or palette entry: blue, green, red in memory order.
struct TRGB {
    uint8_t b = 0, g = 0, r = 0;
    friend bool operator==(const TRGB&, const TRGB&) = default;
};
static_assert(sizeof(TRGB) == 3);

inline TRGB ColorToRGB(TColor c) { c = ResolveColor(c); return TRGB{GetBValue(c), GetGValue(c), GetRValue(c)}; }
inline TColor RGBToColor(TRGB p) { return RGBColor(p.r, p.g, p.b); }

// Rounds to the nearest integer with halves to even (the one rounding rule of the library).
// NaN gives 0; values beyond the int range saturate.
inline int64_t Round64(double v)
{
    if (std::isnan(v)) return 0;
    double r = std::nearbyint(v);  // default FP environment rounds half to even
    if (r >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (r <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return int64_t(r);
}
inline int Round(double v)
{
    int64_t r = Round64(v);
    if (r > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (r < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return int(r);
}
// Truncation toward zero, saturating at the int range; NaN gives 0.
inline int Trunc(double v)
{
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int>::min();
    return int(v);
}

template <class T> constexpr T Clamp(T v, T lo, T hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline uint8_t ClampByte(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Checked size arithmetic: every size computed from outside values goes through these.
// They return nullopt when a factor is negative or the result leaves int64.
inline std::optional<int64_t> CheckedMul(int64_t a, int64_t b)
{
    if (a < 0 || b < 0) return std::nullopt;
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}
inline std::optional<int64_t> CheckedMul(int64_t a, int64_t b, int64_t c)
{
    auto ab = CheckedMul(a, b);
    return ab ? CheckedMul(*ab, c) : std::nullopt;
}
inline std::optional<int64_t> CheckedAdd(int64_t a, int64_t b)
{
    if (a < 0 || b < 0) return std::nullopt;
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}

// A small set over an enumeration with at most 64 values.
template <class E>
class TLRSet {
    static_assert(std::is_enum_v<E>);
public:
    constexpr TLRSet() = default;
    constexpr TLRSet(std::initializer_list<E> items) { for (E e : items) bits_ |= bit(e); }
    constexpr bool Contains(E e) const { return (bits_ & bit(e)) != 0; }
    constexpr TLRSet& Include(E e) { bits_ |= bit(e); return *this; }
    constexpr TLRSet& Exclude(E e) { bits_ &= ~bit(e); return *this; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr uint64_t Bits() const { return bits_; }
    static constexpr TLRSet FromBits(uint64_t b) { TLRSet s; s.bits_ = b; return s; }
    constexpr TLRSet operator+(TLRSet o) const { return FromBits(bits_ | o.bits_); }
    constexpr TLRSet operator-(TLRSet o) const { return FromBits(bits_ & ~o.bits_); }
    constexpr TLRSet operator*(TLRSet o) const { return FromBits(bits_ & o.bits_); }
    constexpr TLRSet& operator+=(TLRSet o) { bits_ |= o.bits_; return *this; }
    constexpr TLRSet& operator-=(TLRSet o) { bits_ &= ~o.bits_; return *this; }
    friend constexpr bool operator==(TLRSet, TLRSet) = default;
private:
    static constexpr uint64_t bit(E e) { return uint64_t(1) << static_cast<unsigned>(e); }
    uint64_t bits_ = 0;
};

// Integer rectangle with the right and bottom edges excluded (pixels left..right-1).
struct TRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr bool IsEmpty() const { return right <= left || bottom <= top; }
    friend constexpr bool operator==(const TRect&, const TRect&) = default;
};
struct TPoint {
    int x = 0, y = 0;
    friend constexpr bool operator==(const TPoint&, const TPoint&) = default;
};
struct TDPoint {
    double X = 0, Y = 0;
    friend constexpr bool operator==(const TDPoint&, const TDPoint&) = default;
};


}  // namespace lr
