/*
 * Keeps the listener list and delivers notices by id rather than by iterator, so callbacks may
 * change the list mid-round. Ids only grow, so a removed listener's id is not reused.
 */
#include "core/LRView.h"

#include <algorithm>

namespace lr {

TLRView::~TLRView()
{
    // Does nothing if the derived destructor has already sent the notice.
    NotifyDestroying();
}

TLRView::TListenerId TLRView::RegisterListener(TListener callback, const void* component)
{
    TListenerId id = nextId_++;
    listeners_.push_back(TEntry{id, std::move(callback), component});
    return id;
}

void TLRView::UnregisterListener(TListenerId id)
{
    std::erase_if(listeners_, [id](const TEntry& e) { return e.Id == id; });
}

void TLRView::UnregisterListenersOf(const void* component)
{
    std::erase_if(listeners_, [component](const TEntry& e) { return e.Component == component; });
}

void TLRView::NotifyListeners(int notice)
{
    // Work on the ids present now: a callback may add or remove entries.
    std::vector<TListenerId> ids;
    ids.reserve(listeners_.size());
    for (const TEntry& e : listeners_) ids.push_back(e.Id);
    for (TListenerId id : ids) {
        auto it = std::find_if(listeners_.begin(), listeners_.end(),
                               [id](const TEntry& e) { return e.Id == id; });
        // An earlier callback in this round removed this entry. Entries added during the round
        // wait for the next notice.
        if (it == listeners_.end()) continue;
        TListener cb = it->Callback;  // the entry may vanish during the call
        if (cb) cb(notice);
    }
}

void TLRView::NotifyDestroying()
{
    if (destroyNotified_) return;
    // Set before the calls, so re-entry from a callback cannot send the notice twice.
    destroyNotified_ = true;
    NotifyListeners(lrvnDestroying);
    listeners_.clear();
}

}  // namespace lr
