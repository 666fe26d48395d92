/*
 * Keeps undo entries and the file-backed streams some of them live in. The store holds two lists
 * that share one index, so entries are added and removed in both at once, and accessors go through
 * the same range check. The stream tracks position and size itself and puts a seek between reading
 * and writing, because one stdio file serves both. Taking a snapshot out leaves its entry in place
 * with a null pointer, so indices do not move.
 */
#include "proc/LRUndoStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/LRBitmap.h"
#include "core/LRFileBuffer.h"

namespace lr {

namespace {
constexpr size_t kStreamBuffer = 1 << 20;
}

// ---------------------------------------------------------------- temporary-file stream

TLRTempFileStream::~TLRTempFileStream() { Close(); }

// The file is closed before its path is removed, and the counters go back to zero so the object
// can be used for another file. The buffer is kept until after fclose, which may still flush from
// it.
void TLRTempFileStream::Close()
{
    if (f_) {
        std::fclose(f_);
        f_ = nullptr;
    }
    if (!path_.empty()) {
        // The error code form does not throw when removal fails, which matters because the
        // destructor comes through here.
        std::error_code ec;
        std::filesystem::remove(path_, ec);
        path_.clear();
    }
    pos_ = size_ = 0;
}

bool TLRTempFileStream::Create(const std::string& prefix)
{
    Close();
    std::string tmpl = (TLRFileBuffer::TempFolder() / (prefix + "XXXXXX")).string();
    // mkostemp overwrites the six X characters in place, so it needs a writable, null-terminated
    // array.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    // mkostemp makes the name and the file in one step, mode 0600, never reusing a file.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // Recorded before fdopen, so that Close can remove the file if that call fails.
    path_ = name.data();
    f_ = ::fdopen(fd, "w+b");
    if (!f_) {
        ::close(fd);
        Close();
        return false;
    }
    // The old buffer is replaced only now, when Close has finished with the stream that used it;
    // setvbuf must come before any other operation on the new one.
    buffer_ = std::make_unique<char[]>(kStreamBuffer);
    std::setvbuf(f_, buffer_.get(), _IOFBF, kStreamBuffer);
    return true;
}

int64_t TLRTempFileStream::Read(void* buf, int64_t n)
{
    if (!f_ || n <= 0) return 0;
    if (lastWrite_ && ::fseeko(f_, off_t(pos_), SEEK_SET) != 0) return 0;
    lastWrite_ = false;
    // Reads end at the tracked size: with size 100 and position 90, a request for 20 gives 10.
    const int64_t want = std::min(n, size_ - pos_);
    if (want <= 0) return 0;
    const size_t got = std::fread(buf, 1, size_t(want), f_);
    pos_ += int64_t(got);
    return int64_t(got);
}

bool TLRTempFileStream::Write(const void* buf, int64_t n)
{
    if (!f_ || n < 0) return false;
    if (n == 0) return true;
    // After a read, or on a fresh stream, the file is placed at pos_ first; consecutive writes
    // skip the seek and keep the buffering useful.
    if (!lastWrite_ && ::fseeko(f_, off_t(pos_), SEEK_SET) != 0) return false;
    lastWrite_ = true;
    const size_t put = std::fwrite(buf, 1, size_t(n), f_);
    pos_ += int64_t(put);
    // Overwriting inside the file leaves the size alone: 8 bytes at position 20 of 100 move the
    // position to 28 and the size stays 100. A short write still counts the bytes that went out.
    if (pos_ > size_) size_ = pos_;
    return put == size_t(n);
}

bool TLRTempFileStream::Seek(int64_t pos)
{
    // Seeking to the end itself is allowed, for appending; going past it is refused, so no gap can
    // arise.
    if (!f_ || pos < 0 || pos > size_) return false;
    if (::fseeko(f_, off_t(pos), SEEK_SET) != 0) return false;
    // After a seek stdio accepts either direction.
    lastWrite_ = false;
    pos_ = pos;
    return true;
}

// ---------------------------------------------------------------- snapshots

TLRUndoSnapshot::TLRUndoSnapshot(std::unique_ptr<TLRBitmap> bitmap) : bitmap_(std::move(bitmap)) {}
TLRUndoSnapshot::TLRUndoSnapshot(std::unique_ptr<TLRStream> stream) : stream_(std::move(stream)) {}
// Defined here because the header only forward-declares TLRBitmap, and deleting it needs the full
// type.
TLRUndoSnapshot::~TLRUndoSnapshot() = default;

// ---------------------------------------------------------------- store

TLRUndoStore::~TLRUndoStore() { Clear(); }

int TLRUndoStore::Append(std::unique_ptr<TLRUndoSnapshot> snapshot, TLRUndoSource source, int imageIndex,
                         int operationCode)
{
    TLRUndoStoreInfo info;
    info.Source = source;
    info.ImageIndex = imageIndex;
    info.OperationCode = operationCode;
    snapshots_.push_back(std::move(snapshot));
    info_.push_back(std::move(info));
    return Count() - 1;
}

void TLRUndoStore::Delete(int index)
{
    if (!Valid(index)) return;
    // Both lists lose the same index, or later captions would describe the wrong snapshots.
    snapshots_.erase(snapshots_.begin() + index);
    info_.erase(info_.begin() + index);
}

std::unique_ptr<TLRUndoSnapshot> TLRUndoStore::TakeSnapshot(int index)
{
    if (!Valid(index)) return nullptr;
    return std::move(snapshots_[size_t(index)]);
}

void TLRUndoStore::Clear()
{
    snapshots_.clear();
    info_.clear();
}

TLRUndoSnapshot* TLRUndoStore::Snapshot(int index) const
{
    return Valid(index) ? snapshots_[size_t(index)].get() : nullptr;
}

void TLRUndoStore::GetCaption(int index, std::string& caption) const
{
    if (Valid(index)) caption = info_[size_t(index)].Caption;
}

std::string TLRUndoStore::Caption(int index) const
{
    return Valid(index) ? info_[size_t(index)].Caption : std::string();
}

TLRUndoSource TLRUndoStore::Source(int index) const { return Valid(index) ? info_[size_t(index)].Source : lruUnknown; }
int TLRUndoStore::OperationCode(int index) const { return Valid(index) ? info_[size_t(index)].OperationCode : 0; }
int TLRUndoStore::ImageIndex(int index) const { return Valid(index) ? info_[size_t(index)].ImageIndex : -1; }
int TLRUndoStore::LayerIndex(int index) const { return Valid(index) ? info_[size_t(index)].LayerIndex : -1; }

void TLRUndoStore::SetCaption(int index, const std::string& caption)
{
    if (Valid(index)) info_[size_t(index)].Caption = caption;
}
void TLRUndoStore::SetSource(int index, TLRUndoSource source)
{
    if (Valid(index)) info_[size_t(index)].Source = source;
}
void TLRUndoStore::SetOperationCode(int index, int code)
{
    if (Valid(index)) info_[size_t(index)].OperationCode = code;
}
void TLRUndoStore::SetImageIndex(int index, int value)
{
    if (Valid(index)) info_[size_t(index)].ImageIndex = value;
}
void TLRUndoStore::SetLayerIndex(int index, int value)
{
    if (Valid(index)) info_[size_t(index)].LayerIndex = value;
}

}  // namespace lr
