// The resampling engine: every scaling of pixels goes through ResampleBitmap. This header is
// kept light (no bitmap include) so that the bitmap and the global settings can name the
// filter type.
#pragma once

#include <cstdint>
#include <vector>

#include "core/LRProgress.h"
#include "core/LRTypes.h"

namespace lr {

class TLRBitmap;

enum TResampleFilter : uint8_t {
    rfNone,          // nearest-neighbour copy in the source's pixel format
    rfTriangle,      // kernel resampler, triangle kernel
    rfHermite,       // kernel resampler, Hermite kernel
    rfBell,          // kernel resampler, bell kernel
    rfBSpline,       // kernel resampler, cubic B-spline
    rfLanczos3,      // kernel resampler, three-lobed Lanczos
    rfMitchell,      // kernel resampler, Mitchell-Netravali (B = C = 1/3)
    rfNearest,       // kernel resampler, box kernel
    rfLinear,        // kernel resampler, linear kernel
    rfFastLinear,    // table-driven linear enlarging / mean reduction
    rfBilinear,      // area-exact smooth interpolator, bilinear samples
    rfBicubic,       // area-exact smooth interpolator, bicubic samples
    rfProjectBW,     // projection into lr1g, black wins
    rfProjectWB,     // projection into lr1g, white wins
    rfWICNearestNeighbor,
    rfWICLinear,
    rfWICCubic,
    rfWICFant,
    rfWICCubicHQ,
};
inline constexpr int kResampleFilterCount = int(rfWICCubicHQ) + 1;

// Kernel value k(t) and support s of a kernel filter (rfTriangle..rfLinear); 0 / 0 otherwise.
double ResampleKernel(TResampleFilter f, double t);
double ResampleKernelSupport(TResampleFilter f);

// The filter our own engine runs for a filter name (the rfWIC* names map onto our kernels).
TResampleFilter EffectiveResampleFilter(TResampleFilter f);

// Scales Source into Target. Target's width and height (as set, even on an empty bitmap) are
// the requested size; its pixel format is chosen by the engine where the method needs one
// (lr8g -> lr8g and lr16g -> lr16g stay one-channel when Target already has that format).
// Returns false when the source is empty, the size is invalid or memory ran out.
bool ResampleBitmap(const TLRBitmap& Source, TLRBitmap& Target, TResampleFilter Filter,
                    const TLRProgressEvent& Progress = {}, void* Sender = nullptr);

// As above with an explicit target size (Target is (re)allocated by the engine).
bool ResampleBitmap(const TLRBitmap& Source, TLRBitmap& Target, int NewWidth, int NewHeight,
                    TResampleFilter Filter, const TLRProgressEvent& Progress = {},
                    void* Sender = nullptr);

// The view's variant: only the pixels of DestRect (target coordinates) must be correct
// afterwards; the fast linear resampler computes no others.
bool ResampleBitmapRect(const TLRBitmap& Source, TLRBitmap& Target, TResampleFilter Filter,
                        const TRect& DestRect, const TLRProgressEvent& Progress = {},
                        void* Sender = nullptr);

}  // namespace lr

// Planes and passes of the engine: rows in memory, no bitmap. Used by ResampleBitmap, the
// view's painting, the tests and the benchmark.
namespace lr::resample {


// Rows of one picture in memory: W x H pixels of C samples of type T (uint8_t or uint16_t).
template <class T>
struct TPlane {
    int W = 0, H = 0, C = 1;
    std::vector<T*> Rows;
};
template <class T> using TConstPlane = TPlane<const T>;

// One contribution list per destination index: (source index, weight in 1/256) pairs whose
// weights always sum to exactly 256.
struct TContribs {
    std::vector<int> First;   // N' + 1 offsets into Index / Weight
    std::vector<int> Index;
    std::vector<int> Weight;
    int Count(int i) const { return First[i + 1] - First[i]; }
};
TContribs BuildContribs(int srcN, int dstN, TResampleFilter f);

// Number of worker bands for a pass over `rows` rows of a picture of `pixels` pixels.
int BandCount(int64_t pixels, int rows);

// The kernel resampler (two passes, horizontal first) for 8- and 16-bit samples.
// Returns false when the work buffer cannot be allocated.
bool KernelResample(const TConstPlane<uint8_t>& s, TPlane<uint8_t>& d, TResampleFilter f,
                    const TLRProgressEvent& progress, void* sender);
bool KernelResample(const TConstPlane<uint16_t>& s, TPlane<uint16_t>& d, TResampleFilter f,
                    const TLRProgressEvent& progress, void* sender);

// The fast linear resampler (8- or 16-bit samples); only DestRect must be right afterwards.
bool FastLinearResample(const TConstPlane<uint8_t>& s, TPlane<uint8_t>& d, const TRect& destRect,
                        const TLRProgressEvent& progress, void* sender);
bool FastLinearResample(const TConstPlane<uint16_t>& s, TPlane<uint16_t>& d, const TRect& destRect,
                        const TLRProgressEvent& progress, void* sender);

// The smooth interpolator (bilinear or bicubic samples, area-exact). Alpha, when given
// (one byte per source pixel, same size), keeps transparent pixels from bleeding into
// opaque ones in bilinear enlargement of three-channel pictures.
bool SmoothResample(const TConstPlane<uint8_t>& s, TPlane<uint8_t>& d, bool bicubic,
                    const TConstPlane<uint8_t>* alpha, const TLRProgressEvent& progress,
                    void* sender);
bool SmoothResample(const TConstPlane<uint16_t>& s, TPlane<uint16_t>& d, bool bicubic,
                    const TLRProgressEvent& progress, void* sender);

// Nearest-neighbour copy of pixels of `bytesPerPixel` bytes (C is ignored: 1 byte samples).
void NearestCopy(const TConstPlane<uint8_t>& s, TPlane<uint8_t>& d, int bytesPerPixel);
// Nearest-neighbour copy of 1-bit rows (most significant bit leftmost).
void NearestCopyBits(const TConstPlane<uint8_t>& s, TPlane<uint8_t>& d);

// Projection into 1-bit rows; the source is 1-bit (C = 0), gray (C = 1) or 24-bit (C = 3).
// Every source row and column belongs to exactly one destination block when reducing.
void Project(const TConstPlane<uint8_t>& s, TPlane<uint8_t>& d, bool blackWins);

}  // namespace lr::resample
