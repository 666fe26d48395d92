/*
 * Carries out the render, objects and dxf commands. RunDrawingCommand sets up Qt and hands the
 * untouched argv to one command function, which parses its options, loads a drawing into a view
 * and then writes a picture, a measure list or an object file. Helpers report failure through a
 * bool and an error text, or through a reason string that is empty on success; the command
 * functions turn these into exit statuses with Usage and Error. Arguments are checked before files
 * are opened, so a usage error leaves no output behind.
 */
#include "tools/LRToolDrawings.h"

#include <QApplication>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "core/LRStream.h"
#include "io/LRFileFormats.h"
#include "io/LRIOHooks.h"
#include "io/LumeronIO.h"
#include "tools/LRToolCommon.h"
#include "vector/LRMeasure.h"
#include "vector/LRMeasureTable.h"
#include "vector/LRVectDraw.h"
#include "vector/LumeronVect.h"

namespace lrtool {

namespace {

namespace fs = std::filesystem;
// The exit statuses promised at the end of kUsageText: Error returns kFailed and Usage returns
// kUsage.
constexpr int kOk = 0, kFailed = 1, kUsage = 2;
constexpr int kDefaultPage = 1000;   // the white page of a DXF import
constexpr int kMaxPageSide = 32767;  // pages made from an objects' extent
// The side limit alone would still admit 32767 x 32767, over a thousand million pixels. A page of
// 8192 x 8192 is exactly this limit and passes, as the test in Render uses >.
constexpr int64_t kMaxPagePixels = int64_t(1) << 26;  // 64 M pixels: a hostile extent cannot exhaust memory

// Returns the status so that a command can print and leave in one statement, as in return
// Usage(...).
int Usage(const std::string& why)
{
    std::fprintf(stderr, "lrtool: %s\n", why.c_str());
    std::fputs(kUsageText, stderr);
    return kUsage;
}

int Error(const std::string& text)
{
    std::fprintf(stderr, "lrtool: error: %s\n", text.c_str());
    return kFailed;
}

// The arguments of one command: plain words and --options with their values.
struct TArgs {
    std::vector<std::string> files;
    // In command-line order, duplicates included; a flag is stored with an empty value.
    std::vector<std::pair<std::string, std::string>> options;
    // When not empty, parsing stopped early and the other two fields are incomplete, so commands
    // test this first.
    std::string error;
};

// Sorts the words after the command name into files and options; withValue names the options that
// take the next word, flags those that stand alone. Names must match whole, so "--unit=cm" is an
// unknown option while "--unit cm" works.
TArgs Parse(int argc, char** argv, const std::vector<std::string>& withValue, const std::vector<std::string>& flags)
{
    TArgs a;
    for (int i = 2; i < argc; ++i) {
        const std::string s = argv[i];
        // True when s does not start with "--"; a word with a single dash, such as "-5", therefore
        // counts as a file.
        if (s.rfind("--", 0) != 0) {
            a.files.push_back(s);
            continue;
        }
        if (std::find(flags.begin(), flags.end(), s) != flags.end()) {
            a.options.emplace_back(s, "");
        } else if (std::find(withValue.begin(), withValue.end(), s) != withValue.end()) {
            if (i + 1 >= argc) {
                a.error = s + " needs a value";
                return a;
            }
            // The next word is taken whatever it looks like, so "--scale -2" reaches the range
            // check in Objects with "-2" as its value. The increment keeps the loop from reading
            // it again as a file.
            a.options.emplace_back(s, argv[++i]);
        } else {
            a.error = "unknown option " + s;
            return a;
        }
    }
    return a;
}

// Null means the option was not given, while a given flag yields a pointer to an empty string, so
// callers test the pointer and not the text. It points into a and is valid only as long as a is.
const std::string* Option(const TArgs& a, const std::string& name)
{
    const std::string* v = nullptr;
    for (const auto& [k, value] : a.options)
        if (k == name) v = &value;  // the last one counts
    return v;
}

bool ParseNumber(const std::string& s, double& out)
{
    // Needed because strtod reads nothing from an empty string and leaves end on the terminator,
    // which would pass the test below as 0.
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    // The whole text has to be used up, so "12px" fails; isfinite refuses "inf", "nan" and
    // overflows such as "1e999". By then out has already been overwritten, even on failure.
    return end && *end == '\0' && std::isfinite(out);
}

bool ParseSize(const std::string& s, int& w, int& h)
{
    // Splits at the first x: "640x480" gives 640 and 480. In "10x20x30" the second part is
    // "20x30", which ParseNumber refuses. The outputs change only when both sides pass, so the
    // caller's defaults survive a failure.
    const size_t x = s.find_first_of("xX");
    if (x == std::string::npos) return false;
    double dw = 0, dh = 0;
    if (!ParseNumber(s.substr(0, x), dw) || !ParseNumber(s.substr(x + 1), dh)) return false;
    if (dw < 1 || dh < 1 || dw > kMaxPageSide || dh > kMaxPageSide || dw != std::floor(dw) || dh != std::floor(dh))
        return false;
    w = int(dw);
    h = int(dh);
    return true;
}

// Why a file cannot be a DXF drawing, or "" when its start looks like one: text DXF is
// pairs of lines, a group code (a whole number) and a value, and begins with a section
// ("0" / "SECTION"), optionally after "999" comments.
std::string NotDxfReason(const fs::path& p)
{
    lr::TLRFileStream f;
    if (!f.Open(p, lr::TLRFileStream::fmRead)) return "cannot be opened for reading";
    char head[4096] = {};
    // One byte less than the buffer is read, and the array starts zeroed, so head stays terminated
    // for strncmp even when the file is longer.
    const int64_t n = f.Read(head, sizeof head - 1);
    if (n <= 0) return "not a DXF drawing: the file is empty";
    if (std::strncmp(head, "AutoCAD Binary DXF", 18) == 0) return "unsupported: binary DXF";
    std::vector<std::string> lines;
    std::string cur;
    // Only lines ended by a newline are stored, so a line cut off at the end of the buffer is not
    // judged. Dropping the carriage return makes both line-end styles read alike.
    for (int64_t i = 0; i < n && lines.size() < 64; ++i) {
        const char c = head[i];
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else if (c != '\r') {
            if (c == 0) return "not a DXF drawing: binary data";
            cur += c;
        }
    }
    auto trim = [](std::string t) {
        const size_t b = t.find_first_not_of(" \t"), e = t.find_last_not_of(" \t");
        return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
    };
    // Steps by two because a code and its value form a pair. For the lines "999", "note", "0",
    // "SECTION" the first pair is skipped as a comment and the second, at i = 2, is accepted. Any
    // other first pair decides against the file at once.
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        const std::string code = trim(lines[i]), value = trim(lines[i + 1]);
        if (code.empty() || code.find_first_not_of("-0123456789") != std::string::npos)
            return "not a DXF drawing: line " + std::to_string(i + 1) + " is not a group code";
        if (code == "999") continue;
        if (code == "0" && value == "SECTION") return {};
        return "not a DXF drawing: it does not begin with a SECTION";
    }
    // Reached when no pair decided: fewer than two complete lines, or nothing but comments.
    return "not a DXF drawing: it does not begin with a SECTION";
}

bool IsDxfName(const fs::path& p)
{
    std::string ext = p.extension().string();
    // The cast matters because tolower is undefined for negative char values other than EOF, which
    // non-ASCII names can hold.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".dxf";
}

// Gives the view a blank page of known size; both DXF paths call it before ImportDXF.
void WhitePage(lr::TLumeronVect& v, int w, int h)
{
    lr::TLRBitmap page(w, h, lr::lr24RGB);
    page.Fill(double(lr::clWhite));
    *v.Bitmap() = page;
    v.Update();
}

// Loads an object file (by content) or a DXF drawing (by extension) into the view.
bool LoadDrawing(lr::TLumeronVect& v, const std::string& name, std::string& error)
{
    std::error_code ec;
    // The error_code overload returns false on trouble instead of throwing. Directories and pipes
    // are refused here too.
    if (!fs::is_regular_file(name, ec)) {
        error = "cannot open '" + name + "': no such file";
        return false;
    }
    if (IsDxfName(name)) {
        // Checked before the import because ImportDXF only returns a bool, while this gives the
        // user a precise reason.
        if (const std::string why = NotDxfReason(name); !why.empty()) {
            error = "cannot read '" + name + "': " + why;
            return false;
        }
        WhitePage(v, kDefaultPage, kDefaultPage);
        if (!v.ImportDXF(name)) {
            error = "cannot read '" + name + "': damaged DXF drawing";
            return false;
        }
        return true;
    }
    // Two kinds of failure: false means the content is not an object file, an exception carries
    // its own reason. Catching it here lets the message name the file.
    try {
        if (v.LoadObjectsFromFile(name, false)) return true;
        error = "'" + name + "' is not a vector-object file";
    } catch (const std::exception& e) {
        error = "cannot read '" + name + "': " + e.what();
    }
    return false;
}

bool SaveByExtension(lr::TLRBitmap& picture, const std::string& out, std::string& error)
{
    // The type is settled before anything is written, so an unknown extension or a format without
    // a writer fails without touching the output.
    const int type = lr::FileTypeForSaving(out, false, true);
    if (type == 0) {
        error = "unknown output format for '" + out + "'";
        return false;
    }
    if (!lr::WriterAvailable(type)) {
        const lr::TLRFileFormatInfo* row = lr::FindFormatById(type);
        error = "cannot write " + std::string(row ? row->Description : "this format") + " files";
        return false;
    }
    lr::TLumeronIO io;
    io.AttachBitmap(&picture);
    // Must precede SaveToFile, which writes with the parameters held by io.
    if (type == lr::lrfPNG) SetPngOutput(io.Params());
    if (!io.SaveToFile(out, type)) {
        error = "cannot write '" + out + "'";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- render

int Render(int argc, char** argv)
{
    const TArgs a = Parse(argc, argv, {"--background", "--max-pixels"}, {"--no-antialias"});
    if (!a.error.empty()) return Usage(a.error);
    if (a.files.size() != 2) return Usage("render takes a drawing and an output file");
    // Set before the drawing and the background are read, so that the limit is in force for both.
    if (const std::string* m = Option(a, "--max-pixels"); m && !SetMaxPixels(*m))
        return Usage("--max-pixels needs a whole number of at least 1");
    lr::TLumeronVect v;
    std::string error;
    if (!LoadDrawing(v, a.files[0], error)) return Error(error);

    lr::TLRBitmap page;
    if (const std::string* bg = Option(a, "--background")) {
        std::error_code ec;
        if (!fs::is_regular_file(*bg, ec)) return Error("cannot open '" + *bg + "': no such file");
        lr::TLumeronIO io;
        io.AttachBitmap(&page);
        if (!io.LoadFromFile(*bg, true) || page.IsEmpty()) {
            // The load can also count as failed because the page is empty while the result is Ok;
            // a general text then stands in for the missing reason.
            const lr::TLRReadResult r = io.LastResult();
            return Error("cannot read '" + *bg + "': " + (r.Ok() ? std::string("unknown or damaged picture") : r.Text()));
        }
        // Brings the background to the same pixel format as the white page, so DrawObjects gets
        // one format in either case.
        if (page.PixelFormat() != lr::lr24RGB && !page.ConvertTo(lr::lr24RGB))
            return Error("cannot convert '" + *bg + "' to RGB");
    } else {
        // A white page that reaches the objects' right and bottom edges.
        const lr::TRect e = v.ObjectsExtent();
        // The page starts at 0,0 and not at the extent's left and top, so objects keep their
        // coordinates: an extent from 40,60 to 300,200 gives 300 x 200. The lower bound of 1 keeps
        // a drawing with no positive extent from asking for an empty page.
        const int w = std::max(1, e.right), h = std::max(1, e.bottom);
        if (w > kMaxPageSide || h > kMaxPageSide || int64_t(w) * h > kMaxPagePixels)
            return Error("the objects reach too far for a page");
        page = lr::TLRBitmap(w, h, lr::lr24RGB);
        page.Fill(double(lr::clWhite));
    }

    // Drawn in bitmap coordinates with the view's own drawing settings.
    v.DrawObjects(page, true, 0, lr::lrhAll, Option(a, "--no-antialias") == nullptr);
    if (!SaveByExtension(page, a.files[1], error)) return Error(error);
    return kOk;
}

// ---------------------------------------------------------------- objects

bool ParseUnit(const std::string& name, lr::TLRUnits& out)
{
    // Maps other spellings to the lower-case unit names compared below. No replacement is itself
    // an alias, so one pass is enough and the order of rows does not matter.
    static const char* const aliases[][2] = {{"px", "pixels"},  {"pixel", "pixels"}, {"inch", "inches"},
                                             {"in", "inches"},  {"meters", "m"},     {"centimeters", "cm"},
                                             {"millimeters", "mm"}, {"kilometers", "km"}, {"micron", "microns"},
                                             {"um", "microns"}, {"nm", "nanometers"}, {"ft", "feet"},
                                             {"yd", "yards"},   {"mi", "miles"}};
    QString want = QString::fromStdString(name).toLower();
    for (const auto& al : aliases)
        if (want == QLatin1String(al[0])) want = QLatin1String(al[1]);
    for (int u = 0; u < lr::lruUnitCount; ++u)
        if (lr::UnitName(lr::TLRUnits(u)).toLower() == want) {
            out = lr::TLRUnits(u);
            return true;
        }
    return false;
}

// The measure columns of one object as the tool prints them: a length, a perimeter and an
// area, or an angle.
QString MeasureColumns(const lr::TLRObjectMeasure& m, lr::TLRUnits unit, int digits, int precision)
{
    // Absent measures are left out rather than given an empty column, so a column's position does
    // not tell which measure it is. An object without any gives an empty string.
    QStringList cols;
    if (m.Length) cols << lr::MeasureText(*m.Length, unit, lr::lrvtLength, digits, precision);
    if (m.Perimeter) cols << lr::MeasureText(*m.Perimeter, unit, lr::lrvtLength, digits, precision);
    if (m.Area) cols << lr::MeasureText(*m.Area, unit, lr::lrvtArea, digits, precision);
    if (m.Angle) cols << lr::FormatMeasure(*m.Angle, digits, precision) + QChar(0x00B0);
    return cols.join(QLatin1Char('\t'));
}

int Objects(int argc, char** argv)
{
    const TArgs a = Parse(argc, argv, {"--unit", "--dpi", "--scale"}, {"--csv"});
    if (!a.error.empty()) return Usage(a.error);
    if (a.files.size() != 1) return Usage("objects takes one file");
    lr::TLRUnits unit = lr::lruPixels;
    if (const std::string* u = Option(a, "--unit"); u && !ParseUnit(*u, unit)) return Usage("unknown unit '" + *u + "'");
    // ParseNumber writes straight into dpi; the default stays only when --dpi is not given.
    double dpi = lr::GlobalSettings().DefaultDpiX;
    if (const std::string* d = Option(a, "--dpi"); d && (!ParseNumber(*d, dpi) || dpi <= 0))
        return Usage("--dpi needs a positive number");
    // Zero marks "not given"; it cannot come from the user, because --scale must be above zero.
    double scale = 0;
    if (const std::string* s = Option(a, "--scale"); s && (!ParseNumber(*s, scale) || scale <= 0))
        return Usage("--scale needs a positive number");

    lr::TLumeronVect v;
    std::string error;
    if (!LoadDrawing(v, a.files[0], error)) return Error(error);
    if (scale <= 0) scale = v.MeasureScale();  // the scale stored in the drawing
    // The one dpi value serves both axes, and the CSV header below repeats it along with the same
    // unit and scale.
    const std::vector<lr::TLRObjectMeasure> rows = lr::MeasureObjects(v, lr::UnitsPerPixel(unit, dpi, dpi, scale));
    if (Option(a, "--csv")) {
        lr::TLRMeasureCsvHeader h;
        h.Unit = unit;
        h.Scale = scale;
        h.DpiX = h.DpiY = dpi;
        h.Digits = v.FloatDigits();
        h.Precision = v.FloatPrecision();
        std::fputs(lr::MeasuresToCsv(rows, h).toUtf8().constData(), stdout);
        return kOk;
    }
    for (const lr::TLRObjectMeasure& m : rows) {
        // Dereferenced without a test because the handle was just returned by MeasureObjects for
        // this same view, which has not changed since.
        const lr::TLRVObject& o = *std::as_const(v).GetObj(m.Handle);
        QString line = QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6")
                           .arg(m.Handle)
                           .arg(QLatin1String(lr::ObjectKindName(o.Kind)))
                           .arg(o.Left)
                           .arg(o.Top)
                           .arg(o.Right)
                           .arg(o.Bottom);
        // Tested before the tab is added, so an object without measures ends after its six fixed
        // columns.
        const QString measure = MeasureColumns(m, unit, v.FloatDigits(), v.FloatPrecision());
        if (!measure.isEmpty()) line += '\t' + measure;
        std::printf("%s\n", line.toUtf8().constData());
    }
    return kOk;
}

// ---------------------------------------------------------------- dxf

int Dxf(int argc, char** argv)
{
    // Does not go through LoadDrawing: the input is treated as DXF whatever its extension, and the
    // page size comes from --size.
    const TArgs a = Parse(argc, argv, {"--size"}, {});
    if (!a.error.empty()) return Usage(a.error);
    if (a.files.size() != 2) return Usage("dxf takes a DXF drawing and an output file");
    int w = kDefaultPage, h = kDefaultPage;
    if (const std::string* s = Option(a, "--size"); s && !ParseSize(*s, w, h))
        return Usage("--size needs WIDTHxHEIGHT, each 1 to " + std::to_string(kMaxPageSide));
    std::error_code ec;
    if (!fs::is_regular_file(a.files[0], ec)) return Error("cannot open '" + a.files[0] + "': no such file");
    if (const std::string why = NotDxfReason(a.files[0]); !why.empty())
        return Error("cannot read '" + a.files[0] + "': " + why);
    lr::TLumeronVect v;
    WhitePage(v, w, h);
    if (!v.ImportDXF(a.files[0])) return Error("cannot read '" + a.files[0] + "': damaged DXF drawing");
    if (!v.SaveObjectsToFile(a.files[1])) return Error("cannot write '" + a.files[1] + "'");
    return kOk;
}

}  // namespace

// Accepts null, which argv[1] is when no command was given. A new command has to be added here and
// in RunDrawingCommand, where any name not compared runs Dxf.
bool IsDrawingCommand(const char* command)
{
    return command && (!std::strcmp(command, "render") || !std::strcmp(command, "objects") || !std::strcmp(command, "dxf"));
}

// Expects argv[1] to be a command that IsDrawingCommand accepts, as it is read without a test.
int RunDrawingCommand(int argc, char** argv)
{
    // Widgets need a GUI platform; the offscreen one never opens a window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to this count, so the variable has to outlive app; being
    // declared first, it is destroyed after it.
    int qtArgc = 1;  // the arguments are ours, not Qt's
    QApplication app(qtArgc, argv);
    lr::InstallIOHooks();
    // Failures that the commands do not handle themselves end as a message and status 1 instead of
    // terminating the process. The views are local to the command functions, so they are gone
    // before app is destroyed.
    try {
        const std::string cmd = argv[1];
        if (cmd == "render") return Render(argc, argv);
        if (cmd == "objects") return Objects(argc, argv);
        return Dxf(argc, argv);
    } catch (const std::exception& e) {
        return Error(e.what());
    } catch (...) {
        return Error("unexpected failure");
    }
}

}  // namespace lrtool
