/*
 * Holds one process-wide set of limits and tests sizes claimed by image data against it. Each
 * check takes its own copy of the limits through the locked getter, then compares without the
 * lock. An empty result means the size passed; a failure carries the offending numbers in its
 * text.
 */
#include "io/LRImageLimits.h"

#include <mutex>

#include "core/LRTypes.h"

namespace lr {

namespace {

// Written rarely (start-up, lrtool options, test scopes), read by every reader: a copy is
// taken under the lock so a reader never sees half of an update.
std::mutex& LimitsLock()
{
    static std::mutex m;
    return m;
}

// Call only with LimitsLock held; the returned reference is to the shared object itself.
TLRImageLimits& Current()
{
    static TLRImageLimits limits;
    return limits;
}

std::string Num(int64_t v) { return std::to_string(v); }

}  // namespace

TLRImageLimits ImageLimits()
{
    std::lock_guard<std::mutex> g(LimitsLock());
    return Current();
}

void SetImageLimits(const TLRImageLimits& limits)
{
    std::lock_guard<std::mutex> g(LimitsLock());
    Current() = limits;
}

TLRReadResult CheckPictureSize(int64_t width, int64_t height)
{
    // Zero or negative sides count as corrupt data, not as a limit breach; for 0 x 0 only the
    // width is reported.
    if (width < 1 || height < 1)
        return ReadFailure(lrrCorrupt, (width < 1 ? "width " + Num(width) : "height " + Num(height)));
    // One copy serves both tests below, so a concurrent SetImageLimits cannot mix old and new
    // values.
    const TLRImageLimits lim = ImageLimits();
    const std::string claim = Num(width) + " x " + Num(height) + " pixels";
    if (width > lim.MaxSide || height > lim.MaxSide)
        return ReadFailure(lrrBeyondLimits, claim + ", above the limit of " + Num(lim.MaxSide) + " pixels a side");
    const auto pixels = CheckedMul(width, height);
    // An empty product means the multiplication failed, and is refused like an excessive one.
    if (!pixels || *pixels > lim.MaxPixels)
        return ReadFailure(lrrBeyondLimits, claim + ", above the limit of " + Num(lim.MaxPixels) + " pixels");
    return {};
}

TLRReadResult CheckAlloc(int64_t count, int64_t itemSize, const std::string& what)
{
    const auto bytes = CheckedMul(count, itemSize);
    const int64_t limit = ImageLimits().MaxAllocBytes;
    if (!bytes || *bytes > limit)
        return ReadFailure(lrrBeyondLimits, what + " of " + Num(count) + " x " + Num(itemSize) +
                                                " bytes, above the limit of " + Num(limit) + " bytes");
    return {};
}

TLRReadResult CheckChunk(int64_t bytes, const std::string& what)
{
    const int64_t limit = ImageLimits().MaxChunkBytes;
    // A size equal to the limit passes; a negative one is reported as beyond limits.
    if (bytes < 0 || bytes > limit)
        return ReadFailure(lrrBeyondLimits, what + " of " + Num(bytes) + " bytes, above the limit of " + Num(limit) + " bytes");
    return {};
}

}  // namespace lr
