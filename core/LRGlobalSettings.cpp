#include "core/LRGlobalSettings.h"

namespace lr {

TLRGlobalSettings& GlobalSettings()
{
    static TLRGlobalSettings settings;
    return settings;
}

}  // namespace lr
