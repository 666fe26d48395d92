// Corpus files that the BMP and JPEG 2000 readers decide by a rule of this library rather
// than as the reference decoders do (see CorpusCheck.h).
#include "core/IOParams.h"
#include "io/corpus/CorpusCheck.h"

namespace {

// Objects at namespace scope are built in the order they stand in a file, so this prefix must stay
// above the registrars that join it into their paths.
const std::string B = "bmp/bmpsuite/";

// Tolerance 7 is what a 5-bit channel needs: 31 reads as 31 << 3 = 248 where the reference has
// 255. The true leaves alpha out of the comparison.
const TCorpusRuleRegistrar topBits({"bmp",
    "16-bit BMP channels fill the top bits only (a 5-bit value v reads as v << 3, a 6-bit one as v << 2); "
    "the references replicate the top bits into the low ones; 16-bit alpha masks are not read",
    {B + "g/rgb16-565.bmp", B + "g/rgb16-565pal.bmp", B + "g/rgb16.bmp", B + "g/rgb16bfdef.bmp",
     B + "q/rgb16-231.bmp", B + "q/rgb16-3103.bmp", B + "q/rgb16faketrns.bmp", B + "q/rgba16-1924.bmp",
     B + "q/rgba16-4444.bmp", B + "q/rgba16-5551.bmp"},
    7, true});

// The -1 and false are the defaults, spelled out only to reach Setup, the last member.
const TCorpusRuleRegistrar alphaOff({"bmp",
    "BMP alpha is read only with BMP_HandleTransparency (off by default); decoded again with it on",
    {B + "q/rgb32fakealpha.bmp", B + "q/rgba32-1.bmp", B + "q/rgba32-1010102.bmp", B + "q/rgba32-2.bmp",
     B + "q/rgba32-61754.bmp", B + "q/rgba32-81284.bmp", B + "q/rgba32h56.bmp"},
    -1, false, [](lr::TIOParams& p) { p.BMP_HandleTransparency = true; }});

// Bad files of the BMP suite that the reader reads on purpose.
const TCorpusRuleRegistrar unusedFields({"bmp",
    "header fields the reader does not use (planes, resolution beyond DPI, the image size of uncompressed "
    "rows, a file size beyond the stream, which only bounds the data) do not refuse a picture",
    {B + "b/badplanes.bmp", B + "b/baddens1.bmp", B + "b/baddens2.bmp", B + "b/badbitssize.bmp",
     B + "b/badfilesize.bmp"}});
// With only files and text given, a rule lets a file of class "bad" decode successfully; its
// pixels are then compared with nothing.
const TCorpusRuleRegistrar headerSize({"bmp",
    "an information header of another size than the known ones is read by its first 64 bytes",
    {B + "b/badheadersize.bmp"}});
// For example, an 8-bit picture then gets 2^8 = 256 entries.
const TCorpusRuleRegistrar paletteCount({"bmp",
    "a colours-used count above 256 counts as 0: the palette has 2^bitcount entries",
    {B + "b/badpalettesize.bmp"}});
const TCorpusRuleRegistrar badIndex({"bmp",
    "palette indexes beyond the colours present read black", {B + "b/pal8badindex.bmp"}});
const TCorpusRuleRegistrar rleClip({"bmp",
    "RLE runs and deltas that leave the picture are clipped (pixels past a row's end are dropped)",
    {B + "b/badrle.bmp", B + "b/badrle4.bmp", B + "b/badrle4bis.bmp", B + "b/badrle4ter.bmp",
     B + "b/badrlebis.bmp", B + "b/badrleter.bmp"}});
const TCorpusRuleRegistrar rleTopDown({"bmp",
    "a negative height means top-down rows for every compression, RLE included", {B + "b/rletopdown.bmp"}});
const TCorpusRuleRegistrar masks({"bmp",
    "bit-field masks are taken as given; a channel whose mask is 0 reads 0", {B + "b/rgb16-880.bmp"}});

const std::string J = "jp2/pillow/";
// The corpus test finds a rule by comparing whole path strings, so each name must equal its
// manifest path exactly; a misspelt one gives no error and the rule has no effect.
const TCorpusRuleRegistrar openjpeg({"jp2",
    "JPEG 2000 is decoded by OpenJPEG, which reads these files (named bad after crashes of another "
    "program) whole and consistently",
    {J + "crash-d2c93af851d3ab9a19e34503626368b2ecde9c03.j2k", J + "invalid_header_length.jp2",
     J + "issue_6194.j2k"}});

}  // namespace
