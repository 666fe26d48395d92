// The geometric rules of object editing with the mouse: the Alt constraints (squares,
// 45-degree steps, the picture's aspect) and resizing by a grip with or without the
// aspect lock. Pure functions on points and records, shared by the mouse tools and tests.
#pragma once

#include "core/LRTypes.h"
#include "vector/LRVectObject.h"

namespace lr {

// The square rule: from the press point s, the point m moves to s + e in each axis (its
// direction kept), e the larger of the two displacements.
TPoint SquareRule(TPoint s, TPoint m);

// The angle rule around the anchor a: within 30 pixels of an axis the point goes onto it,
// otherwise onto the nearer diagonal.
TPoint AngleRule(TPoint a, TPoint p);

// A picture being inserted keeps the picture's aspect: y follows from the x displacement.
TPoint PictureAspectRule(TPoint s, TPoint m, int pictureWidth, int pictureHeight);

// Resizes o by grip (1..12) with the offset (bitmap pixels). With the aspect lock the
// proportions of o.DragStartRect are kept (nothing happens when it has no width or height).
void ResizeByGrip(TLRVObject& o, int grip, int dx, int dy, bool aspectLock);

// Moves o by the offset: both corners, and the three points of an angle.
void MoveObjectBy(TLRVObject& o, int dx, int dy);

}  // namespace lr
