// The codec frame's shared pieces: the bounded reader over memory and streams, the read
// result texts and the limits record's checks.
#include <gtest/gtest.h>

#include <vector>

#include "core/LRStream.h"
#include "io/LRImageLimits.h"
#include "io/LRReadResult.h"

using namespace lr;

TEST(ByteReader, MemoryAndStreamFormsReadTheSameAndLatchAtTheFirstShortRead)
{
    // The seven bytes give three whole 16-bit values and one odd byte, so the last read can fall
    // short. Both readers walk them separately, each with its own position.
    const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE};
    TLRMemoryStream ms(bytes, sizeof bytes);
    TLRByteReader fromStream(ms);
    TLRByteReader fromMemory(bytes, sizeof bytes);
    for (TLRByteReader* r : {&fromStream, &fromMemory}) {
        EXPECT_EQ(r->U16BE(), 0x1234);
        EXPECT_EQ(r->U16LE(), 0x7856);
        // From here plain U16() reads 9A BC as 0x9ABC instead of 0xBC9A. The Peek in between must
        // not consume them, so Position() stays at 4.
        r->SetBigEndian(true);
        uint8_t peek[2];
        EXPECT_TRUE(r->Peek(peek, 2));
        EXPECT_EQ(peek[1], 0xBC);
        EXPECT_EQ(r->Position(), 4);
        EXPECT_EQ(r->U16(), 0x9ABC);
        EXPECT_FALSE(r->Failed());
        // One byte left: a 16-bit read is one past the data.
        EXPECT_EQ(r->U16(), 0);
        EXPECT_TRUE(r->Failed());
        // The failure offset is where the short read began, not the end of the data at 7.
        EXPECT_EQ(r->FailedAt(), 6);
        EXPECT_EQ(r->U8(), 0);  // latched: later reads give zeros
    }
}

TEST(ByteReader, CountMustFitTheRemainingBytes)
{
    const std::vector<uint8_t> bytes(12, 1);
    TLRByteReader r(bytes.data(), int64_t(bytes.size()));
    EXPECT_EQ(r.Count(3, 4, 100), 3);   // exactly the 12 bytes
    EXPECT_EQ(r.Count(4, 4, 100), 0);   // one item past the data
    EXPECT_TRUE(r.Failed());
    // A second reader is needed because r has latched, and that failure alone could make Count
    // give 0. Here 11 one-byte items fit the 12 bytes, so the cap of 10 is what refuses them.
    TLRByteReader q(bytes.data(), int64_t(bytes.size()));
    EXPECT_EQ(q.Count(11, 1, 10), 0);   // above the cap
    EXPECT_FALSE(q.Seek(13));
}

TEST(ReadResult, TextNamesCodeAndPlaceAndKeepsTheFirstFailure)
{
    // RowWhere takes a row counted from 0 and prints it counted from 1, hence 811 becomes 812.
    EXPECT_EQ(ReadFailure(lrrTruncated, RowWhere(811, 3000)).Text(), "truncated: row 812 of 3000");
    EXPECT_EQ(ReadFailure(lrrUnsupported, "7 bits per pixel").Text(), "unsupported: 7 bits per pixel");
    TLRReadResult r;
    EXPECT_TRUE(r.Ok());
    EXPECT_FALSE(r.Fail(lrrCorrupt, "first"));
    r.Fail(lrrTruncated, "second");
    EXPECT_EQ(r.Text(), "corrupt: first");
    EXPECT_FALSE(r.Partial());
    r.KeepRows(5);
    EXPECT_TRUE(r.Partial());
    const TLRReadCode all[] = {lrrTruncated, lrrBadSignature, lrrUnsupported, lrrBeyondLimits,
                               lrrCorrupt, lrrOutOfMemory, lrrCancelled, lrrIOError};
    for (TLRReadCode c : all) EXPECT_STRNE(ReadCodeText(c), "ok");
}

TEST(ImageLimits, PictureSizeAllocationAndChunkChecksAtEachBoundary)
{
    TLRImageLimits l;
    l.MaxSide = 1000;
    l.MaxPixels = 1000 * 600;
    l.MaxAllocBytes = 4096;
    l.MaxChunkBytes = 100;
    TLRScopedImageLimits scope(l);
    EXPECT_TRUE(CheckPictureSize(1000, 600).Ok());
    // One row of 1001 pixels is far below MaxPixels, so this tests the side alone; 1000 x 601
    // keeps both sides legal and exceeds the 600000 pixels.
    EXPECT_EQ(CheckPictureSize(1001, 1).Code, lrrBeyondLimits);
    EXPECT_EQ(CheckPictureSize(1000, 601).Code, lrrBeyondLimits);
    EXPECT_EQ(CheckPictureSize(0, 5).Code, lrrCorrupt);
    EXPECT_EQ(CheckPictureSize(5, -1).Code, lrrCorrupt);
    EXPECT_TRUE(CheckAlloc(1024, 4, "rows").Ok());
    EXPECT_EQ(CheckAlloc(1025, 4, "rows").Code, lrrBeyondLimits);
    // 2^62 items of 8 bytes make 2^65, which wraps to 0 in 64 bits and would pass a plain
    // comparison with the 4096 limit.
    EXPECT_EQ(CheckAlloc(int64_t(1) << 62, 8, "rows").Code, lrrBeyondLimits);  // product overflows
    EXPECT_TRUE(CheckChunk(100, "zTXt").Ok());
    EXPECT_EQ(CheckChunk(101, "zTXt").Code, lrrBeyondLimits);
    EXPECT_NE(CheckPictureSize(60000, 60000).Message.find("60000 x 60000"), std::string::npos);
}

TEST(ImageLimits, ScopeRestoresThePreviousRecord)
{
    const int64_t before = ImageLimits().MaxPixels;
    {
        TLRScopedImageLimits scope(TLRImageLimits::ForFuzzing());
        EXPECT_LT(ImageLimits().MaxPixels, before);
    }
    EXPECT_EQ(ImageLimits().MaxPixels, before);
}
