// The strip and tile decompressors of the TIFF reader: LZW, PackBits, Deflate (zlib),
// CCITT modified Huffman, Group 3 and Group 4, JPEG (libjpeg), and the predictors.
//
// Each decompressor fills a caller-sized output buffer and never writes past it: data that
// would run past the buffer is dropped, and output the data does not reach stays as the
// caller cleared it. They report what happened instead of throwing, and how far they got
// (bytes written, or rows for CCITT and JPEG) when asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace lr {

enum TTIFFDecodeStatus : uint8_t { tdOk, tdTruncated, tdCorrupt, tdUnsupported, tdOutOfMemory };

// TIFF LZW: codes most significant bit first, 9 to 12 bits, 256 clears, 257 ends, the width
// grows one code early. A code past the next free code is tdCorrupt.
TTIFFDecodeStatus DecodeTIFFLZW(const uint8_t* in, size_t n, uint8_t* out, size_t outSize, size_t* written = nullptr);

// PackBits runs; output beyond outSize is dropped.
TTIFFDecodeStatus DecodePackBits(const uint8_t* in, size_t n, uint8_t* out, size_t outSize, size_t* written = nullptr);

// zlib or raw Deflate; inflates at most outSize bytes (data beyond is ignored).
TTIFFDecodeStatus DecodeDeflate(const uint8_t* in, size_t n, uint8_t* out, size_t outSize, size_t* written = nullptr);

// CCITT bilevel coding. Rows are written packed, most significant bit first, with 1 for a
// pixel of a white run and 0 for black; each row starts white.
enum TCCITTMode : uint8_t {
    ccittModifiedHuffman,  // one-dimensional, each row from a byte boundary, no EOL codes
    ccittGroup3,           // one-dimensional, or mixed 1D/2D when twoDimensional
    ccittGroup4,           // two-dimensional against the previous row (T.6)
};
struct TCCITTOptions {
    TCCITTMode Mode = ccittGroup3;
    bool TwoDimensional = false;  // Group 3 with T4 options bit 0
};
TTIFFDecodeStatus DecodeCCITT(const uint8_t* in, size_t n, int width, int rows, const TCCITTOptions& opt,
                              uint8_t* out, size_t rowBytes, int* rowsDone = nullptr);

// Predictor 2 (horizontal differencing) undone in place over `rows` rows of `rowBytes`
// bytes, `samples` interleaved samples of `bits` (8, 16, 32 or 64) in the file's byte order.
void UndoHorizontalPredictor(uint8_t* data, size_t rowBytes, size_t rows, int width, int samples, int bits,
                             bool bigEndian);
// n pixels of 8-bit red-green-blue samples stored as blue-green-red (src and dst apart);
// the second also undoes predictor 2 on the way (src holds one row's differences).
void RGB8ToBGR(const uint8_t* src, int n, uint8_t* dst);
void UndoPredictorRGB8ToBGR(const uint8_t* src, int n, uint8_t* dst);
// Predictor 3 (floating point): byte differencing, then the byte planes reassembled into
// values of bytesPerSample (4 or 8) bytes in the file's byte order.
void UndoFloatPredictor(uint8_t* data, size_t rowBytes, size_t rows, int width, int samples, int bytesPerSample,
                        bool bigEndian);

// JPEG-compressed strips and tiles through libjpeg: one decompressor for every strip, the
// JPEGTables stream (tag 347) loaded once.
class TTIFFJpegDecoder {
public:
    TTIFFJpegDecoder();
    ~TTIFFJpegDecoder();
    TTIFFJpegDecoder(const TTIFFJpegDecoder&) = delete;
    TTIFFJpegDecoder& operator=(const TTIFFJpegDecoder&) = delete;

    bool LoadTables(const uint8_t* tables, size_t n);
    // Decodes one stream into `rows` rows of `width` pixels with `components` bytes each
    // (1 gray, 3 RGB, 4 CMYK); photometric 6 (YCbCr) converts to RGB, photometric 2 is
    // taken as RGB as stored. Rows the stream lacks stay untouched.
    TTIFFDecodeStatus Decode(const uint8_t* in, size_t n, int photometric, int width, int rows, int components,
                             uint8_t* out, size_t rowBytes, int* rowsDone = nullptr);

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};

}  // namespace lr
