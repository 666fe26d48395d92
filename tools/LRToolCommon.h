// What every lrtool command shares: the whole usage text (shown by --help and after every
// usage error), the --max-pixels option and the settings lrtool writes PNG files with.
#pragma once

#include <string>

namespace lr { class TIOParams; }

namespace lrtool {

extern const char* const kUsageText;

// Sets the largest picture every reader accepts from a --max-pixels value (a whole number
// of at least 1); false when the text is not one.
bool SetMaxPixels(const std::string& text);

// The filter and compression level lrtool writes PNG files with: the adaptive filter choice
// and zlib's default level, as common tools use, for files far smaller than the library's
// defaults give on photographs (those defaults stay as they are for the program).
void SetPngOutput(lr::TIOParams& params);

}  // namespace lrtool
