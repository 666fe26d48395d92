/*
 * Maps class names to factories in one function-local map, which every function here reaches
 * through Registry(), so registering works even from static initialisers in other units; the map
 * has no lock.
 */
#include "vector/LRPlugins.h"

#include <map>

namespace lr {

namespace {
// Created on first use by the vector unit and freed when the program ends.
std::map<std::string, TLRVPluginFactory>& Registry()
{
    static std::map<std::string, TLRVPluginFactory> registry;
    return registry;
}
}  // namespace

bool RegisterPluginClass(const std::string& className, TLRVPluginFactory factory)
{
    if (className.empty() || !factory) return false;
    Registry()[className] = std::move(factory);
    return true;
}

void UnregisterPluginClass(const std::string& className) { Registry().erase(className); }

std::unique_ptr<TLRVPlugin> CreatePlugin(const std::string& className)
{
    auto it = Registry().find(className);
    if (it == Registry().end()) return nullptr;
    return it->second();
}

bool IsPluginClassRegistered(const std::string& className) { return Registry().count(className) != 0; }

std::string PluginClassName(const TLRVPlugin& plugin)
{
    std::string name = plugin.ClassName();
    // The instance names itself, so the name is looked up before it is handed out.
    return IsPluginClassRegistered(name) ? name : std::string();
}

std::vector<std::string> RegisteredPluginClasses()
{
    std::vector<std::string> names;
    // The map is ordered, so the names come out sorted, whatever the order of registration.
    for (const auto& [name, f] : Registry()) names.push_back(name);
    return names;
}

}  // namespace lr
