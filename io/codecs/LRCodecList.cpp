// Registers every own codec with the I/O frame (see io/LRCodec.h).
// Each codec unit adds one RegisterCodec line here, e.g.
//   RegisterCodec({5, ReadBmpStream, WriteBmpStream, LRFormatBit(lr1g) | LRFormatBit(lr8p) | LRFormatBit(lr24RGB)});
// (The JPEG 2000 and platform-reader rows register themselves from the frame.)
#include "io/LRCodec.h"

namespace lr {

void RegisterOwnCodecs()
{
}

}  // namespace lr
