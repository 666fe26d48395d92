// Byte streams for readers and writers, and the one bounded reader every parser uses.
// Streams report failures as values (short reads, false); they never throw.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lr {

class TLRStream {
public:
    virtual ~TLRStream() = default;
    // Reads up to n bytes; returns the number read (short at the end or on error).
    virtual int64_t Read(void* buf, int64_t n) = 0;
    // Writes n bytes; returns false when not all were written.
    virtual bool Write(const void* buf, int64_t n) = 0;
    // Absolute position; Seek returns false (position unchanged) outside 0..Size for readers.
    virtual int64_t Position() const = 0;
    virtual bool Seek(int64_t pos) = 0;
    virtual int64_t Size() const = 0;

    int64_t Remaining() const { int64_t r = Size() - Position(); return r > 0 ? r : 0; }
    bool Skip(int64_t n) { return n >= 0 && n <= Remaining() && Seek(Position() + n); }
    // Reads exactly n bytes or fails (position then undefined within the stream).
    bool ReadExact(void* buf, int64_t n) { return n >= 0 && Read(buf, n) == n; }
};

// A stream over memory: owned and growable, or a read-only view of outside bytes.
class TLRMemoryStream : public TLRStream {
public:
    TLRMemoryStream() = default;
    TLRMemoryStream(const void* data, int64_t size)  // read-only view, not copied
        : view_(static_cast<const uint8_t*>(data)), viewSize_(size < 0 ? 0 : size) {}
    explicit TLRMemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    int64_t Read(void* buf, int64_t n) override;
    bool Write(const void* buf, int64_t n) override;
    int64_t Position() const override { return pos_; }
    bool Seek(int64_t pos) override;
    int64_t Size() const override { return view_ ? viewSize_ : int64_t(bytes_.size()); }

    const uint8_t* Data() const { return view_ ? view_ : bytes_.data(); }
    std::vector<uint8_t>& Bytes() { return bytes_; }  // owned form only
    bool ReadOnly() const { return view_ != nullptr; }

private:
    std::vector<uint8_t> bytes_;
    const uint8_t* view_ = nullptr;
    int64_t viewSize_ = 0;
    int64_t pos_ = 0;
};

// A stream over a file (stdio). Open() reports failure as false.
class TLRFileStream : public TLRStream {
public:
    enum Mode { fmRead, fmCreate, fmReadWrite };
    TLRFileStream() = default;
    ~TLRFileStream() override { Close(); }
    TLRFileStream(const TLRFileStream&) = delete;
    TLRFileStream& operator=(const TLRFileStream&) = delete;

    bool Open(const std::filesystem::path& path, Mode mode);
    bool IsOpen() const { return f_ != nullptr; }
    // Flushes and closes; false when buffered data could not be written.
    bool Close();

    int64_t Read(void* buf, int64_t n) override;
    bool Write(const void* buf, int64_t n) override;
    int64_t Position() const override;
    bool Seek(int64_t pos) override;
    int64_t Size() const override;

private:
    std::FILE* f_ = nullptr;
    bool writable_ = false;
};

// A write-only stream into a file that cannot be replaced or read back: a pipe, a FIFO,
// a terminal, /dev/null. Bytes leave in order through a window of the last kWindow bytes
// not yet sent, so a writer may seek back and patch a header while its output is still
// in the window; a seek before the bytes already sent fails (and the writer with it).
// Writes of a window or more go out at once, after what the window holds.
class TLRSequentialFileStream : public TLRStream {
public:
    static constexpr int64_t kWindow = 1 << 20;
    TLRSequentialFileStream() = default;
    ~TLRSequentialFileStream() override { Close(); }
    TLRSequentialFileStream(const TLRSequentialFileStream&) = delete;
    TLRSequentialFileStream& operator=(const TLRSequentialFileStream&) = delete;

    // Takes over an open file descriptor.
    void Attach(int fd);
    bool IsOpen() const { return fd_ >= 0; }
    // Sends what the window holds and closes; false when any byte could not be written.
    bool Close();

    int64_t Read(void*, int64_t) override { return 0; }
    bool Write(const void* buf, int64_t n) override;
    int64_t Position() const override { return pos_; }
    bool Seek(int64_t pos) override;
    int64_t Size() const override { return sent_ + int64_t(window_.size()); }

private:
    bool Send(const uint8_t* p, int64_t n);
    bool Flush();

    int fd_ = -1;
    bool failed_ = false;
    int64_t sent_ = 0;  // bytes written to the file; the window starts there
    int64_t pos_ = 0;
    std::vector<uint8_t> window_;
};

// Writes a file safely: the data goes to a unique temporary file beside the target,
// which replaces the target only when Commit() succeeds. Destroying it uncommitted
// removes the temporary file and leaves the old file untouched.
// A target that exists and is not a regular file (a FIFO, a character device such as
// /dev/null or a terminal) has no old content to protect and cannot be replaced by a
// rename: it is opened and written directly, in order.
class TLRSafeFileWriter {
public:
    explicit TLRSafeFileWriter(std::filesystem::path target);
    ~TLRSafeFileWriter();
    TLRSafeFileWriter(const TLRSafeFileWriter&) = delete;
    TLRSafeFileWriter& operator=(const TLRSafeFileWriter&) = delete;

    bool IsOpen() const { return direct_ ? sequential_.IsOpen() : stream_.IsOpen(); }
    TLRStream& Stream() { return direct_ ? static_cast<TLRStream&>(sequential_) : stream_; }
    bool Direct() const { return direct_; }
    bool Commit();  // close, then rename over the target (direct: close)

private:
    std::filesystem::path target_, temp_;
    TLRFileStream stream_;
    TLRSequentialFileStream sequential_;
    bool direct_ = false;
    bool committed_ = false;
};

// The bounded little/big-endian reader every parser uses, over a stream or over memory.
// Every read checks the bytes that remain; the first failure latches Failed() (reads then
// give zeros) so a parser can check once per record, and FailedAt() tells where it was.
// Parsers never do their own offset arithmetic on buffers: they Seek, Skip and read here.
// U16()/U32()/I16()/I32() follow the byte order chosen with SetBigEndian (TIFF, EXIF).
class TLRByteReader {
public:
    explicit TLRByteReader(TLRStream& s) : s_(&s) {}
    // A read-only view of outside memory (not copied; it must outlive the reader).
    TLRByteReader(const void* data, int64_t size);
    TLRByteReader(const TLRByteReader&) = delete;
    TLRByteReader& operator=(const TLRByteReader&) = delete;

    bool Failed() const { return failed_; }
    void Fail() { if (!failed_) failedAt_ = Position(); failed_ = true; }
    int64_t FailedAt() const { return failedAt_; }  // position of the first failed read, -1: none
    int64_t Remaining() const { return s_->Remaining(); }
    int64_t Position() const { return s_->Position(); }
    int64_t Size() const { return s_->Size(); }
    TLRStream& Stream() { return *s_; }

    bool Bytes(void* buf, int64_t n);
    // The next n bytes without moving (false, zeros, no latch when fewer remain).
    bool Peek(void* buf, int64_t n);
    bool Skip(int64_t n);
    bool Seek(int64_t pos);
    uint8_t U8();
    uint16_t U16LE();
    uint32_t U32LE();
    int32_t I32LE() { return int32_t(U32LE()); }
    int16_t I16LE() { return int16_t(U16LE()); }
    uint64_t U64LE();
    uint16_t U16BE();
    uint32_t U32BE();
    int16_t I16BE() { return int16_t(U16BE()); }
    int32_t I32BE() { return int32_t(U32BE()); }
    uint64_t U64BE();
    double F64LE();
    float F32LE();

    void SetBigEndian(bool big) { big_ = big; }
    bool BigEndian() const { return big_; }
    uint16_t U16() { return big_ ? U16BE() : U16LE(); }
    uint32_t U32() { return big_ ? U32BE() : U32LE(); }
    int16_t I16() { return int16_t(U16()); }
    int32_t I32() { return int32_t(U32()); }

    // Random access for directory-style formats (TIFF, EXIF): n bytes at an absolute offset
    // without moving and without latching; false (zeros) when they are not all there.
    bool BytesAt(int64_t offset, void* buf, int64_t n);
    bool Has(int64_t offset, int64_t n) const { return offset >= 0 && n >= 0 && offset <= Size() && n <= Size() - offset; }
    uint8_t U8At(int64_t offset) { uint8_t b = 0; BytesAt(offset, &b, 1); return b; }
    uint16_t U16At(int64_t offset);  // in the chosen byte order
    uint32_t U32At(int64_t offset);

    // A count or length that must fit in the bytes that remain (each item at least
    // itemSize bytes) and below maxCount; otherwise the reader fails and 0 is returned.
    int64_t Count(int64_t value, int64_t itemSize, int64_t maxCount);

private:
    std::unique_ptr<TLRMemoryStream> own_;  // the memory form's view
    TLRStream* s_;
    const uint8_t* mem_ = nullptr;          // fast path of the memory form
    bool failed_ = false;
    bool big_ = false;
    int64_t failedAt_ = -1;
};

// Little-endian writer helpers.
bool WriteU8(TLRStream& s, uint8_t v);
bool WriteU16LE(TLRStream& s, uint16_t v);
bool WriteU32LE(TLRStream& s, uint32_t v);
inline bool WriteI32LE(TLRStream& s, int32_t v) { return WriteU32LE(s, uint32_t(v)); }
bool WriteF64LE(TLRStream& s, double v);

}  // namespace lr
