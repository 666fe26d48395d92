// The library-wide settings: one shared instance created on first use. Each unit reads the
// settings it needs; add new settings here as plain fields with their defaults.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/LRResample.h"

namespace lr {

struct TLRGlobalSettings {
    // --- resolution and sizes ---
    int DefaultDpiX = 300;
    int DefaultDpiY = 300;
    // Largest picture (in pixels, width x height) that resolution equalising and other
    // enlarging operations may create.
    int64_t MaxPictureSize = int64_t(16384) * 16384;
    int ThumbnailSize = 256;               // largest side of a thumbnail request that counts as small

    // --- saving ---
    bool AutoSetBitDepth = true;           // set the parameters' bit depth from the bitmap before saving

    // --- format registry ---
    // Extra extensions served by the platform image reader (row 99), as "*.abc;*.xyz;".
    // "-" switches the platform reader rows off.
    std::string WICFileTypes;

    // --- quantizer ---
    int QuantizerMethod = -1;              // -1 automatic, 0 neural network, 1 box splitting
    int QuantizerQuality = -1;             // -1 automatic, else 0..100

    // --- URL loading ---
    std::string ProxyAddress;              // host:port, empty for a direct connection
    std::string ProxyUser;
    std::string ProxyPassword;             // never logged or shown
    int64_t MaxDownloadSize = int64_t(256) * 1024 * 1024;
    int DownloadTimeoutMs = 60000;

    // --- resampling ---
    TResampleFilter DefaultResampleFilter = rfFastLinear;  // fallback of the smooth interpolator
    int MaxWorkerThreads = 4;              // most worker threads of the kernel resampler
    int64_t MinPixelsForThreads = 65536;   // smaller sources are resampled on one thread

    // --- temporary files ---
    std::filesystem::path TempFolder;      // empty: TMPDIR or /tmp
};

// The one shared instance (created on first use).
TLRGlobalSettings& GlobalSettings();

}  // namespace lr
