/*
 * Chooses a palette of up to 256 colours for a bitmap and maps colours to palette indexes. The
 * constructor picks one strategy from the pixel format, the number of distinct colours and the
 * global settings, fills the caller's palette and keeps the lookup data; ColorIndex() then answers
 * from that same data. Coloured 24-bit pictures are tried for an exact palette first, and go to a
 * neural network or to box splitting when they have too many colours. The installed hook runs both
 * steps for a whole picture and writes an 8-bit target.
 */
#include "io/LRQuantizer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "core/LRQuantizeHook.h"

namespace lr {

namespace {

// Packs a colour into 24 bits so that equal colours, and no others, share a map key.
uint32_t Key(TRGB c) { return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16; }

// Reads the source's rows one at a time (file-backed bitmaps keep one row valid).
template <class F>
void ForEachPixel24(const TLRBitmap& b, F&& f)
{
    for (int y = 0; y < b.Height(); ++y) {
        // The cast needs rows of three-byte pixels, so callers must pass a 24-bit bitmap. A row
        // that cannot be read is skipped, and the visitor ends the walk by returning false.
        const TRGB* row = reinterpret_cast<const TRGB*>(b.Scanline(y));
        if (!row) continue;
        for (int x = 0; x < b.Width(); ++x)
            if (!f(row[x])) return;
    }
}

bool IsGraySource(const TLRBitmap& b)
{
    switch (b.PixelFormat()) {
    case lr24RGB: {
        bool gray = true;
        // The lambda returns the value it assigns, so the walk stops at the first coloured pixel.
        // An empty bitmap has none and counts as gray.
        ForEachPixel24(b, [&](TRGB c) { return gray = (c.r == c.g && c.g == c.b); });
        return gray;
    }
    case lr8p: {
        for (int i = 0; i < b.PaletteLength(); ++i) {
            const TRGB c = b.GetPaletteEntry(i);
            if (c.r != c.g || c.g != c.b) return false;
        }
        return true;
    }
    case lr1g: case lr8g: case lr16g: case lr32f: return true;
    default: return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The self-organising network (NeuQuant) with a network of n neurons.

struct TLRQuantizer::TNeural {
    // Number of steps in which Learn() lowers the learning rate and the radius. The constants
    // below are fixed-point scales: colours carry 4 extra bits, so 255 is held as 4080, and
    // frequencies and biases carry 16.
    static constexpr int kCycles = 100;
    static constexpr int kNetBiasShift = 4;
    static constexpr int kIntBiasShift = 16;
    static constexpr int kIntBias = 1 << kIntBiasShift;
    static constexpr int kGammaShift = 10;
    static constexpr int kBetaShift = 10;
    static constexpr int kBeta = kIntBias >> kBetaShift;                              // 64
    static constexpr int kBetaGamma = kIntBias << (kGammaShift - kBetaShift);         // 65536
    static constexpr int kRadiusBiasShift = 6;
    static constexpr int kRadiusBias = 1 << kRadiusBiasShift;
    static constexpr int kRadiusDec = 30;
    static constexpr int kInitAlpha = 1 << 10;
    static constexpr int kRadBias = 1 << 8;
    static constexpr int kAlphaRadBias = 1 << 18;                                     // 262144

    int n;
    // Values are scaled by 16 until Unbias(). The fourth element keeps the palette position
    // through the sorting in BuildIndex().
    std::vector<std::array<int, 4>> net;  // blue, green, red, original index
    std::vector<int> bias, freq, radPower;
    std::array<int, 256> netIndex{};

    // Neurons start evenly spaced on the gray diagonal: with 256 of them, neuron i starts at 16 *
    // i in each channel, which is gray level i. The frequencies start equal and add up to about
    // 65536.
    explicit TNeural(int size) : n(size), net(size_t(size)), bias(size_t(size), 0), freq(size_t(size)),
                                 radPower(size_t(std::max(1, size >> 3)) + 1, 0)
    {
        for (int i = 0; i < n; ++i) {
            const int v = int(int64_t(i) * 4096 / n);
            net[size_t(i)] = {v, v, v, i};
            freq[size_t(i)] = kIntBias / n;
        }
    }

    // Returns the neuron to train, which is not necessarily the nearest one: a bias is subtracted
    // from the distance, so that neurons that seldom win get their turn. The truly nearest neuron
    // pays 65536 of bias, which is 65536 >> 12 = 16 in distance, or one 8-bit level. Equal
    // distances go to the lower index.
    int Contest(int b, int g, int r)
    {
        int bestd = 0x7FFFFFFF, bestbiasd = 0x7FFFFFFF, bestpos = 0, bestbiaspos = 0;
        for (int i = 0; i < n; ++i) {
            const auto& p = net[size_t(i)];
            const int dist = std::abs(p[0] - b) + std::abs(p[1] - g) + std::abs(p[2] - r);
            if (dist < bestd) { bestd = dist; bestpos = i; }
            const int biasdist = dist - (bias[size_t(i)] >> (kIntBiasShift - kNetBiasShift));
            if (biasdist < bestbiasd) { bestbiasd = biasdist; bestbiaspos = i; }
            const int betafreq = freq[size_t(i)] >> kBetaShift;
            freq[size_t(i)] -= betafreq;
            bias[size_t(i)] += betafreq << kGammaShift;
        }
        freq[size_t(bestpos)] += kBeta;
        bias[size_t(bestpos)] -= kBetaGamma;
        return bestbiaspos;
    }

    // Moves the neuron towards the colour by alpha / 1024 of the gap. At the starting alpha of
    // 1024 it lands exactly on the colour.
    void AlterSingle(int alpha, int i, int b, int g, int r)
    {
        auto& p = net[size_t(i)];
        p[0] -= int(int64_t(alpha) * (p[0] - b) / kInitAlpha);
        p[1] -= int(int64_t(alpha) * (p[1] - g) / kInitAlpha);
        p[2] -= int(int64_t(alpha) * (p[2] - r) / kInitAlpha);
    }

    void AlterNeighbours(int rad, int i, int b, int g, int r)
    {
        // Both bounds are exclusive and stay inside the network at -1 and n. The walk goes
        // outwards on both sides at once, and m is the distance from the winner, so neurons
        // further away move less. The largest m used is rad - 1, the last entry SetRadPower()
        // fills.
        const int lo = std::max(i - rad, -1), hi = std::min(i + rad, n);
        int j = i + 1, k = i - 1, m = 1;
        while (j < hi || k > lo) {
            const int64_t a = radPower[size_t(m++)];
            if (j < hi) {
                auto& p = net[size_t(j++)];
                p[0] -= int(a * (p[0] - b) / kAlphaRadBias);
                p[1] -= int(a * (p[1] - g) / kAlphaRadBias);
                p[2] -= int(a * (p[2] - r) / kAlphaRadBias);
            }
            if (k > lo) {
                auto& p = net[size_t(k--)];
                p[0] -= int(a * (p[0] - b) / kAlphaRadBias);
                p[1] -= int(a * (p[1] - g) / kAlphaRadBias);
                p[2] -= int(a * (p[2] - r) / kAlphaRadBias);
            }
        }
    }

    void SetRadPower(int rad, int alpha)
    {
        // Pull for each distance, falling with its square. With rad 32 and alpha 1024, distance 1
        // gets 255 * 1024 = 261120, a fraction of 0.996 of kAlphaRadBias. A radius of 0 skips the
        // loop and with it the division by rad * rad.
        if (size_t(rad) >= radPower.size()) radPower.resize(size_t(rad) + 1, 0);
        for (int i = 0; i < rad; ++i)
            radPower[size_t(i)] = int(int64_t(alpha) * (((int64_t(rad) * rad - int64_t(i) * i) * kRadBias) /
                                                        (int64_t(rad) * rad)));
    }

    // Trains the network on about one pixel in s. A larger s is faster and less exact, and also
    // makes the learning rate fall a little more slowly: alphadec is 30 for s = 1 and 39 for s =
    // 30.
    void Learn(const TLRBitmap& bmp, int s)
    {
        const int w = bmp.Width();
        const int64_t pixels = int64_t(w) * bmp.Height();
        if (pixels <= 0) return;
        const int alphadec = 30 + (s - 1) / 3;
        const int64_t lengthcount = pixels * 3;
        const int64_t samplepixels = lengthcount / (3 * int64_t(s));
        int64_t delta = samplepixels / kCycles;
        // Small pictures have fewer samples than cycles; the modulo below needs at least 1.
        if (delta == 0) delta = 1;
        int alpha = kInitAlpha;
        int radius = (n >> 3) * kRadiusBias;
        int rad = radius >> kRadiusBiasShift;
        if (rad <= 1) rad = 0;
        SetRadPower(rad, alpha);
        int64_t step;
        // The step is a prime that does not divide the length, so the samples do not keep falling
        // on the same few positions. One million pixels give 3000000 % 499 = 12, so 499 is used.
        if (lengthcount % 499 != 0) step = 499;
        else if (lengthcount % 491 != 0) step = 491;
        else if (lengthcount % 487 != 0) step = 487;
        else step = 503;
        int64_t pos = 0;  // pixel index, rows top-down
        for (int64_t i = 0; i < samplepixels;) {
            const TRGB c = bmp.Pixels_ie24RGB(int(pos % w), int(pos / w));
            const int b = c.b << kNetBiasShift, g = c.g << kNetBiasShift, r = c.r << kNetBiasShift;
            const int j = Contest(b, g, r);
            AlterSingle(alpha, j, b, g, r);
            if (rad) AlterNeighbours(rad, j, b, g, r);
            pos += step;
            if (pos >= pixels) pos -= pixels;
            ++i;
            // After each delta samples the network becomes stiffer. With 256 neurons and s = 1,
            // alpha goes from 1024 to 990 and the radius from 2048 to 1980, so the reach drops
            // from 32 to 30 neurons. Once the reach is 1 or less it is set to 0 and only the
            // winner moves. The pull table depends on both values and must be rebuilt.
            if (i % delta == 0) {
                alpha -= alpha / alphadec;
                radius -= radius / kRadiusDec;
                rad = radius >> kRadiusBiasShift;
                if (rad <= 1) rad = 0;
                SetRadPower(rad, alpha);
            }
        }
    }

    void Unbias()
    {
        for (auto& p : net)
            for (int j = 0; j < 3; ++j) {
                int v = p[size_t(j)];
                // Removes the 4 extra bits with rounding: 2050 becomes 128. From 4088 upwards
                // rounding would give 256, hence the separate case.
                v = v >= 4088 ? 255 : (v + 8) / 16;
                p[size_t(j)] = std::clamp(v, 0, 255);
            }
    }

    // Sorts the neurons by green and records for each green value where Search() should begin. It
    // must run after Unbias(), because green is used as an index into 256 entries. Greens of 10,
    // 10 and 40 give start 0 for values below 10, 1 for 10 itself, and 2 from 11 upwards.
    void BuildIndex()
    {
        int previouscol = 0, startpos = 0;
        for (int i = 0; i < n; ++i) {
            int smallpos = i, smallval = net[size_t(i)][1];
            for (int j = i + 1; j < n; ++j)
                if (net[size_t(j)][1] < smallval) { smallpos = j; smallval = net[size_t(j)][1]; }
            // Swapping moves the neuron's fourth element too, so the palette, filled before the
            // sort, keeps its order.
            if (i != smallpos) std::swap(net[size_t(i)], net[size_t(smallpos)]);
            if (smallval != previouscol) {
                netIndex[size_t(previouscol)] = (startpos + i) >> 1;
                for (int j = previouscol + 1; j < smallval; ++j) netIndex[size_t(j)] = i;
                previouscol = smallval;
                startpos = i;
            }
        }
        const int maxpos = n - 1;
        netIndex[size_t(previouscol)] = (startpos + maxpos) >> 1;
        for (int j = previouscol + 1; j < 256; ++j) netIndex[size_t(j)] = maxpos;
    }

    int Search(int b, int g, int r) const
    {
        // The largest possible distance is 3 * 255 = 765, so the first neuron examined beats 1000
        // and a result is found.
        int bestd = 1000, best = -1;
        int i = netIndex[size_t(g)], j = i - 1;
        while (i < n || j >= 0) {
            if (i < n) {
                const auto& p = net[size_t(i)];
                int dist = p[1] - g;
                // The neurons are sorted by green, so once the green difference alone reaches the
                // best distance, nothing further in this direction can be nearer. Setting i to n
                // ends the upward walk; the downward walk does the same with j.
                if (dist >= bestd) {
                    i = n;
                } else {
                    ++i;
                    dist = std::abs(dist) + std::abs(p[0] - b);
                    if (dist < bestd) {
                        dist += std::abs(p[2] - r);
                        // Gives the palette position from before the sort, not the place in the
                        // sorted network.
                        if (dist < bestd) { bestd = dist; best = p[3]; }
                    }
                }
            }
            if (j >= 0) {
                const auto& p = net[size_t(j)];
                int dist = g - p[1];
                if (dist >= bestd) {
                    j = -1;
                } else {
                    --j;
                    dist = std::abs(dist) + std::abs(p[0] - b);
                    if (dist < bestd) {
                        dist += std::abs(p[2] - r);
                        if (dist < bestd) { bestd = dist; best = p[3]; }
                    }
                }
            }
        }
        return best;
    }
};

// ---------------------------------------------------------------------------------------
// Variance-driven box splitting on a 32 x 32 x 32 histogram.

struct TLRQuantizer::TBoxes {
    static constexpr double kNoSplit = 17523.6;
    struct TBox {
        int lo[3] = {0, 0, 0}, hi[3] = {32, 32, 32};  // red, green, blue; hi exclusive
        int64_t count = 0;
        int64_t hist[3][32] = {};
        double mean[3] = {0, 0, 0};
        double error = 0;
    };
    std::vector<int64_t> cells = std::vector<int64_t>(32768, 0);  // (r/8)*1024 + (g/8)*32 + b/8
    std::vector<TBox> boxes;
    // Box number of a histogram cell. One byte is enough because Build() is asked for at most 256
    // boxes.
    std::vector<uint8_t> table = std::vector<uint8_t>(32768, 0);
    int64_t total = 0;

    static size_t Cell(int r, int g, int b) { return size_t(r) * 1024 + size_t(g) * 32 + size_t(b); }

    // Channel histograms, count, means and error of a box from the 3-D histogram.
    void Stats(TBox& bx) const
    {
        for (auto& h : bx.hist) std::fill(std::begin(h), std::end(h), 0);
        bx.count = 0;
        for (int r = bx.lo[0]; r < bx.hi[0]; ++r)
            for (int g = bx.lo[1]; g < bx.hi[1]; ++g)
                for (int b = bx.lo[2]; b < bx.hi[2]; ++b) {
                    const int64_t v = cells[Cell(r, g, b)];
                    if (!v) continue;
                    bx.hist[0][r] += v;
                    bx.hist[1][g] += v;
                    bx.hist[2][b] += v;
                    bx.count += v;
                }
        double err = 0;
        for (int c = 0; c < 3; ++c) {
            double s1 = 0, s2 = 0;
            for (int j = 0; j < 32; ++j) {
                s1 += double(j) * double(bx.hist[c][j]);
                s2 += double(j) * j * double(bx.hist[c][j]);
            }
            const double m = bx.count ? s1 / double(bx.count) : 0;
            bx.mean[c] = m;
            // Sum of squared deviations along one channel. Two pixels at level 10 and two at 14
            // have mean 12 and give 592 - 144 * 4 = 16. Dividing by the picture's total below
            // makes the errors of different boxes comparable and lets Build() add them.
            err += s2 - m * m * double(bx.count);
        }
        bx.error = total ? err / double(total) : 0;
    }

    // Trims empty levels from both ends but leaves at least one level per channel. The histograms
    // must be current, so it runs after Stats(); it removes no pixels, so count, mean and error
    // stay valid.
    void Shrink(TBox& bx) const
    {
        for (int c = 0; c < 3; ++c) {
            int lo = bx.lo[c], hi = bx.hi[c];
            while (lo < hi - 1 && bx.hist[c][lo] == 0) ++lo;
            while (hi - 1 > lo && bx.hist[c][hi - 1] == 0) --hi;
            bx.lo[c] = lo;
            bx.hi[c] = hi;
        }
    }

    // Splits bx along channel c into two halves; false when it cannot be split.
    bool Split(const TBox& bx, int c, TBox& a, TBox& b) const
    {
        const int lo = bx.lo[c], hi = bx.hi[c];
        if (hi - lo <= 1) return false;
        const double N = double(bx.count), m = bx.mean[c];
        // The cut is sought between the midpoints from the mean to either end: for a box from 0 to
        // 32 with mean 10 that is levels 5 to 21.
        const int t0 = Round((lo + m) / 2), t1 = Round((m + hi) / 2);
        double S = 0, T = 0;
        for (int j = lo; j < t0 && j < 32; ++j) S += double(bx.hist[c][j]);
        int best = t0;
        double bestS = N, bestScore = 0;
        for (int e = std::max(t0, 0); e <= t1 && e < 32; ++e) {
            S += double(bx.hist[c][e]);
            // All pixels now lie at or below e, so the upper half would be empty and N - S would
            // be zero in the score. The comparison is exact because both values are whole counts.
            if (S == N) break;
            T += double(bx.hist[c][e]) * e / N;
            const double score = S / (N - S) * (m - T) * (m - T);
            if (score > bestScore) { bestScore = score; best = e; bestS = S; }
        }
        // bestS still equals N when no candidate scored, so this also catches a search without a
        // result.
        if (bestS <= 0 || N - bestS <= 0) return false;
        if (best < lo || best + 1 >= hi) return false;
        a = bx;
        b = bx;
        // The cut level itself belongs to the lower half, since hi is exclusive. The bounds of the
        // other two channels are inherited from bx.
        a.hi[c] = best + 1;
        b.lo[c] = best + 1;
        Stats(a);
        Stats(b);
        if (a.count == 0 || b.count == 0) return false;
        Shrink(a);
        Shrink(b);
        return true;
    }

    void Build(const TLRBitmap& bmp, int n)
    {
        ForEachPixel24(bmp, [&](TRGB p) {
            ++cells[Cell(p.r >> 3, p.g >> 3, p.b >> 3)];
            ++total;
            return true;
        });
        boxes.emplace_back();
        Stats(boxes[0]);
        while (int(boxes.size()) < n) {
            int pick = -1;
            // The box with the largest error is split next. When no box has an error left, the
            // loop ends with fewer than n boxes, and the palette is that much shorter.
            for (int i = 0; i < int(boxes.size()); ++i)
                if (boxes[size_t(i)].error > 0 && (pick < 0 || boxes[size_t(i)].error > boxes[size_t(pick)].error))
                    pick = i;
            if (pick < 0) break;
            // The split is tried along all three channels and the one that leaves the smallest
            // summed error is kept. On a tie red goes before green and green before blue.
            TBox halves[3][2];
            double cost[3];
            for (int c = 0; c < 3; ++c)
                cost[c] = Split(boxes[size_t(pick)], c, halves[c][0], halves[c][1])
                              ? halves[c][0].error + halves[c][1].error
                              : kNoSplit;
            int chosen = -1;
            for (int c = 0; c < 3; ++c)
                if (cost[c] < kNoSplit && (chosen < 0 || cost[c] < cost[chosen])) chosen = c;
            if (chosen < 0) {
                // Takes a box that cannot be split out of the selection; without this the loop
                // would pick it again forever.
                boxes[size_t(pick)].error = 0;
                continue;
            }
            boxes[size_t(pick)] = halves[chosen][0];
            boxes.push_back(halves[chosen][1]);
        }
        // Cells trimmed away by Shrink() keep index 0. They held no pixels, so colours of the
        // source picture do not land there.
        for (size_t i = 0; i < boxes.size(); ++i) {
            const TBox& bx = boxes[i];
            for (int r = bx.lo[0]; r < bx.hi[0]; ++r)
                for (int g = bx.lo[1]; g < bx.hi[1]; ++g)
                    for (int b = bx.lo[2]; b < bx.hi[2]; ++b) table[Cell(r, g, b)] = uint8_t(i);
        }
    }
};

// ---------------------------------------------------------------------------------------

TLRQuantizer::~TLRQuantizer() = default;

int TLRQuantizer::NeuralSamplingFactor(int64_t pixels, int quality)
{
    // A quality of 100 gives 1, so the whole picture is sampled, and 0 gives 30. A negative
    // quality lets the size decide: 100000 pixels give 11, and large pictures stop at 30.
    if (quality >= 0) return Round((100.0 - std::min(quality, 100)) / 100.0 * 29) + 1;
    if (pixels < 2000) return 1;
    return std::clamp(Round((double(pixels) * 13 - 26000) / 148000 + 2), 1, 30);
}

// Collects distinct colours in order of first appearance and gives up at colour n + 1, so the map
// stays small even for a photograph. On failure exact_ is emptied and the palette is untouched,
// leaving a clean start for the next strategy.
bool TLRQuantizer::TryExact(const TLRBitmap& b, int n, TRGB* palette)
{
    std::vector<TRGB> found;
    bool fits = true;
    ForEachPixel24(b, [&](TRGB c) {
        const uint32_t k = Key(c);
        if (exact_.count(k)) return true;
        if (int(found.size()) == n) {
            fits = false;
            return false;
        }
        exact_[k] = int(found.size());
        found.push_back(c);
        return true;
    });
    if (!fits) {
        exact_.clear();
        return false;
    }
    std::copy(found.begin(), found.end(), palette);
    produced_ = int(found.size());
    return true;
}

TLRQuantizer::TLRQuantizer(const TLRBitmap& bitmap, int colorCount, TRGB* palette)
    : requested_(std::clamp(colorCount, 1, 256))
{
    // The palette must have room for this many entries, the clamped count; produced_ tells how
    // many were filled, which can be fewer.
    const int n = requested_;
    isGray_ = IsGraySource(bitmap);
    const TLRPixelFormat pf = bitmap.PixelFormat();
    if (pf == lr24RGB && !isGray_ && !bitmap.IsEmpty()) {
        if (TryExact(bitmap, n, palette)) {
            strategy_ = lrqExact;
            return;
        }
        int method = GlobalSettings().QuantizerMethod;
        // A negative setting chooses by palette size: boxes below 128 colours, the network from
        // 128 upwards.
        if (method < 0) method = n < 128 ? 1 : 0;
        if (method == 0) {
            strategy_ = lrqNeural;
            neural_ = std::make_unique<TNeural>(n);
            const int64_t pixels = int64_t(bitmap.Width()) * bitmap.Height();
            samplingFactor_ = NeuralSamplingFactor(pixels, GlobalSettings().QuantizerQuality);
            neural_->Learn(bitmap, samplingFactor_);
            neural_->Unbias();
            for (int i = 0; i < n; ++i) {
                const auto& p = neural_->net[size_t(i)];
                palette[i] = TRGB{uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2])};
            }
            neural_->BuildIndex();
            produced_ = n;
        } else {
            strategy_ = lrqBoxes;
            boxes_ = std::make_unique<TBoxes>();
            boxes_->Build(bitmap, n);
            produced_ = int(boxes_->boxes.size());
            for (int i = 0; i < produced_; ++i) {
                const auto& bx = boxes_->boxes[size_t(i)];
                // Box means are in 32-level units and in the order red, green, blue, so they are
                // multiplied by 8 and reversed for the blue-first TRGB. A mean of 20 gives 160.
                palette[i] = TRGB{uint8_t(std::min(255, Round(bx.mean[2]) * 8)),
                                  uint8_t(std::min(255, Round(bx.mean[1]) * 8)),
                                  uint8_t(std::min(255, Round(bx.mean[0]) * 8))};
            }
        }
        return;
    }
    if (pf == lr8p) {
        strategy_ = lrqSourcePalette;
        // Tested before the gray ramp, so a palette of grays also keeps its own entries. Only the
        // first n are taken; ColorIndex() answers -1 for colours that are not among them.
        const int count = std::min(n, bitmap.PaletteLength());
        for (int i = 0; i < count; ++i) {
            sourcePalette_.push_back(bitmap.GetPaletteEntry(i));
            palette[i] = sourcePalette_.back();
        }
        produced_ = count;
        return;
    }
    if (isGray_) {
        strategy_ = lrqGrayRamp;
        for (int i = 0; i < n; ++i) {
            // With 16 entries the ramp runs 0, 16, 32 up to 240.
            const uint8_t v = uint8_t(std::min(255, Round(256.0 / n * i)));
            palette[i] = TRGB{v, v, v};
        }
        produced_ = n;
        return;
    }
    strategy_ = lrqNone;
    produced_ = 0;
}

int TLRQuantizer::ColorIndex(TRGB c) const
{
    switch (strategy_) {
    case lrqExact: {
        auto it = exact_.find(Key(c));
        return it == exact_.end() ? -1 : it->second;
    }
    // Any channel would do for a gray colour, so red is used. With 16 entries, 100 gives 6.25 and
    // so index 6; 250 rounds to 16 and is capped at 15.
    case lrqGrayRamp: return std::min(Round(double(c.r) * requested_ / 256.0), requested_ - 1);
    case lrqSourcePalette: {
        for (size_t i = 0; i < sourcePalette_.size(); ++i)
            if (sourcePalette_[i] == c) return int(i);
        return -1;
    }
    case lrqNeural: return neural_->Search(c.b, c.g, c.r);
    // The colour must be reduced to 5 bits per channel, as it was when Build() counted it.
    case lrqBoxes: return boxes_->table[TBoxes::Cell(c.r >> 3, c.g >> 3, c.b >> 3)];
    default: return 0;
    }
}

void InstallQuantizeHook()
{
    SetQuantizeHook([](const TLRBitmap& src, int paletteSize, std::vector<TRGB>& palette, TLRBitmap& target) {
        if (src.PixelFormat() != lr24RGB || paletteSize < 1) return false;
        const int n = std::min(paletteSize, 256);
        // Entries the quantizer does not fill stay zeroed, so the palette has n entries whatever
        // strategy was used.
        palette.assign(size_t(n), TRGB{});
        TLRQuantizer q(src, n, palette.data());
        // Remembers the index of each colour already seen, so that the costlier lookups run once
        // per distinct colour. The target must be as large as the source, with one byte per pixel.
        std::unordered_map<uint32_t, uint8_t> cache;
        for (int y = 0; y < src.Height(); ++y) {
            // Read the source row into a copy: file-backed bitmaps keep one row valid at a time.
            const uint8_t* s = src.Scanline(y);
            if (!s) return false;
            std::vector<TRGB> row(reinterpret_cast<const TRGB*>(s), reinterpret_cast<const TRGB*>(s) + src.Width());
            uint8_t* d = target.Scanline(y);
            if (!d) return false;
            for (int x = 0; x < src.Width(); ++x) {
                const uint32_t k = Key(row[size_t(x)]);
                auto it = cache.find(k);
                if (it == cache.end()) {
                    const int idx = q.ColorIndex(row[size_t(x)]);
                    // A colour the quantizer does not know, reported as -1, is drawn with entry 0.
                    it = cache.emplace(k, uint8_t(idx < 0 ? 0 : idx)).first;
                }
                d[x] = it->second;
            }
        }
        return true;
    });
}

}  // namespace lr
