// The effects behind the previews dialog's effect pages (user filter, bump map, lens, morphology,
// wave, reflection, pencil sketch) and the ".flt" filter file, as plain functions over a
// TLRBitmap and a rectangle (pixels left..right-1, top..bottom-1, clipped to the picture), so that
// they can be tested and measured without a window.
//
// They work on 24-bit and 32-bit RGB pictures (blue, green, red, then a fourth byte that is kept
// unless a function says otherwise) and leave other formats unchanged, returning false. True
// means the picture was processed. `afterRow` (may be empty) is called with each finished row.
// Integer division truncates; results are limited to 0..255.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "core/LRTypes.h"

namespace lr {

class TLRBitmap;
class TLRStream;

using TLREffectRowDone = std::function<void(int row)>;

// ----- User filter: a 3 x 3 correlation
struct TLRUserFilter {
    std::array<int32_t, 9> K{0, 0, 0, 0, 1, 0, 0, 0, 0};   // row by row, top row first
    int32_t Divisor = 0;                                    // 0 acts as 1
    friend bool operator==(const TLRUserFilter&, const TLRUserFilter&) = default;
};

struct TLRUserFilterPreset {
    const char* Name;
    TLRUserFilter Filter;
};
// "None", "Blur", "Edges", "Emboss", "High Pass 1..3", "Low Pass 1..2", in the list's order.
const TLRUserFilterPreset* UserFilterPresets(int& count);

// Each channel becomes min(255, |sum of k[r][c] x neighbour| div divisor) (0 for a negative
// divisor). Neighbours outside the picture take the nearest edge pixel; every sum reads the
// pixels as they were before the filter. The sum is 64-bit, so no coefficient can overflow it.
bool ApplyUserFilter(TLRBitmap& bitmap, TRect rect, const TLRUserFilter& filter,
                     const TLREffectRowDone& afterRow = {});

// The filter file: 43 bytes, little-endian: 1, 3, 3 (version, kernel width and height), then
// the nine coefficients and the divisor as int32.
inline constexpr int kFilterFileSize = 43;
enum class TLRFilterFileResult : uint8_t { Ok, WrongSize, BadHeader, ReadError };
// Requires exactly the 43 bytes and the header; anything else leaves `filter` unchanged and
// says why.
TLRFilterFileResult ReadFilterFile(TLRStream& stream, TLRUserFilter& filter);
TLRFilterFileResult ReadFilterFile(const uint8_t* data, size_t size, TLRUserFilter& filter);
// The file's 43 bytes.
std::array<uint8_t, kFilterFileSize> FilterFileBytes(const TLRUserFilter& filter);
// Written to a temporary file beside `path` and renamed over it, so a failed save keeps the
// old file. Empty on success, otherwise the reason.
std::string SaveFilterFile(const std::string& path, const TLRUserFilter& filter);
// Empty on success, otherwise the reason (a damaged file names itself as such).
std::string LoadFilterFile(const std::string& path, TLRUserFilter& filter);

// ----- Bump map
struct TLRBumpMap {
    int LightX = 0, LightY = 0;        // light centre in picture pixels
    int LightWidth = 150, LightHeight = 150;
    TRGB LightColor{255, 255, 255};
    int SourceQuantity = 0;            // percent of the source kept, 0..100
    friend bool operator==(const TLRBumpMap&, const TLRBumpMap&) = default;
};
// Lights the relief of the rectangle's gray values. Nothing happens (false) when the light's
// width or height is 0 or less.
bool ApplyBumpMap(TLRBitmap& bitmap, TRect rect, const TLRBumpMap& p, const TLREffectRowDone& afterRow = {});
// The 256 x 256 light table, entry [i][j] at i * 256 + j.
const std::array<uint8_t, 65536>& BumpLightTable();

// ----- Lens
struct TLRLens {
    int CenterX = 0, CenterY = 0, Width = 150, Height = 150;
    double Refraction = 1.7;           // |n| >= 1; negative gives a concave lens
    friend bool operator==(const TLRLens&, const TLRLens&) = default;
};
// The refraction index shown as the edit value v (v / 10 + 1).
inline double LensRefractionFromEdit(int v) { return v / 10.0 + 1.0; }
// Refracts the picture through an elliptic lens. Nothing happens (false) when -1 < n < 1 or
// the lens misses the picture. Source positions are limited to the picture.
bool ApplyLens(TLRBitmap& bitmap, const TLRLens& p, const TLREffectRowDone& afterRow = {});

// ----- Morphology
enum TLRMorphFilter : uint8_t { lrmMaximum, lrmMinimum, lrmOpening, lrmClosing };
// Each pixel takes the colour of the brightest (Maximum) or darkest (Minimum) pixel of the
// (2r+1) x (2r+1) window inside the rectangle, by the gray value (21 R + 71 G + 8 B) div 100;
// ties go to the first in the window row by row. Opening is Minimum then Maximum, Closing the
// reverse. The radius is limited to 1..64.
bool ApplyMorphology(TLRBitmap& bitmap, TRect rect, TLRMorphFilter filter, int radius,
                     const TLREffectRowDone& afterRow = {});

// ----- Other effects
struct TLRWave {
    int Amplitude = 10, WaveLength = 10, Phase = 0;   // phase in degrees
    bool Reflective = false;
    friend bool operator==(const TLRWave&, const TLRWave&) = default;
};
// Ripples the whole picture around its centre (every byte of a pixel and the alpha channel).
// Nothing happens (false) when the amplitude or the wave length is 0.
bool ApplyWave(TLRBitmap& bitmap, const TLRWave& p, const TLREffectRowDone& afterRow = {});
// The lower `height` rows (at most half the picture) become the mirror of the rows above them,
// fading from `opacity` percent to 0 over the background they cover.
bool ApplyReflection(TLRBitmap& bitmap, int height, int opacity, const TLREffectRowDone& afterRow = {});
// Pencil drawing: the colour dodge of the gray picture with its blurred negative; `keepColor`
// multiplies the strokes with the picture's own colours.
bool ApplyPencilSketch(TLRBitmap& bitmap, TRect rect, bool keepColor, const TLREffectRowDone& afterRow = {});

}  // namespace lr
