// JPEG through libjpeg (version-62 interface): the reader and writer adapters.
#pragma once

#include <cstdint>
#include <vector>

#include "io/LRCodec.h"

namespace lr {

class TLRStream;
class TLRBitmap;
class TIOParams;
struct TProgressRec;

// JPEG_Scale values.
enum TIOJPEGScale : int { ioJPEG_AUTOCALC = 0, ioJPEG_FULLSIZE = 1, ioJPEG_HALF = 2, ioJPEG_QUARTER = 4, ioJPEG_EIGHTH = 8 };
// JPEG_DCTMethod values.
enum TIOJPEGDctMethod : int { ioJPEG_ISLOW = 0, ioJPEG_IFAST = 1, ioJPEG_FLOAT = 2 };

// The reader's switches (the frame's loader uses the defaults).
struct TJPEGReadOptions {
    bool NativePixelFormat = false;
    int MaxRows = -1;            // -1: every row
    bool PrescanProfile = true;  // gather the ICC profile from the APP2 chunks
    bool ApplyProfile = true;    // convert through the profile when colour management is on
    bool InvertCMYK = false;
    bool WantMetadata = true;
    bool KeepYCbCr = false;
    bool HeaderOnly = false;
};

// Reads one JPEG image at the stream's current position (the start-of-image marker may
// follow up to 149 other bytes); returns the number of rows decoded. On return the stream
// stands right after the image's end-of-image marker when the image was read to its end.
// result (optional) receives why a read failed; a failure also sets prog's Aborting flag.
int ReadJPEGStreamEx(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                     const TJPEGReadOptions& opt, TLRReadResult* result = nullptr);
void WriteJPEGStreamEx(TLRStream& s, const TLRBitmap& bmp, TIOParams& params, TProgressRec& prog);

// The frame's forms (io/LRCodec.h).
TLRReadResult ReadJPEGStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                             const TLRReadRequest& req);
void WriteJPEGStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog);

// Offset of the first 0xFF 0xD8 0xFF within the first 150 bytes from the current
// position (the position is kept), or -1.
int64_t FindJPEGStart(TLRStream& s);

// Joins the "ICC_PROFILE" APP2 chunks of the given APP2 payloads in sequence order;
// chunks whose sequence number or count is out of range are ignored, and an incomplete
// set gives an empty profile.
std::vector<uint8_t> JoinICCChunks(const std::vector<std::vector<uint8_t>>& app2Payloads);

}  // namespace lr
