// The corpus check: every file of ../shared/corpora/MANIFEST.tsv whose format has a reader
// registered with the codec frame (io/LRCodec.h) is decoded through that reader and compared
// with its reference. A new codec enters the check by registering itself; nothing here
// changes. Where a rule of this library deliberately gives other pixels than the reference,
// a TCorpusRule names the files and the rule; register it from a file of its own:
//
//   static const TCorpusRuleRegistrar gifRules({"gif", "rule text", {"gif/pygif/x.gif"}, 3});
//
// A rule either loosens the tolerance for its files, or leaves alpha out of the comparison,
// or decodes the files again with other parameters (Setup), which then must match in full.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace lr { class TIOParams; }

struct TCorpusRule {
    std::string Format;              // manifest format name: png, bmp, jpeg, gif, ...
    std::string Rule;                // the library's rule that decides these files
    std::vector<std::string> Files;  // manifest paths
    int Tolerance = -1;              // per-channel difference the rule allows (-1: manifest's)
    bool IgnoreAlpha = false;        // alpha is not compared
    std::function<void(lr::TIOParams&)> Setup;  // decode again with these parameters
};

void RegisterCorpusRule(TCorpusRule rule);

struct TCorpusRuleRegistrar {
    explicit TCorpusRuleRegistrar(TCorpusRule rule) { RegisterCorpusRule(std::move(rule)); }
};
