// Memory blocks for pixel storage. The allocator is replaceable (SetBitmapAllocator) so
// that tests can refuse blocks and exercise the segment and file fallbacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace lr {

// Where a block came from, recorded with the block so that release uses the right path.
enum TLRBlockKind : uint8_t { lrbkHeap = 0, lrbkSystem = 1 };

class TLRMemoryAllocator {
public:
    virtual ~TLRMemoryAllocator() = default;
    // Allocator modes: 0 process heap only; 1 system allocation (whole pages from the
    // kernel) always; 2 heap up to 1048575 bytes, system above, and system when the heap
    // refuses. Returns null when refused; `kind` tells Release which path made the block.
    virtual void* Allocate(size_t size, uint8_t mode, TLRBlockKind& kind);
    virtual void Release(void* p, size_t size, TLRBlockKind kind);

protected:
    void* HeapAllocate(size_t size);
    void* SystemAllocate(size_t size);
};

// The allocator every bitmap block goes through (a default one unless replaced).
TLRMemoryAllocator& BitmapAllocator();
// Replaces the allocator (null restores the default); returns the previous one. Blocks
// keep the allocator that made them, so replacing it while bitmaps live is safe.
std::shared_ptr<TLRMemoryAllocator> SetBitmapAllocator(std::shared_ptr<TLRMemoryAllocator> a);
std::shared_ptr<TLRMemoryAllocator> BitmapAllocatorShared();

// An owned block. Empty when allocation failed.
class TLRMemoryBlock {
public:
    TLRMemoryBlock() = default;
    // Allocates size bytes with the mode; check Data() for success.
    TLRMemoryBlock(size_t size, uint8_t mode);
    ~TLRMemoryBlock() { Reset(); }
    TLRMemoryBlock(TLRMemoryBlock&& o) noexcept { *this = std::move(o); }
    TLRMemoryBlock& operator=(TLRMemoryBlock&& o) noexcept;
    TLRMemoryBlock(const TLRMemoryBlock&) = delete;
    TLRMemoryBlock& operator=(const TLRMemoryBlock&) = delete;

    uint8_t* Data() const { return static_cast<uint8_t*>(p_); }
    size_t Size() const { return size_; }
    TLRBlockKind Kind() const { return kind_; }
    explicit operator bool() const { return p_ != nullptr; }
    void Reset();

private:
    void* p_ = nullptr;
    size_t size_ = 0;
    TLRBlockKind kind_ = lrbkHeap;
    std::shared_ptr<TLRMemoryAllocator> alloc_;
};

// Total physical memory in bytes, or 0 when it cannot be read.
int64_t PhysicalMemorySize();

}  // namespace lr
