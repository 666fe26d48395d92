#include "io/LRReadResult.h"

namespace lr {

const char* ReadCodeText(TLRReadCode code)
{
    switch (code) {
    case lrrOk: return "ok";
    case lrrTruncated: return "truncated";
    case lrrBadSignature: return "bad signature";
    case lrrUnsupported: return "unsupported";
    case lrrBeyondLimits: return "beyond limits";
    case lrrCorrupt: return "corrupt";
    case lrrOutOfMemory: return "out of memory";
    case lrrCancelled: return "cancelled";
    case lrrIOError: return "I/O error";
    }
    return "corrupt";
}

std::string TLRReadResult::Text() const
{
    std::string t = ReadCodeText(Code);
    if (!Message.empty()) t += ": " + Message;
    return t;
}

bool TLRReadResult::Fail(TLRReadCode code, std::string message)
{
    if (Code == lrrOk && code != lrrOk) {
        Code = code;
        Message = std::move(message);
    }
    return false;
}

TLRReadResult ReadCancelled(int64_t rowsDone)
{
    TLRReadResult r = ReadFailure(lrrCancelled, rowsDone > 0 ? "after " + std::to_string(rowsDone) + " rows" : "");
    return r.KeepRows(rowsDone);
}

std::string RowWhere(int64_t rowIndex, int64_t rows)
{
    return "row " + std::to_string(rowIndex + 1) + " of " + std::to_string(rows);
}

std::string OffsetWhere(int64_t offset, int64_t size)
{
    if (size < 0) return "offset " + std::to_string(offset);
    return "byte " + std::to_string(offset) + " of " + std::to_string(size);
}

}  // namespace lr
