// The component base: an owner frees the components it owns, and observers of a component
// hear when it goes (and stop observing when they go themselves), so no attachment pointer
// is ever left dangling.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lr {

enum TLROperation { opInsert, opRemove };

class TLRComponent {
public:
    TLRComponent() = default;
    TLRComponent(const TLRComponent&) = delete;
    TLRComponent& operator=(const TLRComponent&) = delete;
    virtual ~TLRComponent()
    {
        // Tell observers first, while this object is still whole.
        auto observers = std::move(observers_);
        observers_.clear();
        for (TLRComponent* o : observers) {
            o->Forget(this);
            o->Notification(this, opRemove);
        }
        for (TLRComponent* o : observed_) o->Forget(this);
        observed_.clear();
        // Owned components go last, newest first.
        while (!owned_.empty()) {
            std::unique_ptr<TLRComponent> c = std::move(owned_.back());
            owned_.pop_back();
            c->owner_ = nullptr;
        }
    }

    std::string Name;
    TLRComponent* Owner() const { return owner_; }

    // Takes ownership of c; returns it for convenience.
    template <class T>
    T* Adopt(std::unique_ptr<T> c)
    {
        T* raw = c.get();
        if (!raw) return nullptr;
        raw->owner_ = this;
        owned_.push_back(std::move(c));
        raw->OwnerNotification(opInsert);
        return raw;
    }
    // Creates a component owned by this one.
    template <class T, class... A>
    T* CreateOwned(A&&... args) { return Adopt(std::make_unique<T>(std::forward<A>(args)...)); }
    // Frees an owned component now.
    void FreeOwned(TLRComponent* c)
    {
        auto it = std::find_if(owned_.begin(), owned_.end(), [c](const auto& p) { return p.get() == c; });
        if (it == owned_.end()) return;
        std::unique_ptr<TLRComponent> keep = std::move(*it);
        owned_.erase(it);
    }
    // Gives up ownership of c (null when not owned).
    std::unique_ptr<TLRComponent> Release(TLRComponent* c)
    {
        auto it = std::find_if(owned_.begin(), owned_.end(), [c](const auto& p) { return p.get() == c; });
        if (it == owned_.end()) return nullptr;
        std::unique_ptr<TLRComponent> r = std::move(*it);
        owned_.erase(it);
        r->owner_ = nullptr;
        return r;
    }
    int ComponentCount() const { return int(owned_.size()); }
    TLRComponent* Component(int i) const { return i >= 0 && i < int(owned_.size()) ? owned_[size_t(i)].get() : nullptr; }

    // Asks to be told (Notification(this, opRemove) on `observer`) when this goes away.
    // Either side going away ends the link.
    void FreeNotification(TLRComponent* observer)
    {
        if (!observer || observer == this) return;
        if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) return;
        observers_.push_back(observer);
        observer->observed_.push_back(this);
    }
    void RemoveFreeNotification(TLRComponent* observer)
    {
        if (!observer) return;
        Erase(observers_, observer);
        Erase(observer->observed_, this);
    }

protected:
    // Called on observers when an observed component is being destroyed.
    virtual void Notification(TLRComponent* component, TLROperation operation) {}
    virtual void OwnerNotification(TLROperation operation) {}

private:
    static void Erase(std::vector<TLRComponent*>& v, TLRComponent* c) { v.erase(std::remove(v.begin(), v.end(), c), v.end()); }
    // Drops every link with c (c is going away).
    void Forget(TLRComponent* c)
    {
        Erase(observers_, c);
        Erase(observed_, c);
    }

    TLRComponent* owner_ = nullptr;
    std::vector<std::unique_ptr<TLRComponent>> owned_;
    std::vector<TLRComponent*> observers_;  // told when this goes
    std::vector<TLRComponent*> observed_;   // this watches them
};

}  // namespace lr
