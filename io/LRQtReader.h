// Codec rows served by the platform image reader (Qt's image plug-ins) for formats without
// an own codec: wireless bitmap, WebP, DirectDraw surface, HEIF, HD Photo and the "other
// images" row. A row is registered only when a plug-in for it is installed.
#pragma once

namespace lr {

void RegisterQtReaderCodecs();

}  // namespace lr
