/*
 * Resolves texts by number through two nested tables held in one lazily created object. A lookup
 * tries registered words before defaults, and within each the requested language before the
 * fallback, which is -1 for words and English for defaults. Lookups, registration and clearing
 * take the same mutex, so they may run on different threads.
 */
#include "core/LRMessages.h"

#include <map>
#include <mutex>

#include "core/LRGlobalSettings.h"

namespace lr {

namespace {

struct TTables {
    std::mutex lock;
    // language -> id -> text; language 0 is English.
    std::map<int, std::map<int, std::string>> texts;
    // language (-1 = all) -> id -> word
    std::map<int, std::map<int, std::string>> custom;
};

TTables& Tables()
{
    // Created on first use and never deleted, so a lookup made while static objects are being
    // destroyed still finds the tables.
    static TTables* t = [] {
        auto* tables = new TTables;
        tables->texts[lrlEnglish] = {
            {lrmsgOK, "OK"},         {lrmsgCancel, "Cancel"}, {lrmsgPreview, "Preview"},
            {lrmsgOpen, "Open"},     {lrmsgSave, "Save"},     {lrmsgUndo, "Undo"},
            {lrmsgRedo, "Redo"},     {lrmsgResize, "Resize"}, {lrmsgFill, "Fill"},
            {lrmsgErrorTitle, "Error"},
        };
        return tables;
    }();
    return *t;
}

// The pointer leads into the map, so LRMsg copies the text while it still holds the lock.
const std::string* Find(const std::map<int, std::map<int, std::string>>& m, int language, int id)
{
    auto l = m.find(language);
    if (l == m.end()) return nullptr;
    auto e = l->second.find(id);
    return e == l->second.end() ? nullptr : &e->second;
}

}  // namespace

std::string LRMsg(int id) { return LRMsg(id, GlobalSettings().MsgLanguage); }

std::string LRMsg(int id, int language)
{
    TTables& t = Tables();
    std::lock_guard<std::mutex> g(t.lock);
    if (auto* s = Find(t.custom, language, id)) return *s;
    if (auto* s = Find(t.custom, -1, id)) return *s;
    if (auto* s = Find(t.texts, language, id)) return *s;
    if (auto* s = Find(t.texts, lrlEnglish, id)) return *s;
    return {};
}

void RegisterCustomWord(int id, std::string text, int language)
{
    TTables& t = Tables();
    std::lock_guard<std::mutex> g(t.lock);
    // Negative languages share the key -1 that LRMsg falls back to: -7 is stored under -1.
    t.custom[language < 0 ? -1 : language][id] = std::move(text);
}

void ClearCustomWords()
{
    TTables& t = Tables();
    std::lock_guard<std::mutex> g(t.lock);
    t.custom.clear();
}

void RegisterDefaultMessages(const std::vector<std::pair<int, std::string>>& texts, int language)
{
    TTables& t = Tables();
    std::lock_guard<std::mutex> g(t.lock);
    auto& table = t.texts[language];
    for (const auto& [id, text] : texts) table.emplace(id, text);
}

}  // namespace lr
