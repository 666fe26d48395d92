// The logical-font record: the 92-byte block that drawings store for every text font
// (height, width, escapement, orientation, weight, style bytes, face name of 32 UTF-16
// units), kept as the record itself and turned into a Qt font only when drawing.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class QFont;

namespace lr {

// Weights of the record (0 = default, read as normal).
inline constexpr int32_t fwDontCare = 0;
inline constexpr int32_t fwNormal = 400;
inline constexpr int32_t fwBold = 700;

// Low nibble of PitchAndFamily: pitch; high nibble: family.
inline constexpr uint8_t lfDefaultPitch = 0, lfFixedPitch = 1, lfVariablePitch = 2;
inline constexpr uint8_t lfFamilyRoman = 0x10, lfFamilySwiss = 0x20, lfFamilyModern = 0x30,
                         lfFamilyScript = 0x40, lfFamilyDecorative = 0x50;
// Quality byte values that decide glyph antialiasing.
inline constexpr uint8_t lfQualityNonAntialiased = 3, lfQualityAntialiased = 4, lfQualityCleartype = 5;

struct TLRLogFont {
    static constexpr int kSize = 92;
    static constexpr int kFaceChars = 32;

    int32_t Height = 0;        // < 0: character (em) height in pixels; > 0: cell height; 0: default
    int32_t Width = 0;         // average character width; 0: natural
    int32_t Escapement = 0;    // text angle in tenths of a degree, counter-clockwise
    int32_t Orientation = 0;   // glyph angle in tenths of a degree (follows the escapement here)
    int32_t Weight = 0;        // 0..1000, 400 normal, 700 bold
    uint8_t Italic = 0;
    uint8_t Underline = 0;
    uint8_t StrikeOut = 0;
    uint8_t CharSet = 1;       // default character set
    uint8_t OutPrecision = 0;
    uint8_t ClipPrecision = 0;
    uint8_t Quality = 0;
    uint8_t PitchAndFamily = 0;
    std::array<char16_t, kFaceChars> FaceName{};  // zero-terminated unless all 32 are used

    std::u16string Face() const;
    void SetFace(const std::u16string& name);     // cut to 31 units, zero-terminated

    // Little-endian block as stored in files and on the clipboard.
    std::array<uint8_t, kSize> ToBytes() const;
    // Reads the block; nothing is trusted: the face name is cut at the first zero or at 32 units.
    static TLRLogFont FromBytes(const uint8_t* data, size_t size, bool* ok = nullptr);

    friend bool operator==(const TLRLogFont&, const TLRLogFont&) = default;
};

// A record for a face and a character height in pixels (negative height form).
TLRLogFont MakeLogFont(const std::u16string& face, int pixelHeight, int weight = fwNormal,
                       bool italic = false, bool underline = false, bool strikeOut = false);

// The Qt font that draws the record. Escapement is not part of a QFont: the canvas
// rotates the text itself (see LogFontAngle).
QFont LogFontToQFont(const TLRLogFont& lf);
// The record that describes a Qt font (negative height = its pixel size).
TLRLogFont QFontToLogFont(const QFont& font);
// Counter-clockwise text angle in degrees.
inline double LogFontAngle(const TLRLogFont& lf) { return lf.Escapement / 10.0; }

}  // namespace lr
