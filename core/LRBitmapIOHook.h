// How a bitmap's own load and save conveniences reach the image I/O layer, which core does
// not link: the I/O layer installs these functions once at start-up (SetBitmapIOHook).
// Each function gets the bitmap, the source or destination and optional parameters (copied
// into the I/O object before the work and back out after it) and returns success.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace lr {

class TLRBitmap;
class TLRStream;
class TIOParams;
class TLRView;

struct TLRBitmapIOHook {
    std::function<bool(TLRBitmap&, const std::filesystem::path&, TIOParams*)> LoadFromFile;
    std::function<bool(TLRBitmap&, TLRStream&, TIOParams*)> LoadFromStream;
    std::function<bool(TLRBitmap&, const std::filesystem::path&, TIOParams*)> SaveToFile;
    // fileType: the registry's file type number.
    std::function<bool(TLRBitmap&, TLRStream&, int fileType, TIOParams*)> SaveToStream;
    // Refreshes the view that shows a bitmap after it was loaded (optional).
    std::function<void(TLRView&)> RefreshView;
};

// Installs the hook (not thread-safe: install at start-up, before any load runs).
void SetBitmapIOHook(TLRBitmapIOHook hook);
const TLRBitmapIOHook& BitmapIOHook();

}  // namespace lr
