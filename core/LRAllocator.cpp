/*
 * Serves pixel memory from the C heap or from anonymous kernel mappings and records with each
 * block which of the two made it. A block takes a shared reference to the allocator current at its
 * construction and gives its memory back to that same one, so replacing the allocator leaves live
 * blocks alone. One mutex guards the shared pointer to the current allocator, not the allocation
 * calls made through it.
 */
#include "core/LRAllocator.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace lr {

namespace {

constexpr size_t kHeapLimit = 1048575;

std::mutex& AllocMutex()
{
    static std::mutex m;
    return m;
}
std::shared_ptr<TLRMemoryAllocator>& CurrentAllocator()
{
    static std::shared_ptr<TLRMemoryAllocator> a = std::make_shared<TLRMemoryAllocator>();
    return a;
}

}  // namespace

void* TLRMemoryAllocator::HeapAllocate(size_t size) { return size ? std::malloc(size) : nullptr; }

void* TLRMemoryAllocator::SystemAllocate(size_t size)
{
    if (size == 0) return nullptr;
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void* TLRMemoryAllocator::Allocate(size_t size, uint8_t mode, TLRBlockKind& kind)
{
    switch (mode) {
    case 0:
        kind = lrbkHeap;
        return HeapAllocate(size);
    case 1:
        kind = lrbkSystem;
        return SystemAllocate(size);
    default:
        // A request of 1048575 bytes tries malloc first, one of 1048576 goes straight to mmap. A
        // refused malloc falls through to the mapping too.
        if (size <= kHeapLimit) {
            if (void* p = HeapAllocate(size)) { kind = lrbkHeap; return p; }
        }
        kind = lrbkSystem;
        return SystemAllocate(size);
    }
}

void TLRMemoryAllocator::Release(void* p, size_t size, TLRBlockKind kind)
{
    if (!p) return;
    // munmap needs the length as well as the address, so the caller must pass the size it
    // allocated with.
    if (kind == lrbkSystem) ::munmap(p, size);
    else std::free(p);
}

TLRMemoryAllocator& BitmapAllocator() { return *BitmapAllocatorShared(); }

std::shared_ptr<TLRMemoryAllocator> BitmapAllocatorShared()
{
    std::lock_guard<std::mutex> g(AllocMutex());
    return CurrentAllocator();
}

std::shared_ptr<TLRMemoryAllocator> SetBitmapAllocator(std::shared_ptr<TLRMemoryAllocator> a)
{
    std::lock_guard<std::mutex> g(AllocMutex());
    auto old = CurrentAllocator();
    CurrentAllocator() = a ? std::move(a) : std::make_shared<TLRMemoryAllocator>();
    return old;
}

TLRMemoryBlock::TLRMemoryBlock(size_t size, uint8_t mode)
{
    alloc_ = BitmapAllocatorShared();
    p_ = alloc_->Allocate(size, mode, kind_);
    size_ = p_ ? size : 0;
    // A refused block keeps no allocator and size 0, which leaves Reset nothing to release.
    if (!p_) alloc_.reset();
}

TLRMemoryBlock& TLRMemoryBlock::operator=(TLRMemoryBlock&& o) noexcept
{
    if (this != &o) {
        Reset();
        p_ = o.p_; size_ = o.size_; kind_ = o.kind_; alloc_ = std::move(o.alloc_);
        o.p_ = nullptr; o.size_ = 0;
    }
    return *this;
}

void TLRMemoryBlock::Reset()
{
    if (p_ && alloc_) alloc_->Release(p_, size_, kind_);
    p_ = nullptr;
    size_ = 0;
    alloc_.reset();
}

int64_t PhysicalMemorySize()
{
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long page = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page <= 0) return 0;
    return int64_t(pages) * int64_t(page);
}

}  // namespace lr
