// Parameters and metadata of one image file. (Fields are filled in by the I/O layer.)
#pragma once

#include <filesystem>
#include <string>

namespace lr {

class TIOParams {
public:
    TIOParams() = default;
    virtual ~TIOParams() = default;

    int Width = 0, Height = 0;
    int BitsPerSample = 8, SamplesPerPixel = 3;
    int DpiX = 300, DpiY = 300;
    std::filesystem::path FileName;
    int FileType = 0;
};

}  // namespace lr
