// PaintBrush files (PCX) and their multipage container (DCX): the own reader and writer.
#pragma once

#include <cstdint>

#include "core/LRTypes.h"
#include "io/LRCodec.h"

namespace lr {

class TLRStream;
class TLRBitmap;
class TIOParams;
struct TProgressRec;

// Reads one PCX image at the stream's current position; DataLength is the number of bytes
// of PCX data from there (the 256-colour palette is its last 768 bytes). A failure names
// its cause; the bitmap keeps the rows decoded before it.
TLRReadResult ReadPCXStreamEx(TLRStream& s, TLRBitmap& bmp, TIOParams& params, bool HeaderOnly, TProgressRec& prog,
                              int64_t DataLength);
// Writes one PCX image at the stream's current position (1, 4, 8 or 24 bits by the
// parameters; PCX_Compression chooses run-length coding).
void WritePCXStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog);

// The container: reads the page params.ImageIndex() (clamped and stored back).
TLRReadResult ReadDCXStreamEx(TLRStream& s, TLRBitmap& bmp, TIOParams& params, bool HeaderOnly, TProgressRec& prog);
// The number of pages of the container at the stream's position (0 when it is none).
int DCXPageCount(TLRStream& s);
// Replaces the stream's content with the container plus the bitmap as a new page at
// params.ImageIndex() (after the last page when it is beyond them). An empty stream is a
// container without pages.
void InsertDCXPage(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog);

// The frame's forms (io/LRCodec.h). The DCX writer makes a one-page container.
TLRReadResult ReadPCXStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                            const TLRReadRequest& req);
TLRReadResult ReadDCXStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                            const TLRReadRequest& req);
void WriteDCXStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog);

// The 1-bit reduction the PCX and Targa writers share: a picture of exactly two colours
// becomes 0 for the darker (by the global gray weights; on a tie the colour met first) and
// 1 for the lighter, and `palette` receives them in that order; any other picture is
// converted to 1 bit by the ordinary conversion (palette black, white). Returns an lr1g copy
// in `out`; false when it cannot be made.
bool ReduceToTwoColours(const TLRBitmap& src, TLRBitmap& out, TRGB palette[2]);

}  // namespace lr
