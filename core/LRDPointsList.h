// A growable list of double-precision points (the vertices of polylines and selections).
#pragma once

#include <memory>
#include <vector>

#include "core/LRTypes.h"

namespace lr {

// Coordinates of the separator points inside point arrays: a point whose x and y both hold
// one of these ends the current figure; kClosedFigureSeparator marks it closed, the other open.
inline constexpr double kOpenFigureSeparator = 1048575;
inline constexpr double kClosedFigureSeparator = 1048558;

inline bool IsFigureSeparator(const TDPoint& p)
{
    return (p.X == kOpenFigureSeparator && p.Y == kOpenFigureSeparator) ||
           (p.X == kClosedFigureSeparator && p.Y == kClosedFigureSeparator);
}
inline bool IsFigureSeparator(const TPoint& p)
{
    return (p.x == int(kOpenFigureSeparator) && p.y == int(kOpenFigureSeparator)) ||
           (p.x == int(kClosedFigureSeparator) && p.y == int(kClosedFigureSeparator));
}

class TLRDPointsList {
public:
    TLRDPointsList() = default;
    TLRDPointsList(const TLRDPointsList& o) { Assign(o); }
    TLRDPointsList& operator=(const TLRDPointsList& o) { Assign(o); return *this; }

    int Count() const { return count_; }
    // Above the capacity the block is reallocated (content not kept) and the capacity
    // becomes twice the count; below it the count just changes. Negative counts give 0.
    void SetCount(int n);
    // The recorded capacity; the block always holds at least this many points.
    int Capacity() const { return capacity_; }

    // Appends a point, keeping the content; the capacity grows to twice the new count.
    void Add(double x, double y);
    void Add(const TDPoint& p) { Add(p.X, p.Y); }
    void Clear();

    void AssignPoints(const TPoint* pts, int count);
    void AssignPoints(const TDPoint* pts, int count);
    void Assign(const TLRDPointsList& source);

    TDPoint* Data() { return points_.get(); }
    const TDPoint* Data() const { return points_.get(); }
    TDPoint& operator[](int i) { return points_[size_t(i)]; }
    const TDPoint& operator[](int i) const { return points_[size_t(i)]; }
    // Bounds-checked element access: raises "Index out of bounds".
    const TDPoint& At(int i) const;

private:
    void Reserve(int points, bool keep);

    std::unique_ptr<TDPoint[]> points_;
    int count_ = 0;
    int capacity_ = 0;   // recorded capacity
    int block_ = 0;      // points the block holds (>= capacity_)
};

}  // namespace lr
