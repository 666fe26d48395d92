// The storage kinds behind TLRBitmap rows (internal to the bitmap unit and its tests).
// Row indexes here are physical (after the bitmap's row-order mirroring), top-down.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/LRAllocator.h"
#include "core/LRBitmap.h"
#include "core/LRFileBuffer.h"

namespace lr {

class TLRPlatformBitmap;

class TLRBitmapStorage {
public:
    virtual ~TLRBitmapStorage() = default;
    virtual TLRBitmapLocation Location() const = 0;
    // The row for Scanline (file storage: valid until the next Row call).
    virtual uint8_t* Row(int p, uint8_t access) = 0;
    // A row that stays valid until ReleaseRow.
    virtual uint8_t* HoldRow(int p, uint8_t access) { return Row(p, access); }
    virtual void ReleaseRow(const void* address, uint8_t access) {}
    // Writes back every fetched row (they stay valid) so the file holds the picture.
    virtual bool Flush(uint8_t access) { return true; }
    // Forgets fetched rows after the file changed underneath (held rows are read again).
    virtual void Reload(uint8_t access) {}
    virtual int SegmentCount() const { return 0; }
    virtual TLRFileBuffer* File() { return nullptr; }
    virtual TLRPlatformBitmap* Platform() { return nullptr; }
};

// One block, rows top-down from a 64-byte aligned base; owned, or outside rows (not owned).
class TLRContiguousStorage : public TLRBitmapStorage {
public:
    // Allocates rowLen x height (+128 for the alignment); check Valid().
    TLRContiguousStorage(int64_t rowLen, int height, uint8_t allocatorMode);
    // Outside rows, not owned.
    TLRContiguousStorage(uint8_t* rows, int64_t rowLen, int height);
    bool Valid() const { return base_ != nullptr; }
    TLRBitmapLocation Location() const override { return lrMemory; }
    uint8_t* Row(int p, uint8_t) override { return base_ + int64_t(p) * rowLen_; }
    bool Owned() const { return bool(block_); }
    uint8_t* Base() const { return base_; }

private:
    TLRMemoryBlock block_;
    uint8_t* base_ = nullptr;
    int64_t rowLen_;
};

// Separately allocated segments of rowsPerSegment rows each.
class TLRSegmentedStorage : public TLRBitmapStorage {
public:
    // Tries n = 4, 8, 16, ... segments; null when no division can be had.
    static std::unique_ptr<TLRSegmentedStorage> Create(int64_t rowLen, int height, uint8_t allocatorMode);
    TLRBitmapLocation Location() const override { return lrMemory; }
    uint8_t* Row(int p, uint8_t) override
    {
        return segments_[size_t(p / rowsPer_)].Data() + int64_t(p % rowsPer_) * rowLen_;
    }
    int SegmentCount() const override { return int(segments_.size()); }

private:
    std::vector<TLRMemoryBlock> segments_;
    int rowsPer_ = 1;
    int64_t rowLen_ = 0;
};

// Rows in a temporary file, fetched into buffers on demand.
class TLRFileStorage : public TLRBitmapStorage {
public:
    TLRFileStorage(int64_t rowLen, int height) : rowLen_(rowLen), height_(height) {}
    bool Create() { return file_.Create(rowLen_ * height_); }
    TLRBitmapLocation Location() const override { return lrFile; }
    uint8_t* Row(int p, uint8_t access) override;
    uint8_t* HoldRow(int p, uint8_t access) override;
    void ReleaseRow(const void* address, uint8_t access) override;
    bool Flush(uint8_t access) override;
    void Reload(uint8_t access) override;
    TLRFileBuffer* File() override { return &file_; }

private:
    struct THeld {
        int row;
        int refs;
        std::unique_ptr<uint8_t[]> data;
    };
    THeld* FindHeld(int p);
    void Fetch(int p, uint8_t* into, uint8_t access);
    void WriteBack(int p, const uint8_t* from, uint8_t access);

    TLRFileBuffer file_;
    int64_t rowLen_;
    int height_;
    std::unique_ptr<uint8_t[]> current_;
    int currentRow_ = -1;
    std::vector<THeld> held_;
};

// Rows that a QImage wraps: the storage's own 64-byte aligned block, or an outside image.
class TLRPlatformStorage : public TLRBitmapStorage {
public:
    TLRPlatformStorage();
    ~TLRPlatformStorage() override;
    TLRBitmapLocation Location() const override { return lrTBitmap; }
    uint8_t* Row(int p, uint8_t) override;
    TLRPlatformBitmap* Platform() override { return pb_.get(); }
    // Builds own rows for an image of the given QImage format number; false on failure.
    bool Build(int width, int height, int64_t rowLen, int qtFormat, uint8_t allocatorMode);
    // Adopts an outside image.
    void Wrap(QImage* image);
    bool OwnsRows() const { return bool(block_); }

private:
    TLRMemoryBlock block_;
    std::unique_ptr<TLRPlatformBitmap> pb_;
};

// Shared by the bitmap units: the fixed texts for formats a platform image cannot hold.
void RaiseIfNotPlatformFormat(TLRPixelFormat f);
void RaiseIfNotCopyableToPlatform(TLRPixelFormat f);
// The one scaling entry of the bitmap (Resample, Scale, SyncAlphaChannel). dst is
// (re)allocated at newWidth x newHeight.
bool BitmapResampleEntry(const TLRBitmap& src, TLRBitmap& dst, int newWidth, int newHeight,
                         TResampleFilter filter);

}  // namespace lr
