// The device-independent bitmap file (BMP, DIB, RLE): the own reader and writer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "io/LRCodec.h"

namespace lr {

class TLRStream;
class TLRBitmap;
class TIOParams;
struct TProgressRec;

// Options of the full reader (the icon reader and the clipboard use them directly).
struct TBMPReadOptions {
    // Bytes of the file from its start; below 1: the file size from the file header.
    int64_t SizeLimit = 0;
    // Drop the alpha bytes of 32-bit files.
    bool IgnoreAlpha = true;
    // The stream starts at the information header (clipboard DIB, icon images).
    bool NoFileHeader = false;
    // Fill the parameters only.
    bool HeaderOnly = false;
    // Receives the alpha of a 32-bit file as an lr8g bitmap (null: none). When this is
    // null the alpha goes into the bitmap's own alpha channel.
    std::unique_ptr<TLRBitmap>* AlphaMask = nullptr;
};

// Reads one BMP image at the stream's current position. A failure also sets prog's
// Aborting flag (for readers that embed BMP data, such as icons).
TLRReadResult ReadBMPStreamEx(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                              const TBMPReadOptions& opt);

// Writes one BMP image at the stream's current position; WriteAlpha keeps the alpha
// channel in a 32-bit file, otherwise the colours are blended onto white. NoFileHeader
// writes the clipboard form: information header, palette and rows only.
void WriteBMPStreamEx(TLRStream& s, const TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                      bool WriteAlpha, bool NoFileHeader = false);

// Supplies rows first .. first + count - 1 (numbered top-down) in the lr24RGB layout (three
// bytes a pixel, blue first); row first + i goes to out + i * stride (stride may be
// negative). False when the rows cannot be had: the write then fails.
using TLRRowBlockSource = std::function<bool(int first, int count, uint8_t* out, int64_t stride)>;

// Writes an uncompressed 24-bit BMP of width x height whose rows come from `rows`, a block
// of rows at a time from the bottom (the file's order), so that a picture can be converted
// without being held whole. The headers are those WriteBMPStreamEx writes for a 24-bit
// picture with these parameters.
void WriteBMP24Rows(TLRStream& s, int width, int height, TIOParams& params, TProgressRec& prog,
                    const TLRRowBlockSource& rows);

// The frame's forms (io/LRCodec.h): alpha follows BMP_HandleTransparency.
TLRReadResult ReadBMPStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                            const TLRReadRequest& req);
void WriteBMPStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog);

}  // namespace lr
