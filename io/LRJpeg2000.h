// JPEG 2000 rows (file type 13 JP2 files, 14 code streams) read and written through OpenJPEG.
#pragma once

namespace lr {

void RegisterJpeg2000Codecs();

}  // namespace lr
