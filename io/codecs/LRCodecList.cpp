// Registers every own codec with the I/O frame (see io/LRCodec.h).
// Each codec unit adds one RegisterCodec line here, e.g.
//   RegisterCodec({5, ReadBmpStream, WriteBmpStream, LRFormatBit(lr1g) | LRFormatBit(lr8p) | LRFormatBit(lr24RGB)});
// (The JPEG 2000 and platform-reader rows register themselves from the frame.)
#include "io/LRCodec.h"

#include "core/LRBitmap.h"
#include "io/codecs/LRBmp.h"
#include "io/codecs/LRIco.h"
#include "io/codecs/LRGif.h"
#include "io/codecs/LRJpeg.h"
#include "io/codecs/LRPcx.h"
#include "io/codecs/LRPng.h"
#include "io/codecs/LRPnm.h"
#include "io/codecs/LRTga.h"
#include "io/codecs/LRTiff.h"

namespace lr {

void RegisterOwnCodecs()
{
    RegisterCodec({1, ReadTIFFStream, nullptr});
    RegisterCodec({2, ReadGIFStream, nullptr});
    RegisterCodec({3, ReadJPEGStream, WriteJPEGStream, LRFormatBit(lr8g) | LRFormatBit(lr24RGB) | LRFormatBit(lrCMYK)});
    RegisterCodec({5, ReadBMPStream, WriteBMPStream,
                   LRFormatBit(lr1g) | LRFormatBit(lr8p) | LRFormatBit(lr8g) | LRFormatBit(lr24RGB)});
    RegisterCodec({8, ReadPNGStream, WritePNGStream,
                   LRFormatBit(lr1g) | LRFormatBit(lr8p) | LRFormatBit(lr8g) | LRFormatBit(lr16g) | LRFormatBit(lr24RGB)});
    RegisterCodec({4, ReadPCXStream, WritePCXStream, lrWrite1And24});
    RegisterCodec({19, ReadDCXStream, WriteDCXStream, lrWrite1And24});
    RegisterCodec({11, ReadTGAStream, WriteTGAStream, lrWrite1And24});
    RegisterCodec({6, ReadICOStream, WriteICOStream, lrWrite1And24});
    RegisterCodec({7, ReadCURStream, nullptr, lrWrite1And24});
    RegisterCodec({12, ReadPXMStream, WritePXMStream, lrWrite1And24 | LRFormatBit(lrRGB48)});
}

}  // namespace lr
