// Corpus files that the GIF and TIFF readers decide by a rule of this library rather than as
// the reference decoders do (see CorpusCheck.h).
#include "io/corpus/CorpusCheck.h"

namespace {

// The reference decoder reads no row of this one-dimensional Group 3 page without EOL codes
// and gives a blank page; this reader decodes every row of every strip without a coding
// error (test_gif_tiff_corpus.cpp checks that and the page's content).
const TCorpusRuleRegistrar faxWithoutEOL({"tiff",
    "Group 3 rows without EOL codes are decoded run by run; the reference is a blank page",
    {"tiff/libtiff/testfax3_bug54_1dnoEOL.tif"}, 255});

}  // namespace
