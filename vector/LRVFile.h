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
bool WriteObjectsBlock(TLRVectStore& store, TLRStream& stream, int hobj, double scale);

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
