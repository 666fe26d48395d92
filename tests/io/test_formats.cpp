/*
 * Checks how the library maps files to numeric format types: the registry rows, look-ups by
 * extension, the type chosen for saving, detection by content, and a row added at run time.
 * Helpers build small byte buffers that carry a signature and the header fields around it. Detect
 * passes such a buffer to DetectStreamType through a memory stream, while TempFile puts it on disk
 * for DetectFileType. The registry and the WICFileTypes setting are shared state: tests that
 * change the setting put it back at their end, and the added row is not taken out here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "core/LRGlobalSettings.h"
#include "core/LRStream.h"
#include "io/LRFileFormats.h"
#include "platform/LRQtImageReader.h"

using namespace lr;

namespace {

using Bytes = std::vector<uint8_t>;

// Grows the buffer but never cuts it: a size below the current one, such as the default 0 of Text
// and Bin, leaves the bytes as they are.
Bytes Pad(Bytes b, size_t size, uint8_t fill = 0)
{
    b.resize(std::max(size, b.size()), fill);
    return b;
}
// N counts the literal's closing zero, hence N - 1. Text measures with strlen instead and would
// stop at the first embedded zero, so "RIFF\x10\0..." would end after 5 bytes.
template <size_t N>
Bytes Bin(const char (&s)[N], size_t size = 0)  // a literal with embedded zero bytes
{
    return Pad(Bytes(s, s + N - 1), size);
}
Bytes Text(const char* s, size_t size = 0)
{
    Bytes b(s, s + std::strlen(s));
    return Pad(b, size);
}
// Writes at an absolute offset and first grows the buffer with zeros if the value would run past
// its end, so headers can be filled in field by field.
void Put16(Bytes& b, size_t off, uint16_t v, bool le = true)
{
    if (b.size() < off + 2) b.resize(off + 2);
    b[off] = le ? uint8_t(v) : uint8_t(v >> 8);
    b[off + 1] = le ? uint8_t(v >> 8) : uint8_t(v);
}
void Put32(Bytes& b, size_t off, uint32_t v, bool le = true)
{
    if (b.size() < off + 4) b.resize(off + 4);
    // Byte i takes bits 8 * i upward in little-endian order, or starts from the top in big-endian
    // order: for i = 0 the shift is 0 or 24.
    for (int i = 0; i < 4; ++i) b[off + size_t(i)] = uint8_t(v >> (le ? 8 * i : 8 * (3 - i)));
}

// A classic little-endian TIFF with one directory at offset 8 holding the given tags
// (tag, type, count, value).
Bytes Tiff(std::vector<std::array<uint32_t, 4>> tags, const char* order = "II", size_t size = 256)
{
    // The first letter of the order mark sets the byte order of every later field, so "MM" gives a
    // consistent big-endian file.
    const bool le = order[0] == 'I';
    Bytes b = Text(order);
    Put16(b, 2, 42, le);
    Put32(b, 4, 8, le);
    Put16(b, 8, uint16_t(tags.size()), le);
    // Entries follow the 2-byte count at offset 8 and take 12 bytes each, so entry i starts at 10
    // + 12 * i. With two tags they end at 34, and the zero padding after them reads as "no further
    // directory".
    size_t off = 10;
    for (auto& t : tags) {
        Put16(b, off, uint16_t(t[0]), le);
        Put16(b, off + 2, uint16_t(t[1]), le);
        Put32(b, off + 4, t[2], le);
        // A 16-bit value (type 3) sits at the start of the 4-byte value field. In a big-endian
        // file Put32 would store 64 as 00 00 00 40, and a reader of the first two bytes would get
        // 0.
        if (t[1] == 3) Put16(b, off + 8, uint16_t(t[3]), le);
        else Put32(b, off + 8, t[3], le);
        off += 12;
    }
    return Pad(b, size);
}
// Tags 256 and 257 are width and height, 64 x 48 here. The table below shows that leaving out the
// height is enough for the data to be refused.
Bytes PlainTiff(size_t size = 256) { return Tiff({{256, 3, 1, 64}, {257, 3, 1, 48}}, "II", size); }

// The directory is 6 bytes plus 16 per entry, so it ends at 22 for one entry and at 38 for two.
// Image data must not start before that end: offset 22 is accepted and 21 refused for one entry,
// 38 accepted and 30 refused for two. All entries share the same dataOffset.
Bytes Icon(int kind, uint32_t dataOffset, int count = 1)
{
    Bytes b(6 + 16 * size_t(count), 0);
    Put16(b, 2, uint16_t(kind));
    Put16(b, 4, uint16_t(count));
    for (int i = 0; i < count; ++i) {
        size_t e = 6 + 16 * size_t(i);
        b[e] = 16;
        b[e + 1] = 16;
        Put32(b, e + 8, 40);
        Put32(b, e + 12, dataOffset);
    }
    return Pad(b, 80);
}

// An 18-byte header followed by 64 zero bytes, enough for 4 x 4 pixels at up to 32 bits. Targa has
// no signature at its start, so detection has to rest on the plausibility of type, depth and size;
// the table spoils one of these at a time.
Bytes Targa(int type, int depth, int w = 4, int h = 4)
{
    Bytes b(18 + 64, 0);
    b[2] = uint8_t(type);
    b[16] = uint8_t(depth);
    Put16(b, 12, uint16_t(w));
    Put16(b, 14, uint16_t(h));
    return b;
}

Bytes Png()
{
    Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return Pad(b, 40);
}

// Puts the start marker after a run of filler bytes, to find how far detection searches: the table
// expects a hit at offset 149 and none at 150.
Bytes Jpeg(size_t prefix)
{
    Bytes b(prefix, 'x');
    for (uint8_t c : {0xFF, 0xD8, 0xFF, 0xE0}) b.push_back(c);
    return Pad(b, prefix + 64);
}

int Detect(const Bytes& b)
{
    TLRMemoryStream s(b.data(), int64_t(b.size()));
    return DetectStreamType(s);
}

// The stream is a temporary, so it is flushed and closed at the end of that statement and the file
// is complete when the path is returned. A second call with the same name replaces the content.
std::filesystem::path TempFile(const std::string& name, const Bytes& b)
{
    auto dir = std::filesystem::temp_directory_path() / "lr_h6_formats";
    std::filesystem::create_directories(dir);
    auto p = dir / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return p;
}

}  // namespace

TEST(Formats, RegistryRowsInOrder)
{
    auto rows = RegisteredFormats();
    std::vector<int> types;
    for (auto* r : rows) types.push_back(r->FileType);
    const std::vector<int> builtIn = {1, 2, 3, 4, 5, 21, 6, 7, 8, 28, 9, 10, 11, 12, 16, 13, 14, 17, 18, 19, 20, 24,
                                      25, 27, 26, 31};
    // The size is asserted before the iterator ranges are built, since a shorter list would make
    // them run past the end. Only the leading rows are compared, so rows registered later by
    // plug-ins do not disturb the test.
    ASSERT_GE(types.size(), builtIn.size());
    EXPECT_EQ(std::vector<int>(types.begin(), types.begin() + long(builtIn.size())), builtIn);
    const std::vector<int> platform = {29, 32, 33, 34, 99};
    ASSERT_GE(types.size(), builtIn.size() + platform.size());  // the platform reader is present
    EXPECT_EQ(std::vector<int>(types.begin() + long(builtIn.size()),
                               types.begin() + long(builtIn.size() + platform.size())),
              platform);
    EXPECT_EQ(FindFormatById(5)->Description, "Windows Bitmap");
    EXPECT_EQ(FindFormatById(0), nullptr);
    EXPECT_EQ(FindFormatById(15), nullptr);  // AVI has no row
    // A row may lack any of its routines: type 7 can be read but not written, type 17 has no
    // reader, and type 3 has no routine for counting images. Callers have to test a routine before
    // they call it.
    EXPECT_TRUE(FindFormatById(7)->ReadRoutine);
    EXPECT_FALSE(FindFormatById(7)->WriteRoutine);
    EXPECT_FALSE(FindFormatById(17)->ReadRoutine);
    EXPECT_TRUE(FindFormatById(34)->CountRoutine);
    EXPECT_FALSE(FindFormatById(3)->CountRoutine);
}

// The look-up ignores case and a leading dot. A type can come back without standing in the row
// list above, as 22 and 23 do, while "avi" gives 0 here although detection by content knows it as
// 15.
TEST(Formats, ExtensionLookups)
{
    EXPECT_EQ(FileTypeFromExtension("jpg"), 3);
    EXPECT_EQ(FileTypeFromExtension(".JFIF"), 3);
    EXPECT_EQ(FileTypeFromExtension("Tiff"), 1);
    EXPECT_EQ(FileTypeFromExtension("dng"), 20);
    EXPECT_EQ(FileTypeFromExtension("v2"), 28);
    EXPECT_EQ(FileTypeFromExtension("mp4"), 23);
    EXPECT_EQ(FileTypeFromExtension(".wmv"), 22);
    EXPECT_EQ(FileTypeFromExtension("avi"), 0);
    EXPECT_EQ(FileTypeFromExtension("xyz"), 0);
    EXPECT_EQ(FileTypeFromExtension(""), 0);
    EXPECT_EQ(DefaultExtension(*FindFormatById(11)), "targa");
    EXPECT_EQ(ExtensionCount(5), 3);
    EXPECT_EQ(ExtensionAt(5, 2), "RLE");
    // Indexes are zero-based, so with three extensions index 2 is the last; one past it gives an
    // empty string rather than a failure.
    EXPECT_EQ(ExtensionAt(5, 3), "");
    // Type 21 has a row but no extensions, so it cannot be found by file name.
    EXPECT_EQ(ExtensionCount(21), 0);
}

TEST(Formats, OtherPlatformRowFollowsSetting)
{
    auto& wic = GlobalSettings().WICFileTypes;
    // A copy is needed because wic is a reference to the live setting. The checks below are
    // EXPECTs, which do not leave the test when they fail, so the last line still restores the old
    // value.
    const std::string old = wic;
    wic = "*.abc;*.xyz";
    // The row's extension list follows the setting at the time of the look-up: "*." is dropped and
    // letters become upper case. After the change to "*.qqq" below, "xyz" is unknown again at
    // once.
    EXPECT_EQ(FindFormatById(99)->Extensions, "ABC;XYZ");
    EXPECT_EQ(FileTypeFromExtension("XYZ"), 99);
    EXPECT_EQ(FileTypeForSaving("a/b.abc", false, true), 99);
    wic = "*.qqq";
    EXPECT_EQ(FindFormatById(99)->Extensions, "QQQ");
    EXPECT_EQ(FileTypeFromExtension("xyz"), 0);
    wic = old;
}

// The same name can give different types depending on the two flags: "a.avi" is 15 with video set
// and 0 without, and "a.mp4" is 23 with reg set and 0 without. A name with no extension gives 0.
TEST(Formats, SaveSideChain)
{
    struct Case { const char* name; bool video; bool reg; int type; };
    const Case cases[] = {
        {"a.jpg", false, true, 3},    {"a.JPE", false, true, 3},     {"a.jp2", false, true, 13},
        {"a.j2c", false, true, 14},   {"a.pcx", false, true, 4},     {"a.dcx", false, true, 19},
        {"a.gif", false, true, 2},    {"a.g3n", false, true, 1},     {"a.png", false, true, 8},
        {"a.rle", false, true, 5},    {"a.vst", false, true, 11},    {"a.ppm", false, true, 12},
        {"a.ico", false, true, 6},    {"a.wbmp", false, true, 16},   {"a.eps", false, true, 17},
        {"a.pdf", false, true, 18},   {"a.psb", false, true, 24},    {"a.jxr", false, true, 29},
        {"a.dds", false, true, 32},   {"a.avif", false, true, 33},   {"a.zip", false, true, 8292},
        {"a.webp", false, true, 34},  {"a.dcm", false, true, 28},    {"a.all", false, true, 27},
        {"a.lyr", false, true, 26},   {"a.cur", false, true, 7},     {"a.emf", false, true, 10},
        {"a.wmf", false, true, 9},    {"a.lrv", false, true, 25},    {"a.svg", false, true, 31},
        {"a.nef", false, true, 20},   {"a.avi", true, true, 15},     {"a.avi", false, true, 0},
        {"a.mp4", false, true, 23},   {"a.mp4", false, false, 0},    {"noext", false, true, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(FileTypeForSaving(c.name, c.video, c.reg), c.type) << c.name;
}

// Many valid samples have a twin that breaks one condition, such as a length one byte too short or
// a field just out of range. When a detection rule changes, the pair shows which side of the
// boundary moved.
TEST(Formats, ContentDetectionTable)
{
    Bytes gif = Text("GIF89a", 14);
    Bytes dicom = Pad({}, 200);
    // DICOM has a 128-byte preamble before its mark, so the mark lies at offset 128 and the first
    // bytes say nothing.
    std::memcpy(dicom.data() + 128, "DICM", 4);
    Bytes dcx(64, 0);
    Put32(dcx, 0, 0x3ADE68B1u);
    // The page offsets start at 4 and a zero ends the list, so this file has one page at 20. The
    // bad copy adds a second page at 5000, far outside its 64 bytes.
    Put32(dcx, 4, 20);
    Bytes dcxBad = dcx;
    Put32(dcxBad, 8, 5000);
    Bytes wmf(40, 0);
    Put16(wmf, 0, 1);
    Put16(wmf, 2, 9);
    Bytes wmfPlaceable(80, 0);
    // The placeable form puts a 22-byte header in front, so the same two fields as in wmf, type 1
    // and header size 9, move to offsets 22 and 24.
    Put32(wmfPlaceable, 0, 0x9AC6CDD7u);
    Put16(wmfPlaceable, 22, 1);
    Put16(wmfPlaceable, 24, 9);
    Bytes emf(100, 0);
    Put32(emf, 0, 1);
    // Stored little-endian this value reads " EMF" in the file, 40 bytes into the first record.
    Put32(emf, 40, 0x464D4520u);
    Bytes psd = Text("8BPS", 40);
    // PSD fields are big-endian: version 1, 3 channels, 8 bits per channel and colour mode 3. The
    // copy below changes just the depth to 20.
    Put16(psd, 4, 1, false);
    Put16(psd, 12, 3, false);
    Put16(psd, 22, 8, false);
    Put16(psd, 24, 3, false);
    Bytes psdBadDepth = psd;
    Put16(psdBadDepth, 22, 20, false);
    Bytes jp2(40, 0);
    Put32(jp2, 0, 12, false);
    Put32(jp2, 4, 0x6A502020u, false);
    Put32(jp2, 8, 0x0D0A870Au, false);
    Bytes j2k(40, 0);
    Put16(j2k, 0, 0xFF4F, false);
    Put16(j2k, 2, 0xFF51, false);
    Bytes avi = Bin("RIFF\x10\0\0\0AVI LIST", 40);
    Bytes layers = Text("LUMERONLAYERS", 40);
    layers[21] = 1;
    Bytes layersZero = Text("LUMERONLAYERS", 40);
    // The layer file is wrapped behind a 4-byte length that counts itself: 4 + 40 = 44. That
    // number is also the offset at which "LRVW" starts, so the two parts must stay adjacent.
    Bytes advanced(4, 0);
    advanced.insert(advanced.end(), layers.begin(), layers.end());
    Put32(advanced, 0, uint32_t(advanced.size()));
    for (char c : std::string("LRVW")) advanced.push_back(uint8_t(c));
    advanced = Pad(advanced, advanced.size() + 16);
    // BigTIFF uses version 43, 8-byte offsets and 20-byte entries. The directory is at 16, its
    // 64-bit count fills 16 to 23, and so the two entries begin at 24 and 44.
    Bytes bigTiff = Text("II", 64);
    Put16(bigTiff, 2, 43);
    Put16(bigTiff, 4, 8);
    Put32(bigTiff, 8, 16);
    Put32(bigTiff, 16, 2);  // 64-bit count
    Put16(bigTiff, 24, 256);
    Put16(bigTiff, 26, 3);
    Put32(bigTiff, 28, 1);
    Put16(bigTiff, 44, 257);
    Put16(bigTiff, 46, 3);
    Put32(bigTiff, 48, 1);
    bigTiff = Pad(bigTiff, 128);
    // This directory has neither tag 256 nor 257, yet it must be reported as 29 rather than 0.
    Bytes hdp = Tiff({{48256, 4, 1, 0}, {48257, 4, 1, 0}, {48129, 4, 1, 0}, {48320, 4, 1, 0}, {48321, 4, 1, 0}});
    Bytes dng = Tiff({{256, 3, 1, 64}, {257, 3, 1, 48}, {50706, 1, 4, 0x01040000}});
    Bytes cfa = Tiff({{256, 3, 1, 64}, {257, 3, 1, 48}, {262, 3, 1, 32803}});
    // This buffer and the next carry the same tags and differ just in size: 64 x 48 counts as a
    // raw file (20), 640 x 480 as an ordinary TIFF (1).
    Bytes smallRaw = Tiff({{256, 3, 1, 64}, {257, 3, 1, 48}, {330, 4, 1, 0}, {37398, 1, 4, 0}});
    Bytes bigSub = Tiff({{256, 3, 1, 640}, {257, 3, 1, 480}, {330, 4, 1, 0}, {37398, 1, 4, 0}});
    Bytes orf = Tiff({{256, 3, 1, 64}, {257, 3, 1, 48}});
    orf[2] = 'R';
    orf[3] = 'O';
    Put32(orf, 4, 8);
    Bytes cr2 = PlainTiff();
    // The two letters read as a little-endian count of 0x5243 = 21059 entries, far more than 256
    // bytes can hold.
    cr2[8] = 'C';  // "CR" at 8 breaks the directory count, so it is not a TIFF
    cr2[9] = 'R';
    Bytes tiffWithDicom = PlainTiff(256);
    // The directory ends long before offset 128, so this stays a well-formed TIFF. The DICOM mark
    // must win over it.
    std::memcpy(tiffWithDicom.data() + 128, "DICM", 4);
    Bytes tiffNoHeight = Tiff({{256, 3, 1, 64}});
    Bytes tiffBadOffset = PlainTiff();
    Put32(tiffBadOffset, 4, 100000);
    Bytes pnm = Text("P6\n# made by hand\n3 2\n255\n", 64);
    Bytes pnmZero = Text("P5 0 2 255 ", 32);
    Bytes pnmShort = Text("P2 12", 0);
    Bytes pcxRaw(200, 0);
    pcxRaw[0] = 0x0A;
    pcxRaw[1] = 5;
    Bytes pcxRaw6 = pcxRaw;
    pcxRaw6[1] = 6;
    Bytes lrv = Text("LRVW", 32);
    const Bytes tiff = PlainTiff(), png = Png(), icon = Icon(1, 22);
    // Cuts a sample to its first n bytes for the length checks; n must not exceed the sample's
    // size.
    auto head = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + long(n)); };
    // The fourth character is the version: 'W' is 87 and accepted, while 'X' (88) and '0' (48) are
    // refused.
    Bytes lrvOld = Text("LRV0", 32);
    Bytes lrvHigh = Text("LRVX", 32);

    struct Case { const char* name; Bytes data; int type; };
    const std::vector<Case> cases = {
        {"JFIF stream header", Text("JFIF", 13), 3},
        {"JFIF header too short", Text("JFIF", 12), 0},
        {"GIF", gif, 2},
        {"GIF at 13 bytes", Text("GIF89a", 13), 0},
        {"PCX2 header", Text("PCX2", 13), 4},
        {"PCX2 header at 12 bytes", Text("PCX2", 12), 0},
        {"PCX old header", Text("PCX", 5), 4},
        {"PCX old header at 4 bytes", Text("PCX", 4), 0},
        {"PCX manufacturer", pcxRaw, 4},
        {"PCX version 6", pcxRaw6, 0},
        {"PCX manufacturer at 128 bytes", head(pcxRaw, 128), 0},
        {"TIFF stream header", Text("TIFF", 13), 1},
        {"TIFF stream header at 12", Text("TIFF", 12), 0},
        {"TIFF little-endian", PlainTiff(), 1},
        {"TIFF big-endian", Tiff({{256, 3, 1, 64}, {257, 3, 1, 48}}, "MM"), 1},
        {"TIFF at 20 bytes", head(tiff, 20), 0},
        {"BigTIFF", bigTiff, 1},
        {"TIFF without height tag", tiffNoHeight, 0},
        {"TIFF offset beyond data", tiffBadOffset, 0},
        {"TIFF that is DICOM", tiffWithDicom, 28},
        {"HD Photo", hdp, 29},
        {"DNG (raw disguised as TIFF)", dng, 20},
        {"CFA photometric raw", cfa, 20},
        {"small raw with sub-IFDs", smallRaw, 20},
        {"large TIFF with sub-IFDs", bigSub, 1},
        {"ORF signature", orf, 20},
        {"CR2 signature", cr2, 20},
        {"FUJIFILM", Text("FUJIFILMCCD-RAW ", 64), 20},
        {"PNG", Png(), 8},
        {"PNG at 8 bytes", head(png, 8), 0},
        {"DICOM", dicom, 28},
        {"icon", Icon(1, 22), 6},
        {"cursor", Icon(2, 22), 7},
        {"icon offset inside directory", Icon(1, 21), 0},
        {"icon two entries", Icon(1, 38, 2), 6},
        {"icon second entry points back", Icon(1, 30, 2), 0},
        {"icon count 0", Icon(1, 22, 0), 0},
        {"icon shorter than 23", head(icon, 22), 0},
        {"Targa", Targa(2, 24), 11},
        {"Targa RLE gray", Targa(11, 8), 11},
        {"Targa type 4", Targa(4, 24), 0},
        {"Targa depth 12", Targa(2, 12), 0},
        {"Targa zero width", Targa(2, 24, 0, 4), 0},
        {"PNM with comment", pnm, 12},
        {"PNM zero width", pnmZero, 0},
        {"PNM cut short", pnmShort, 0},
        {"JPEG 2000 file", jp2, 13},
        {"JPEG 2000 code stream", j2k, 14},
        {"AVI", avi, 15},
        {"DCX", dcx, 19},
        {"DCX page beyond data", dcxBad, 0},
        {"WMF", wmf, 9},
        {"WMF placeable", wmfPlaceable, 9},
        {"EMF", emf, 10},
        {"PSD", psd, 24},
        {"PSD depth 20", psdBadDepth, 0},
        {"LRV", lrv, 25},
        {"LRV version 0", lrvOld, 0},
        {"LRV version beyond 87", lrvHigh, 0},
        {"layer file", layers, 26},
        {"layer file byte 21 zero", layersZero, 0},
        {"vector advanced file", advanced, 27},
        {"JPEG at 0", Jpeg(0), 3},
        {"JPEG after 149 bytes", Jpeg(149), 3},
        {"JPEG after 150 bytes", Jpeg(150), 0},
        {"BMP", Text("BM", 15), 5},
        {"BMP of 14 bytes", Text("BM", 14), 0},
        {"empty", {}, 0},
        {"one byte", {0x42}, 0},
        {"noise", Text("hello world, just text", 0), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Detect(c.data), c.type) << c.name;
}

// Detection starts at the current position and puts it back afterwards, so a caller can read on
// from the same place. From 0 the result is 0 although a PNG starts 8 bytes later, so that
// signature is not searched for.
TEST(Formats, DetectionKeepsPositionAndWorksFromOffset)
{
    Bytes b = Text("garbage!");
    Bytes png = Png();
    b.insert(b.end(), png.begin(), png.end());
    TLRMemoryStream s(b.data(), int64_t(b.size()));
    ASSERT_TRUE(s.Seek(8));
    EXPECT_EQ(DetectStreamType(s), 8);
    EXPECT_EQ(s.Position(), 8);
    ASSERT_TRUE(s.Seek(0));
    EXPECT_EQ(DetectStreamType(s), 0);
    EXPECT_EQ(s.Position(), 0);
}

TEST(Formats, PlatformReaderContent)
{
    if (!platform::QtCanReadFormat("webp")) GTEST_SKIP() << "no WebP plug-in";
    // A WebP container header recognised by the platform reader.
    Bytes webp = Bin("RIFF\x1a\0\0\0WEBPVP8L\x0d\0\0\0\x2f\0\0\0\x10\x07\x10\x11\x11\x88\x88\xfe\x07\0");
    // The sizes inside the sample agree: the chunk holds 0x0d = 13 bytes plus one padding byte,
    // and 4 + 8 + 14 = 26 = 0x1a is the size in the outer header. The value "-" below switches
    // this recognition off.
    EXPECT_EQ(Detect(webp), 34);
    auto& wic = GlobalSettings().WICFileTypes;
    const std::string old = wic;
    wic = "-";
    EXPECT_EQ(Detect(webp), 0);
    wic = old;
}

// Mode 0 goes by content, mode 1 gives 0 when content and extension disagree, and mode 2 falls
// back to the extension when the content is unknown. The samples also cover names that override
// the content, and paths that are empty or do not exist.
TEST(Formats, DetectFileTypeModes)
{
    const auto pngAsBmp = TempFile("png.bmp", Png());
    EXPECT_EQ(DetectFileType(pngAsBmp, 0), 8);
    EXPECT_EQ(DetectFileType(pngAsBmp, 1), 0);
    EXPECT_EQ(DetectFileType(pngAsBmp, 2), 8);
    const auto tiffAsDng = TempFile("shot.dng", PlainTiff());
    // The content alone would give 1; the extension "dng" turns it into 20 in all three modes.
    for (int mode = 0; mode < 3; ++mode) EXPECT_EQ(DetectFileType(tiffAsDng, mode), 20) << mode;
    const auto iconAsCur = TempFile("icon.cur", Icon(1, 22));
    // Icon and cursor differ in one header field, so mode 1 accepts the pair and lets the name
    // decide, while mode 0 reports what the header says.
    EXPECT_EQ(DetectFileType(iconAsCur, 1), 7);
    EXPECT_EQ(DetectFileType(iconAsCur, 0), 6);
    const auto noiseAsPng = TempFile("noise.png", Text("not an image at all", 0));
    EXPECT_EQ(DetectFileType(noiseAsPng, 0), 0);
    EXPECT_EQ(DetectFileType(noiseAsPng, 1), 0);
    EXPECT_EQ(DetectFileType(noiseAsPng, 2), 8);
    const auto aviFile = TempFile("clip.avi", Bin("RIFF\x10\0\0\0AVI LIST", 40));
    EXPECT_EQ(DetectFileType(aviFile, 1), 15);
    const auto aviOther = TempFile("clip.xyz", Bin("RIFF\x10\0\0\0AVI LIST", 40));
    EXPECT_EQ(DetectFileType(aviOther, 1), 0);
    EXPECT_EQ(DetectFileType("", 0), 0);
    EXPECT_EQ(DetectFileType("/no/such/file.png", 2), 0);
}

TEST(Formats, PluginRows)
{
    TLRFileFormatInfo row;
    row.FileType = 4242;
    row.Description = "Test Format";
    row.Extensions = "tst;tst2";
    row.ReadRoutine = [](TLRStream&, TLRBitmap&, TIOParams&, bool, TProgressRec&) {};
    // A custom test reads from the stream itself. The length is compared first, so data shorter
    // than 4 bytes is refused before memcmp looks at the buffer.
    row.TestRoutine = [](TLRStream& s, int) {
        char m[4] = {};
        return s.Read(m, 4) == 4 && std::memcmp(m, "TST!", 4) == 0;
    };
    ASSERT_TRUE(RegisterFormat(row));
    EXPECT_FALSE(RegisterFormat(row));  // one row per type
    EXPECT_EQ(FileTypeFromExtension("TST2"), 4242);
    EXPECT_EQ(Detect(Text("TST!", 8)), 4242);
    EXPECT_EQ(Detect(Text("BM", 20)), 5);  // built-in tests come first
    const auto f = TempFile("x.tst", Text("whatever", 0));
    // "whatever" matches no signature, and for noise.png mode 0 gave 0. Here the extension of the
    // added row settles the type.
    EXPECT_EQ(DetectFileType(f, 0), 4242);  // a plug-in extension row wins
    EXPECT_TRUE(ReaderAvailable(4242));
    EXPECT_TRUE(CanLoadFile("a.tst", false));
    EXPECT_FALSE(CanLoadFile("a.svg", false));
    EXPECT_FALSE(CanLoadFile("a.emf", false));  // no metafile reader in this build
    EXPECT_TRUE(CanLoadFile("a.mkv", true));
    EXPECT_FALSE(CanLoadFile("a.avi", false));
}
