// The table of own codecs, filled once by RegisterOwnCodecs().
#include "io/LRCodec.h"

#include "io/LRJpeg2000.h"
#include "io/LRQtReader.h"

#include <map>
#include <mutex>

namespace lr {

namespace {

std::map<int, TLRCodec>& Table()
{
    static std::map<int, TLRCodec> table;
    return table;
}

std::mutex& TableLock()
{
    static std::mutex m;
    return m;
}

void EnsureRegistered()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterOwnCodecs();
        // Rows served by libraries and the platform reader, where no own codec took them.
        RegisterJpeg2000Codecs();
        RegisterQtReaderCodecs();
    });
}

}  // namespace

void RegisterCodec(const TLRCodec& codec)
{
    if (codec.FileType == 0) return;
    std::lock_guard<std::mutex> g(TableLock());
    Table()[codec.FileType] = codec;
}

bool RegisterCodecIfAbsent(const TLRCodec& codec)
{
    if (codec.FileType == 0) return false;
    std::lock_guard<std::mutex> g(TableLock());
    return Table().emplace(codec.FileType, codec).second;
}

const TLRCodec* FindCodec(int FileType)
{
    EnsureRegistered();
    std::lock_guard<std::mutex> g(TableLock());
    auto it = Table().find(FileType);
    // Map nodes are stable: the pointer stays valid while the codec is not replaced.
    return it == Table().end() ? nullptr : &it->second;
}

}  // namespace lr
