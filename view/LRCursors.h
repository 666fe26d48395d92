// The view's cursor set, drawn by our own code: ids 1778..1817 of the library's cursor
// numbering, each a small black-on-white shape with its hot spot.
#pragma once

#include <QCursor>

namespace lr {

inline constexpr int kLRFirstCursorId = 1778;
inline constexpr int kLRLastCursorId = 1817;

// The cursor of an id (cached); ids outside the set give the arrow.
const QCursor& LRCursor(int id);

}  // namespace lr
