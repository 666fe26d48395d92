// The temporary file behind file-backed bitmap rows: a unique name made by the system
// (mode 0600, prefix "IMG") in the temporary folder of the global settings, removed when the
// buffer goes.
#pragma once

#include <cstdint>
#include <filesystem>

namespace lr {

class TLRFileBuffer {
public:
    TLRFileBuffer() = default;
    ~TLRFileBuffer() { Close(); }
    TLRFileBuffer(const TLRFileBuffer&) = delete;
    TLRFileBuffer& operator=(const TLRFileBuffer&) = delete;

    // Creates a file of `size` bytes (sparse); false when it cannot be made.
    bool Create(int64_t size);
    // Closes and deletes the file.
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int64_t Size() const { return size_; }
    const std::filesystem::path& FileName() const { return path_; }

    // Whole reads and writes inside the file; false on any short transfer or bad range.
    bool ReadAt(int64_t offset, void* buf, int64_t n) const;
    bool WriteAt(int64_t offset, const void* buf, int64_t n);
    // Copies min(Size, src.Size) bytes of src in blocks of 1 MB.
    bool CopyFrom(const TLRFileBuffer& src);
    // Set when a write back failed (disk full); the rows then may be stale.
    bool WriteFailed() const { return writeFailed_; }

    // The folder temporary files go to: the settings' folder, else TMPDIR, else /tmp.
    static std::filesystem::path TempFolder();

private:
    int fd_ = -1;
    int64_t size_ = 0;
    bool writeFailed_ = false;
    std::filesystem::path path_;
};

}  // namespace lr
