// The editing side of the memo model: a memo object's text with one shared format record per
// character, changed by the editor's commands (insert, delete, format a range, align a
// paragraph, grow or shrink the font), word boundaries for the cursor, and the clipboard
// block that carries characters with their formats between editors. Window-free, so the
// commands and the block reader are tested and fuzzed on their own.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QString>

#include "vector/LRVectObject.h"

namespace lr {

// Limits of the formats block read from the clipboard.
inline constexpr int kMemoClipMaxChars = 1 << 20;       // characters a block may carry
inline constexpr int kMemoClipFormatChars = 120;        // copies shorter than this carry the block
inline constexpr int kMemoMaxFontHeight = 2000;         // largest font height (pixels) a record may hold

class TLRMemoText {
public:
    // Works on the memo record's text, indexes and format list in place.
    explicit TLRMemoText(TLRVObject& memo) : m_(memo) {}

    int Length() const { return int(m_.Text.size()); }
    const QString& Text() const { return m_.Text; }
    // The format of character i (the object's default format when it has none).
    TLRMemoCharFormat FormatAt(int i) const;
    // The format a memo gives characters typed into it without a format of their own.
    TLRMemoCharFormat DefaultFormat() const;

    // Makes the indexes one per character, each naming a record and the use counts equal
    // to the characters using them (a memo read from a file may be inconsistent).
    void Normalize();
    // Inserts text at pos with one format for every character.
    void Insert(int pos, const QString& text, const TLRMemoCharFormat& format);
    // Inserts characters with a format each (formats.size() == text.size()).
    void InsertFormatted(int pos, const QString& text, const std::vector<TLRMemoCharFormat>& formats);
    // Removes characters from .. to-1.
    void Remove(int from, int to);
    // Rewrites the formats of characters from .. to-1 through change.
    void ChangeFormats(int from, int to, const std::function<void(TLRMemoCharFormat&)>& change);
    // The paragraph (line-feed delimited, the line feed included) holding character pos.
    void ParagraphAt(int pos, int& from, int& to) const;
    // Drops records no character uses (renumbering the indexes).
    void Compact();

    // Word boundaries: words are runs of characters above code 32.
    int NextWordStart(int pos) const;
    int PreviousWordStart(int pos) const;
    void WordAt(int pos, int& from, int& to) const;

private:
    void SetFormat(int i, const TLRMemoCharFormat& f);
    TLRVObject& m_;
};

// Whether two memos show the same characters in the same formats (however their records
// are numbered or shared).
bool SameMemoContent(const TLRVObject& a, const TLRVObject& b);

// One step of the font size: the height's magnitude grows or shrinks by one; 0 becomes 1.
int32_t StepFontHeight(int32_t height, int step);

// The clipboard block: UTF-16 (little-endian) text ended by a zero code unit, then one
// 280-byte format record per character.
std::vector<uint8_t> MakeMemoClipBlock(const QString& text, const std::vector<TLRMemoCharFormat>& formats);
// Reads a block from any program: false, and nothing in the outputs, when its size, its
// character count or any record does not hold together (the caller then pastes the plain text).
bool ParseMemoClipBlock(const uint8_t* data, size_t size, QString& text, std::vector<TLRMemoCharFormat>& formats);

}  // namespace lr
