/*
 * Keeps a block of bytes in a temporary file that lives as long as the buffer is open. Create
 * makes and sizes the file, ReadAt and WriteAt transfer whole ranges at explicit offsets, and
 * Close deletes it. Both transfers check against the size stored by Create, so neither grows the
 * file.
 */
#include "core/LRFileBuffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/LRGlobalSettings.h"

namespace lr {

std::filesystem::path TLRFileBuffer::TempFolder()
{
    const auto& s = GlobalSettings().TempFolder;
    if (!s.empty()) return s;
    const char* t = std::getenv("TMPDIR");
    if (t && *t) return t;
    return "/tmp";
}

bool TLRFileBuffer::Create(int64_t size)
{
    Close();
    if (size < 0) return false;
    std::string tmpl = (TempFolder() / "IMGXXXXXX").string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());  // creates with mode 0600
    if (fd < 0) return false;
    path_ = name.data();
    fd_ = fd;
    // Sizing the file now lets a range that was never written be read back as zeros instead of
    // ending short.
    if (::ftruncate(fd_, off_t(size)) != 0) {
        Close();
        return false;
    }
    size_ = size;
    // Close leaves this flag alone, so a failed write can still be asked for until the next
    // successful Create.
    writeFailed_ = false;
    return true;
}

void TLRFileBuffer::Close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!path_.empty()) {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
        path_.clear();
    }
    size_ = 0;
}

bool TLRFileBuffer::ReadAt(int64_t offset, void* buf, int64_t n) const
{
    // Comparing n with size_ - offset avoids the overflow that offset + n could have: size 100 and
    // offset 90 accept n up to 10.
    if (fd_ < 0 || offset < 0 || n < 0 || offset > size_ || n > size_ - offset) return false;
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        ssize_t r = ::pread(fd_, p, size_t(n), off_t(offset));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r; offset += r; n -= r;
    }
    return true;
}

bool TLRFileBuffer::WriteAt(int64_t offset, const void* buf, int64_t n)
{
    if (fd_ < 0 || offset < 0 || n < 0 || offset > size_ || n > size_ - offset) return false;
    auto* p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t r = ::pwrite(fd_, p, size_t(n), off_t(offset));
        if (r < 0 && errno == EINTR) continue;
        // A bad range returns earlier and does not set the flag.
        if (r <= 0) { writeFailed_ = true; return false; }
        p += r; offset += r; n -= r;
    }
    return true;
}

bool TLRFileBuffer::CopyFrom(const TLRFileBuffer& src)
{
    constexpr int64_t kBlock = 1 << 20;
    std::vector<char> buf(static_cast<size_t>(kBlock));
    int64_t total = size_ < src.size_ ? size_ : src.size_;
    for (int64_t off = 0; off < total; off += kBlock) {
        int64_t n = total - off < kBlock ? total - off : kBlock;
        if (!src.ReadAt(off, buf.data(), n) || !WriteAt(off, buf.data(), n)) return false;
    }
    return true;
}

}  // namespace lr
