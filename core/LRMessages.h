// The user-interface texts of dialogs and undo captions, looked up by number. Every number
// has an English default; a language (the global MsgLanguage setting) may replace it, and
// words registered at run time replace both.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lr {

enum TLRLanguage : int {
    lrlEnglish = 0, lrlItalian, lrlGerman, lrlSpanish, lrlFrench, lrlPortuguese, lrlDutch,
    lrlSwedish, lrlDanish, lrlFinnish, lrlNorwegian, lrlPolish, lrlCzech, lrlRussian,
    lrlHungarian, lrlJapanese, lrlChinese, lrlKorean, lrlTurkish, lrlGreek, lrlCustom = 100,
};

// Message numbers. Units add their numbers here with the English text in LRMessages.cpp
// (or register defaults at start-up with RegisterDefaultMessages).
enum TLRMsgId : int {
    lrmsgOK = 0,
    lrmsgCancel,
    lrmsgPreview,
    lrmsgOpen,
    lrmsgSave,
    lrmsgUndo,
    lrmsgRedo,
    lrmsgResize,
    lrmsgFill,
    lrmsgErrorTitle,
    lrmsgFirstFree = 1000,   // numbers from here on are free for the units
};

// The text for a number in the current language: a registered custom word, else the
// language's text, else the English default; an empty string for an unknown number.
std::string LRMsg(int id);
// The same in a given language.
std::string LRMsg(int id, int language);

// Registers a word replacing the text of `id` in `language` (-1: every language).
void RegisterCustomWord(int id, std::string text, int language = -1);
void ClearCustomWords();
// Adds English defaults (and optionally other languages' texts) for numbers a unit owns;
// existing defaults are not overwritten.
void RegisterDefaultMessages(const std::vector<std::pair<int, std::string>>& texts, int language = lrlEnglish);

}  // namespace lr
