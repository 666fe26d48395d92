// The undo and redo stores of the processing object: parallel lists of snapshots and
// their descriptions (index 0 the oldest entry), and the temporary-file stream that keeps
// large layer snapshots out of memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/LRStream.h"

namespace lr {

class TLRBitmap;

// What an entry's snapshot holds and how it is restored.
enum TLRUndoSource : uint8_t {
    lruUnknown, lruImage, lruSelection, lruObject, lruLayer, lruFullLayer, lruObjectsAndLayers,
};

// A read/write stream over a temporary file with a unique name made by the system (mode
// 0600) in the temporary folder of the global settings; the file is removed when the stream
// goes. Writes are buffered; the stream never throws.
class TLRTempFileStream : public TLRStream {
public:
    TLRTempFileStream() = default;
    ~TLRTempFileStream() override;
    TLRTempFileStream(const TLRTempFileStream&) = delete;
    TLRTempFileStream& operator=(const TLRTempFileStream&) = delete;

    // Creates the file with the name prefix (letters only); false when it cannot be made.
    bool Create(const std::string& prefix);
    bool IsOpen() const { return f_ != nullptr; }
    const std::filesystem::path& FileName() const { return path_; }

    int64_t Read(void* buf, int64_t n) override;
    bool Write(const void* buf, int64_t n) override;
    int64_t Position() const override { return pos_; }
    bool Seek(int64_t pos) override;
    int64_t Size() const override { return size_; }

private:
    void Close();
    std::FILE* f_ = nullptr;
    std::filesystem::path path_;
    int64_t pos_ = 0, size_ = 0;
    bool lastWrite_ = false;   // stdio needs a seek between a write and a read
    std::unique_ptr<char[]> buffer_;
};

// One snapshot: a bitmap for image entries, a stream for every other source.
class TLRUndoSnapshot {
public:
    explicit TLRUndoSnapshot(std::unique_ptr<TLRBitmap> bitmap);
    explicit TLRUndoSnapshot(std::unique_ptr<TLRStream> stream);
    ~TLRUndoSnapshot();
    TLRUndoSnapshot(const TLRUndoSnapshot&) = delete;
    TLRUndoSnapshot& operator=(const TLRUndoSnapshot&) = delete;

    TLRBitmap* Bitmap() const { return bitmap_.get(); }
    TLRStream* Stream() const { return stream_.get(); }

private:
    std::unique_ptr<TLRBitmap> bitmap_;
    std::unique_ptr<TLRStream> stream_;
};

struct TLRUndoStoreInfo {
    std::string Caption;
    TLRUndoSource Source = lruUnknown;
    int OperationCode = 0;
    int ImageIndex = -1;
    int LayerIndex = -1;
};

// Every entry owns its snapshot. An index outside 0..Count()-1 is ignored by the setters and
// by Delete; the getters then give an empty caption (the output left unchanged), source 0,
// code 0, image index -1, layer index -1 and no snapshot.
class TLRUndoStore {
public:
    TLRUndoStore() = default;
    ~TLRUndoStore();
    TLRUndoStore(const TLRUndoStore&) = delete;
    TLRUndoStore& operator=(const TLRUndoStore&) = delete;

    // Appends as the newest entry (caption empty, layer index -1); returns its index.
    int Append(std::unique_ptr<TLRUndoSnapshot> snapshot, TLRUndoSource source, int imageIndex, int operationCode);
    // Removes the entry and frees its snapshot (if it still has one).
    void Delete(int index);
    // Hands the entry's snapshot over (the entry keeps none); null out of range.
    std::unique_ptr<TLRUndoSnapshot> TakeSnapshot(int index);
    void Clear();
    int Count() const { return int(info_.size()); }

    TLRUndoSnapshot* Snapshot(int index) const;
    void GetCaption(int index, std::string& caption) const;
    std::string Caption(int index) const;
    TLRUndoSource Source(int index) const;
    int OperationCode(int index) const;
    int ImageIndex(int index) const;
    int LayerIndex(int index) const;
    void SetCaption(int index, const std::string& caption);
    void SetSource(int index, TLRUndoSource source);
    void SetOperationCode(int index, int code);
    void SetImageIndex(int index, int value);
    void SetLayerIndex(int index, int value);

private:
    bool Valid(int index) const { return index >= 0 && index < Count(); }
    std::vector<std::unique_ptr<TLRUndoSnapshot>> snapshots_;
    std::vector<TLRUndoStoreInfo> info_;
};

}  // namespace lr
