// Every prefix of a dozen corpus files (PCX, Targa, icons, cursors,
// portable bitmaps) is read through the registered reader: a prefix either fails with a
// result code and a message, or, where the part cut off is optional (a Targa footer, later
// icon images), decodes to exactly the pixels of the whole file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/LRCodec.h"
#include "io/LRFileFormats.h"
#include "io/CodecTestUtil.h"

using namespace lr;
namespace fs = std::filesystem;

namespace {

struct TDecoded {
    TLRReadResult result;
    TLRBitmap bmp;
};

void Decode(const TLRCodec& c, const uint8_t* data, int64_t size, TDecoded& d)
{
    TLRLocalProgress run;
    TIOParams params;
    TLRMemoryStream s(data, size);
    d.result = c.Read(s, d.bmp, params, run.prog, TLRReadRequest{});
}

TEST(CodecPrefixes, EveryPrefixFailsCleanlyOrDecodesTheWholePicture)
{
    const fs::path root = fs::path(LR_SHARED_DIR) / "corpora";
    if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
    const char* files[] = {
        "pcx/pillow/odd_stride.pcx",        "pcx/pillow/pil184.pcx",       "pcx/pillow/p_4_planes.pcx",
        "tga/pillow/la.tga",                "tga/pillow/tga-common/200x32_p_tl_rle.tga",
        "tga/pillow/cross_scan_line.tga",   "ico/pillow/hopper.ico",       "ico/pillow/hopper_mask.ico",
        "ico/pillow/deerstalker.cur",       "ico/pillow/mask_L.cur",       "pnm/pillow/16_bit_binary.pgm",
        "pnm/pillow/hopper_1bit.pbm",       "pnm/libtiff/miniswhite-1c-1b.pbm",
    };
    for (const char* rel : files) {
        SCOPED_TRACE(rel);
        std::ifstream in(root / rel, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        const TLRCodec* codec = FindCodec(FileTypeFromExtension(ExtensionOf(fs::path(rel))));
        ASSERT_TRUE(codec && codec->Read);
        TDecoded whole;
        Decode(*codec, bytes.data(), int64_t(bytes.size()), whole);
        ASSERT_TRUE(whole.result.Ok()) << whole.result.Text();
        int failed = 0;
        for (int64_t n = 0; n < int64_t(bytes.size()); ++n) {
            TDecoded d;
            Decode(*codec, bytes.data(), n, d);
            if (d.result.Ok()) {
                ASSERT_TRUE(lrtest::SamePixels(d.bmp, whole.bmp)) << "prefix of " << n << " bytes";
                ASSERT_TRUE(lrtest::SameAlpha(d.bmp, whole.bmp)) << "prefix of " << n << " bytes";
                continue;
            }
            ++failed;
            ASSERT_FALSE(d.result.Message.empty()) << "prefix of " << n << " bytes: " << d.result.Text();
        }
        EXPECT_GT(failed, 0);
    }
}

}  // namespace
