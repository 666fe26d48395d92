// Corpus files that the PNM and Targa readers decide by a rule of this library rather than
// as the reference decoders do (see CorpusCheck.h).
#include "core/IOParams.h"
#include "io/corpus/CorpusCheck.h"

namespace {

const TCorpusRuleRegistrar pnm16({"pnm",
    "16-bit samples read as 8 bits are v x 255 / maxval rounded; the reference takes the high byte, which the "
    "16-bit native decode keeps (decoded again with NativePixelFormat)",
    {"pnm/pillow/16_bit_binary.pgm"}, -1, false, [](lr::TIOParams& p) { p.NativePixelFormat = true; }});

// The reference decoder ignores the descriptor's right-to-left bit; these files are the
// bottom-left file with only that byte changed, and test_tga checks that they read as its
// mirror image.
const TCorpusRuleRegistrar tgaMirror({"tga",
    "descriptor bit 4 (right-to-left) mirrors the rows; the reference does not mirror",
    {"tga/pillow/rgb32rle_bottom_right.tga", "tga/pillow/rgb32rle_top_right.tga"}, 255});

}  // namespace
