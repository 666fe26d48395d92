// lrtool: the command-line front end of the library, for scripts and batch work.
// Exit status: 0 success, 1 the operation failed ("lrtool: error: ..." on stderr), 2 usage.
#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/LRFileFormats.h"
#include "io/LRIOHooks.h"
#include "io/LumeronIO.h"
#include "io/codecs/LRBmp.h"
#include "io/codecs/LRPnm.h"
#include "tools/LRToolCommon.h"
#include "tools/LRToolDrawings.h"

namespace {

constexpr int kOk = 0, kFailed = 1, kUsage = 2;

int Usage(const std::string& why = {})
{
    if (!why.empty()) std::fprintf(stderr, "lrtool: %s\n", why.c_str());
    std::fputs(lrtool::kUsageText, stderr);
    return kUsage;
}

int Error(const std::string& text)
{
    std::fprintf(stderr, "lrtool: error: %s\n", text.c_str());
    return kFailed;
}

bool ParsePage(const char* s, int& page)
{
    if (!s || !*s || std::strlen(s) > 9) return false;
    int v = 0;
    for (const char* p = s; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
    }
    page = v;
    return true;
}

// "cannot read 'x.png': truncated: row 812 of 3000", from the load's own result.
std::string ReadError(const lr::TLumeronIO& io, const std::string& name)
{
    const lr::TLRReadResult r = io.LastResult();
    if (r.Code == lr::lrrIOError) return "cannot open '" + name + "': " + r.Message;
    return "cannot read '" + name + "': " + (r.Ok() ? std::string("unknown or damaged picture") : r.Text());
}

enum TLoad { ldFailed, ldPartial, ldWhole };

TLoad Load(lr::TLumeronIO& io, const std::string& name, std::string& error)
{
    if (io.LoadFromFile(name, true) && !io.Bitmap()->IsEmpty()) return ldWhole;
    error = ReadError(io, name);
    return io.LastResult().Partial() && !io.Bitmap()->IsEmpty() ? ldPartial : ldFailed;
}

// The pixel format a plain load (not native) gives a picture of these parameters: 1-bit
// black-and-white stays 1-bit, everything else becomes 24-bit RGB.
const char* PlainPixelFormat(const lr::TIOParams& p)
{
    if (p.BitsPerSample != 1 || p.SamplesPerPixel != 1) return lr::PixelFormatName(lr::lr24RGB);
    const lr::TRGB black{0, 0, 0}, white{255, 255, 255};
    const auto& pal = p.Palette;
    const bool bw = pal.empty() || (pal.size() == 2 && ((pal[0] == black && pal[1] == white) ||
                                                        (pal[0] == white && pal[1] == black)));
    return lr::PixelFormatName(bw ? lr::lr1g : lr::lr24RGB);
}

int Info(const std::string& file)
{
    lr::TLumeronIO io;
    if (!io.LoadParamsFromFile(file)) return Error(ReadError(io, file));
    const lr::TIOParams& p = io.Params();
    const lr::TLRFileFormatInfo* row = lr::FindFormatById(p.FileType);
    std::printf("format=%s\n", row ? lr::DefaultExtension(*row).c_str() : "unknown");
    std::printf("width=%d\n", p.Width);
    std::printf("height=%d\n", p.Height);
    std::printf("bits_per_sample=%d\n", p.BitsPerSample);
    std::printf("samples_per_pixel=%d\n", p.SamplesPerPixel);
    std::printf("pixel_format=%s\n", PlainPixelFormat(p));
    std::printf("dpi_x=%d\n", p.DpiX());
    std::printf("dpi_y=%d\n", p.DpiY());
    std::printf("pages=%d\n", p.ImageCount() > 0 ? p.ImageCount() : 1);
    return kOk;
}

struct TConvertOptions {
    int page = -1;
    bool native = false, keepParams = false, partial = false;
    std::string format;  // output format by extension name; empty: OUT's extension
};

// A format name as an extension ("bmp", ".BMP"), for outputs without one (/dev/null, a FIFO).
bool ValidFormatName(const std::string& s)
{
    const size_t b = !s.empty() && s[0] == '.' ? 1 : 0;
    if (s.size() <= b || s.size() - b > 10) return false;
    for (size_t i = b; i < s.size(); ++i)
        if (!((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= '0' && s[i] <= '9'))) return false;
    return true;
}

// A raw 8-bit colour PPM written as a plain BMP goes through blocks of rows: the picture is
// never held whole, so memory stays small whatever its size, and the bytes are those the
// whole load and save give. -1: not such a file (the whole path takes it and reports).
int ConvertRows(const std::string& in, const std::string& out)
{
    // Rows are read by seeking, and a FIFO's bytes could not be read twice.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(in, ec)) return -1;
    lr::TLRFileStream f;
    if (!f.Open(in, lr::TLRFileStream::fmRead)) return -1;
    lr::TLumeronIO io;  // the parameters a whole load starts from
    lr::TIOParams p;
    p.Assign(io.Params());
    lr::TLRPnmRawRows rows;
    if (!rows.Open(f, p)) return -1;
    p.BMP_HandleTransparency = true;
    p.SetBitDepthFromPixelFormat(lr::lr24RGB, lr::lrfBMP);
    lr::TLRSafeFileWriter w(out);
    if (!w.IsOpen()) return Error("cannot write '" + out + "'");
    bool readFailed = false;
    lr::TLRLocalProgress run;
    lr::WriteBMP24Rows(w.Stream(), rows.Width(), rows.Height(), p, run.prog,
                       [&](int first, int count, uint8_t* o, int64_t stride) {
                           readFailed = !rows.ReadRows(first, count, o, stride);
                           return !readFailed;
                       });
    if (readFailed) return Error("cannot read '" + in + "': the file changed or could not be read");
    if (run.aborting || !w.Commit()) return Error("cannot write '" + out + "'");
    return kOk;
}

// Convert means the same pixels in another format: the output depth follows the decoded
// picture (a palette only for a palette picture, 16-bit gray kept in 16 bits), and alpha is
// kept wherever the target format holds it. --keep-params writes with the parameters the
// source file gave instead; --native loads in the file's own pixel format.
int Convert(const std::string& in, const std::string& out, const TConvertOptions& o)
{
    const std::string ext = o.format.empty() ? std::string() : "." + o.format.substr(o.format[0] == '.' ? 1 : 0);
    const int type = lr::FileTypeForSaving(o.format.empty() ? std::filesystem::path(out) : std::filesystem::path("out" + ext), false, true);
    if (type == 0 && !o.format.empty()) return Error("unknown output format '" + o.format + "'");
    if (type == 0) return Error("unknown output format for '" + out + "' (--format names one)");
    if (!lr::WriterAvailable(type)) {
        const lr::TLRFileFormatInfo* row = lr::FindFormatById(type);
        return Error("cannot write " + std::string(row ? row->Description : "this format") + " files");
    }
    if (type == lr::lrfBMP && !o.native && !o.keepParams && o.page < 0) {
        if (const int done = ConvertRows(in, out); done >= 0) return done;
    }
    lr::TLumeronIO io;
    io.SetNativePixelFormat(o.native);
    if (!o.keepParams) io.Params().BMP_HandleTransparency = true;
    if (o.page >= 0) io.Params().SetImageIndex(o.page);
    std::string error;
    TLoad got = Load(io, in, error);
    if (got == ldWhole && o.page > 0 && io.Params().ImageCount() > 0 && o.page >= io.Params().ImageCount()) {
        const int n = io.Params().ImageCount();
        return Error("'" + in + "' has no page " + std::to_string(o.page) + " (pages are counted from 0; it has " +
                     std::to_string(n) + (n == 1 ? " page)" : " pages)"));
    }
    if (got == ldWhole && !o.keepParams && !o.native && io.Params().SamplesPerPixel == 1 &&
        io.Params().BitsPerSample == 16 && io.Bitmap()->PixelFormat() != lr::lr16g) {
        // 16-bit gray decodes to 8 bits unless loaded natively: load it again in 16 bits.
        io.SetNativePixelFormat(true);
        got = Load(io, in, error);
    }
    if (got == ldFailed) return Error(error);
    if (got == ldPartial) {
        if (!o.partial) return Error(error + " (--partial writes the rows that were read)");
        std::fprintf(stderr, "lrtool: warning: %s; writing the part that was read\n", error.c_str());
    }
    if (type == lr::lrfPNG && !o.keepParams) lrtool::SetPngOutput(io.Params());
    // The frame sets the depth from the pixel format the writer receives.
    lr::TLRGlobalSettings& g = lr::GlobalSettings();
    const bool oldAuto = g.AutoSetBitDepth;
    g.AutoSetBitDepth = !o.keepParams;
    // A partial load leaves the abort flag set; the write starts afresh.
    io.SetAborting(false);
    const bool saved = io.SaveToFile(out, type);
    g.AutoSetBitDepth = oldAuto;
    if (!saved) return Error("cannot write '" + out + "'");
    return kOk;
}

int Run(int argc, char** argv)
{
    if (argc < 2) return Usage();
    const std::string cmd = argv[1];
    if (cmd == "-h" || cmd == "--help" || cmd == "help") {
        std::fputs(lrtool::kUsageText, stdout);
        return kOk;
    }
    if (cmd == "--version" || cmd == "-V") {
        std::printf("lrtool %s\n", lr::TLumeronIO::LumeronVersion().c_str());
        return kOk;
    }
    if (cmd != "info" && cmd != "convert") return Usage("unknown command '" + cmd + "'");
    std::vector<std::string> files;
    TConvertOptions o;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool isConvert = cmd == "convert";
        if (a == "--max-pixels") {
            if (i + 1 >= argc || !lrtool::SetMaxPixels(argv[i + 1])) return Usage("--max-pixels needs a whole number of at least 1");
            ++i;
        } else if (isConvert && a == "--page") {
            if (i + 1 >= argc || !ParsePage(argv[i + 1], o.page)) return Usage("--page needs a page number, counted from 0");
            ++i;
        } else if (isConvert && a == "--native") {
            o.native = true;
        } else if (isConvert && a == "--keep-params") {
            o.keepParams = true;
        } else if (isConvert && a == "--partial") {
            o.partial = true;
        } else if (isConvert && a == "--format") {
            if (i + 1 >= argc || !ValidFormatName(argv[i + 1])) return Usage("--format needs a format's file extension, like bmp");
            o.format = argv[++i];
        } else if (a.size() > 1 && a.rfind("--", 0) == 0) {
            return Usage("unknown option " + a + " for " + cmd);
        } else {
            files.push_back(a);
        }
    }
    if (cmd == "info") {
        if (files.size() != 1) return Usage("info takes one file");
        return Info(files[0]);
    }
    if (files.size() != 2) return Usage("convert takes an input and an output file");
    return Convert(files[0], files[1], o);
}

}  // namespace

// Qt's plug-ins report oddities of hostile files as warnings; standard error is kept for
// lrtool's own messages.
static void QuietQt(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type == QtFatalMsg) std::fprintf(stderr, "lrtool: error: %s\n", msg.toLocal8Bit().constData());
}

int main(int argc, char** argv)
{
    qInstallMessageHandler(QuietQt);
    // The drawing commands run a vector view and bring their own application object.
    if (argc >= 2 && lrtool::IsDrawingCommand(argv[1])) return lrtool::RunDrawingCommand(argc, argv);
    // Qt's image plug-ins and the network need an application object; no window is opened.
    int qtArgc = 1;  // the arguments are ours, not Qt's
    QCoreApplication app(qtArgc, argv);
    lr::InstallIOHooks();
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        return Error(e.what());
    } catch (...) {
        return Error("unexpected failure");
    }
}
