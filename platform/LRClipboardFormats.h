// Named clipboard formats of the program and the MIME types they travel under on this
// platform's clipboard. A unit registers its formats when it starts; the clipboard code
// looks them up by name.
#pragma once

#include <string>

namespace lr {

// Registers (or finds) the named format; returns its id, at least 1. A second
// registration of the same name keeps the first MIME type and returns the same id.
int RegisterClipboardFormat(const std::string& name, const std::string& mimeType);
// The id of a registered format, or 0.
int ClipboardFormatId(const std::string& name);
// The MIME type of a registered format, or empty.
std::string ClipboardFormatMime(const std::string& name);

}  // namespace lr
