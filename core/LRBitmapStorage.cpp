/*
 * Supplies bitmap row memory from one aligned block, several equal blocks, a file, or a Qt image.
 * Block sizes are overflow-checked before allocation, and a failed set-up shows as an unset base,
 * a null pointer or false. The file variant keeps one current row plus reference-counted held
 * rows. Row() may replace the current buffer, whereas a held buffer stays put from HoldRow() until
 * its last ReleaseRow(). Flush() writes these buffers out, and Reload() discards their contents in
 * favour of the file.
 */
#include "core/LRBitmapStorage.h"

#include <cstring>

#include "core/LRGlobalSettings.h"
#include "platform/LRPlatformBitmap.h"

namespace lr {

namespace {

// Aligning to 64 skips at most 63 bytes, so this padding keeps the last row inside the block.
constexpr int64_t kAlignSlack = 128;
constexpr int64_t kMinSegmentBytes = 10485760;  // below this, more segments are not tried

uint8_t* Align64(uint8_t* p)
{
    // Rounds up: 0x1001 becomes 0x1040, while 0x1040 stays as it is.
    auto v = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<uint8_t*>((v + 63) & ~uintptr_t(63));
}

}  // namespace

// ----- contiguous

TLRContiguousStorage::TLRContiguousStorage(int64_t rowLen, int height, uint8_t allocatorMode)
    : rowLen_(rowLen)
{
    auto size = CheckedMul(rowLen, height);
    if (!size || *size == 0) return;
    auto total = CheckedAdd(*size, kAlignSlack);
    if (!total || uint64_t(*total) > SIZE_MAX) return;
    block_ = TLRMemoryBlock(size_t(*total), allocatorMode);
    if (block_) base_ = Align64(block_.Data());
}

// Uses the caller's rows without allocating, so they must outlive this object.
TLRContiguousStorage::TLRContiguousStorage(uint8_t* rows, int64_t rowLen, int height)
    : base_(rows), rowLen_(rowLen)
{
}

// ----- segmented

std::unique_ptr<TLRSegmentedStorage> TLRSegmentedStorage::Create(int64_t rowLen, int height,
                                                                 uint8_t allocatorMode)
{
    if (rowLen <= 0 || height <= 1) return nullptr;
    // Tries 4 segments, then 8, 16 and so on, until every allocation of one attempt succeeds. A
    // failed attempt frees its segments before the next begins.
    for (int64_t n = 4;; n *= 2) {
        int64_t rowsPer = (height + n - 1) / n;
        auto segBytes = CheckedMul(rowsPer, rowLen);
        if (!segBytes) break;
        if (n > 4 && *segBytes < kMinSegmentBytes) break;
        if (uint64_t(*segBytes) <= SIZE_MAX) {
            auto s = std::unique_ptr<TLRSegmentedStorage>(new TLRSegmentedStorage);
            s->rowsPer_ = int(rowsPer);
            s->rowLen_ = rowLen;
            // Rounding up rowsPer can lower the count: height 5 with n 4 gives 2 rows per segment
            // and 3 segments. The last one is still allocated at full size.
            int64_t count = (height + rowsPer - 1) / rowsPer;
            bool ok = true;
            for (int64_t i = 0; i < count && ok; ++i) {
                TLRMemoryBlock b(size_t(*segBytes), allocatorMode);
                ok = bool(b);
                if (ok) s->segments_.push_back(std::move(b));
            }
            if (ok) return s;
        }
        if (n >= height) break;
    }
    return nullptr;
}

// ----- file

TLRFileStorage::THeld* TLRFileStorage::FindHeld(int p)
{
    for (auto& h : held_)
        if (h.row == p) return &h;
    return nullptr;
}

void TLRFileStorage::Fetch(int p, uint8_t* into, uint8_t access)
{
    // Without read access, or when the read fails, the row becomes zeros rather than keeping the
    // buffer's former bytes.
    if (!(access & lraRead) || !file_.ReadAt(int64_t(p) * rowLen_, into, rowLen_))
        std::memset(into, 0, size_t(rowLen_));
}

void TLRFileStorage::WriteBack(int p, const uint8_t* from, uint8_t access)
{
    if (access & lraWrite) file_.WriteAt(int64_t(p) * rowLen_, from, rowLen_);
}

uint8_t* TLRFileStorage::Row(int p, uint8_t access)
{
    // A held row has one buffer only, so every view of the row sees the same bytes.
    if (THeld* h = FindHeld(p)) return h->data.get();
    if (p == currentRow_) return current_.get();
    if (!current_) current_.reset(new uint8_t[size_t(rowLen_)]);
    // The buffer is about to be reused, so the outgoing row is saved first. Pointers to it then
    // show row p instead.
    if (currentRow_ >= 0) WriteBack(currentRow_, current_.get(), access);
    currentRow_ = p;
    Fetch(p, current_.get(), access);
    return current_.get();
}

uint8_t* TLRFileStorage::HoldRow(int p, uint8_t access)
{
    if (THeld* h = FindHeld(p)) {
        ++h->refs;
        return h->data.get();
    }
    THeld h{p, 1, std::unique_ptr<uint8_t[]>(new uint8_t[size_t(rowLen_)])};
    if (p == currentRow_) {
        // Take over the single row buffer's content; it is no longer the current row.
        std::memcpy(h.data.get(), current_.get(), size_t(rowLen_));
        // Otherwise Row() and a later write-back could use a second, outdated copy.
        currentRow_ = -1;
    } else {
        Fetch(p, h.data.get(), access);
    }
    // Growing or erasing the vector moves only the owning pointers, so row addresses already
    // handed out remain valid.
    held_.push_back(std::move(h));
    return held_.back().data.get();
}

void TLRFileStorage::ReleaseRow(const void* address, uint8_t access)
{
    for (size_t i = 0; i < held_.size(); ++i) {
        if (held_[i].data.get() != address) continue;
        // Only the last release writes the row back and frees it.
        if (--held_[i].refs > 0) return;
        WriteBack(held_[i].row, held_[i].data.get(), access);
        held_.erase(held_.begin() + std::ptrdiff_t(i));
        return;
    }
}

bool TLRFileStorage::Flush(uint8_t access)
{
    if (currentRow_ >= 0) WriteBack(currentRow_, current_.get(), access);
    for (auto& h : held_) WriteBack(h.row, h.data.get(), access);
    return !file_.WriteFailed();
}

void TLRFileStorage::Reload(uint8_t access)
{
    // Drops the current row without writing it, so the next Row() reads from the file.
    currentRow_ = -1;
    // Held rows are refilled in place, keeping their addresses. Read access is forced because
    // Fetch() would otherwise zero them.
    for (auto& h : held_) Fetch(h.row, h.data.get(), uint8_t(access | lraRead));
}

// ----- platform

TLRPlatformStorage::TLRPlatformStorage() : pb_(std::make_unique<TLRPlatformBitmap>()) {}
// Destroying the unique_ptr needs the complete bitmap type, which is included here.
TLRPlatformStorage::~TLRPlatformStorage() = default;

uint8_t* TLRPlatformStorage::Row(int p, uint8_t) { return pb_->Row(p); }

bool TLRPlatformStorage::Build(int width, int height, int64_t rowLen, int qtFormat,
                               uint8_t allocatorMode)
{
    auto size = CheckedMul(rowLen, height);
    if (!size || *size == 0 || rowLen % 4 != 0) return false;
    // The platform bitmap must fit in physical memory.
    int64_t phys = PhysicalMemorySize();
    // A size of zero or less from the query skips this limit.
    if (phys > 0 && *size > phys) return false;
    auto total = CheckedAdd(*size, kAlignSlack);
    if (!total || uint64_t(*total) > SIZE_MAX) return false;
    // Here QImage allocates its own pixels, and block_ is not used.
    if (pb_->IsOutside()) {
        QImage& img = pb_->Image();
        img = QImage(width, height, QImage::Format(qtFormat));
        return !img.isNull();
    }
    block_ = TLRMemoryBlock(size_t(*total), allocatorMode);
    if (!block_) return false;
    uint8_t* base = Align64(block_.Data());
    if (!pb_->WrapRows(base, width, height, qsizetype(rowLen), QImage::Format(qtFormat))) {
        // Nothing refers to the rows after a failed wrap, so the block is released at once.
        block_.Reset();
        return false;
    }
    return true;
}

void TLRPlatformStorage::Wrap(QImage* image)
{
    block_.Reset();
    pb_->WrapImage(image);
}

}  // namespace lr
