// The vector-object block ("LRV"): the objects of a store with the pictures they use.
// Files, object-undo snapshots, the vector advanced file and the object clipboard all
// carry this layout. The writer writes the newest version; the reader takes every
// version from the oldest supported one and fills missing fields with defaults.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/LRStream.h"
#include "vector/LRVectObject.h"

namespace lr {

class TLRBitmap;
class TLRVectStore;

inline constexpr uint8_t kLRVVersion = 87;     // written
inline constexpr uint8_t kLRVOldestVersion = 49;

// The object clipboard's format name, registered with its MIME type
// (platform::kMimeLumeronVect) when the vector unit starts.
inline constexpr char kLRVClipboardFormat[] = "LUMERON VECT";

// A parsed block before it joins a store: records with picture indexes into Pictures
// (-1 none), user data inside each record.
struct TLRVParsedBlock {
    int Version = 0;
    double Scale = 1;
    int Unit = -1;  // the measure unit when the block carries one (a unit record), else -1
    std::vector<std::unique_ptr<TLRBitmap>> Pictures;  // null: entry without picture
    std::vector<TLRVObject> Records;                    // nested records already flattened
    TLRVParsedBlock();
    ~TLRVParsedBlock();
    TLRVParsedBlock(TLRVParsedBlock&&) noexcept;
    TLRVParsedBlock& operator=(TLRVParsedBlock&&) noexcept;
};

// Writes one block at the stream's position: hobj -3 writes every object in drawing
// order, another handle that object alone. The picture table is compacted first.
// Returns false when the stream refused bytes.
// With a unit of 0 or more, a block of every object also carries the measure unit in a group
// record of no objects (user data "LRMUNIT" 1, then the unit byte), which readers that do not
// know it drop as they drop every empty group record.
bool WriteObjectsBlock(TLRVectStore& store, TLRStream& stream, int hobj, double scale, int unit = -1);
// The user data of the unit record for a unit; a record's unit, or -1 when it is not one.
std::vector<uint8_t> UnitRecordData(int unit);
int UnitOfRecordData(const std::vector<uint8_t>& data);

// True when the stream holds "LRV" and a supported version at its position (restored).
bool IsObjectsStream(TLRStream& stream);

// Parses one block at the stream's position, leaving the stream after the block.
// Returns false (stream position restored) when the magic or version does not match;
// raises ELRException "File stream is corrupt" for a damaged block.
bool ParseObjectsBlock(TLRStream& stream, TLRVParsedBlock& out);

// Adds a parsed block to the store: without merge every object is removed first. The
// block's pictures join the table after the existing entries; the records are added in
// order, sharing them by index. Returns the handles added.
std::vector<int> CommitObjectsBlock(TLRVectStore& store, TLRVParsedBlock&& block, bool merge);

// One record in the block's record layout (no picture table): the object clipboard.
void WriteObjectRecord(TLRStream& s, const TLRVObject& o, int hobj);
// Reads one record of the given version; raises "File stream is corrupt".
void ReadObjectRecord(TLRByteReader& r, int version, std::vector<TLRVObject>& out, int depth = 0);

}  // namespace lr
