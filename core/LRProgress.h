// Progress reporting shared by I/O and processing work.
#pragma once

#include <functional>

namespace lr {

class TObject;  // any sender

// OnProgress(Sender, per): per is a percentage 0..100.
using TLRProgressEvent = std::function<void(void* sender, int per)>;
using TNotifyEvent = std::function<void(void* sender)>;

// The record every reader and writer receives (one per operation, on the stack).
// A reader reports through Report() and stops as soon as Aborted() is true.
struct TProgressRec {
    TLRProgressEvent fn;            // the owner's progress dispatcher (may be empty)
    void* Sender = nullptr;         // the I/O or processing object
    double per1 = 0;                // reader-private: per-row progress factor
    int val = -1;                   // reader-private: last reported value
    bool* Aborting = nullptr;       // the owner's abort flag; never null while reading

    void Report(int per)
    {
        if (per == val) return;
        val = per;
        if (fn) fn(Sender, per);
    }
    bool Aborted() const { return Aborting && *Aborting; }
    void Abort() { if (Aborting) *Aborting = true; }
};

// A progress record with an abort flag of its own, for running a reader or writer
// outside an I/O object (tests, fuzz targets, benchmarks, embedded streams).
struct TLRLocalProgress {
    bool aborting = false;
    TProgressRec prog;
    TLRLocalProgress() { prog.Aborting = &aborting; }
    TLRLocalProgress(const TLRLocalProgress&) = delete;
    TLRLocalProgress& operator=(const TLRLocalProgress&) = delete;
};

}  // namespace lr
