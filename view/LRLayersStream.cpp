// The layer stream of the layer host: the layers' properties as their text forms and
// each image layer's picture as a PNG stream, behind a fixed header whose byte 21 (the
// low byte of the layer count) is never 0 for a stream this build writes.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRStream.h"
#include "io/LumeronIO.h"
#include "view/LRLayers.h"
#include "view/LumeronView.h"

namespace lr {

namespace {

constexpr char kMagic[] = "LUMERONLAYERS";  // 13 bytes
constexpr int kMagicLen = 13;
constexpr int32_t kStreamVersion = 1;
constexpr int kHeaderLen = 33;               // magic, version, current, count, length
constexpr int32_t kMaxLayers = 255;          // keeps byte 21 above 0
constexpr int64_t kMaxStrings = 4096;        // property strings of one layer
constexpr int64_t kMaxStringLen = 1 << 20;
constexpr int kFileTypePNG = 8;

bool WriteString(TLRStream& s, const std::string& v)
{
    return WriteI32LE(s, int32_t(v.size())) && s.Write(v.data(), int64_t(v.size()));
}

bool WritePicture(TLRStream& s, TLRBitmap* picture)
{
    if (!picture || picture->IsEmpty()) return WriteU8(s, 0);
    TLRMemoryStream png;
    TLumeronIO io;
    io.AttachBitmap(picture);
    if (!io.SaveFormatStream(png, kFileTypePNG)) return false;
    const std::vector<uint8_t>& b = png.Bytes();
    // The resolution is kept beside the picture: measuring depends on it.
    const TIOParams* p = picture->ParamsIfAny();
    const int32_t dpiX = p ? p->DpiX() : 0, dpiY = p ? p->DpiY() : 0;
    return WriteU8(s, 1) && WriteI32LE(s, dpiX) && WriteI32LE(s, dpiY) &&
           WriteU32LE(s, uint32_t(b.size() & 0xFFFFFFFFu)) &&
           WriteU32LE(s, uint32_t(uint64_t(b.size()) >> 32)) && s.Write(b.data(), int64_t(b.size()));
}

// One layer as read, before it is applied.
struct TParsedLayer {
    int Kind = 0;
    std::vector<std::string> Properties;
    std::unique_ptr<TLRBitmap> Picture;
};

bool ReadLayer(TLRByteReader& r, TLRStream& s, int64_t end, TParsedLayer& out)
{
    out.Kind = r.U8();
    const int64_t n = r.Count(r.I32LE(), 4, kMaxStrings);
    if (r.Failed()) return false;
    out.Properties.resize(size_t(n));
    for (std::string& p : out.Properties) {
        const int64_t len = r.Count(r.I32LE(), 1, kMaxStringLen);
        if (r.Failed()) return false;
        p.resize(size_t(len));
        if (!r.Bytes(p.data(), len)) return false;
    }
    const uint8_t hasPicture = r.U8();
    if (r.Failed() || hasPicture > 1) return false;
    if (!hasPicture) return true;
    const int32_t dpiX = r.I32LE(), dpiY = r.I32LE();
    const uint64_t lo = r.U32LE(), hi = r.U32LE();
    if (r.Failed() || hi != 0) return false;
    const int64_t len = int64_t(lo);
    if (len <= 0 || len > end - s.Position()) return false;
    // The picture is read from its own window so a damaged PNG cannot run past it.
    std::vector<uint8_t> bytes(static_cast<size_t>(len));
    if (!r.Bytes(bytes.data(), len)) return false;
    TLRMemoryStream ms(bytes.data(), len);
    auto bmp = std::make_unique<TLRBitmap>();
    bmp->SetLocation(lrMemory);
    TLumeronIO io;
    io.AttachBitmap(bmp.get());
    if (!io.LoadFormatStream(ms, kFileTypePNG) || bmp->IsEmpty()) return false;
    if (dpiX > 0) bmp->Params().SetDpiX(dpiX);
    if (dpiY > 0) bmp->Params().SetDpiY(dpiY);
    out.Picture = std::move(bmp);
    return true;
}

}  // namespace

bool TLRLayers::SaveToStream(TLRStream& s) const
{
    const int64_t start = s.Position();
    const int32_t count = int32_t(std::min<size_t>(layers_.size(), size_t(kMaxLayers)));
    bool ok = s.Write(kMagic, kMagicLen) && WriteI32LE(s, kStreamVersion) && WriteI32LE(s, current_) &&
              WriteI32LE(s, count) && WriteU32LE(s, 0) && WriteU32LE(s, 0);
    for (int32_t i = 0; i < count && ok; ++i) {
        const TLRLayer& l = *layers_[size_t(i)];
        const std::vector<std::string> props = l.PropertyStrings();
        ok = WriteU8(s, l.Kind()) && WriteI32LE(s, int32_t(props.size()));
        for (const std::string& p : props) ok = ok && WriteString(s, p);
        TLRBitmap* picture = l.Kind() == lrlkImage ? static_cast<const TLRImageLayer&>(l).Bitmap() : nullptr;
        ok = ok && WritePicture(s, picture);
    }
    const int64_t end = s.Position();
    const uint64_t length = uint64_t(end - start);
    ok = ok && s.Seek(start + 25) && WriteU32LE(s, uint32_t(length & 0xFFFFFFFFu)) &&
         WriteU32LE(s, uint32_t(length >> 32)) && s.Seek(end);
    return ok;
}

bool TLRLayers::IsLayerStream(TLRStream& s)
{
    const int64_t pos = s.Position();
    uint8_t head[kHeaderLen];
    const bool ok = s.ReadExact(head, kHeaderLen) && std::memcmp(head, kMagic, kMagicLen) == 0 && head[21] > 0;
    s.Seek(pos);
    return ok;
}

bool TLRLayers::LoadFromStream(TLRStream& s)
{
    const int64_t start = s.Position();
    if (!IsLayerStream(s)) return false;
    TLRByteReader r(s);
    r.Skip(kMagicLen);
    const int32_t version = r.I32LE();
    const int32_t current = r.I32LE();
    const int32_t count = r.I32LE();
    const uint64_t lo = r.U32LE(), hi = r.U32LE();
    if (r.Failed() || version != kStreamVersion || count < 1 || count > kMaxLayers || hi != 0) {
        s.Seek(start);
        return false;
    }
    const int64_t end = start + int64_t(lo);
    if (int64_t(lo) < kHeaderLen || end > s.Size()) {
        s.Seek(start);
        return false;
    }
    std::vector<TParsedLayer> parsed(static_cast<size_t>(count));
    for (TParsedLayer& l : parsed)
        if (!ReadLayer(r, s, end, l) || s.Position() > end) {
            s.Seek(start);
            return false;
        }
    (void)current;  // this system keeps one layer, and it stays current
    // Everything was read: apply the first layer to layer 0.
    const TParsedLayer& first = parsed.front();
    if (first.Kind == lrlkImage && !layers_.empty()) {
        TLRImageLayer& base = static_cast<TLRImageLayer&>(*layers_.front());
        base.SetPropertyStrings(first.Properties);
        if (first.Picture && base.Bitmap()) {
            *base.Bitmap() = *first.Picture;
            // The resolution and the other parameters travel with the picture.
            if (const TIOParams* p = first.Picture->ParamsIfAny()) base.Bitmap()->Params().Assign(*p);
        }
    }
    s.Seek(end);
    if (view_) {
        view_->Update();
        view_->ImageChange(lricsNewImage);
    }
    return true;
}

}  // namespace lr
