// The process-wide registry of file formats: numeric file types, names, extensions, and
// the content tests that recognise a file by its first bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lr {

class TLRStream;
class TLRBitmap;
class TIOParams;
struct TProgressRec;

// Well-known file types.
enum : int {
    lrfTIFF = 1, lrfGIF = 2, lrfJPEG = 3, lrfPCX = 4, lrfBMP = 5, lrfICO = 6, lrfCUR = 7, lrfPNG = 8,
    lrfWMF = 9, lrfEMF = 10, lrfTGA = 11, lrfPXM = 12, lrfJP2 = 13, lrfJ2K = 14, lrfAVI = 15,
    lrfWBMP = 16, lrfPS = 17, lrfPDF = 18, lrfDCX = 19, lrfRAW = 20, lrfRawBitmap = 21, lrfWMV = 22,
    lrfMPEG = 23, lrfPSD = 24, lrfLRV = 25, lrfLayers = 26, lrfALL = 27, lrfDICOM = 28, lrfHDP = 29,
    lrfSVG = 31, lrfDDS = 32, lrfHEIF = 33, lrfWEBP = 34, lrfOtherPlatform = 99,
};

// Plug-in routines (built-in rows only carry markers).
using TLRFormatReadRoutine =
    std::function<void(TLRStream&, TLRBitmap&, TIOParams&, bool Preview, TProgressRec&)>;
using TLRFormatWriteRoutine = std::function<void(TLRStream&, TLRBitmap&, TIOParams&, TProgressRec&)>;
using TLRFormatTestRoutine = std::function<bool(TLRStream&, int FileType)>;
using TLRFormatCountRoutine = std::function<int(TLRStream&)>;

struct TLRFileFormatInfo {
    int FileType = 0;
    std::string Description;
    std::string Extensions;   // upper case, ";"-separated, no dots; the first is the default
    bool BuiltIn = false;
    TLRFormatReadRoutine ReadRoutine;    // presence marks the format readable
    TLRFormatWriteRoutine WriteRoutine;  // presence marks the format writable
    TLRFormatTestRoutine TestRoutine;
    TLRFormatCountRoutine CountRoutine;  // set for the rows served by the platform image reader
};

// Lookups. The returned rows live until shutdown.
const TLRFileFormatInfo* FindFormatById(int FileType);
const TLRFileFormatInfo* FindFormatByExtension(const std::string& Ext);
int FileTypeFromExtension(const std::string& Ext);
int FileTypeForSaving(const std::filesystem::path& FileName, bool AllowVideo, bool UseRegistry);
std::string DefaultExtension(const TLRFileFormatInfo& Row);
int ExtensionCount(int FileType);
std::string ExtensionAt(int FileType, int Index);
// Every row in registry order (a copy of the pointers).
std::vector<const TLRFileFormatInfo*> RegisteredFormats();
// Appends a plug-in row; returns false for type 0 or a type that already has a row.
bool RegisterFormat(TLRFileFormatInfo Row);

// Whether a reader or writer actually exists for the type in this build (own codec,
// platform reader, or plug-in routine); rows without one fail cleanly when used.
bool ReaderAvailable(int FileType);
bool WriterAvailable(int FileType);
bool CanLoadFile(const std::filesystem::path& FileName, bool Default);

// Content detection: the file type, or 0. The stream position is unchanged afterwards.
int DetectStreamType(TLRStream& Stream);
// Detection on a file with an extension policy (Mode 0, 1 or 2).
int DetectFileType(const std::filesystem::path& FileName, int Mode);

// Extension of a file name without the dot, as written ("" when none).
std::string ExtensionOf(const std::filesystem::path& FileName);
// Whether Ext (with or without dot) matches one item of a "*.A;*.B" pattern list.
bool ExtensionInPatterns(const std::string& Ext, const std::string& Patterns);

// The video extensions the frame handles by extension.
inline constexpr const char* kVideoPatterns = "*.MPEG;*.MPG;*.MP4;*.MKV;*.WMV";

}  // namespace lr
