// Storage for the object records of one store: records are made in place in blocks that
// double in size up to a bound, so a large drawing costs a few dozen allocations instead
// of one per object,
// records added one after another lie one after another in memory, and every record
// starts a cache line. A removed record's slot is reused by a later addition; the free
// slots are listed apart from them, so freeing a slot does not touch its memory.
// A record that owns no block needs no destruction: its slot can be recycled, or left to
// go with its block, without reading the record at all.
//
// Records are held through TLRVObjectPtr, whose deleter returns the slot to the pool;
// the pool must outlive every record it made. Under AddressSanitizer a free slot is
// poisoned, so a record used after its removal is still reported.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "vector/LRVectObject.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define LR_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define LR_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define LR_POOL_POISON(p, n) ((void)(p), (void)(n))
#define LR_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace lr {

class TLRVObjectPool;

struct TLRVObjectDeleter {
    TLRVObjectPool* Pool = nullptr;
    void operator()(TLRVObject* o) const noexcept;
};
using TLRVObjectPtr = std::unique_ptr<TLRVObject, TLRVObjectDeleter>;

class TLRVObjectPool {
public:
    static constexpr size_t kFirstBlockRecords = 64;
    static constexpr size_t kMaxBlockRecords = 4096;

    TLRVObjectPool() = default;
    TLRVObjectPool(const TLRVObjectPool&) = delete;
    TLRVObjectPool& operator=(const TLRVObjectPool&) = delete;

    // A copy of src in a free slot.
    TLRVObjectPtr Make(const TLRVObject& src)
    {
        Slot* s = TakeSlot();
        try {
            return TLRVObjectPtr(::new (static_cast<void*>(s->Bytes)) TLRVObject(src), TLRVObjectDeleter{this});
        } catch (...) {
            GiveSlot(s);
            throw;
        }
    }

    // Destroys the record and keeps its slot for the next one.
    void Destroy(TLRVObject* o) noexcept
    {
        o->~TLRVObject();
        GiveSlot(reinterpret_cast<Slot*>(o));
    }

    // Keeps the slot of a record that owns no block, without destroying it (its lifetime
    // ends when the slot is reused or released).
    void Recycle(TLRVObject* o) noexcept { GiveSlot(reinterpret_cast<Slot*>(o)); }

    // Gives every block back. Every record still in the pool must own no block (the
    // others are destroyed first); theirs end with the storage.
    void Release() noexcept
    {
        for (auto& b : blocks_) LR_POOL_UNPOISON(b.Slots.get(), sizeof(Slot) * b.Count);
        std::vector<Block>().swap(blocks_);
        std::vector<Slot*>().swap(free_);
        made_ = 0;
    }

    ~TLRVObjectPool() { Release(); }

private:
    struct alignas(64) Slot {
        std::byte Bytes[sizeof(TLRVObject)];
    };

    Slot* TakeSlot()
    {
        if (!free_.empty()) {
            Slot* s = free_.back();
            free_.pop_back();
            LR_POOL_UNPOISON(s, sizeof(Slot));
            return s;
        }
        if (blocks_.empty() || blocks_.back().Used == blocks_.back().Count) {
            const size_t count = blocks_.empty() ? kFirstBlockRecords : std::min(2 * blocks_.back().Count, kMaxBlockRecords);
            if (free_.capacity() < made_ + count) free_.reserve(std::max(made_ + count, 2 * free_.capacity()));
            // Left uninitialised: a slot is written when its record is made.
            blocks_.push_back(Block{std::unique_ptr<Slot[]>(new Slot[count]), count, 0});
            made_ += count;
        }
        Block& b = blocks_.back();
        return &b.Slots[b.Used++];
    }

    // Never throws: the free list has room for every slot made (reserved with each block).
    void GiveSlot(Slot* s) noexcept
    {
        free_.push_back(s);
        LR_POOL_POISON(s, sizeof(Slot));
    }

    struct Block {
        std::unique_ptr<Slot[]> Slots;
        size_t Count = 0;
        size_t Used = 0;
    };

    std::vector<Block> blocks_;
    std::vector<Slot*> free_;
    size_t made_ = 0;  // slots of all blocks
};

inline void TLRVObjectDeleter::operator()(TLRVObject* o) const noexcept
{
    Pool->Destroy(o);
}

}  // namespace lr
