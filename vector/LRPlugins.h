// Plug-in objects (kind 12): the base class of a plug-in and the process-wide registry
// that maps a class name to a factory. The registry is empty unless a plug-in
// registers itself; the program registers none.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/LRTypes.h"

namespace lr {

class TLRBitmap;
class TLRStream;
class TLRVectStore;

// A plug-in instance knows its owning store (the vector view) and its handle.
class TLRVPlugin {
public:
    virtual ~TLRVPlugin() = default;

    // The name its class is registered under.
    virtual std::string ClassName() const = 0;

    // Slots in the order the view calls them.
    virtual void Initialize() {}
    virtual void Reserved() {}
    virtual void SetHandle(int hobj) { handle_ = hobj; }
    virtual void SaveToStream(TLRStream& stream) const {}
    // Returns false on bad data; the reader then stops with an error.
    virtual bool LoadFromStream(TLRStream& stream) { return true; }
    virtual std::unique_ptr<TLRVPlugin> Clone() const = 0;
    virtual void MouseDown(int button, uint32_t shift, int x, int y) {}
    virtual void MouseUp(int button, uint32_t shift, int x, int y) {}
    virtual void MouseMove(uint32_t shift, int x, int y) {}
    virtual void MouseEnter() {}
    virtual void MouseLeave() {}
    virtual void KeyDown(int& key, uint32_t shift) {}
    virtual void Draw(TLRBitmap& target, const TRect& corners, double zx, double zy, bool alphaPass) {}

    TLRVectStore* Owner() const { return owner_; }
    int Handle() const { return handle_; }
    void Bind(TLRVectStore* owner, int hobj) { owner_ = owner; SetHandle(hobj); }

private:
    TLRVectStore* owner_ = nullptr;
    int handle_ = -1;
};

using TLRVPluginFactory = std::function<std::unique_ptr<TLRVPlugin>()>;

// Registers (or replaces) a plug-in class. Returns false for an empty name or factory.
bool RegisterPluginClass(const std::string& className, TLRVPluginFactory factory);
void UnregisterPluginClass(const std::string& className);
// A new instance of the registered class, or null when the name is not registered.
std::unique_ptr<TLRVPlugin> CreatePlugin(const std::string& className);
bool IsPluginClassRegistered(const std::string& className);
// The registered name of the instance's class; empty when its class is not registered.
std::string PluginClassName(const TLRVPlugin& plugin);
std::vector<std::string> RegisteredPluginClasses();

}  // namespace lr
