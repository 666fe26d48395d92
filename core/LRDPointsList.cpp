#include "core/LRDPointsList.h"

#include <algorithm>
#include <limits>

#include "core/LRException.h"

namespace lr {

namespace {
// Twice the count, saturating before the size of the block would overflow.
int Doubled(int n)
{
    constexpr int kMax = std::numeric_limits<int>::max() / 2;
    if (n > kMax) throw ELRException("Out of memory");
    return n * 2;
}
}  // namespace

void TLRDPointsList::Reserve(int points, bool keep)
{
    auto block = std::make_unique<TDPoint[]>(size_t(points));
    if (keep && points_) std::copy_n(points_.get(), std::min(count_, points), block.get());
    points_ = std::move(block);
    block_ = points;
}

void TLRDPointsList::SetCount(int n)
{
    n = std::max(n, 0);
    if (n > capacity_) {
        // The block gets the capacity that is recorded, so later additions stay inside it.
        capacity_ = Doubled(n);
        Reserve(capacity_, false);
    }
    count_ = n;
}

void TLRDPointsList::Add(double x, double y)
{
    const int n = count_ + 1;
    capacity_ = std::max(capacity_, Doubled(n));
    // The block grows ahead of the recorded capacity, so that appending stays linear.
    if (capacity_ > block_) Reserve(capacity_ <= (INT32_MAX / 2) ? Doubled(capacity_) : capacity_, true);
    points_[size_t(count_)] = TDPoint{x, y};
    count_ = n;
}

void TLRDPointsList::Clear()
{
    points_.reset();
    count_ = capacity_ = block_ = 0;
}

void TLRDPointsList::AssignPoints(const TPoint* pts, int count)
{
    SetCount(pts ? count : 0);
    for (int i = 0; i < count_; ++i) points_[size_t(i)] = TDPoint{double(pts[i].x), double(pts[i].y)};
}

void TLRDPointsList::AssignPoints(const TDPoint* pts, int count)
{
    SetCount(pts ? count : 0);
    if (count_ > 0) std::copy_n(pts, count_, points_.get());
}

void TLRDPointsList::Assign(const TLRDPointsList& source)
{
    if (&source == this) return;
    AssignPoints(source.Data(), source.Count());
}

const TDPoint& TLRDPointsList::At(int i) const
{
    if (i < 0 || i >= count_) throw ELRException("Index out of bounds");
    return points_[size_t(i)];
}

}  // namespace lr
