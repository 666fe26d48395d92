/*
 * Holds what the lrtool commands have in common: the help text, the parser behind --max-pixels and
 * the PNG write settings. SetMaxPixels changes the library's global image limits, so a command has
 * to call it before it opens a picture. SetPngOutput only edits the parameters it is handed and
 * has to run before the save that uses them.
 */
#include "tools/LRToolCommon.h"

#include <cstdint>

#include "core/IOParams.h"
#include "io/LRImageLimits.h"

namespace lrtool {

// One string joined from adjacent literals, so each line needs its own \n. The text repeats values
// set in code, such as the 1000x1000 DXF page and exit statuses 0, 1 and 2; change both together.
const char* const kUsageText =
    "usage: lrtool COMMAND ARGUMENTS [OPTIONS]\n"
    "\n"
    "  lrtool info FILE [--max-pixels N]\n"
    "      Prints key=value lines read from the file's headers, without decoding the pixels:\n"
    "      format, width, height, bits_per_sample, samples_per_pixel, pixel_format (what a\n"
    "      plain load gives), dpi_x, dpi_y, pages.\n"
    "  lrtool convert IN OUT [--page N] [--native] [--keep-params] [--partial] [--format EXT]\n"
    "                [--max-pixels N]\n"
    "      Reads IN (by its extension, then by its content) and writes OUT in the format of\n"
    "      OUT's extension, keeping the pixels and the alpha the target format can hold.\n"
    "      An existing OUT that is not a regular file (a FIFO, /dev/null) is written\n"
    "      directly; a regular file is replaced only when everything was written.\n"
    "      --page N        the page or frame to read, counted from 0 (the first is 0, as in\n"
    "                      IN::0); info's pages= gives how many there are\n"
    "      --native        load in the file's own sample layout (16-bit gray, CMYK, ...)\n"
    "      --keep-params   write with the parameters IN gave rather than the decoded depth\n"
    "      --partial       write a picture that could be read only in part (a warning, exit 0)\n"
    "      --format EXT    write in the format of extension EXT (bmp, png, ...) whatever OUT\n"
    "                      is named\n"
    "  lrtool render DRAWING.lrv OUT [--background IMAGE] [--no-antialias] [--max-pixels N]\n"
    "      Draws the objects of a drawing (or a DXF file) over IMAGE or a white page.\n"
    "  lrtool objects FILE [--unit NAME] [--dpi N] [--scale S] [--csv]\n"
    "      Lists the objects of a drawing with their measures.\n"
    "  lrtool dxf IN.dxf OUT.lrv [--size WxH]\n"
    "      Imports a DXF drawing onto a page of WxH pixels (default 1000x1000).\n"
    "  lrtool --version     prints the version\n"
    "  lrtool --help        prints this text\n"
    "\n"
    "  --max-pixels N       refuses pictures of more than N pixels before reading them\n"
    "                       (default 268435456)\n"
    "\n"
    "Exit status: 0 done, 1 failed (\"lrtool: error: ...\" on standard error), 2 usage error.\n";

bool SetMaxPixels(const std::string& text)
{
    // Eighteen digits give at most 999999999999999999, which fits int64_t, so the loop below
    // cannot overflow. Leading zeros count towards the length.
    if (text.empty() || text.size() > 18) return false;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    // Catches "0" and "000"; a minus sign already failed the digit test.
    if (v < 1) return false;
    // Starts from the current limits so that only MaxPixels changes and the other limits keep
    // their values.
    lr::TLRImageLimits l = lr::ImageLimits();
    l.MaxPixels = v;
    lr::SetImageLimits(l);
    return true;
}

void SetPngOutput(lr::TIOParams& params)
{
    params.PNG_Filter = 5;       // every filter, chosen row by row
    params.PNG_Compression = 6;  // zlib's default level
}

}  // namespace lrtool
