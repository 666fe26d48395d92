// The object store of the vector view: the object table and its holes, the drawing
// order, the selection with groups, the shared picture table with reference counts,
// the template record (handle -1) and every per-object property accessor.
//
// TLumeronVect derives from it and overrides the hooks (repaint, change and selection
// events, interaction cancelling, undo snapshots), so the store itself needs no window
// and can be used and measured on its own.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include <QFont>
#include <QString>

#include "core/LRTypes.h"
#include "vector/LRVObjectPool.h"
#include "vector/LRVectObject.h"

namespace lr {

class TLRBitmap;

// Special handles.
inline constexpr int lrhTemplate = -1;      // the record the next inserted object copies
inline constexpr int lrhLast = -2;          // the last record of the table
inline constexpr int lrhNone = -3;          // no object for accessors; all objects for save, merge, select by rectangle
inline constexpr int lrhAll = -3;
inline constexpr int lrhNoGrip = -4;        // no object, from the grip hit test
inline constexpr int lrhAllSelected = -9;   // all selected objects (RemoveObject, CopyObjectsToBack)

// One entry of the shared picture table; a free entry has no picture and count 0.
struct TLRVBitmap {
    std::unique_ptr<TLRBitmap> Bitmap;
    int RefCount = 0;
    TLRVBitmap();
    TLRVBitmap(TLRVBitmap&&) noexcept;
    TLRVBitmap& operator=(TLRVBitmap&&) noexcept;
    ~TLRVBitmap();
};
using TLRArrayOfTLRVBitmap = std::vector<TLRVBitmap>;

// Font styles of ObjFontStyles (bold is weight 700).
enum TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TLRSet<TFontStyle>;

// What passes over many objects read (selecting all, by rectangle or by group, the
// extent), one compact entry per table slot, so such a pass streams through a small
// array instead of fetching a cache line from every record.
struct TLRVObjectBounds {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;  // ordered: Left <= Right, Top <= Bottom
    int32_t Group = 0;
    int32_t Layer = 0;
    uint8_t Style = 0;
    bool Live = false;   // false: a hole of the table
    bool Plain = false;  // owns no block and refers to no picture: removed without a look at the record
    bool Stale = false;  // the record was handed out for changing since it was taken in
    uint8_t Kind = 0;
    // How much nearer than its rectangle a hit test can find the object (half a wide pen);
    // kLRUnboundedReach: parts of it lie outside the rectangle (angle arms, line labels).
    uint16_t HitReach = 0;
};
inline constexpr uint16_t kLRUnboundedReach = 0xFFFF;

class TLRVectRenderer;

class TLRVectStore {
public:
    // Both arrays grow by this rule: an append that finds the count at a multiple of
    // kGrowBlock makes room for count + kGrowExtra entries (at least twice the count once
    // the table is large, so that growth stays linear).
    static constexpr int kGrowBlock = 512;
    static constexpr int kGrowExtra = 522;

    TLRVectStore();
    virtual ~TLRVectStore();
    TLRVectStore(const TLRVectStore&) = delete;
    TLRVectStore& operator=(const TLRVectStore&) = delete;

    // ---- records ----
    // The record of a handle: -1 the template, -2 the last record, -3 and -4 none
    // (nullptr). Raises "Invalid Object Heap" when there is no table and "Invalid object
    // index" for a handle that names no live record (beyond the table, a removed
    // record, or a negative value other than the special ones).
    // The non-const form hands the record out for changing: the store takes its corners,
    // style, group and layer in again before its next pass over the objects, so use the
    // pointer at once and do not keep it over other calls on the store.
    TLRVObject* GetObj(int hobj);
    const TLRVObject* GetObj(int hobj) const;
    TLRVObject& TemplateObject() { return template_; }
    const TLRVObject& TemplateObject() const { return template_; }
    // True when hobj names a live record of the table (never raises).
    bool IsValidObject(int hobj) const;

    // ---- object set ----
    int AddNewObject(bool ResetTemplate);
    // Adds a copy of src by the adding rule and puts it on top of the drawing order;
    // returns the new handle. The picture index of src refers to srcBitmaps (this
    // store's table when null); pictures of another table are copied into new entries.
    int AddRecord(const TLRVObject& src, const TLRArrayOfTLRVBitmap* srcBitmaps = nullptr);
    void RemoveObject(int hobj);
    void RemoveAllObjects();
    // Before a layer goes away: removes every object on that layer, top of the drawing
    // order first (one undo snapshot, one change notice).
    void RemoveObjectsOfLayer(int Layer);
    // Removes every record (none when src is null) and adds the objects of src in its
    // drawing order, pictures copied, user data not copied.
    void AssignObjects(const TLRVectStore* src);
    int ObjectsCount() const { return int(order_.size()); }
    int ObjectAtIndex(int Index) const;
    // Table size including holes (the next handle of an append).
    int TableCount() const { return int(table_.size()); }
    int TableCapacity() const { return int(table_.capacity()); }
    int DrawingOrderCapacity() const { return int(order_.capacity()); }
    const std::vector<int>& DrawingOrder() const { return order_; }
    // Moves a handle to another place of the drawing order (0 bottom).
    void SetDrawingOrderPosition(int hobj, int Position);
    TRect ObjectsExtent() const;
    // The compact entry of every table slot, indexed by handle (hit tests).
    const std::vector<TLRVObjectBounds>& ObjectBounds() const
    {
        SyncBounds();
        return bounds_;
    }
    bool ObjectsHidden() const { return objectsHidden_; }
    void SetObjectsHidden(bool v);

    // ---- selection ----
    int SelObjectsCount() const { return int(sel_.size()); }
    int SelObjectAt(int Index) const;
    bool IsSelObject(int hobj) const;
    void SelectObject(int hobj);
    void UnSelectObject(int hobj);
    void UnSelectAllObjects();
    void SelectAllObjects();
    // Selects, with their groups, the objects whose ordered rectangle lies inside r
    // (edges included); Layer -3 takes every layer. Fires OnSelectObject on a change.
    void SelectObjectsInRect(const TRect& r, int Layer = lrhAll);
    // Adds to the selection with the group, without firing (paste, undo).
    bool AddToSelection(int hobj);

    // ---- shared pictures ----
    bool ShareBitmaps() const { return shareBitmaps_; }
    void SetShareBitmaps(bool v) { shareBitmaps_ = v; }
    const TLRArrayOfTLRVBitmap& BitmapTable() const { return bitmaps_; }
    // Drops free entries; the others keep their order and every index is renumbered.
    void CompactBitmaps();
    // Appends n empty entries (file loading); returns the index of the first.
    int AppendEmptyBitmapEntries(int n);
    // Puts a picture into an entry made by AppendEmptyBitmapEntries (count stays 0).
    bool StoreBitmapEntry(int index, std::unique_ptr<TLRBitmap> bitmap);
    // Makes the object refer to table entry `index` (count + 1), releasing its old one.
    bool ReferBitmapEntry(int hobj, int index);
    static bool BitmapsEqual(const TLRBitmap& a, const TLRBitmap& b);

    // ---- per-object properties (setters on a handle other than -1 repaint) ----
    int ObjKind(int hobj) const;
    void SetObjKind(int hobj, int v);
    TColor ObjPenColor(int hobj) const;
    void SetObjPenColor(int hobj, TColor v);
    int ObjPenStyle(int hobj) const;
    void SetObjPenStyle(int hobj, int v);
    int ObjPenWidth(int hobj) const;
    void SetObjPenWidth(int hobj, int v);
    TColor ObjBrushColor(int hobj) const;
    void SetObjBrushColor(int hobj, TColor v);
    int ObjBrushStyle(int hobj) const;
    void SetObjBrushStyle(int hobj, int v);
    int ObjBeginShape(int hobj) const;
    void SetObjBeginShape(int hobj, int v);
    int ObjEndShape(int hobj) const;
    void SetObjEndShape(int hobj, int v);
    int ObjShapeWidth(int hobj) const;
    void SetObjShapeWidth(int hobj, int v);
    int ObjShapeHeight(int hobj) const;
    void SetObjShapeHeight(int hobj, int v);
    int ObjStyle(int hobj) const;
    void SetObjStyle(int hobj, int v);
    int ObjTransparency(int hobj) const;
    void SetObjTransparency(int hobj, int v);
    // The object's settings, changed in place; null for -3 and -4.
    TLRVSoftShadow* ObjSoftShadow(int hobj);
    const std::vector<uint8_t>* ObjUserData(int hobj) const;
    int ObjUserDataLength(int hobj) const;
    void SetObjUserData(int hobj, std::vector<uint8_t> data);
    QString ObjName(int hobj) const;
    void SetObjName(int hobj, const QString& v);
    QString ObjText(int hobj) const;
    void SetObjText(int hobj, const QString& v);
    void SetObjFont(int hobj, const QFont& font, TColor color);
    void SetObjFont(int hobj, const TLRLogFont& font, TColor color);
    QString ObjFontName(int hobj) const;
    void SetObjFontName(int hobj, const QString& v);
    int ObjFontHeight(int hobj) const;
    void SetObjFontHeight(int hobj, int v);
    TFontStyles ObjFontStyles(int hobj) const;
    void SetObjFontStyles(int hobj, TFontStyles v);
    double ObjFontAngle(int hobj) const;
    void SetObjFontAngle(int hobj, double degrees);
    int ObjFontQuality(int hobj) const;
    void SetObjFontQuality(int hobj, int v);
    int ObjTextAlign(int hobj) const;
    void SetObjTextAlign(int hobj, int v);
    bool ObjTextAutoSize(int hobj) const;
    void SetObjTextAutoSize(int hobj, bool v);
    bool ObjMemoSingleFont(int hobj) const;
    void SetObjMemoSingleFont(int hobj, bool v);
    int ObjMemoTextBrushStyle(int hobj) const;
    void SetObjMemoTextBrushStyle(int hobj, int v);
    // The shared picture or null.
    const TLRBitmap* ObjBitmap(int hobj) const;
    // Sets a copy of the picture (shared with an equal one when ShareBitmaps); null
    // releases the object's reference.
    void SetObjBitmap(int hobj, const TLRBitmap* bitmap);
    TPoint ObjPolylinePoints(int hobj, int Index) const;
    int ObjPolylinePointsCount(int hobj) const;
    bool ObjPolylineClosed(int hobj) const;
    void SetObjPolylineClosed(int hobj, bool v);
    std::array<TPoint, 3> ObjAnglePoints(int hobj) const;
    // High must be 2 (three points), else "Invalid Points array size".
    void SetObjAnglePoints(int hobj, const TPoint* Points, int High);
    int ObjGroup(int hobj) const;
    void SetObjGroup(int hobj, int v);
    int ObjLayer(int hobj) const;
    void SetObjLayer(int hobj, int v);
    int ObjTag(int hobj) const;
    void SetObjTag(int hobj, int v);
    bool ObjAspectRatioLocked(int hobj) const;
    void SetObjAspectRatioLocked(int hobj, bool v);

    // Hooks the view overrides.
    virtual void CancelInteraction() {}
    virtual void SaveObjectsUndo() {}

protected:
    virtual void RepaintObjects() {}
    // One object changed, was added or removed (its handle may be gone already): the
    // view repaints where it was and where it is now.
    virtual void RepaintObject(int hobj) { (void)hobj; RepaintObjects(); }
    virtual void DoVectorialChanged() {}
    virtual void DoSelectObject() {}
    // Refits a text box to its text after ObjText when TextAutoSize is set.
    virtual void FitTextBox(int hobj) {}

    // The template picture's entry is kept over RemoveAllObjects.
    void ReleaseBitmap(TLRVObject& o);
    // Gives o a picture: equal entry shared when ShareBitmaps, else a new entry.
    void AttachBitmap(TLRVObject& o, const TLRBitmap& bitmap);

private:
    friend class TLRVectRenderer;
    // The record for drawing, not marked for taking in again: drawing writes the run-time
    // fields of the last drawing and the pen width a direct fill forces, none of the
    // fields of the bounds entries.
    TLRVObject* GetObjForDrawing(int hobj) { return const_cast<TLRVObject*>(std::as_const(*this).GetObj(hobj)); }
    // False for a live record that owns no block and refers to no picture, unchanged since
    // that was seen: removing it only gives its slot back.
    bool NeedsDestroying(int hobj) const
    {
        const size_t h = size_t(hobj);
        return h >= bounds_.size() || !bounds_[h].Plain || bounds_[h].Stale;
    }
    // Takes the records handed out for changing into their bounds entries.
    void SyncBounds() const;
    void TakeBounds(int hobj) const;
    void ReserveForAppend();
    // Frees the record and its table slot; does not touch selection or order.
    void FreeRecord(int hobj);
    void RemoveFromOrder(int hobj);
    bool UnselectWithGroup(int hobj);
    bool SelectWithGroup(int hobj);
    void SelectGroupMembers(int group, int except);
    int NewBitmapEntry(std::unique_ptr<TLRBitmap> copy);
    void ShareBitmapEntry(TLRVObject& o, int index, const TLRArrayOfTLRVBitmap& from);
    template <class F> void SetField(int hobj, F&& f);

    TLRVObjectPool pool_;                              // declared first: outlives the records
    std::vector<TLRVObjectPtr> table_;                 // null slot: a removed record
    bool heap_ = false;                                // the table exists
    std::vector<int> order_;                           // drawing order, bottom first
    std::vector<int> sel_;                             // selection, in order of selection
    std::vector<uint8_t> selFlag_;                     // per table slot: selected
    mutable std::vector<TLRVObjectBounds> bounds_;     // per table slot
    mutable std::vector<int> stale_;                   // slots handed out for changing
    TLRArrayOfTLRVBitmap bitmaps_;
    TLRVObject template_;
    bool shareBitmaps_ = true;
    bool objectsHidden_ = false;
};

}  // namespace lr
