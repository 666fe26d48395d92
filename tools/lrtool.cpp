// lrtool: the command-line front end of the library, for scripts and batch work.
// Exit status: 0 success, 1 the operation failed ("lrtool: error: ..." on stderr), 2 usage.
#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "io/LRFileFormats.h"
#include "io/LRIOHooks.h"
#include "io/LumeronIO.h"
#include "tools/LRToolDrawings.h"

namespace {

constexpr int kOk = 0, kFailed = 1, kUsage = 2;

const char* const kUsageText =
    "usage: lrtool info FILE\n"
    "       lrtool convert IN OUT [--page N] [--native] [--keep-params]\n";

int Usage(const char* why = nullptr)
{
    if (why) std::fprintf(stderr, "lrtool: %s\n", why);
    std::fputs(kUsageText, stderr);
    std::fputs(lrtool::kDrawingUsage, stderr);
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

bool Load(lr::TLumeronIO& io, const std::string& name, std::string& error)
{
    std::error_code ec;
    const bool isUrl = name.find("://") != std::string::npos;
    if (!isUrl && !std::filesystem::exists(std::filesystem::path(name), ec) && name.find("::") == std::string::npos) {
        error = "cannot open '" + name + "': no such file";
        return false;
    }
    if (!io.LoadFromFile(name, true)) {
        error = "cannot read '" + name + "': unknown or damaged picture";
        return false;
    }
    return true;
}

int Info(const std::string& file)
{
    lr::TLumeronIO io;
    std::string error;
    if (!Load(io, file, error)) return Error(error);
    const lr::TIOParams& p = io.Params();
    const lr::TLRBitmap& b = *io.Bitmap();
    const lr::TLRFileFormatInfo* row = lr::FindFormatById(p.FileType);
    std::printf("format=%s\n", row ? lr::DefaultExtension(*row).c_str() : "unknown");
    std::printf("width=%d\n", b.Width());
    std::printf("height=%d\n", b.Height());
    std::printf("bits_per_sample=%d\n", p.BitsPerSample);
    std::printf("samples_per_pixel=%d\n", p.SamplesPerPixel);
    std::printf("pixel_format=%s\n", lr::PixelFormatName(b.PixelFormat()));
    std::printf("dpi_x=%d\n", p.DpiX());
    std::printf("dpi_y=%d\n", p.DpiY());
    std::printf("pages=%d\n", p.ImageCount() > 0 ? p.ImageCount() : 1);
    return kOk;
}

// Convert means the same pixels in another format: the output depth follows the decoded
// picture (a palette only for a palette picture, 16-bit gray kept in 16 bits), and alpha is
// kept wherever the target format holds it. --keep-params writes with the parameters the
// source file gave instead; --native loads in the file's own pixel format.
int Convert(const std::string& in, const std::string& out, int page, bool native, bool keepParams)
{
    const int type = lr::FileTypeForSaving(out, false, true);
    if (type == 0) return Error("unknown output format for '" + out + "'");
    if (!lr::WriterAvailable(type)) {
        const lr::TLRFileFormatInfo* row = lr::FindFormatById(type);
        return Error("cannot write " + std::string(row ? row->Description : "this format") + " files");
    }
    lr::TLumeronIO io;
    io.SetNativePixelFormat(native);
    if (!keepParams) io.Params().BMP_HandleTransparency = true;
    if (page >= 0) io.Params().SetImageIndex(page);
    std::string error;
    if (!Load(io, in, error)) return Error(error);
    if (page > 0 && io.Params().ImageCount() > 0 && page >= io.Params().ImageCount())
        return Error("'" + in + "' has no page " + std::to_string(page));
    if (io.Bitmap()->IsEmpty()) return Error("'" + in + "' holds no picture");
    if (!keepParams && !native && io.Params().SamplesPerPixel == 1 && io.Params().BitsPerSample == 16 &&
        io.Bitmap()->PixelFormat() != lr::lr16g) {
        // 16-bit gray decodes to 8 bits unless loaded natively: load it again in 16 bits.
        io.SetNativePixelFormat(true);
        if (!Load(io, in, error)) return Error(error);
    }
    // The frame sets the depth from the pixel format the writer receives.
    lr::TLRGlobalSettings& g = lr::GlobalSettings();
    const bool oldAuto = g.AutoSetBitDepth;
    g.AutoSetBitDepth = !keepParams;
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
        std::fputs(kUsageText, stdout);
        std::fputs(lrtool::kDrawingUsage, stdout);
        return kOk;
    }
    if (cmd == "info") {
        if (argc != 3) return Usage("info takes one file");
        return Info(argv[2]);
    }
    if (cmd == "convert") {
        std::vector<std::string> files;
        int page = -1;
        bool native = false, keepParams = false;
        for (int i = 2; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--page") {
                if (i + 1 >= argc || !ParsePage(argv[i + 1], page)) return Usage("--page needs a number");
                ++i;
            } else if (a == "--native") {
                native = true;
            } else if (a == "--keep-params") {
                keepParams = true;
            } else if (a.size() > 1 && a[0] == '-' && a.rfind("--", 0) == 0) {
                return Usage(("unknown option " + a).c_str());
            } else {
                files.push_back(a);
            }
        }
        if (files.size() != 2) return Usage("convert takes an input and an output file");
        return Convert(files[0], files[1], page, native, keepParams);
    }
    return Usage(("unknown command '" + cmd + "'").c_str());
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
