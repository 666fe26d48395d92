// A buffered forward reader over a bounded part of a stream, for decoders that take their
// data a byte or a run at a time (run-length packets, text tokens). It never reads past the
// end it was given and reports the end as a value (Get() returns -1, Read() a short count).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/LRStream.h"

namespace lr {

class TLRByteSource {
public:
    // Reads from the stream's current position up to `limit` bytes (less when the stream
    // is shorter).
    TLRByteSource(TLRStream& s, int64_t limit, int blockSize = 1 << 16)
        : s_(s), left_(std::max<int64_t>(0, std::min(limit, s.Remaining()))),
          buf_(size_t(std::max(blockSize, 16)))
    {
    }

    // The next byte, or -1 at the end of the data.
    int Get()
    {
        if (pos_ == len_ && !Fill()) return -1;
        return buf_[pos_++];
    }
    // The next byte without consuming it, or -1.
    int Peek()
    {
        if (pos_ == len_ && !Fill()) return -1;
        return buf_[pos_];
    }
    // Copies up to n bytes; returns the number copied (short only at the end of the data).
    int64_t Read(uint8_t* out, int64_t n)
    {
        int64_t done = 0;
        while (done < n) {
            // Reads of a page or more bypass the buffer once it is empty: one copy instead
            // of two (a picture row goes straight from the file into the bitmap).
            if (pos_ == len_ && n - done >= std::min<int64_t>(kDirectRead, int64_t(buf_.size())) && left_ > 0) {
                const int64_t got = s_.Read(out + done, std::min(n - done, left_));
                if (got <= 0) {
                    left_ = 0;
                    break;
                }
                left_ -= got;
                done += got;
                continue;
            }
            if (pos_ == len_ && !Fill()) break;
            const int64_t k = std::min<int64_t>(n - done, int64_t(len_ - pos_));
            std::memcpy(out + done, buf_.data() + pos_, size_t(k));
            pos_ += size_t(k);
            done += k;
        }
        return done;
    }
    // Bytes not yet consumed.
    int64_t Remaining() const { return left_ + int64_t(len_ - pos_); }
    bool AtEnd() { return Peek() < 0; }

private:
    static constexpr int64_t kDirectRead = 4096;

    bool Fill()
    {
        if (left_ <= 0) return false;
        const int64_t want = std::min<int64_t>(left_, int64_t(buf_.size()));
        const int64_t got = s_.Read(buf_.data(), want);
        if (got <= 0) {
            left_ = 0;
            return false;
        }
        left_ -= got;
        pos_ = 0;
        len_ = size_t(got);
        return true;
    }

    TLRStream& s_;
    int64_t left_;
    std::vector<uint8_t> buf_;
    size_t pos_ = 0, len_ = 0;
};

}  // namespace lr
