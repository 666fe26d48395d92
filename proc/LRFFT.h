// The FFT page's transform: a picture (gray, or each colour channel) goes to the frequency
// domain at the next power-of-two size of each side (the picture padded by repeating its edge
// pixels), is shown as a centred log-magnitude spectrum, and comes back through the inverse
// transform keeping only the frequencies inside the chosen rectangles of that display.
#pragma once

#include <complex>
#include <vector>

#include "core/LRTypes.h"

namespace lr {

class TLRBitmap;

// In-place radix-2 transform of n = 2^k values (inverse divides by n).
void FFT1D(std::complex<double>* data, int n, bool inverse);
// Rows then columns of a w x h plane (both powers of two).
void FFT2D(std::vector<std::complex<double>>& data, int w, int h, bool inverse);
// The smallest power of two >= n (1 for n <= 1).
int NextPowerOfTwo(int n);

struct TLRSpectrum {
    int Width = 0, Height = 0;          // the picture's size
    int FWidth = 0, FHeight = 0;        // the transform's size
    bool Gray = true;
    // One plane (gray) or three (blue, green, red), FWidth x FHeight, DC at (0, 0).
    std::vector<std::vector<std::complex<double>>> Planes;
    bool IsEmpty() const { return Planes.empty(); }
};

// False for an empty picture or a format other than 24/32-bit RGB and 8-bit gray.
bool ForwardSpectrum(const TLRBitmap& picture, bool gray, TLRSpectrum& out);
// The centred log-magnitude display (FWidth x FHeight, 8-bit gray, brightest = 255).
void SpectrumDisplay(const TLRSpectrum& s, TLRBitmap& out);
// Rebuilds the picture from the frequencies inside `keep` (rectangles of the centred display;
// none keeps every frequency) into `picture`, which keeps its size and format (a gray spectrum
// sets all three channels of a colour picture).
bool InverseSpectrum(const TLRSpectrum& s, const std::vector<TRect>& keep, TLRBitmap& picture);

}  // namespace lr
