// An optional value kept in its own heap block: the interface of std::optional for the
// operations records use, but only one pointer wide while empty. Records that hold a
// large, rarely present value (a font block, say) stay small, so passes over many of
// them touch fewer cache lines. Copies are deep.
#pragma once

#include <memory>
#include <optional>

namespace lr {

template <class T>
class TLRHeapOptional {
public:
    TLRHeapOptional() noexcept = default;
    TLRHeapOptional(std::nullopt_t) noexcept {}
    TLRHeapOptional(const T& v) : p_(std::make_unique<T>(v)) {}
    TLRHeapOptional(const TLRHeapOptional& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
    TLRHeapOptional(TLRHeapOptional&&) noexcept = default;

    TLRHeapOptional& operator=(const TLRHeapOptional& o)
    {
        if (this != &o) *this = o.p_ ? TLRHeapOptional(*o.p_) : TLRHeapOptional();
        return *this;
    }
    TLRHeapOptional& operator=(TLRHeapOptional&&) noexcept = default;
    TLRHeapOptional& operator=(std::nullopt_t) noexcept
    {
        p_.reset();
        return *this;
    }
    TLRHeapOptional& operator=(const T& v)
    {
        if (p_) *p_ = v;
        else p_ = std::make_unique<T>(v);
        return *this;
    }

    void reset() noexcept { p_.reset(); }

    bool has_value() const noexcept { return p_ != nullptr; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }
    T value_or(const T& fallback) const { return p_ ? *p_ : fallback; }

    friend bool operator==(const TLRHeapOptional& a, const TLRHeapOptional& b)
    {
        return a.p_ && b.p_ ? *a.p_ == *b.p_ : a.p_ == b.p_;
    }
    friend bool operator==(const TLRHeapOptional& a, std::nullopt_t) noexcept { return !a.p_; }

private:
    std::unique_ptr<T> p_;
};

}  // namespace lr
