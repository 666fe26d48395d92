/*
 * Keeps the vector objects in a table indexed by handle, with parallel selection flags and compact
 * bounds entries, plus separate lists for the drawing order, the selection and the shared
 * pictures. Passes over many objects read the bounds entries instead of the large records. The
 * non-const GetObj marks an entry stale, and SyncBounds has to run before a pass reads the table.
 * Additions go through AddRecord. Removing one object takes it out of the selection, then frees
 * its record, then drops it from the drawing order. The handles of other objects do not change
 * when one is removed.
 */
#include "vector/LRVectStore.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <span>
#include <unordered_map>

#include "core/LRBitmap.h"
#include "core/LRException.h"
#include "vector/LRPlugins.h"

namespace lr {

namespace {
[[noreturn]] void InvalidIndex() { throw ELRException("Invalid object index"); }
[[noreturn]] void InvalidHeap() { throw ELRException("Invalid Object Heap"); }

std::unique_ptr<TLRBitmap> CopyOf(const TLRBitmap& src)
{
    return std::make_unique<TLRBitmap>(src);
}

// Extended objects count as text kinds, so AddRecord copies their text, font and curve, and
// SetObjKind gives them a font.
bool IsTextKind(int kind) { return kind == lrokText || kind == lrokLineLabel || kind == lrokExtended; }
// A memo counts only while MemoHasBitmap is set; otherwise AddRecord leaves the picture index of
// the new record at -1.
bool UsesPicture(const TLRVObject& o) { return o.Kind == lrokBitmap || (o.Kind == lrokMemo && o.MemoHasBitmap); }

using TRecordTable = std::vector<TLRVObjectPtr>;

// Records are over 500 bytes apart, so a large table is far beyond the caches: passes
// that destroy records fetch them this many handles ahead to keep several misses in flight.
constexpr size_t kPrefetchAhead = 24;

// Fetches the cache lines a record's destruction reads: the first line and the owned
// blocks that follow it.
void PrefetchOwnedBlocks(const TRecordTable& table, size_t h)
{
    if (h >= table.size() || !table[h]) return;
    const TLRVObject& o = *table[h];
    const char* p = reinterpret_cast<const char*>(&o);
    const char* end = reinterpret_cast<const char*>(&o.ExtendedObject + 1);
    for (; p < end; p += 64) __builtin_prefetch(p);
    // A stride of 64 from an unaligned start can stop short of the last line. From byte 48 with a
    // length of 100 the loop fetches 48 and 112, while the last byte, 147, lies in the line that
    // starts at 128.
    __builtin_prefetch(end - 1);
}

// True when destroying the record would free nothing: no owned block holds storage.
bool OwnsNoBlock(const TLRVObject& o)
{
    // Capacity is tested rather than size, because a cleared container may still hold its storage.
    // A short Name lives inside the string object itself, so only a capacity above that of an
    // empty string means a heap block.
    return o.UserData.capacity() == 0 && o.Text.capacity() == 0 && !o.Font && o.TextCurve.capacity() == 0 &&
           o.MemoCharFormatIndex.capacity() == 0 && o.MemoCharFormats.capacity() == 0 &&
           o.Name.capacity() <= std::string().capacity() && o.PolylinePoints.capacity() == 0 &&
           o.PolylineScreenPoints.capacity() == 0 && !o.ExtendedObject;
}

// The corners are ordered here even for kinds whose record keeps a direction, so passes can
// compare edges without asking for the kind.
TLRVObjectBounds BoundsOf(const TLRVObject& o)
{
    TLRVObjectBounds b;
    b.Left = std::min(o.Left, o.Right);
    b.Right = std::max(o.Left, o.Right);
    b.Top = std::min(o.Top, o.Bottom);
    b.Bottom = std::max(o.Top, o.Bottom);
    b.Group = o.Group;
    b.Layer = o.Layer;
    b.Style = o.Style;
    b.Live = true;
    // A record with a picture is not Plain even when it owns no block, since its reference in the
    // picture table has to be given back.
    b.Plain = o.BitmapIndex < 0 && OwnsNoBlock(o);
    b.Kind = o.Kind;
    // The rectangle of an angle is only centred on its middle point, and a line label has a label
    // box of its own, so no finite reach is promised for them. For wide lines and polylines the
    // reach is half the pen width rounded up: width 4 gives 2, width 5 gives 3.
    if (o.Kind == lrokAngle || o.Kind == lrokLineLabel) b.HitReach = kLRUnboundedReach;
    else if ((o.Kind == lrokLine || o.Kind == lrokPolyline) && o.PenWidth > 1)
        b.HitReach = uint16_t(std::min<int64_t>((int64_t(o.PenWidth) + 1) / 2, kLRUnboundedReach));
    return b;
}

// Plain may be false where a fresh look would say true (drawing a polyline gives it screen
// vertices), never the other way round.
[[maybe_unused]] bool SameBounds(const TLRVObjectBounds& a, const TLRVObjectBounds& b)
{
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom &&
           a.Group == b.Group && a.Layer == b.Layer && a.Style == b.Style && a.Live == b.Live &&
           a.Kind == b.Kind && a.HitReach == b.HitReach && (!a.Plain || b.Plain);
}

using TBoundsTable = std::vector<TLRVObjectBounds>;

// Members of every non-zero group in handle order, gathered in one pass over the bounds
// entries, so that selecting many grouped objects does not scan the table once per
// object. The members of group number g are Members(g); GroupOf(h) is -1 for no group or
// no record.
class TGroupIndex {
public:
    // A counting sort by group. Groups 7, 0, 7, 3 at handles 0 to 3 get the ids 0, -1, 0, 1 in
    // order of first appearance; the counts are 2 and 1, start_ becomes 0, 2, 3 and members_
    // becomes 0, 2, 3. Members(0) is then handles 0 and 2.
    void Build(const TBoundsTable& table)
    {
        const size_t n = table.size();
        groupOf_.assign(n, -1);
        std::unordered_map<int, int> ids;
        std::vector<int> counts;
        int lastGroup = 0, lastId = -1;  // members are usually added one after another
        for (size_t h = 0; h < n; ++h) {
            const TLRVObjectBounds& o = table[h];
            if (!o.Live || o.Group == 0) continue;
            // Starting from lastGroup 0 is correct because group 0 was skipped above, so the first
            // grouped object goes through the map and sets lastId.
            if (o.Group != lastGroup) {
                auto [it, added] = ids.try_emplace(o.Group, int(counts.size()));
                if (added) counts.push_back(0);
                lastGroup = o.Group;
                lastId = it->second;
            }
            groupOf_[h] = lastId;
            ++counts[size_t(lastId)];
        }
        // The extra last element closes the final group's range. It also makes start_ non-empty
        // when there are no groups, which is what Built() relies on.
        start_.assign(counts.size() + 1, 0);
        for (size_t g = 0; g < counts.size(); ++g) start_[g + 1] = start_[g] + counts[g];
        members_.resize(size_t(start_.back()));
        std::vector<int> next(start_.begin(), start_.end() - 1);
        for (size_t h = 0; h < n; ++h)
            if (groupOf_[h] >= 0) members_[size_t(next[size_t(groupOf_[h])]++)] = int(h);
    }
    bool Built() const { return !start_.empty(); }
    int GroupCount() const { return start_.empty() ? 0 : int(start_.size()) - 1; }
    int GroupOf(int h) const { return groupOf_[size_t(h)]; }
    // The span points into members_, so it is good only until the next Build.
    std::span<const int> Members(int g) const
    {
        return {members_.data() + start_[size_t(g)], size_t(start_[size_t(g) + 1] - start_[size_t(g)])};
    }

private:
    std::vector<int> groupOf_, start_, members_;
};
}  // namespace

TLRVBitmap::TLRVBitmap() = default;
TLRVBitmap::TLRVBitmap(TLRVBitmap&&) noexcept = default;
TLRVBitmap& TLRVBitmap::operator=(TLRVBitmap&&) noexcept = default;
TLRVBitmap::~TLRVBitmap() = default;

TLRVectStore::TLRVectStore()
{
    ResetRecord(template_);
    template_.Kind = lrokNone;
    // The shadow settings start with offsets of 3; the template's are set to 0, and AddRecord
    // passes them on to new objects.
    template_.SoftShadow.OffsetX = 0;
    template_.SoftShadow.OffsetY = 0;
}

TLRVectStore::~TLRVectStore() = default;

// ---------------------------------------------------------------- records

bool TLRVectStore::IsValidObject(int hobj) const
{
    // On an empty table lrhLast turns into -1 and gives false. Unlike GetObj this never throws,
    // and an emptied slot counts as invalid.
    if (hobj == lrhLast) hobj = TableCount() - 1;
    return hobj >= 0 && hobj < TableCount() && table_[size_t(hobj)] != nullptr;
}

// The template and the two "nothing" handles are answered before the heap check, so they work on
// an empty store. Other negative handles, handles past the end and emptied slots throw, so a null
// result only means that the caller passed a handle for no object.
const TLRVObject* TLRVectStore::GetObj(int hobj) const
{
    if (hobj == lrhTemplate) return &template_;
    if (hobj == lrhNone || hobj == lrhNoGrip) return nullptr;
    if (hobj < 0 && hobj != lrhLast) InvalidIndex();
    if (!heap_) InvalidHeap();
    if (hobj == lrhLast) {
        if (table_.empty()) InvalidIndex();
        hobj = TableCount() - 1;
    }
    if (hobj >= TableCount() || !table_[size_t(hobj)]) InvalidIndex();
    return table_[size_t(hobj)].get();
}

// Each non-const lookup is taken as a possible change, because the caller may write through the
// pointer later. Code that only reads should use the const overload, as RemoveObject does, to keep
// the stale list short. The template has no bounds entry and is not marked.
TLRVObject* TLRVectStore::GetObj(int hobj)
{
    TLRVObject* o = const_cast<TLRVObject*>(std::as_const(*this).GetObj(hobj));
    if (o && o != &template_) {
        const size_t h = hobj == lrhLast ? table_.size() - 1 : size_t(hobj);
        if (!bounds_[h].Stale) {
            bounds_[h].Stale = true;
            stale_.push_back(int(h));
        }
    }
    return o;
}

// Keeps the mark: a record handed out for changing stays listed until the next pass.
void TLRVectStore::TakeBounds(int hobj) const
{
    // The stale list can still name a handle whose slot has since been popped off the table, so a
    // handle past the end is ignored.
    if (hobj < 0 || size_t(hobj) >= bounds_.size()) return;
    const bool stale = bounds_[size_t(hobj)].Stale;
    bounds_[size_t(hobj)] = table_[size_t(hobj)] ? BoundsOf(*table_[size_t(hobj)]) : TLRVObjectBounds{};
    bounds_[size_t(hobj)].Stale = stale;
}

void TLRVectStore::SyncBounds() const
{
    // A handle may be listed twice, since FreeRecord wipes the mark but not the list. Taking its
    // bounds again does no harm. After this pass a pointer from an earlier GetObj no longer
    // announces changes; fetch it again before writing.
    for (int h : stale_) {
        TakeBounds(h);
        if (size_t(h) < bounds_.size()) bounds_[size_t(h)].Stale = false;
    }
    stale_.clear();
#ifndef NDEBUG
    // A record changed through a pointer kept over a pass would be missed: small tables
    // are checked whole in debug builds.
    if (table_.size() <= 4096)
        for (size_t h = 0; h < table_.size(); ++h)
            assert(SameBounds(bounds_[h], table_[h] ? BoundsOf(*table_[h]) : TLRVObjectBounds{}));
#endif
}

// ---------------------------------------------------------------- object set

namespace {
// Block growth: at every multiple of the block size there must be room for count +
// kGrowExtra entries. Beyond that, storage at least doubles, so that adding n objects
// copies O(n) entries in all instead of O(n^2 / block).
template <class V>
void GrowInBlocks(V& v)
{
    // Each vector is judged by its own size. They can differ: order_ holds live objects only,
    // while the table also counts emptied slots.
    const size_t n = v.size();
    if (n % TLRVectStore::kGrowBlock != 0) return;
    const size_t need = n + TLRVectStore::kGrowExtra;
    if (need > v.capacity()) v.reserve(std::max(need, 2 * n));
}
}  // namespace

void TLRVectStore::ReserveForAppend()
{
    GrowInBlocks(table_);
    GrowInBlocks(selFlag_);
    GrowInBlocks(bounds_);
    GrowInBlocks(order_);
}

// Makes a record from src, which may be the template or an object of another store, and returns
// its handle. The new handle is always the table's end; emptied slots are not filled again.
// srcBitmaps is the table that src.BitmapIndex refers to, null meaning this store's own.
int TLRVectStore::AddRecord(const TLRVObject& src, const TLRArrayOfTLRVBitmap* srcBitmaps)
{
    // Plain fields first (copied straight into the new record); owned blocks are taken by
    // the rules below.
    TLRVObjectPtr rec = pool_.Make(src);
    TLRVObject& o = *rec;
    // Cleared at once because the copied index carries no counted reference. ShareBitmapEntry
    // below sets it again when the kind uses a picture.
    o.BitmapIndex = -1;
    o.Text = QString();
    o.Font.reset();
    o.MemoCharFormatIndex.clear();
    o.MemoCharFormats.clear();
    o.TextCurve.clear();
    o.PolylineScreenPoints.clear();
    o.UserData.clear();
    o.Name.clear();
    o.SoftShadow.Assign(src.SoftShadow);

    // Text kinds end up with a non-null string, since a null one means "no text". Other kinds keep
    // only what they use: rulers and angles take the font, and the rest start without text or
    // font.
    if (IsTextKind(o.Kind)) {
        o.Text = src.Text.isNull() ? QString(QLatin1String("")) : src.Text;
        o.Font = src.Font;
        if (!src.TextCurve.empty()) o.TextCurve = src.TextCurve;
    } else if (o.Kind == lrokMemo) {
        o.Text = src.Text.isNull() ? QString(QLatin1String("")) : src.Text;
        o.Font = src.Font;
        if (!src.MemoCharFormats.empty() || !src.MemoCharFormatIndex.empty()) {
            o.MemoCharFormatIndex = src.MemoCharFormatIndex;
            o.MemoCharFormats = src.MemoCharFormats;
        }
    } else if (o.Kind == lrokRuler || o.Kind == lrokAngle) {
        o.Font = src.Font;
    }
    o.Name = src.Name;
    if (!KindKeepsCornerDirection(o.Kind)) o.OrderCorners();
    if (o.Kind == lrokPolyline) {
        // Only a polyline keeps its vertices. The others also lose the bounds and the closed flag,
        // so that a later change of kind does not start from another object's shape.
        o.PolylinePoints.shrink_to_fit();
    } else {
        o.PolylinePoints.clear();
        o.PolylinePoints.shrink_to_fit();
        o.PolylineMinX = o.PolylineMinY = o.PolylineMaxX = o.PolylineMaxY = 0;
        o.PolylineClosed = false;
    }

    ReserveForAppend();
    const int h = TableCount();
    // Only the owning pointer moves; the record stays where it is, so the reference o remains good
    // below.
    table_.push_back(std::move(rec));
    selFlag_.push_back(0);
    bounds_.push_back(BoundsOf(o));
    order_.push_back(h);
    heap_ = true;

    // Plug-in: a clone bound to the new record and handle.
    if (o.Kind == lrokExtended && src.ExtendedObject) {
        // The table, flag, bounds and order entries exist before Bind hands the plug-in this store
        // and the handle, so a call back into the store from there finds the object.
        o.ExtendedObject.reset(src.ExtendedObject->Clone());
        if (o.ExtendedObject) o.ExtendedObject->Bind(this, h);
    }
    if (UsesPicture(o) && src.BitmapIndex >= 0)
        ShareBitmapEntry(o, src.BitmapIndex, srcBitmaps ? *srcBitmaps : bitmaps_);
    // This also clears Plain where a picture or plug-in was attached after the first bounds were
    // taken.
    TakeBounds(h);  // a plug-in may have placed its object when bound
    return h;
}

int TLRVectStore::AddNewObject(bool ResetTemplate)
{
    const int h = AddRecord(template_);
    // ResetRecord does not touch Kind, Layer, Style, text or font, so the next object added from
    // the template still has them.
    if (ResetTemplate) ResetRecord(template_);
    DoVectorialChanged();
    RepaintObject(h);
    return h;
}

// Frees the record and its table entries only. The caller must have taken the handle out of sel_
// beforehand and must filter order_ itself, which lets bulk removals do that once for all victims.
void TLRVectStore::FreeRecord(int hobj)
{
    // The recycling branch runs neither the destructor nor ReleaseBitmap, so it may be taken only
    // by records without owned blocks and without a picture.
    if (!NeedsDestroying(hobj)) {
        pool_.Recycle(table_[size_t(hobj)].release());
    } else {
        ReleaseBitmap(*table_[size_t(hobj)]);
        table_[size_t(hobj)].reset();
    }
    selFlag_[size_t(hobj)] = 0;
    bounds_[size_t(hobj)] = TLRVObjectBounds{};
    // Only the last slot is popped. A slot in the middle stays as a null entry, since closing the
    // gap would shift the handles above it.
    if (hobj == TableCount() - 1) {
        table_.pop_back();
        selFlag_.pop_back();
        bounds_.pop_back();
    }
}

void TLRVectStore::RemoveFromOrder(int hobj)
{
    auto it = std::find(order_.begin(), order_.end(), hobj);
    if (it != order_.end()) order_.erase(it);
}

void TLRVectStore::RemoveObject(int hobj)
{
    CancelInteraction();
    SaveObjectsUndo();
    if (hobj == lrhAllSelected) {
        if (sel_.empty()) return;
        // From a copy: each selected object (group members are selected with it) is
        // removed once, and the selection ends empty.
        const std::vector<int> victims = sel_;
        // The flags are cleared before the first record is freed, because FreeRecord may shorten
        // selFlag_ and a later victim's index could then lie past its end.
        for (int h : victims) selFlag_[size_t(h)] = 0;
        sel_.clear();
        // Sized before the loop for the same reason: the table can shrink while records go, but
        // the handles in order_ refer to its old length.
        std::vector<uint8_t> gone(table_.size(), 0);
        for (size_t i = 0; i < victims.size(); ++i) {
            if (i + kPrefetchAhead < victims.size() && NeedsDestroying(victims[i + kPrefetchAhead]))
                PrefetchOwnedBlocks(table_, size_t(victims[i + kPrefetchAhead]));
            const int h = victims[i];
            if (!IsValidObject(h)) continue;
            gone[size_t(h)] = 1;
            FreeRecord(h);
        }
        std::erase_if(order_, [&](int h) { return size_t(h) < gone.size() && gone[size_t(h)]; });
        DoSelectObject();
        DoVectorialChanged();
        RepaintObjects();
        return;
    }
    // The const lookup checks the handle and throws on a bad one without putting a record that is
    // about to go on the stale list.
    const TLRVObject* o = std::as_const(*this).GetObj(hobj);
    if (!o || hobj == lrhTemplate) return;
    if (hobj == lrhLast) hobj = TableCount() - 1;
    // Must come before FreeRecord, as it reads the record's group and clears flags by handle.
    const bool selChanged = UnselectWithGroup(hobj);
    FreeRecord(hobj);
    RemoveFromOrder(hobj);
    if (selChanged) DoSelectObject();
    DoVectorialChanged();
    // Unselecting may have taken the grips off other members of a group.
    if (selChanged) RepaintObjects();
    else RepaintObject(hobj);
}

void TLRVectStore::RemoveAllObjects()
{
    CancelInteraction();
    SaveObjectsUndo();
    const bool hadSelection = !sel_.empty();
    // The template keeps its picture through the clearing of the table.
    std::unique_ptr<TLRBitmap> templatePicture;
    // The picture is moved out so that clearing bitmaps_ does not destroy it. At the end it gets
    // an entry with a count of 1, because the objects that may have shared it are gone.
    if (template_.BitmapIndex >= 0 && template_.BitmapIndex < int(bitmaps_.size()) &&
        bitmaps_[size_t(template_.BitmapIndex)].Bitmap)
        templatePicture = std::move(bitmaps_[size_t(template_.BitmapIndex)].Bitmap);
    template_.BitmapIndex = -1;
    // Records that own nothing go with the pool's blocks unread. The others are destroyed
    // in handle order, mostly memory order, the records ahead fetched meanwhile.
    for (size_t h = 0; h < table_.size(); ++h) {
        if (!table_[h]) continue;
        if (!NeedsDestroying(int(h))) {
            // The pointer is dropped without destroying the record; its memory is given back by
            // pool_.Release() below. No picture reference is counted down in this loop either,
            // since the whole picture table is cleared.
            static_cast<void>(table_[h].release());
            continue;
        }
        if (h + kPrefetchAhead < table_.size() && NeedsDestroying(int(h + kPrefetchAhead)))
            PrefetchOwnedBlocks(table_, h + kPrefetchAhead);
        table_[h].reset();
    }
    // Storage is given back; the next addition creates the table again.
    std::vector<int>().swap(order_);
    std::vector<int>().swap(sel_);
    std::vector<uint8_t>().swap(selFlag_);
    TBoundsTable().swap(bounds_);
    stale_.clear();
    std::vector<TLRVObjectPtr>().swap(table_);
    // Comes after the loop and the table swap: the records live in the pool's memory, so none may
    // be left to destroy once it is released.
    pool_.Release();
    // From here on GetObj reports an invalid heap rather than an invalid index, until AddRecord
    // creates the table again.
    heap_ = false;
    bitmaps_.clear();
    if (templatePicture) template_.BitmapIndex = NewBitmapEntry(std::move(templatePicture));
    if (hadSelection) DoSelectObject();
    DoVectorialChanged();
    RepaintObjects();
}

void TLRVectStore::RemoveObjectsOfLayer(int Layer)
{
    SyncBounds();
    std::vector<int> victims;
    for (size_t i = order_.size(); i-- > 0;)
        if (bounds_[size_t(order_[i])].Layer == Layer) victims.push_back(order_[i]);
    // Nothing is cancelled and no undo step is saved when the layer has no objects.
    if (victims.empty()) return;
    CancelInteraction();
    SaveObjectsUndo();
    // Each victim leaves the selection with the members of its group; the selection and
    // the drawing order are each filtered once instead of searched once per victim.
    std::vector<uint8_t> gone(table_.size(), 0);
    std::vector<int> groups;
    for (int h : victims) {
        gone[size_t(h)] = 1;
        if (bounds_[size_t(h)].Group != 0) groups.push_back(bounds_[size_t(h)].Group);
    }
    // Sorted and made unique for the binary search below: groups 7, 3, 7 become 3, 7. Members of
    // these groups on other layers leave the selection too, but are not removed.
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    const size_t selBefore = sel_.size();
    // Has to run before the victims are freed, because it reads bounds_ and selFlag_ by handle and
    // FreeRecord wipes or pops those entries.
    std::erase_if(sel_, [&](int h) {
        const int g = bounds_[size_t(h)].Group;
        const bool drop = gone[size_t(h)] || (g != 0 && std::binary_search(groups.begin(), groups.end(), g));
        if (drop) selFlag_[size_t(h)] = 0;
        return drop;
    });
    const bool selChanged = sel_.size() != selBefore;
    for (int h : victims) FreeRecord(h);
    std::erase_if(order_, [&](int h) { return gone[size_t(h)] != 0; });
    if (selChanged) DoSelectObject();
    DoVectorialChanged();
    RepaintObjects();
}

// Replaces the whole content; a null src just empties the store. The template and the selection of
// src are not taken over.
void TLRVectStore::AssignObjects(const TLRVectStore* src)
{
    CancelInteraction();
    RemoveAllObjects();
    if (!src) return;
    // Pictures of the other table are copied into new entries of this one.
    for (int h : src->order_) AddRecord(*src->table_[size_t(h)], &src->bitmaps_);
    DoVectorialChanged();
    RepaintObjects();
}

int TLRVectStore::ObjectAtIndex(int Index) const
{
    return Index >= 0 && Index < ObjectsCount() ? order_[size_t(Index)] : -1;
}

void TLRVectStore::SetDrawingOrderPosition(int hobj, int Position)
{
    if (hobj == lrhLast) hobj = TableCount() - 1;
    if (!GetObj(hobj) || hobj < 0) return;
    // Checked before the order is touched, so a throw leaves the object in its place.
    if (Position < 0) InvalidIndex();
    RemoveFromOrder(hobj);
    // Position counts in the list without the object. With the order 5, 6, 7, moving 5 to position
    // 1 first gives 6, 7 and then 6, 5, 7. A position past the end is cut to the end.
    Position = std::min(Position, ObjectsCount());
    order_.insert(order_.begin() + Position, hobj);
    RepaintObject(hobj);
}

TRect TLRVectStore::ObjectsExtent() const
{
    if (order_.empty()) return TRect{};
    SyncBounds();
    int64_t r = INT64_MIN, b = INT64_MIN;
    for (int h : order_) {
        const TLRVObjectBounds& o = bounds_[size_t(h)];
        // Object edges are inclusive while the returned right and bottom are exclusive: Right = 63
        // gives 64. The sum is made in 64 bits because an edge may be the largest int. Left and
        // top of the result are always 0.
        r = std::max<int64_t>(r, int64_t(o.Right) + 1);
        b = std::max<int64_t>(b, int64_t(o.Bottom) + 1);
    }
    auto clampInt = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return TRect{0, 0, clampInt(r), clampInt(b)};
}

void TLRVectStore::SetObjectsHidden(bool v)
{
    if (v == objectsHidden_) return;
    objectsHidden_ = v;
    RepaintObjects();
}

// ---------------------------------------------------------------- selection

int TLRVectStore::SelObjectAt(int Index) const
{
    return Index >= 0 && Index < SelObjectsCount() ? sel_[size_t(Index)] : -1;
}

bool TLRVectStore::IsSelObject(int hobj) const
{
    if (hobj == lrhLast) hobj = TableCount() - 1;
    return IsValidObject(hobj) && selFlag_[size_t(hobj)] != 0;
}

// Takes the group's selectable members in handle order, whatever their layer, visibility or place.
// Group 0 means "no group" and selects nothing, as it would otherwise join all ungrouped objects.
void TLRVectStore::SelectGroupMembers(int group, int except)
{
    if (group == 0) return;
    SyncBounds();
    for (int h = 0; h < TableCount(); ++h) {
        const TLRVObjectBounds& o = bounds_[size_t(h)];
        if (h == except || !o.Live || o.Group != group || selFlag_[size_t(h)] || !(o.Style & lrvsSelectable)) continue;
        selFlag_[size_t(h)] = 1;
        sel_.push_back(h);
    }
}

bool TLRVectStore::SelectWithGroup(int hobj)
{
    const TLRVObject& o = *table_[size_t(hobj)];
    const size_t before = sel_.size();
    // An unselectable object brings in none of its group either, even if other members could be
    // selected.
    if (!(o.Style & lrvsSelectable)) return false;
    // An object already selected is not appended again.
    if (!selFlag_[size_t(hobj)]) {
        selFlag_[size_t(hobj)] = 1;
        sel_.push_back(hobj);
    }
    // Runs also when the object was already selected, so members that joined the group later are
    // picked up. The size comparison then tells whether anything was added.
    SelectGroupMembers(o.Group, hobj);
    return sel_.size() != before;
}

bool TLRVectStore::UnselectWithGroup(int hobj)
{
    const TLRVObject& o = *table_[size_t(hobj)];
    bool changed = false;
    // Flag and list change together: selFlag_ answers membership at once, sel_ keeps the selection
    // order. A set flag means the handle is in sel_, which is why the result of find is erased
    // without a test.
    auto drop = [&](int h) {
        if (!selFlag_[size_t(h)]) return;
        selFlag_[size_t(h)] = 0;
        sel_.erase(std::find(sel_.begin(), sel_.end(), h));
        changed = true;
    };
    drop(hobj);
    if (o.Group != 0) {
        SyncBounds();
        for (int h = 0; h < TableCount(); ++h)
            if (bounds_[size_t(h)].Live && bounds_[size_t(h)].Group == o.Group) drop(h);
    }
    return changed;
}

// Selects without sending the selection event or repainting. SelectObject adds both, and only when
// the selection grew.
bool TLRVectStore::AddToSelection(int hobj)
{
    if (hobj == lrhLast) hobj = TableCount() - 1;
    if (!GetObj(hobj) || hobj < 0) return false;
    return SelectWithGroup(hobj);
}

void TLRVectStore::SelectObject(int hobj)
{
    if (AddToSelection(hobj)) {
        DoSelectObject();
        RepaintObjects();
    }
}

void TLRVectStore::UnSelectObject(int hobj)
{
    if (hobj == lrhLast) hobj = TableCount() - 1;
    if (!GetObj(hobj) || hobj < 0) return;
    if (UnselectWithGroup(hobj)) {
        DoSelectObject();
        RepaintObjects();
    }
}

void TLRVectStore::UnSelectAllObjects()
{
    const bool changed = !sel_.empty();
    for (int h : sel_) selFlag_[size_t(h)] = 0;
    sel_.clear();
    if (changed) DoSelectObject();
    RepaintObjects();
}

void TLRVectStore::SelectAllObjects()
{
    SyncBounds();
    for (int h : sel_) selFlag_[size_t(h)] = 0;
    sel_.clear();
    sel_.reserve(order_.size());
    // Objects reaching outside 0 to 1000000 are not picked up by themselves, only as members of a
    // group with an object inside.
    auto inside = [](const TLRVObjectBounds& o) {
        return o.Left >= 0 && o.Top >= 0 && o.Right <= 1000000 && o.Bottom <= 1000000;
    };
    auto add = [&](int h) {
        const TLRVObjectBounds& o = bounds_[size_t(h)];
        if (selFlag_[size_t(h)] || !(o.Style & lrvsSelectable)) return;
        selFlag_[size_t(h)] = 1;
        sel_.push_back(h);
    };
    // The group index is built on meeting the first grouped object; then every member of
    // its group is taken, whatever its rectangle.
    TGroupIndex groups;
    for (int h : order_) {
        const TLRVObjectBounds& o = bounds_[size_t(h)];
        // Also keeps each group from being walked twice: once its first object is taken, all
        // selectable members carry the flag and are skipped here.
        if (selFlag_[size_t(h)] || !(o.Style & lrvsSelectable) || !inside(o)) continue;
        add(h);
        if (o.Group == 0) continue;
        if (!groups.Built()) groups.Build(bounds_);
        for (int m : groups.Members(groups.GroupOf(h))) add(m);
    }
    DoSelectObject();
    RepaintObjects();
}

// Adds to the present selection the objects that lie completely inside the rectangle, edges
// included: with x from 10 to 50, an object ending at 50 counts and one ending at 51 does not. The
// rectangle's corners may come in either order. Group members come along even from outside it or
// from another layer.
void TLRVectStore::SelectObjectsInRect(const TRect& r, int Layer)
{
    SyncBounds();
    const int rl = std::min(r.left, r.right), rr = std::max(r.left, r.right);
    const int rt = std::min(r.top, r.bottom), rb = std::max(r.top, r.bottom);
    const size_t before = sel_.size();
    auto add = [&](int h) {
        if (selFlag_[size_t(h)] || !(bounds_[size_t(h)].Style & lrvsSelectable)) return;
        selFlag_[size_t(h)] = 1;
        sel_.push_back(h);
    };
    // Built when the first grouped object is selected; a group is taken in only once.
    TGroupIndex groups;
    std::vector<uint8_t> groupTaken;
    for (int h : order_) {
        const TLRVObjectBounds& o = bounds_[size_t(h)];
        if (Layer != lrhAll && o.Layer != Layer) continue;
        if (o.Left < rl || o.Right > rr || o.Top < rt || o.Bottom > rb) continue;
        if (!(o.Style & lrvsSelectable)) continue;
        add(h);
        if (o.Group == 0) continue;
        if (!groups.Built()) {
            groups.Build(bounds_);
            groupTaken.assign(size_t(groups.GroupCount()), 0);
        }
        const int g = groups.GroupOf(h);
        // Unlike in SelectAllObjects, an object that was selected before the call still gets here
        // and completes its group, so the flag alone would not stop repeated walks over a large
        // group.
        if (groupTaken[size_t(g)]) continue;
        groupTaken[size_t(g)] = 1;
        for (int m : groups.Members(g)) add(m);
    }
    if (sel_.size() != before) {
        DoSelectObject();
        RepaintObjects();
    }
}

// ---------------------------------------------------------------- pictures

namespace {
// Pixel bytes of one row (the padding after them may hold anything).
size_t PixelBytes(const TLRBitmap& b) { return size_t((int64_t(b.Width()) * b.BitCount() + 7) / 8); }

// Both pictures must have the same size and pixel format, since the row length is taken from the
// first alone. A row counts as different when either scanline cannot be had. For 10 pixels of 1
// bit, PixelBytes gives (10 + 7) / 8 = 2 bytes.
bool RowsEqual(const TLRBitmap& a, const TLRBitmap& b)
{
    const size_t n = PixelBytes(a);
    for (int y = 0; y < a.Height(); ++y) {
        const uint8_t* ra = a.ScanlineHeld(y);
        const uint8_t* rb = b.ScanlineHeld(y);
        const bool same = ra && rb && std::memcmp(ra, rb, n) == 0;
        a.ReleaseScanline(ra);
        b.ReleaseScanline(rb);
        if (!same) return false;
    }
    return true;
}
}  // namespace

// The cheap tests come first, so pixels are read only for pictures that agree in size, format,
// alpha presence and palette.
bool TLRVectStore::BitmapsEqual(const TLRBitmap& a, const TLRBitmap& b)
{
    if (&a == &b) return true;
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
    const TLRBitmap* aa = a.AlphaChannelIfAny();
    const TLRBitmap* ba = b.AlphaChannelIfAny();
    if ((aa != nullptr) != (ba != nullptr)) return false;
    // Indexed pictures with other palettes look different.
    if (a.PaletteUsed() != b.PaletteUsed()) return false;
    for (int i = 0; i < a.PaletteUsed(); ++i)
        if (!(a.GetPaletteEntry(i) == b.GetPaletteEntry(i))) return false;
    if (!RowsEqual(a, b)) return false;
    if (aa) {
        if (aa->Width() != ba->Width() || aa->Height() != ba->Height() || aa->PixelFormat() != ba->PixelFormat())
            return false;
        if (!RowsEqual(*aa, *ba)) return false;
    }
    return true;
}

// Takes ownership of the picture and returns an index whose count of 1 already stands for the
// caller's reference. Entries emptied by ReleaseBitmap are filled first; an empty entry with a
// count other than 0 is left alone.
int TLRVectStore::NewBitmapEntry(std::unique_ptr<TLRBitmap> copy)
{
    for (size_t i = 0; i < bitmaps_.size(); ++i)
        if (!bitmaps_[i].Bitmap && bitmaps_[i].RefCount == 0) {
            bitmaps_[i].Bitmap = std::move(copy);
            bitmaps_[i].RefCount = 1;
            return int(i);
        }
    TLRVBitmap e;
    e.Bitmap = std::move(copy);
    e.RefCount = 1;
    bitmaps_.push_back(std::move(e));
    return int(bitmaps_.size()) - 1;
}

void TLRVectStore::ReleaseBitmap(TLRVObject& o)
{
    const int i = o.BitmapIndex;
    o.BitmapIndex = -1;
    if (i < 0 || i >= int(bitmaps_.size())) return;
    TLRVBitmap& e = bitmaps_[size_t(i)];
    // The last reference frees the pixels, but the entry itself stays in the vector. Erasing it
    // would shift the indices held by other objects.
    if (e.RefCount <= 1) {
        e.Bitmap.reset();
        e.RefCount = 0;
    } else {
        --e.RefCount;
    }
}

// Gives the object its own reference to an equal picture already in the table when sharing is on,
// else to a new entry holding the copy. The old reference is released before the search, so a
// picture that only this object used is gone and its entry is passed over.
void TLRVectStore::AttachBitmap(TLRVObject& o, const TLRBitmap& bitmap)
{
    // Copy before releasing: the new picture may be the object's own.
    auto copy = CopyOf(bitmap);
    ReleaseBitmap(o);
    if (shareBitmaps_) {
        for (size_t i = bitmaps_.size(); i-- > 0;) {
            TLRVBitmap& e = bitmaps_[i];
            if (e.Bitmap && BitmapsEqual(*e.Bitmap, *copy)) {
                ++e.RefCount;
                o.BitmapIndex = int(i);
                return;
            }
        }
    }
    o.BitmapIndex = NewBitmapEntry(std::move(copy));
}

void TLRVectStore::ShareBitmapEntry(TLRVObject& o, int index, const TLRArrayOfTLRVBitmap& from)
{
    // The index is overwritten without releasing it, so the object must not hold a counted
    // reference on entry; AddRecord has set it to -1. An index outside the table or an empty entry
    // leaves the object without a picture.
    o.BitmapIndex = -1;
    if (index < 0 || index >= int(from.size()) || !from[size_t(index)].Bitmap) return;
    if (&from == &bitmaps_ && shareBitmaps_) {
        ++bitmaps_[size_t(index)].RefCount;
        o.BitmapIndex = index;
        return;
    }
    // Reached for another store's table or with sharing off. The copy is complete before
    // NewBitmapEntry may grow bitmaps_, which matters when from is that same vector.
    o.BitmapIndex = NewBitmapEntry(CopyOf(*from[size_t(index)].Bitmap));
}

// Returns the index of the first new entry. Together with StoreBitmapEntry and ReferBitmapEntry it
// fills the table in steps: make room, put in the pictures, then point objects at them.
int TLRVectStore::AppendEmptyBitmapEntries(int n)
{
    const int first = int(bitmaps_.size());
    if (n > 0) bitmaps_.resize(bitmaps_.size() + size_t(n));
    return first;
}

bool TLRVectStore::StoreBitmapEntry(int index, std::unique_ptr<TLRBitmap> bitmap)
{
    // A filled entry is refused, and the passed picture is then destroyed with the parameter. The
    // count is not raised here; ReferBitmapEntry does that for each object.
    if (index < 0 || index >= int(bitmaps_.size()) || bitmaps_[size_t(index)].Bitmap) return false;
    bitmaps_[size_t(index)].Bitmap = std::move(bitmap);
    return true;
}

bool TLRVectStore::ReferBitmapEntry(int hobj, int index)
{
    TLRVObject* o = GetObj(hobj);
    if (!o) return false;
    if (index < 0 || index >= int(bitmaps_.size()) || !bitmaps_[size_t(index)].Bitmap) return false;
    // Already counted for this object; raising the count again would keep the picture after its
    // last user is gone.
    if (o->BitmapIndex == index) return true;
    ++bitmaps_[size_t(index)].RefCount;  // first, so that releasing cannot free it
    ReleaseBitmap(*o);
    o->BitmapIndex = index;
    return true;
}

// Closes the gaps in the picture table and renumbers the objects and the template. Entries A,
// empty, C give the new indices 0, -1, 1, so an object with index 2 gets 1. Indices kept elsewhere
// are out of date afterwards; the reference counts move along unchanged.
void TLRVectStore::CompactBitmaps()
{
    std::vector<int> newIndex(bitmaps_.size(), -1);
    TLRArrayOfTLRVBitmap kept;
    for (size_t i = 0; i < bitmaps_.size(); ++i) {
        if (!bitmaps_[i].Bitmap) continue;
        newIndex[i] = int(kept.size());
        kept.push_back(std::move(bitmaps_[i]));
    }
    bitmaps_ = std::move(kept);
    auto renumber = [&](TLRVObject& o) {
        if (o.BitmapIndex >= 0) o.BitmapIndex = o.BitmapIndex < int(newIndex.size()) ? newIndex[size_t(o.BitmapIndex)] : -1;
    };
    for (auto& rec : table_)
        if (rec) renumber(*rec);
    renumber(template_);
}

// ---------------------------------------------------------------- properties

template <class F>
void TLRVectStore::SetField(int hobj, F&& f)
{
    // Common path of most setters: look up, change, take the new bounds, repaint. A handle for no
    // object is ignored, a bad one throws. The template has neither a bounds entry nor a picture
    // on screen, so it is only changed.
    TLRVObject* o = GetObj(hobj);
    if (!o) return;
    f(*o);
    if (hobj == lrhTemplate) return;
    TakeBounds(hobj == lrhLast ? TableCount() - 1 : hobj);
    RepaintObject(hobj == lrhLast ? TableCount() - 1 : hobj);
}

// Makes a getter and a setter for one field. The getter gives a zero value when the handle names
// no object. The setter casts to the field's own type without a range check, so 257 put into a
// one-byte field is stored as 1.
#define LR_INT_PROPERTY(Prop, Field, Type)                                               \
    Type TLRVectStore::Obj##Prop(int hobj) const                                         \
    {                                                                                    \
        const TLRVObject* o = GetObj(hobj);                                              \
        return o ? Type(o->Field) : Type{};                                              \
    }                                                                                    \
    void TLRVectStore::SetObj##Prop(int hobj, Type v)                                    \
    {                                                                                    \
        SetField(hobj, [&](TLRVObject& o) { o.Field = decltype(o.Field)(v); });         \
    }

// Setting Group or Layer changes the field and its bounds entry only; the selection is not
// adjusted to the new group.
LR_INT_PROPERTY(PenColor, PenColor, TColor)
LR_INT_PROPERTY(PenStyle, PenStyle, int)
LR_INT_PROPERTY(PenWidth, PenWidth, int)
LR_INT_PROPERTY(BrushColor, BrushColor, TColor)
LR_INT_PROPERTY(BrushStyle, BrushStyle, int)
LR_INT_PROPERTY(BeginShape, BeginShape, int)
LR_INT_PROPERTY(EndShape, EndShape, int)
LR_INT_PROPERTY(ShapeWidth, ShapeWidth, int)
LR_INT_PROPERTY(ShapeHeight, ShapeHeight, int)
LR_INT_PROPERTY(Transparency, Transparency, int)
LR_INT_PROPERTY(FontQuality, FontQuality, int)
LR_INT_PROPERTY(TextAlign, TextAlign, int)
LR_INT_PROPERTY(TextAutoSize, TextAutoSize, bool)
LR_INT_PROPERTY(MemoSingleFont, MemoSingleFont, bool)
LR_INT_PROPERTY(MemoTextBrushStyle, MemoTextBrushStyle, int)
LR_INT_PROPERTY(PolylineClosed, PolylineClosed, bool)
LR_INT_PROPERTY(Group, Group, int)
LR_INT_PROPERTY(Layer, Layer, int)
LR_INT_PROPERTY(Tag, Tag, int)
LR_INT_PROPERTY(AspectRatioLocked, AspectRatioLocked, bool)
#undef LR_INT_PROPERTY

int TLRVectStore::ObjKind(int hobj) const
{
    const TLRVObject* o = GetObj(hobj);
    return o ? o->Kind : 0;
}

void TLRVectStore::SetObjKind(int hobj, int v)
{
    SetField(hobj, [&](TLRVObject& o) {
        o.Kind = uint8_t(v);
        const bool textKind = IsTextKind(o.Kind);
        // A font is added only when the record has none: the template's if it has one, else a
        // default block. Data left from the former kind is not removed here.
        if (textKind || o.Kind == lrokRuler || o.Kind == lrokAngle || o.Kind == lrokMemo) {
            if (!o.Font) o.Font = template_.Font.value_or(TLRLogFont{});
        }
        if (textKind && o.Text.isNull()) o.Text = QString(QLatin1String(""));
    });
}

int TLRVectStore::ObjStyle(int hobj) const
{
    const TLRVObject* o = GetObj(hobj);
    return o ? o->Style : 0;
}

void TLRVectStore::SetObjStyle(int hobj, int v)
{
    TLRVObject* o = GetObj(hobj);
    if (!o) return;
    // An object that loses the selectable bit leaves the selection first, and with it the selected
    // members of its group, whose own style does not change.
    if (!(v & lrvsSelectable) && hobj != lrhTemplate) {
        const int h = hobj == lrhLast ? TableCount() - 1 : hobj;
        if (UnselectWithGroup(h)) DoSelectObject();
    }
    // Written after the unselecting, which may run SyncBounds and clear the stale mark. The
    // TakeBounds below is then what brings the new style into the bounds table.
    o->Style = uint8_t(v);
    if (hobj == lrhTemplate) return;
    TakeBounds(hobj == lrhLast ? TableCount() - 1 : hobj);  // unselecting took the old style in
    RepaintObjects();
}

// Gives direct access to the settings inside the record. Writing through the pointer does not
// repaint, and it must not be kept after the object is removed.
TLRVSoftShadow* TLRVectStore::ObjSoftShadow(int hobj)
{
    TLRVObject* o = GetObj(hobj);
    return o ? &o->SoftShadow : nullptr;
}

const std::vector<uint8_t>* TLRVectStore::ObjUserData(int hobj) const
{
    const TLRVObject* o = GetObj(hobj);
    return o ? &o->UserData : nullptr;
}

int TLRVectStore::ObjUserDataLength(int hobj) const
{
    const TLRVObject* o = GetObj(hobj);
    return o ? o->UserDataLength() : 0;
}

void TLRVectStore::SetObjUserData(int hobj, std::vector<uint8_t> data)
{
    SetField(hobj, [&](TLRVObject& o) { o.UserData = std::move(data); });
}

QString TLRVectStore::ObjName(int hobj) const
{
    const TLRVObject* o = GetObj(hobj);
    return o ? QString::fromLatin1(o->Name.c_str()) : QString();
}

void TLRVectStore::SetObjName(int hobj, const QString& v)
{
    // Single-byte name; the text up to the first zero is kept.
    SetField(hobj, [&](TLRVObject& o) {
        QByteArray b = v.toLatin1();
        o.Name.assign(b.constData(), strnlen(b.constData(), size_t(b.size())));
    });
}

QString TLRVectStore::ObjText(int hobj) const
{
    const TLRVObject* o = GetObj(hobj);
    return o ? o->Text : QString();
}

void TLRVectStore::SetObjText(int hobj, const QString& v)
{
    TLRVObject* o = GetObj(hobj);
    if (!o) return;
    // The format index holds one entry per character, so it cannot fit a new text and is dropped
    // with the formats.
    o->MemoCharFormatIndex.clear();
    o->MemoCharFormats.clear();
    QString t = v;
    // A CR LF pair becomes a single LF. A null input is stored as an empty, non-null string.
    t.remove(QChar(13));
    if (t.isNull()) t = QString(QLatin1String(""));
    o->Text = t;
    if (o->TextAutoSize) FitTextBox(hobj);
    if (hobj != lrhTemplate) RepaintObject(hobj == lrhLast ? TableCount() - 1 : hobj);
}

void TLRVectStore::SetObjFont(int hobj, const TLRLogFont& font, TColor color)
{
    SetField(hobj, [&](TLRVObject& o) {
        // The colour goes into PenColor, which serves as the text colour as well. This setter
        // creates the font block if there is none, while those for name, height, styles and angle
        // leave an object without a font unchanged.
        o.Font = font;
        o.PenColor = color;
    });
}

void TLRVectStore::SetObjFont(int hobj, const QFont& font, TColor color)
{
    SetObjFont(hobj, QFontToLogFont(font), color);
}

QString TLRVectStore::ObjFontName(int hobj) const
{
    const TLRVObject* o = GetObj(hobj);
    return o && o->Font ? QString::fromStdU16String(o->Font->Face()) : QString();
}

void TLRVectStore::SetObjFontName(int hobj, const QString& v)
{
    SetField(hobj, [&](TLRVObject& o) {
        if (o.Font) o.Font->SetFace(v.toStdU16String());
    });
}

int TLRVectStore::ObjFontHeight(int hobj) const
{
    const TLRVObject* o = GetObj(hobj);
    return o && o->Font ? o->Font->Height : 0;
}

void TLRVectStore::SetObjFontHeight(int hobj, int v)
{
    SetField(hobj, [&](TLRVObject& o) {
        if (o.Font) o.Font->Height = v;
    });
}

TFontStyles TLRVectStore::ObjFontStyles(int hobj) const
{
    const TLRVObject* o = GetObj(hobj);
    TFontStyles s;
    if (!o || !o->Font) return s;
    if (o->Font->Weight >= 700) s.Include(fsBold);
    if (o->Font->Italic) s.Include(fsItalic);
    if (o->Font->Underline) s.Include(fsUnderline);
    if (o->Font->StrikeOut) s.Include(fsStrikeOut);
    return s;
}

void TLRVectStore::SetObjFontStyles(int hobj, TFontStyles v)
{
    SetField(hobj, [&](TLRVObject& o) {
        if (!o.Font) return;
        // Only two weights are written, so a weight of 800 reads as bold and becomes 700 when the
        // same styles are set again.
        o.Font->Weight = v.Contains(fsBold) ? 700 : 400;
        o.Font->Italic = v.Contains(fsItalic);
        o.Font->Underline = v.Contains(fsUnderline);
        o.Font->StrikeOut = v.Contains(fsStrikeOut);
    });
}

double TLRVectStore::ObjFontAngle(int hobj) const
{
    const TLRVObject* o = GetObj(hobj);
    return o && o->Font ? o->Font->Escapement / 10.0 : 0.0;
}

void TLRVectStore::SetObjFontAngle(int hobj, double degrees)
{
    SetField(hobj, [&](TLRVObject& o) {
        if (!o.Font) return;
        // Stored in tenths of a degree with the rest cut off: 12.34 becomes 123 and reads back as
        // 12.3. Both angles of the font block are kept equal.
        o.Font->Escapement = Trunc(degrees * 10);
        o.Font->Orientation = o.Font->Escapement;
    });
}

const TLRBitmap* TLRVectStore::ObjBitmap(int hobj) const
{
    const TLRVObject* o = GetObj(hobj);
    if (!o || o->BitmapIndex < 0 || o->BitmapIndex >= int(bitmaps_.size())) return nullptr;
    // The store still owns the picture. The pointer survives growth of the table, since entries
    // hold it by unique_ptr, but not the release of the last reference.
    return bitmaps_[size_t(o->BitmapIndex)].Bitmap.get();
}

void TLRVectStore::SetObjBitmap(int hobj, const TLRBitmap* bitmap)
{
    SetField(hobj, [&](TLRVObject& o) {
        // The picture may be the one ObjBitmap returned for this object, as AttachBitmap copies it
        // before releasing. Null only gives up the reference.
        if (bitmap)
            AttachBitmap(o, *bitmap);
        else
            ReleaseBitmap(o);
    });
}

TPoint TLRVectStore::ObjPolylinePoints(int hobj, int Index) const
{
    const TLRVObject* o = GetObj(hobj);
    if (!o) return TPoint{-1, -1};
    return o->MapPolylinePoint(Index);
}

int TLRVectStore::ObjPolylinePointsCount(int hobj) const
{
    const TLRVObject* o = GetObj(hobj);
    return o ? o->PolylineCount() : 0;
}

std::array<TPoint, 3> TLRVectStore::ObjAnglePoints(int hobj) const
{
    const TLRVObject* o = GetObj(hobj);
    return o ? o->AnglePoints : std::array<TPoint, 3>{};
}

void TLRVectStore::SetObjAnglePoints(int hobj, const TPoint* Points, int High)
{
    // High is the last index of the array, not its length, so 2 means three points. The check
    // comes before the lookup, so a wrong array throws even for a handle that names no object.
    if (High != 2 || !Points) throw ELRException("Invalid Points array size");
    SetField(hobj, [&](TLRVObject& o) { o.SetAnglePoints({Points[0], Points[1], Points[2]}); });
}

}  // namespace lr
