/*
 * Keeps one list of names and MIME types for the whole process, guarded by a mutex. An id is the
 * entry's position plus one, which leaves 0 for "not found"; entries are only appended, so an id
 * stays valid.
 */
#include "platform/LRClipboardFormats.h"

#include <mutex>
#include <vector>

namespace lr {

namespace {

struct TFormat {
    std::string name, mime;
};

std::mutex& Lock()
{
    static std::mutex m;
    return m;
}

std::vector<TFormat>& Formats()
{
    // Built on first use, so registering from another unit's static initialiser works in any
    // order.
    static std::vector<TFormat> list;
    return list;
}

}  // namespace

int RegisterClipboardFormat(const std::string& name, const std::string& mimeType)
{
    std::lock_guard<std::mutex> g(Lock());
    auto& list = Formats();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return int(i) + 1;
    list.push_back(TFormat{name, mimeType});
    return int(list.size());
}

int ClipboardFormatId(const std::string& name)
{
    std::lock_guard<std::mutex> g(Lock());
    const auto& list = Formats();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return int(i) + 1;
    return 0;
}

std::string ClipboardFormatMime(const std::string& name)
{
    std::lock_guard<std::mutex> g(Lock());
    for (const TFormat& f : Formats())
        if (f.name == name) return f.mime;
    return {};
}

}  // namespace lr
