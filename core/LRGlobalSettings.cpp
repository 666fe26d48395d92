/*
 * Hands out one settings object, its construction guarded against concurrent first calls.
 */
#include "core/LRGlobalSettings.h"

namespace lr {

TLRGlobalSettings& GlobalSettings()
{
    static TLRGlobalSettings settings;
    return settings;
}

TLRGlobalSettings& TLRGlobalSettings::Instance() { return GlobalSettings(); }

}  // namespace lr
