// The object interaction set of the vector view (MouseInteractVt), its reduction to one
// active item, and the settings of object hit testing, selecting and inserting.
#pragma once

#include <cstdint>

#include "core/LRTypes.h"

namespace lr {

// Bit n of the set is item n.
enum TLRMouseInteractVtItems : uint8_t {
    miArea,               // measure the area of the view's selection
    miLineLen,            // measure the length or perimeter of the view's selection
    miPutLine,
    miPutBox,
    miPutEllipse,
    miPutBitmap,
    miPutText,
    miObjectSelect,       // select, move and resize objects
    miDragLen,            // measure a dragged distance
    miPutRuler,
    miPutPolyLine,
    miPutAngle,
    miPutMemo,
    miPutLineLabel,
    miEditPolyline,       // edit the vertices of the selected polyline
    miUnStampMode,        // a click without dragging inserts nothing
    miPutExtendedObject,  // insert plug-in objects
};
using TLRMouseInteractVt = TLRSet<TLRMouseInteractVtItems>;

// The result of a change of the set: the value to store and whether the image view's
// own interaction set is to be emptied.
struct TLRVtReduction {
    TLRMouseInteractVt Value;
    bool ClearGeneral = false;
};

// From the current set `current` to the asked set `asked`: the first newly added item of
// the priority list is kept alone (with miUnStampMode when asked); with nothing newly
// added the asked set is taken as it is. Keeping anything but the two measures empties the
// image view's interaction set.
TLRVtReduction LRReduceMouseInteractVt(TLRMouseInteractVt asked, TLRMouseInteractVt current);

// What an image-view interaction set leaves of the object set: a non-empty general set
// keeps only the two measures and miUnStampMode.
TLRMouseInteractVt LRVtAfterGeneral(TLRMouseInteractVt vt, bool generalEmpty);

// Settings of the object interactions (view settings; SelectOnMouseDown is published).
struct TLRVInteractSettings {
    int MaxSelectionDistance = -1;    // screen pixels; -1: the nearest object however far
    double ObjectHitTolerance = 1;    // bitmap pixels: nearer than this is on the object
    bool CentreGripMoveMode = false;  // objects move only by their centre grip
    bool AllowMoveOutside = true;     // the selection may leave the picture
    bool RubberBandSelect = true;
    bool EditNewText = true;          // a new text or memo is edited at once
    bool StampCentred = false;        // a click stamps the template centred on the point
    int PolylineInputMode = 0;        // 0 double click ends, 2 release ends, 1 only cancelling ends
    int PolylineClosingMode = 0;      // 0 open, 1 closed when the ends meet, 2 always closed
    bool NoPointClamp = false;        // presses are not clamped to the layer's area
    bool HitInsideShapes = false;
    bool TransparentPictureHits = true;
    bool SelectOnMouseDown = true;
};

}  // namespace lr
