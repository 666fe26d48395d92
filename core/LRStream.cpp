/*
 * Byte streams over memory, a stdio file or a file descriptor, plus a writer that replaces a file
 * by renaming and a reader that decodes integers and floats. The descriptor stream cannot take
 * back what it has sent, so it keeps the newest bytes in a window where they can still be changed.
 * The safe writer uses that stream for targets that are not regular files; otherwise it fills a
 * temporary file, which Commit renames over the target. The reader draws on a stream or straight
 * from memory, and its sequential reads share a failure flag, so a parser can read several fields
 * and check once.
 */
#include "core/LRStream.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lr {

int64_t TLRMemoryStream::Read(void* buf, int64_t n)
{
    if (n <= 0) return 0;
    int64_t avail = Size() - pos_;
    if (avail <= 0) return 0;
    if (n > avail) n = avail;
    std::memcpy(buf, Data() + pos_, size_t(n));
    pos_ += n;
    return n;
}

// Overwrites from the current position and grows the buffer only past its end: with 10 bytes held
// and the position at 8, writing 4 gives 12 bytes. A view refuses every write, even one of zero
// bytes.
bool TLRMemoryStream::Write(const void* buf, int64_t n)
{
    if (view_ || n < 0) return false;
    if (n == 0) return true;
    int64_t end = pos_ + n;
    if (end > int64_t(bytes_.size())) bytes_.resize(size_t(end));
    std::memcpy(bytes_.data() + pos_, buf, size_t(n));
    pos_ = end;
    return true;
}

bool TLRMemoryStream::Seek(int64_t pos)
{
    if (pos < 0) return false;
    if (pos > Size()) {
        if (view_) return false;
        bytes_.resize(size_t(pos));  // seeking past the end of a writable stream extends it
    }
    pos_ = pos;
    return true;
}

// fmCreate truncates an existing file; the remaining writable mode ("r+b") needs the file to
// exist. An already open file is closed first, and its result is dropped, so call Close beforehand
// if that matters.
bool TLRFileStream::Open(const std::filesystem::path& path, Mode mode)
{
    Close();
    const char* m = mode == fmRead ? "rb" : (mode == fmCreate ? "w+b" : "r+b");
    f_ = std::fopen(path.c_str(), m);
    writable_ = mode != fmRead;
    return f_ != nullptr;
}

bool TLRFileStream::Close()
{
    if (!f_) return true;
    bool ok = std::fflush(f_) == 0;
    // fclose stands left of the && so that it runs even when the flush failed; otherwise the
    // handle would leak.
    ok = std::fclose(f_) == 0 && ok;
    f_ = nullptr;
    return ok;
}

int64_t TLRFileStream::Read(void* buf, int64_t n)
{
    if (!f_ || n <= 0) return 0;
    return int64_t(std::fread(buf, 1, size_t(n), f_));
}

// Success means stdio accepted the bytes; a full disk may show up only in Close. On a stream
// opened for both directions, C requires a Seek between reading and writing.
bool TLRFileStream::Write(const void* buf, int64_t n)
{
    if (!f_ || !writable_ || n < 0) return false;
    return n == 0 || std::fwrite(buf, 1, size_t(n), f_) == size_t(n);
}

int64_t TLRFileStream::Position() const { return f_ ? int64_t(ftello(f_)) : 0; }

bool TLRFileStream::Seek(int64_t pos)
{
    if (!f_ || pos < 0) return false;
    // A writable file may be positioned past its end, and a later write then fills the gap with
    // zeros.
    if (!writable_ && pos > Size()) return false;
    return fseeko(f_, off_t(pos), SEEK_SET) == 0;
}

// Measures by seeking to the end and back, so the file position moves during the call even though
// the method is const.
int64_t TLRFileStream::Size() const
{
    if (!f_) return 0;
    off_t cur = ftello(f_);
    if (fseeko(f_, 0, SEEK_END) != 0) return 0;
    off_t end = ftello(f_);
    fseeko(f_, cur, SEEK_SET);
    return int64_t(end);
}

void TLRSequentialFileStream::Attach(int fd)
{
    Close();
    fd_ = fd;
    failed_ = false;
    sent_ = pos_ = 0;
    window_.clear();
    window_.reserve(size_t(kWindow));
}

bool TLRSequentialFileStream::Send(const uint8_t* p, int64_t n)
{
    while (n > 0 && !failed_) {
        // write may accept fewer bytes than asked, so the loop advances by what was taken. A
        // result of 0 counts as failure, which keeps the loop from spinning forever.
        const ssize_t got = ::write(fd_, p, size_t(std::min<int64_t>(n, int64_t(1) << 30)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            failed_ = true;
            break;
        }
        p += got;
        n -= got;
    }
    return !failed_;
}

bool TLRSequentialFileStream::Flush()
{
    if (window_.empty()) return !failed_;
    const bool ok = Send(window_.data(), int64_t(window_.size()));
    sent_ += int64_t(window_.size());
    window_.clear();
    return ok;
}

bool TLRSequentialFileStream::Write(const void* buf, int64_t n)
{
    if (fd_ < 0 || failed_ || n < 0) return false;
    const auto* p = static_cast<const uint8_t*>(buf);
    // A large block appended at the end goes out as it is, after the window.
    if (pos_ == Size() && n >= kWindow) {
        if (!Flush() || !Send(p, n)) return false;
        sent_ += n;
        pos_ = sent_;
        return true;
    }
    while (n > 0) {
        // The window holds the bytes from file offset sent_ onwards, so off is the write position
        // inside it. After a Seek backwards it lies before the window's end and old bytes are
        // overwritten.
        int64_t off = pos_ - sent_;
        if (off >= kWindow) {
            if (!Flush()) return false;
            off = 0;
        }
        const int64_t k = std::min(n, kWindow - off);
        // Grow only: rewriting a few earlier bytes must not cut off the ones behind them.
        if (off + k > int64_t(window_.size())) window_.resize(size_t(off + k));
        std::memcpy(window_.data() + off, p, size_t(k));
        pos_ += k;
        p += k;
        n -= k;
    }
    return true;
}

bool TLRSequentialFileStream::Seek(int64_t pos)
{
    // Bytes before sent_ have left the process, so the reachable range runs from sent_ to the end
    // of what was written.
    if (fd_ < 0 || pos < sent_ || pos > Size()) return false;
    pos_ = pos;
    return true;
}

bool TLRSequentialFileStream::Close()
{
    // A repeated Close still reports an earlier write failure, because failed_ is reset only by
    // Attach.
    if (fd_ < 0) return !failed_;
    bool ok = Flush();
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    window_ = {};
    return ok;
}

TLRSafeFileWriter::TLRSafeFileWriter(std::filesystem::path target) : target_(std::move(target))
{
    struct stat st {};
    // stat follows symbolic links, so a link to a device or pipe is also written directly.
    if (::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        direct_ = true;
        if (S_ISDIR(st.st_mode)) return;  // not open: the save fails
        // Opening a FIFO waits for its reader, as any writer of a FIFO does.
        const int fd = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat now {};
        if (::fstat(fd, &now) == 0 && !S_ISREG(now.st_mode)) {
            sequential_.Attach(fd);
            return;
        }
        // It became a regular file meanwhile: that one is replaced the safe way.
        ::close(fd);
        direct_ = false;
    }
    // Saving through a symbolic link replaces the file it points to and keeps the link
    // (the temporary file goes beside that file, so the rename stays on its file system).
    // A dangling link is replaced as before.
    struct stat lst {};
    if (::lstat(target_.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        std::error_code ec;
        auto real = std::filesystem::canonical(target_, ec);
        if (!ec) target_ = std::move(real);
    }
    // For "out/a.png" the template is "out/.a.png.XXXXXX". mkstemp replaces the X's in place,
    // hence the writable, zero-terminated copy.
    std::string tmpl = (target_.has_parent_path() ? target_.parent_path() / "" : std::filesystem::path()).string()
                       + "." + target_.filename().string() + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return;
    ::close(fd);
    temp_ = name.data();
    if (!stream_.Open(temp_, TLRFileStream::fmCreate)) {
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
        temp_.clear();
    }
}

TLRSafeFileWriter::~TLRSafeFileWriter()
{
    if (direct_) return;  // the stream closes itself; bytes sent cannot be taken back
    if (!committed_ && !temp_.empty()) {
        stream_.Close();
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
    }
}

// Works once; until it succeeds the destructor deletes the temporary file and the old target stays
// as it was. The stream is closed before the rename so that a late write error cannot replace a
// good file with a truncated one.
bool TLRSafeFileWriter::Commit()
{
    if (direct_) {
        if (committed_ || !sequential_.IsOpen()) return false;
        committed_ = sequential_.Close();
        return committed_;
    }
    if (temp_.empty() || committed_) return false;
    if (!stream_.Close()) return false;
    // Keep the permissions of a file being replaced; a new file gets the usual 0666 & ~umask.
    std::error_code ec;
    auto st = std::filesystem::status(target_, ec);
    if (!ec && std::filesystem::exists(st)) {
        std::filesystem::permissions(temp_, st.permissions(), ec);
    } else {
        // umask can be read only by setting it, so the old value is put back at once. With umask
        // 022 the file gets 0644 instead of the 0600 that mkstemp gave it.
        mode_t um = umask(0);
        umask(um);
        std::filesystem::permissions(temp_, std::filesystem::perms(0666 & ~um), ec);
    }
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) return false;
    committed_ = true;
    return true;
}

TLRByteReader::TLRByteReader(const void* data, int64_t size)
    : own_(std::make_unique<TLRMemoryStream>(data, size)), s_(own_.get()), mem_(own_->Data())
{
}

// All or nothing: a request longer than the rest fails and the buffer is zeroed, so the number
// readers below return 0 instead of stray memory. After a failure all later calls fail too.
bool TLRByteReader::Bytes(void* buf, int64_t n)
{
    if (!failed_ && n >= 0 && n <= s_->Remaining()) {
        if (mem_) {
            const int64_t pos = own_->Position();
            if (n > 0) std::memcpy(buf, mem_ + pos, size_t(n));
            own_->Seek(pos + n);
            return true;
        }
        if (s_->Read(buf, n) == n) return true;
    }
    Fail();
    if (n > 0) std::memset(buf, 0, size_t(n));
    return false;
}

// Unlike Bytes, a short Peek does not call Fail, so a caller can probe for a signature near the
// end and carry on.
bool TLRByteReader::Peek(void* buf, int64_t n)
{
    const int64_t pos = Position();
    bool ok = !failed_ && n >= 0 && n <= s_->Remaining();
    if (ok && mem_) {
        if (n > 0) std::memcpy(buf, mem_ + pos, size_t(n));
        return true;
    }
    ok = ok && s_->Read(buf, n) == n;
    s_->Seek(pos);
    if (!ok && n > 0) std::memset(buf, 0, size_t(n));
    return ok;
}

bool TLRByteReader::Skip(int64_t n)
{
    if (failed_ || !s_->Skip(n)) { Fail(); return false; }
    return true;
}

bool TLRByteReader::Seek(int64_t pos)
{
    if (failed_ || pos < 0 || pos > s_->Size() || !s_->Seek(pos)) { Fail(); return false; }
    return true;
}

uint8_t TLRByteReader::U8() { uint8_t b[1]; Bytes(b, 1); return b[0]; }
uint16_t TLRByteReader::U16LE() { uint8_t b[2]; Bytes(b, 2); return uint16_t(b[0] | (b[1] << 8)); }
uint32_t TLRByteReader::U32LE()
{
    uint8_t b[4];
    Bytes(b, 4);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}
// The halves are read in separate statements because the order of evaluation inside one expression
// is not fixed.
uint64_t TLRByteReader::U64LE() { uint64_t lo = U32LE(); uint64_t hi = U32LE(); return lo | (hi << 32); }
uint16_t TLRByteReader::U16BE() { uint8_t b[2]; Bytes(b, 2); return uint16_t((b[0] << 8) | b[1]); }
uint32_t TLRByteReader::U32BE()
{
    uint8_t b[4];
    Bytes(b, 4);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}
uint64_t TLRByteReader::U64BE() { uint64_t hi = U32BE(); uint64_t lo = U32BE(); return lo | (hi << 32); }
double TLRByteReader::F64LE() { uint64_t v = U64LE(); double d; std::memcpy(&d, &v, 8); return d; }
float TLRByteReader::F32LE() { uint32_t v = U32LE(); float f; std::memcpy(&f, &v, 4); return f; }

// Random access that leaves the reading position where it was and does not call Fail when the
// range is out of bounds; the buffer is zeroed instead.
bool TLRByteReader::BytesAt(int64_t offset, void* buf, int64_t n)
{
    if (!Has(offset, n)) {
        if (n > 0) std::memset(buf, 0, size_t(n));
        return false;
    }
    if (n == 0) return true;
    if (mem_) {
        std::memcpy(buf, mem_ + offset, size_t(n));
        return true;
    }
    const int64_t pos = s_->Position();
    const bool ok = s_->Seek(offset) && s_->Read(buf, n) == n;
    s_->Seek(pos);
    if (!ok) std::memset(buf, 0, size_t(n));
    return ok;
}

uint16_t TLRByteReader::U16At(int64_t offset)
{
    uint8_t b[2];
    BytesAt(offset, b, 2);
    // big_ selects the byte order here: bytes 12 34 (hex) give 0x1234 when it is set and 0x3412
    // otherwise.
    return big_ ? uint16_t((b[0] << 8) | b[1]) : uint16_t(b[0] | (b[1] << 8));
}

uint32_t TLRByteReader::U32At(int64_t offset)
{
    uint8_t b[4];
    BytesAt(offset, b, 4);
    return big_ ? (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3])
                : uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

// Checks an element count taken from the data before anything is allocated for it. Dividing avoids
// the overflow that value * itemSize could cause: with 10 bytes left and 4-byte items, 10 / 4 = 2,
// so a count of 3 fails and yields 0.
int64_t TLRByteReader::Count(int64_t value, int64_t itemSize, int64_t maxCount)
{
    if (failed_ || value < 0 || value > maxCount || (itemSize > 0 && value > s_->Remaining() / itemSize)) {
        Fail();
        return 0;
    }
    return value;
}

bool WriteU8(TLRStream& s, uint8_t v) { return s.Write(&v, 1); }
bool WriteU16LE(TLRStream& s, uint16_t v) { uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)}; return s.Write(b, 2); }
bool WriteU32LE(TLRStream& s, uint32_t v)
{
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return s.Write(b, 4);
}
// The low half goes first, matching F64LE; if it fails, the high half is not written.
bool WriteF64LE(TLRStream& s, double v) { uint64_t u; std::memcpy(&u, &v, 8); return WriteU32LE(s, uint32_t(u)) && WriteU32LE(s, uint32_t(u >> 32)); }

}  // namespace lr
