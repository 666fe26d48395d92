// The system clipboard as the library uses it: one set of data blocks per copy, each under a
// MIME type, placed at once (Qt's clipboard has no open and close, so there is nothing to
// retry), and blocks or a picture read back. Everything read here comes from any program and
// must be checked by the reader that interprets it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QImage>

namespace lr::platform {

// The program's own formats and the picture formats other programs exchange.
inline constexpr const char* kMimeLumeronRaw = "application/x-lumeron-raw";       // "LUMERON RAW FORMAT"
inline constexpr const char* kMimeLumeronVect = "application/x-lumeron-vect";     // "LUMERON VECT"
inline constexpr const char* kMimeLumeronTextMemo = "application/x-lumeron-textmemo";  // "LUMERON TEXTMEMO"
inline constexpr const char* kMimeBmp = "image/bmp";
inline constexpr const char* kMimePng = "image/png";

struct TClipboardBlock {
    std::string MimeType;
    std::vector<uint8_t> Data;
};

// Replaces the clipboard's contents with these blocks (and plain text when given). False when
// there is no clipboard (no application object).
bool SetClipboardBlocks(std::vector<TClipboardBlock> blocks, const std::string& utf8Text = {});
bool ClipboardHasFormat(const char* mimeType);
// The block under a MIME type; empty when absent.
std::vector<uint8_t> ClipboardBlock(const char* mimeType);
// Any picture the clipboard offers in a format Qt can decode; a null image when none.
QImage ClipboardImage();
bool ClipboardHasImage();
std::string ClipboardText();
std::vector<std::string> ClipboardFormats();

}  // namespace lr::platform
