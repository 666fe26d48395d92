// The corpus check (see CorpusCheck.h): good files decode within their tolerance of the
// reference, bad files fail cleanly with a result code, questionable files decode or fail
// cleanly. Prints one table row per format and suite.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/LRCodec.h"
#include "io/LRFileFormats.h"
#include "io/corpus/CorpusCheck.h"

using namespace lr;
namespace fs = std::filesystem;

namespace {

// Registrars in other files call this during static initialisation, whose order between files is
// not fixed. A static inside the function is built on first use, so the list exists whichever
// registrar runs first.
std::vector<TCorpusRule>& Rules()
{
    static std::vector<TCorpusRule> rules;
    return rules;
}

// The test treats cls values other than "good" and "bad" as questionable, and a ref of "-" as no
// reference.
struct TEntry {
    std::string path, format, cls, ref, note;
    int tolerance = 0;
    bool alpha = false;
};

// Splits each line at tabs into path, format, class, reference, tolerance, alpha and an optional
// note. A file that cannot be opened gives an empty list, which the caller must check.
std::vector<TEntry> ReadManifest(const fs::path& file)
{
    std::vector<TEntry> out;
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t')) f.push_back(cell);
        // Drops blank and short lines without a message, so a row with a missing column is not
        // tested.
        if (f.size() < 6) continue;
        TEntry e{f[0], f[1], f[2], f[3], f.size() > 6 ? f[6] : std::string()};
        // Text that is not a number gives 0, which demands an exact match.
        e.tolerance = std::atoi(f[4].c_str());
        e.alpha = f[5] == "yes";
        out.push_back(std::move(e));
    }
    return out;
}

// An unreadable file and an empty one both come back as an empty vector; the test refuses either.
std::vector<uint8_t> ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Use a new one for each decode: Decode() does not reset the parameters or the bitmap, so a rule's
// settings would carry over.
struct TDecode {
    TLRReadResult result;
    TLRBitmap bmp;
    TIOParams params;
    bool consistent = true;  // result, abort flag and bitmap agree
};

void Decode(const TLRCodec& codec, const std::vector<uint8_t>& bytes, TDecode& d,
            const std::function<void(TIOParams&)>& setup)
{
    if (setup) setup(d.params);
    TLRLocalProgress run;
    TLRMemoryStream s(bytes.data(), int64_t(bytes.size()));
    d.result = codec.Read(s, d.bmp, d.params, run.prog, TLRReadRequest{});
    // Only a success is checked, for a bitmap that is not empty; after a failure the flag stays
    // true whatever the bitmap holds.
    if (d.result.Ok()) d.consistent = !d.bmp.IsEmpty();
}

// The default value means "no match": with sizeMatch false, Within() refuses it at any tolerance.
// The test relies on this when a decode failed or there is no reference.
struct TDiff {
    bool sizeMatch = false;
    int colour = 0, alpha = 0;
};

// Keeps the largest difference of any single channel, not a sum or mean, so one wrong pixel is
// enough to exceed the tolerance.
TDiff Compare(const TLRBitmap& bmp, const QImage& refIn, bool withAlpha)
{
    TDiff d;
    if (refIn.width() != bmp.Width() || refIn.height() != bmp.Height()) return d;
    d.sizeMatch = true;
    // ARGB32 stores one QRgb per pixel, not premultiplied, which allows the direct row access
    // below.
    const QImage ref = refIn.convertToFormat(QImage::Format_ARGB32);
    const TLRBitmap* alpha = bmp.AlphaChannelIfAny();
    for (int y = 0; y < bmp.Height(); ++y) {
        const QRgb* r = reinterpret_cast<const QRgb*>(ref.constScanLine(y));
        for (int x = 0; x < bmp.Width(); ++x) {
            const QRgb q = r[x];
            // Must come before the skip below, or alpha would be measured only where the reference
            // is opaque. A bitmap without an alpha channel counts as 255, so a fully transparent
            // reference pixel gives a difference of 255.
            if (withAlpha) d.alpha = std::max(d.alpha, std::abs((alpha ? alpha->Pixels_ie8(x, y) : 255) - qAlpha(q)));
            if (qAlpha(q) != 255) continue;
            const TRGB p = bmp.Pixels(x, y);
            d.colour = std::max({d.colour, std::abs(p.r - qRed(q)), std::abs(p.g - qGreen(q)), std::abs(p.b - qBlue(q))});
        }
    }
    return d;
}

bool Within(const TDiff& d, int tolerance, bool alpha)
{
    return d.sizeMatch && d.colour <= tolerance && (!alpha || d.alpha <= tolerance);
}

std::string DiffText(const TDiff& d)
{
    if (!d.sizeMatch) return "size differs";
    return "colour " + std::to_string(d.colour) + ", alpha " + std::to_string(d.alpha);
}

// Picks the codec by the file's extension, not by the manifest's format column. Null means an
// unknown extension, no codec for the type, or a codec that cannot read.
const TLRCodec* ReaderOf(const std::string& path)
{
    const int type = FileTypeFromExtension(ExtensionOf(fs::path(path)));
    const TLRCodec* c = type ? FindCodec(type) : nullptr;
    return c && c->Read ? c : nullptr;
}

// goodMatched and goodByRule exclude each other, as do qMatched and qByRule. qDecoded counts
// decodes with default parameters only, so a file that needs a rule's Setup to decode appears in
// qByRule but not there.
struct TRow {
    int good = 0, goodMatched = 0, goodByRule = 0, worst = 0;
    int bad = 0, badFailed = 0, badByRule = 0;
    int questionable = 0, qDecoded = 0, qMatched = 0, qByRule = 0;
    int noReader = 0;
};

// Joins the format and the second path component: "bmp/bmpsuite/g/rgb16.bmp" of format bmp gives
// "bmp/bmpsuite".
std::string SuiteOf(const TEntry& e)
{
    const fs::path p(e.path);
    auto it = p.begin();
    ++it;
    return e.format + "/" + (it != p.end() ? it->string() : std::string("?"));
}

}  // namespace

void RegisterCorpusRule(TCorpusRule rule) { Rules().push_back(std::move(rule)); }

// Each file is first decoded with default parameters; a rule is consulted only where that outcome
// is not the expected one. ASSERT failures end the whole run before the table is printed, while
// EXPECT and ADD_FAILURE go on to the next file.
TEST(CodecCorpus, EveryGoodFileMatchesItsReferenceAndEveryBadOneFailsCleanly)
{
    const fs::path shared(LR_SHARED_DIR);
    // Without the shared folder the test is skipped, but a folder that lacks its manifest is a
    // failure.
    if (!fs::is_directory(shared)) GTEST_SKIP() << "no shared folder beside the repository";
    const fs::path corpora = shared / "corpora";
    const fs::path manifest = corpora / "MANIFEST.tsv";
    ASSERT_TRUE(fs::is_regular_file(manifest)) << "missing " << manifest;
    const std::vector<TEntry> entries = ReadManifest(manifest);
    ASSERT_FALSE(entries.empty()) << "empty manifest " << manifest;

    std::map<std::string, TRow> table;
    std::vector<std::string> decidedByRule, staleRules, questionableDiffer, questionableFail;
    for (const TEntry& e : entries) {
        // Creates the row even when no reader exists, so that such suites still show in the table.
        TRow& row = table[SuiteOf(e)];
        const TLRCodec* codec = ReaderOf(e.path);
        if (!codec) {
            ++row.noReader;
            continue;
        }
        SCOPED_TRACE(e.path);
        const auto bytes = ReadFile(corpora / e.path);
        ASSERT_FALSE(bytes.empty()) << "unreadable corpus file";
        TDecode d;
        Decode(*codec, bytes, d, nullptr);
        EXPECT_TRUE(d.consistent) << "read reported success with an empty bitmap";

        QImage ref;
        if (e.ref != "-") ref.load(QString::fromStdString((corpora / e.ref).string()));
        const TDiff diff = d.result.Ok() && !ref.isNull() ? Compare(d.bmp, ref, e.alpha) : TDiff{};
        const bool matched = d.result.Ok() && Within(diff, e.tolerance, e.alpha);

        const TCorpusRule* rule = nullptr;
        // There is no break, so the last registered rule that names the file wins. The pointer
        // stays valid because no rule is added while the test runs.
        for (const auto& r : Rules())
            if (std::find(r.Files.begin(), r.Files.end(), e.path) != r.Files.end()) rule = &r;

        if (e.cls == "good") {
            ++row.good;
            ASSERT_FALSE(ref.isNull()) << "good file without a readable reference " << e.ref;
            if (matched) {
                ++row.goodMatched;
                row.worst = std::max({row.worst, diff.colour, diff.alpha});
                // A rule that is no longer needed gives a printed note, not a failure.
                if (rule) staleRules.push_back(e.path + " matches without \"" + rule->Rule + "\"");
                continue;
            }
            bool byRule = false;
            std::string ruleDiff;
            if (rule) {
                // With Setup, the second decode must meet the manifest's own tolerance and alpha
                // setting; the rule's Tolerance and IgnoreAlpha are not consulted here.
                if (rule->Setup) {
                    TDecode again;
                    Decode(*codec, bytes, again, rule->Setup);
                    const TDiff d2 = again.result.Ok() ? Compare(again.bmp, ref, e.alpha) : TDiff{};
                    byRule = again.result.Ok() && Within(d2, e.tolerance, e.alpha);
                    ruleDiff = again.result.Ok() ? DiffText(d2) : again.result.Text();
                } else {
                    // 0 is a real tolerance, demanding equality; only a negative value falls back
                    // to the manifest's.
                    const int tol = rule->Tolerance >= 0 ? rule->Tolerance : e.tolerance;
                    byRule = d.result.Ok() && Within(diff, tol, e.alpha && !rule->IgnoreAlpha);
                    ruleDiff = d.result.Ok() ? DiffText(diff) : d.result.Text();
                }
            }
            if (byRule) {
                ++row.goodByRule;
                decidedByRule.push_back(e.path + " (" + DiffText(diff) + "): " + rule->Rule);
                continue;
            }
            ADD_FAILURE() << "good file " << (d.result.Ok() ? "differs: " + DiffText(diff) : "failed: " + d.result.Text())
                          << (rule ? " (and under \"" + rule->Rule + "\": " + ruleDiff + ")" : std::string());
        } else if (e.cls == "bad") {
            ++row.bad;
            if (!d.result.Ok()) {
                ++row.badFailed;
                if (rule) staleRules.push_back(e.path + " fails (" + d.result.Text() + ") despite \"" + rule->Rule + "\"");
            } else if (rule) {
                ++row.badByRule;
                decidedByRule.push_back(e.path + " (bad, read as " + std::to_string(d.bmp.Width()) + " x " +
                                        std::to_string(d.bmp.Height()) + "): " + rule->Rule);
            } else {
                ADD_FAILURE() << "bad file decoded (" << d.bmp.Width() << " x " << d.bmp.Height() << ")";
            }
        } else {
            // Neither a refusal nor a difference fails the test for this class; both are only
            // listed at the end.
            ++row.questionable;
            if (d.result.Ok()) ++row.qDecoded;
            if (matched) ++row.qMatched;
            // Also tried when the first decode failed, since a rule's Setup may make the file
            // readable.
            if (!matched && rule && !ref.isNull()) {
                TDecode again;
                if (rule->Setup) Decode(*codec, bytes, again, rule->Setup);
                const TDecode& use = rule->Setup ? again : d;
                const TDiff d2 = use.result.Ok() ? Compare(use.bmp, ref, e.alpha) : TDiff{};
                const int tol = rule->Tolerance >= 0 ? rule->Tolerance : e.tolerance;
                if (use.result.Ok() && Within(d2, tol, e.alpha && !rule->IgnoreAlpha)) {
                    ++row.qByRule;
                    decidedByRule.push_back(e.path + " (questionable, " + DiffText(diff) + "): " + rule->Rule);
                    // Keeps a file settled by a rule out of the two lists below.
                    continue;
                }
            }
            if (!matched && d.result.Ok() && !ref.isNull()) questionableDiffer.push_back(e.path + ": " + DiffText(diff));
            if (!d.result.Ok()) questionableFail.push_back(e.path + ": " + d.result.Text());
        }
    }

    std::printf("\n%-20s %13s %5s %6s %15s %22s %9s\n", "format/suite", "good matched", "rule", "worst",
                "bad failed (rule)", "questionable dec. (ok)", "no reader");
    for (const auto& [name, r] : table) {
        // Dashes are for suites in which no file had a reader; a mixed suite gets a normal row
        // with the count in its last column.
        if (r.noReader && r.good + r.bad + r.questionable == 0) {
            std::printf("%-20s %13s %5s %6s %17s %22s %9d\n", name.c_str(), "-", "-", "-", "-", "-", r.noReader);
            continue;
        }
        std::printf("%-20s %7d / %3d %5d %6d %5d / %3d (%3d) %7d / %3d (%3d+%d) %5d\n", name.c_str(), r.goodMatched,
                    r.good, r.goodByRule, r.worst, r.badFailed, r.bad, r.badByRule, r.qDecoded, r.questionable,
                    r.qMatched, r.qByRule, r.noReader);
    }
    if (!decidedByRule.empty()) std::printf("\ndecided by a rule of this library:\n");
    for (const auto& s : decidedByRule) std::printf("  %s\n", s.c_str());
    for (const auto& s : staleRules) std::printf("  note: %s\n", s.c_str());
    if (!questionableDiffer.empty()) std::printf("\nquestionable files decoded otherwise than their reference:\n");
    for (const auto& s : questionableDiffer) std::printf("  %s\n", s.c_str());
    if (!questionableFail.empty()) std::printf("\nquestionable files refused:\n");
    for (const auto& s : questionableFail) std::printf("  %s\n", s.c_str());
    std::fflush(stdout);
}
