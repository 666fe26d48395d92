#include "io/LRViewFileHook.h"

#include <map>
#include <mutex>

namespace lr {

namespace {
std::mutex& Lock()
{
    static std::mutex m;
    return m;
}
std::map<int, TLRViewFileRoutines>& Table()
{
    static std::map<int, TLRViewFileRoutines> t;
    return t;
}
}  // namespace

void SetViewFileRoutines(int FileType, TLRViewFileRoutines routines)
{
    std::lock_guard<std::mutex> g(Lock());
    if (!routines.Load && !routines.Save) Table().erase(FileType);
    else Table()[FileType] = std::move(routines);
}

const TLRViewFileRoutines* ViewFileRoutines(int FileType)
{
    std::lock_guard<std::mutex> g(Lock());
    auto it = Table().find(FileType);
    return it == Table().end() ? nullptr : &it->second;  // entries live until replaced
}

}  // namespace lr
