// The result every picture reader returns: one code from a short list and a message that
// names what was wrong and where.
//
// How a codec uses it (see also io/LRCodec.h, io/LRImageLimits.h, TLRByteReader):
//
//   TLRReadResult ReadXyzStream(TLRStream& s, TLRBitmap& bmp, TIOParams& p, TProgressRec& prog,
//                               const TLRReadRequest& req)
//   {
//       TLRByteReader r(s);
//       if (r.U16LE() != 0x4D42) return ReadFailure(lrrBadSignature, "no XYZ signature");
//       const int64_t w = r.U32LE(), h = r.U32LE();
//       if (r.Failed()) return ReadFailure(lrrTruncated, "header");
//       if (auto lim = CheckPictureSize(w, h); !lim.Ok()) return lim;   // before allocating
//       if (req.HeaderOnly) return {};
//       if (!bmp.Allocate(int(w), int(h), lr24RGB)) return ReadFailure(lrrOutOfMemory, "bitmap");
//       for (int y = 0; y < h; ++y) {
//           if (prog.Aborted()) return ReadCancelled(y);
//           if (!ReadRow(...)) return ReadFailure(lrrTruncated, RowWhere(y, h)).KeepRows(y);
//       }
//       return {};
//   }
//
// The frame sets the abort flag when the result is not Ok, so a codec need not call
// prog.Abort() itself; a codec that reads another codec's stream (an icon's PNG, a TIFF's
// JPEG) passes the inner result on. Rows decoded before a failure stay in the bitmap:
// KeepRows() marks the result partial, and callers may show such a picture as "loaded in part".
#pragma once

#include <cstdint>
#include <string>

namespace lr {

enum TLRReadCode : uint8_t {
    lrrOk,
    lrrTruncated,     // the data ends before the picture does
    lrrBadSignature,  // not this format at all
    lrrUnsupported,   // a valid feature this reader does not decode
    lrrBeyondLimits,  // a claimed size above the limits record (io/LRImageLimits.h)
    lrrCorrupt,       // values that contradict each other or the format
    lrrOutOfMemory,   // an allocation within the limits failed
    lrrCancelled,     // the caller's abort flag was set while reading
    lrrIOError,       // the file could not be opened or read
};

// The short text of a code: "truncated", "bad signature", "unsupported", "beyond limits",
// "corrupt", "out of memory", "cancelled", "I/O error" ("ok" for lrrOk).
const char* ReadCodeText(TLRReadCode code);

struct TLRReadResult {
    TLRReadCode Code = lrrOk;
    std::string Message;   // what and where, e.g. "row 812 of 3000", "7 bits per pixel"
    int64_t RowsKept = 0;  // rows of the picture decoded before a failure (valid in the bitmap)

    bool Ok() const { return Code == lrrOk; }
    // Part of the picture is in the bitmap although the read failed.
    bool Partial() const { return Code != lrrOk && RowsKept > 0; }
    // "truncated: row 812 of 3000"; "ok" on success.
    std::string Text() const;
    // Marks rows [0, rows) (or as many rows in the order the format stores them) as decoded.
    TLRReadResult& KeepRows(int64_t rows)
    {
        RowsKept = rows > 0 ? rows : 0;
        return *this;
    }
    // Records the first failure only: later calls keep the earlier code and message. Returns
    // false so that bool helpers can write `return res.Fail(...)`.
    bool Fail(TLRReadCode code, std::string message);
};

inline TLRReadResult ReadFailure(TLRReadCode code, std::string message)
{
    TLRReadResult r;
    r.Code = code;
    r.Message = std::move(message);
    return r;
}

// "cancelled: at row 12" (rowsDone rows kept).
TLRReadResult ReadCancelled(int64_t rowsDone = 0);

// "row 812 of 3000" (rows counted from 1 for the reader of the message).
std::string RowWhere(int64_t rowIndex, int64_t rows);
// "offset 1234" / "byte 1234 of 2000".
std::string OffsetWhere(int64_t offset, int64_t size = -1);

}  // namespace lr
