// The contract between the I/O frame (TLumeronIO) and the format codecs.
//
// A codec is a pair of stream routines. The frame does everything around them once for
// all formats: opening files, the 12-byte stream headers, ResetInfo, default resolution,
// resolution equalising, storing FileName/FileType, progress start/finish, abort, and
// converting the bitmap to a pixel format the writer accepts.
//
// Reader contract:
//   TLRReadResult ReadXxxStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
//                               const TLRReadRequest& req);
//   - reads from the stream's current position; the stream may be shorter than the data
//     claims: every length, offset and count goes through TLRByteReader (core/LRStream.h),
//     every size product through CheckedMul (core/LRTypes.h);
//   - checks the claimed size with CheckPictureSize and buffers with CheckAlloc/CheckChunk
//     (io/LRImageLimits.h) before allocating anything sized from the file;
//   - sets the bitmap's size and pixel format and fills the common parameters
//     (Width, Height, SourceWidth, SourceHeight, BitsPerSample, SamplesPerPixel, DpiX/DpiY
//     when the file has them, ImageCount, Palette) and its own group (BMP_*, PNG_*, ...);
//   - req.HeaderOnly: fills the parameters and returns without touching the bitmap;
//     req.Preview: the caller only wants a quick look (reduced loading allowed);
//   - reports progress with prog.Report(0..100); when prog.Aborted() turns true it stops and
//     returns ReadCancelled(rows done);
//   - returns a TLRReadResult (io/LRReadResult.h): Ok, or the code and where it failed. It
//     throws nothing for bad data; the frame sets the abort flag from a failed result (a
//     codec may also set it; the result then still says why). Rows decoded before a
//     failure stay in the bitmap and the result says how many (KeepRows);
//   - reads params.ImageIndex() for multi-image files;
//   - an alpha channel goes straight into the bitmap's alpha channel.
//
// Writer contract:
//   void WriteXxxStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog);
//   - writes at the stream's current position; options come from params;
//   - the frame has already converted the bitmap to one of the codec's WriteFormats (the
//     writer receives a converted copy, never a changed original);
//   - a failed write calls prog.Abort() (the frame then keeps the old file untouched).
//
// Registration: codecs are registered by file type (see the FileType numbers of the format
// registry: 1 TIFF, 2 GIF, 3 JPEG, 4 PCX, 5 BMP, 6 ICO, 7 CUR, 8 PNG, 11 Targa, 12 PNM,
// 13/14 JPEG 2000, 16 WBMP, 19 DCX ...). The frame calls RegisterOwnCodecs() once, the
// first time the registry is used; it is defined in io/codecs/LRCodecList.cpp, which
// the codec authors extend with one RegisterCodec call per codec.
#pragma once

#include <cstdint>

#include "io/LRImageLimits.h"
#include "io/LRReadResult.h"

namespace lr {

class TLRStream;
class TLRBitmap;
class TIOParams;
struct TProgressRec;

// What the caller of a reader wants besides the picture itself.
struct TLRReadRequest {
    bool Preview = false;     // a quick look: reduced loading allowed
    bool HeaderOnly = false;  // parameters only; the bitmap stays as it is
};

using TLRReadStreamFn = TLRReadResult (*)(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                                          const TLRReadRequest& req);
using TLRWriteStreamFn = void (*)(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog);

// Bit i set = the writer accepts the pixel format whose TLRPixelFormat value is i.
// Use LRFormatBit(lr24RGB) | LRFormatBit(lr8p) ...
using TLRFormatMask = uint32_t;
constexpr TLRFormatMask LRFormatBit(int pixelFormat) { return TLRFormatMask(1) << pixelFormat; }
// Writers that take only 1-bit or 24-bit RGB (anything else is converted to 24-bit RGB).
inline constexpr TLRFormatMask lrWrite1And24 = (TLRFormatMask(1) << 1) | (TLRFormatMask(1) << 5);

struct TLRCodec {
    int FileType = 0;
    TLRReadStreamFn Read = nullptr;     // null: the format cannot be read
    TLRWriteStreamFn Write = nullptr;   // null: the format cannot be written
    TLRFormatMask WriteFormats = lrWrite1And24;  // pixel formats Write accepts as they are
};

// Registers (or replaces) the codec of a file type. Call from RegisterOwnCodecs().
void RegisterCodec(const TLRCodec& codec);
// Registers a codec only when its file type has none yet; false when it already had one.
bool RegisterCodecIfAbsent(const TLRCodec& codec);
// The codec of a file type, or null when none is registered (the load/save then fails cleanly).
const TLRCodec* FindCodec(int FileType);

// Defined in io/codecs/LRCodecList.cpp (codec authors own it): registers every own codec.
// Called once by the frame, before the JPEG 2000 and platform-reader rows are added.
void RegisterOwnCodecs();

}  // namespace lr
