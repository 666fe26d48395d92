// The library's one image container, TLRBitmap, and its two light companions TLRDibbitmap
// (fixed-size drawing surface) and TLRWorkBitmap (scratch rows for processing code).
//
// Rows are addressed top-down: Scanline(0) is the top row. Storage is chosen by Location():
//   lrMemory  one 64-byte aligned block (rows top-down), or separately allocated segments
//             when no single block can be had;
//   lrFile    a temporary file; rows are fetched into a buffer on demand;
//   lrTBitmap rows inside memory that a QImage wraps without copying, so the platform can
//             paint on them (see PlatformBitmap()).
//
// Row validity rule. In lrFile one Scanline row is valid at a time: the next Scanline call
// (on any row) releases the previous one, writing it back when Access() asks for it. Code
// that needs two rows at once -- copies within one bitmap, filters reading neighbour rows,
// the resampler -- must use ScanlineHeld(row) / ReleaseScanline(address): a held row stays
// valid until it is released (or the storage is rebuilt). In memory storage both calls
// return the row itself, so using ScanlineHeld costs nothing there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/LRProgress.h"
#include "core/LRResample.h"
#include "core/LRTypes.h"

class QImage;

namespace lr {

class TLRBitmap;
class TLRBitmapStorage;
class TLRPlatformBitmap;
class TLRMask;
class TLRCanvas;
class TLRPlatformCanvas;
struct TLRBitmapSurfaces;
struct TLRBitmapSurfacesDeleter { void operator()(TLRBitmapSurfaces* s) const; };
class TLRView;
class TLRStream;
class TIOParams;

// ---------------------------------------------------------------------------------------
// Pixel formats and locations

enum TLRPixelFormat : uint8_t {
    lrNoFormat = 0,  // no pixels
    lr1g = 1,        // 1 bit, MSB leftmost, 1 = white
    lr8p = 2,        // palette index
    lr8g = 3,        // 8-bit gray, 255 = white
    lr16g = 4,       // little-endian 16-bit gray
    lr24RGB = 5,     // blue, green, red bytes
    lr32f = 6,       // float gray 0..1
    lrCMYK = 7,      // complemented ink bytes c', m', y', k'
    lrRGB48 = 8,     // little-endian words red, green, blue
    lrCIELab = 9,    // L x 2.55, signed a, signed b
    lr32RGB = 10,    // blue, green, red, fourth byte (255)
};
inline constexpr int kPixelFormatCount = 11;

enum TLRBitmapLocation : uint8_t { lrMemory = 0, lrFile = 1, lrTBitmap = 2 };

// Bits per pixel and channels of a format (the ordinal is masked with 127 first; unknown
// ordinals give 0).
int PixelFormatBits(TLRPixelFormat f);
int PixelFormatChannels(TLRPixelFormat f);
const char* PixelFormatName(TLRPixelFormat f);

// Bytes of one row: ((width x bits + a - 1) div a) x (a div 8), a = alignment in bits (a
// positive multiple of 8). Returns -1 when the inputs are negative or invalid or the result
// cannot be held.
int64_t RowLength(int64_t width, int bits, int alignmentBits = 32);

// Access flags of file-backed rows.
inline constexpr uint8_t lraRead = 1;   // read a row from the file when it is fetched
inline constexpr uint8_t lraWrite = 2;  // write it back when it is released

// Resize anchors.
inline constexpr int lrAnchorStart = 0;   // left / top
inline constexpr int lrAnchorCentre = 1;
inline constexpr int lrAnchorEnd = 2;     // right / bottom

// ---------------------------------------------------------------------------------------
// The abstract base of TLRBitmap and TLRDibbitmap.

class TLRBaseBitmap {
public:
    virtual ~TLRBaseBitmap() = default;

    uint8_t Access() const { return access_; }
    void SetAccess(uint8_t flags) { access_ = flags & (lraRead | lraWrite); }

    // Address of row `row` (top = 0); null for a row outside the picture or no storage.
    virtual uint8_t* Scanline(int row) = 0;
    const uint8_t* Scanline(int row) const { return const_cast<TLRBaseBitmap*>(this)->Scanline(row); }
    virtual int BitCount() const = 0;
    virtual int Height() const = 0;
    virtual int Width() const = 0;
    virtual void SetWidth(int w) = 0;
    virtual void SetHeight(int h) = 0;
    virtual TLRPixelFormat PixelFormat() const = 0;
    virtual int64_t RowLen() const = 0;
    // The palette entries (PaletteLength of them) or null when there is no palette.
    virtual const TRGB* Palette() const = 0;
    virtual TRGB GetPaletteEntry(int index) const = 0;        // black outside the palette
    virtual void SetPaletteEntry(int index, TRGB value) = 0;  // ignored outside the palette
    virtual int PaletteLength() const = 0;
    virtual int PaletteUsed() const = 0;
    virtual void SetPaletteUsed(int n) = 0;
    virtual bool Allocate(int width, int height, TLRPixelFormat format) = 0;
    virtual bool AllocateAndFill(int width, int height, TColor color, int alpha = 255) = 0;
    virtual void Assign(const TLRBaseBitmap& source) = 0;
    virtual void AssignImage(const TLRBaseBitmap& source) = 0;
    virtual void CopyPaletteTo(TLRBaseBitmap& target) const = 0;

protected:
    TLRBaseBitmap() = default;
    TLRBaseBitmap(const TLRBaseBitmap&) = default;
    TLRBaseBitmap& operator=(const TLRBaseBitmap&) = default;
    uint8_t access_ = lraRead | lraWrite;
};

// One pixel of an lrRGB48 row (words red, green, blue in memory order).
struct TRGB48 {
    uint16_t r = 0, g = 0, b = 0;
    friend bool operator==(const TRGB48&, const TRGB48&) = default;
};
static_assert(sizeof(TRGB48) == 6);

// ---------------------------------------------------------------------------------------
// TLRBitmap

class TLRBitmap : public TLRBaseBitmap {
public:
    using TLRBaseBitmap::Scanline;
    using TChangedEvent = std::function<void(TLRBitmap& sender)>;

    // ----- construction
    TLRBitmap();
    TLRBitmap(int width, int height, TLRPixelFormat format);
    TLRBitmap(int width, int height, TColor color, int alpha);
    // A copy (Assign) of source; OnChanged, owner view and state stack are not copied.
    // Unlike Assign, assigning an empty bitmap empties this one.
    TLRBitmap(const TLRBitmap& source);
    TLRBitmap& operator=(const TLRBitmap& source);
    // A copy of the inclusive rectangle left..right x top..bottom of source, in its pixel
    // format, alpha included (clipped to the source).
    TLRBitmap(const TLRBitmap& source, int left, int top, int right, int bottom);
    // From a platform image (its format mapped as WrapPlatformBitmap does), copied.
    explicit TLRBitmap(const QImage& image);
    // The same for the inclusive rectangle left..right x top..bottom of the image.
    TLRBitmap(const QImage& image, int left, int top, int right, int bottom);
    ~TLRBitmap() override;

    // ----- geometry and format (lrTBitmap resynchronises with the platform image first)
    int Width() const override;
    int Height() const override;
    TLRPixelFormat PixelFormat() const override;
    int BitCount() const override;
    int ChannelCount() const;
    int64_t RowLen() const override;
    bool IsEmpty() const;
    // Changes one dimension keeping the common pixels (and the alpha channel's). On an
    // empty bitmap only the number is stored.
    void SetWidth(int w) override;
    void SetHeight(int h) override;
    // Converts the pixels (no effect when unchanged). The conversion runs into new storage
    // and the bitmap switches to it only on success; on failure the old picture is kept.
    // In lrTBitmap lr16g becomes lr8g and lr32f, lrCMYK, lrRGB48, lrCIELab raise.
    void SetPixelFormat(TLRPixelFormat format);
    // As SetPixelFormat, reporting success.
    bool ConvertTo(TLRPixelFormat format);
    TLRBitmapLocation Location() const { return location_; }
    void SetLocation(TLRBitmapLocation location);
    int RowAlignment() const { return rowAlignment_; }
    void SetRowAlignment(int bits);
    // 0: own rows top-down; 1: rows mirrored (an outside buffer whose first row is the bottom).
    uint8_t RowOrder() const { return rowOrder_; }
    void Clear();

    bool Allocate(int width, int height, TLRPixelFormat format) override;
    // Allocates lr24RGB and fills with color; clNone gives an alpha channel of 0, an alpha
    // of 254 or less an alpha channel of that value, otherwise no alpha channel.
    bool AllocateAndFill(int width, int height, TColor color, int alpha = 255) override;

    // ----- storage policy
    // Image size (bytes) above which memory storage becomes a temporary file.
    int64_t MemoryThreshold() const { return memoryThreshold_; }
    void SetMemoryThreshold(int64_t bytes) { memoryThreshold_ = bytes < 0 ? 0 : bytes; }
    // 0 process heap, 1 system allocation, 2 heap up to 1 MB and system above (default).
    uint8_t MemoryAllocator() const { return memoryAllocator_; }
    void SetMemoryAllocator(uint8_t mode) { memoryAllocator_ = mode > 2 ? 2 : mode; }
    bool Reallocate() const { return reallocate_; }
    void SetReallocate(bool v) { reallocate_ = v; }
    // Number of memory segments (0 when the rows are one block or not in memory).
    int SegmentCount() const;
    // The temporary file behind lrFile storage (empty otherwise).
    std::filesystem::path TempFileName() const;

    // ----- pixel access (see the row validity rule at the top of this file)
    uint8_t* Scanline(int row) override;
    uint8_t* ScanlineHeld(int row);
    const uint8_t* ScanlineHeld(int row) const { return const_cast<TLRBitmap*>(this)->ScanlineHeld(row); }
    void ReleaseScanline(const void* address) const;
    // Writes every fetched file row back (they stay valid); false when the file refused a
    // write. Memory storage has nothing to do.
    bool FlushRows();
    // Scanline(row) + column x (bit count div 8); null outside the picture.
    uint8_t* PixelAddress(int row, int column);

    // Typed readers and writers, x then y. Readers give 0 outside the picture, writers
    // ignore it. Writers of 8-bit, 16-bit and float values clear Full() unless the value is
    // the maximum.
    uint8_t Pixels_ie8(int x, int y) const;
    void SetPixels_ie8(int x, int y, uint8_t v);
    uint16_t Pixels_ie16g(int x, int y) const;
    void SetPixels_ie16g(int x, int y, uint16_t v);
    float Pixels_ie32f(int x, int y) const;
    void SetPixels_ie32f(int x, int y, float v);
    uint32_t Pixels_ie32RGB(int x, int y) const;
    void SetPixels_ie32RGB(int x, int y, uint32_t v);
    TRGB Pixels_ie24RGB(int x, int y) const;
    void SetPixels_ie24RGB(int x, int y, TRGB v);
    TRGB48 Pixels_ieRGB48(int x, int y) const;
    void SetPixels_ieRGB48(int x, int y, TRGB48 v);
    bool Pixels_ie1(int x, int y) const;   // true = white
    void SetPixels_ie1(int x, int y, bool white);
    // Any pixel as an RGB colour (lr1g as 0 or 255).
    TRGB Pixels(int x, int y) const;
    // Typed addresses (Scanline rules apply); null outside the picture.
    uint8_t* PPixels_ie8(int x, int y);
    uint16_t* PPixels_ie16g(int x, int y);
    float* PPixels_ie32f(int x, int y);
    uint32_t* PPixels_ie32RGB(int x, int y);
    TRGB* PPixels_ie24RGB(int x, int y);
    TRGB48* PPixels_ieRGB48(int x, int y);
    uint8_t* PPixels_ieCMYK(int x, int y);
    uint8_t* PPixels_ieCIELab(int x, int y);

    // ----- palette
    const TRGB* Palette() const override;
    TRGB GetPaletteEntry(int index) const override;
    void SetPaletteEntry(int index, TRGB value) override;
    int PaletteLength() const override;
    int PaletteUsed() const override { return paletteUsed_; }
    void SetPaletteUsed(int n) override;
    void CopyPaletteTo(TLRBaseBitmap& target) const override;
    // Replaces the palette (count entries; count 0 removes it).
    void SetPalette(const TRGB* entries, int count);
    void SetGrayRampPalette();
    bool PaletteIsGrayRamp() const;

    // ----- alpha channel (lr8g, same size, 255 = opaque)
    TLRBitmap* AlphaChannel();                     // created on demand, filled with 255
    TLRBitmap* AlphaChannelIfAny() const { return alpha_.get(); }
    bool HasAlphaChannel(bool dropIfOpaque = false);
    void RemoveAlphaChannel(bool merge = false, TColor background = clWhite);
    void ReplaceAlphaChannel(std::unique_ptr<TLRBitmap> alpha);
    std::unique_ptr<TLRBitmap> DetachAlphaChannel(bool create = false);
    void SyncAlphaChannel(bool smooth = false);
    // Values below t become 255, every other v becomes 255 - v ("Invalid Alpha channel"
    // without an lr8g alpha channel).
    void AlphaFromThreshold(int t);
    bool IsAlpha() const { return isAlpha_; }
    // Known to hold only the maximum value (all 255 for an alpha channel).
    bool Full() const { return full_; }
    void SetFull(bool v) { full_ = v; }

    // ----- copying
    // From a TLRBitmap or a TLRDibbitmap ("Invalid Source" for any other kind). An empty
    // source leaves this bitmap unchanged.
    void Assign(const TLRBaseBitmap& source) override;
    void Assign(const QImage& image);
    void AssignImage(const TLRBaseBitmap& source) override;
    void CopyRectTo(TLRBitmap& target, int sourceX, int sourceY, int targetX, int targetY,
                    int width, int height, bool withAlpha = false, bool elliptical = false);
    // Moves the whole content to target (no pixel is copied) and leaves this bitmap empty.
    void SwitchTo(TLRBitmap& target);
    // Copies the rows of a bitmap of the same size, format and row layout into this one's
    // storage, which is kept (no reallocation); false, nothing copied, for another layout.
    bool CopyPixelsFrom(const TLRBitmap& source);
    void PushState();
    bool PopState();    // false when the stack is empty
    int StateCount() const { return int(states_.size()); }

    // ----- filling and shaping
    // lr1g: non-zero sets every bit; lr8p/lr8g byte; lr16g word; lr32f float; the colour
    // formats take value as a colour 0x00BBGGRR.
    void Fill(double value);
    // Inclusive rectangle, clipped to the picture.
    void FillRect(int x1, int y1, int x2, int y2, double value);
    // Canvas size change without scaling; raises "Invalid size" for negative or unholdable
    // sizes. fillAlpha applies to the new area of the alpha channel (0 when fillColour is clNone).
    void Resize(int newWidth, int newHeight, TColor fillColour = clWhite, int fillAlpha = 255,
                int horizontalAnchor = lrAnchorStart, int verticalAnchor = lrAnchorStart);
    void AddMargins(int left, int top, int right, int bottom, TColor fillColour = clWhite,
                    int fillAlpha = 255);
    void Resample(int newWidth, int newHeight, TResampleFilter filter = rfFastLinear,
                  bool onlyIfSmaller = false, bool keepAspect = false);
    void Scale(double factor, TResampleFilter filter = rfFastLinear);
    void ApplyDisplayWindow();

    // ----- display attributes (used at render time)
    uint8_t MonochromeConversion() const { return monoConversion_; }   // 0 dither, 1 threshold
    void SetMonochromeConversion(uint8_t mode) { monoConversion_ = mode ? 1 : 0; }
    double DisplayWindowMin() const { return windowMin_; }
    double DisplayWindowMax() const { return windowMax_; }
    void SetDisplayWindow(double minimum, double maximum) { windowMin_ = minimum; windowMax_ = maximum; }
    bool DisplayWindowActive() const { return windowMax_ - windowMin_ != 0; }
    int DisplayOffsetR() const { return offsetR_; }
    int DisplayOffsetG() const { return offsetG_; }
    int DisplayOffsetB() const { return offsetB_; }
    void SetDisplayOffsets(int r, int g, int b) { offsetR_ = r; offsetG_ = g; offsetB_ = b; }
    int Contrast() const { return contrast_; }
    void SetContrast(int c) { contrast_ = c; }
    const std::vector<TRGB>& ColorMap() const { return colorMap_; }
    // Empty clears the map; otherwise "Color map must have 256 entries".
    void SetColorMap(const std::vector<TRGB>& map);
    const std::shared_ptr<const TLRMask>& DisplayMask() const { return displayMask_; }
    void SetDisplayMask(std::shared_ptr<const TLRMask> mask) { displayMask_ = std::move(mask); }
    // ICC profiles (raw bytes): the image's own and the working one.
    const std::vector<uint8_t>& ColorProfile() const { return colorProfile_; }
    void SetColorProfile(std::vector<uint8_t> icc) { colorProfile_ = std::move(icc); }
    const std::vector<uint8_t>& WorkingProfile() const { return workingProfile_; }
    void SetWorkingProfile(std::vector<uint8_t> icc) { workingProfile_ = std::move(icc); }

    // ----- notification and companions
    bool Modified() const { return modified_; }
    void SetModified(bool v) { modified_ = v; }
    TChangedEvent OnChanged;
    TLRProgressEvent OnProgress;
    // Sets Modified and fires OnChanged; every changing operation ends with it.
    virtual void Changed();
    TLRView* OwnerView() const { return ownerView_; }
    void SetOwnerView(TLRView* view) { ownerView_ = view; }
    // The image parameters, created on first request.
    TIOParams& Params();
    TIOParams* ParamsIfAny() const { return params_.get(); }
    // Assign also copies the source's parameters when this is set.
    bool AssignParams() const { return assignParams_; }
    void SetAssignParams(bool v) { assignParams_ = v; }

    // ----- platform interop
    // The QImage over the rows; switches to lrTBitmap first (lrNoFormat becomes lr24RGB,
    // an empty bitmap gets a 1 x 1 picture).
    QImage& PlatformBitmap();
    // Adopts an outside image as storage without copying (not owned: it must outlive this
    // storage). With freeOld the old storage is released first.
    void WrapPlatformBitmap(QImage* image, bool freeOld = true);
    // Adopts outside rows as lrMemory storage (not owned). rowLen -1 uses the aligned row
    // length. topDown false: the buffer's first row is the bottom one (RowOrder 1).
    bool WrapMemory(void* buffer, int width, int height, TLRPixelFormat format, bool topDown,
                    int64_t rowLen = -1);
    void CopyFromPlatformBitmap(const QImage& image);
    // Raises "CMYK to TBitmap not supported" (and the CIELab, RGB48 forms).
    void CopyToPlatformBitmap(QImage& image) const;
    // A QImage copy of the pixels in the nearest platform format (raises as above).
    QImage ToQImage() const;

    // ----- drawing surfaces (core/LRBitmapCanvas.cpp)
    // The platform canvas over the pixels (switches to lrTBitmap first), made once and made
    // again when the storage changed. Over lr1g and lr8p it draws on a 32-bit copy that
    // reaches the pixels with FreeCanvas (or the canvas's Flush).
    TLRPlatformCanvas& Canvas();
    // The antialiased canvas over Canvas(), made once and kept.
    TLRCanvas& LRCanvas();
    // A canvas for drawing into the rectangle (pixels left..right-1) in this bitmap's
    // coordinates: it draws on a sub-bitmap (withAlpha: lr32RGB cleared to transparent, else
    // a copy of the rectangle) that is written back when the canvas is freed. This bitmap
    // must outlive the canvas.
    std::unique_ptr<TLRCanvas> RectangleCanvas(const TRect& rect, bool withAlpha);
    // Ends drawing on Canvas() and LRCanvas() (their references become invalid).
    void FreeCanvas();

    // ----- load / save conveniences (through the I/O layer's hook)
    bool LoadFromFile(const std::filesystem::path& fileName, TIOParams* params = nullptr);
    bool LoadFromStream(TLRStream& stream, TIOParams* params = nullptr);
    bool LoadFromBuffer(const void* buffer, int64_t size, TIOParams* params = nullptr);
    bool SaveToFile(const std::filesystem::path& fileName, TIOParams* params = nullptr);
    // fileType: the registry's file type number.
    bool SaveToStream(TLRStream& stream, int fileType, TIOParams* params = nullptr);

private:
    struct TGeometry {
        int width = 0, height = 0;
        TLRPixelFormat format = lrNoFormat;
        int bits = 0, channels = 0;
        int64_t rowLen = 0;
    };

    void Init();
    void SyncPlatform() const;
    bool BuildStorage(TLRBitmapLocation wanted);
    void ReleaseStorage();
    int PhysicalRow(int row) const { return rowOrder_ ? geom_.height - 1 - row : row; }
    void MoveContentTo(TLRBitmap& target, bool withEvents);
    void AdoptStorageOf(TLRBitmap& other);   // takes other's storage, geometry and palette
    void CopyAttributesFrom(const TLRBitmap& src);
    void CopyRowsFrom(const TLRBitmap& src);
    void CopyAlphaFrom(const TLRBitmap& src);
    std::unique_ptr<TLRBitmap> MakeSibling(TLRBitmapLocation location) const;
    std::unique_ptr<TLRBitmap> MakeAlpha(uint8_t value) const;
    void FillRows(int x1, int y1, int x2, int y2, const uint8_t* pixel, int pixelBytes, bool bitFill, bool bitValue);
    bool ResizeKeep(int newWidth, int newHeight);
    void PushPalette() const;

    mutable TGeometry geom_;
    mutable std::vector<TRGB> palette_;
    int paletteUsed_ = 256;
    int rowAlignment_ = 32;
    TLRBitmapLocation location_ = lrFile;
    uint8_t rowOrder_ = 0;
    std::unique_ptr<TLRBitmapStorage> storage_;
    std::unique_ptr<TLRBitmap> alpha_;
    bool isAlpha_ = false;
    bool full_ = false;
    uint8_t memoryAllocator_ = 2;
    int64_t memoryThreshold_ = 0;
    bool reallocate_ = true;
    uint8_t monoConversion_ = 1;
    double windowMin_ = 0, windowMax_ = 0;
    int offsetR_ = 0, offsetG_ = 0, offsetB_ = 0, contrast_ = 0;
    std::vector<TRGB> colorMap_;
    std::shared_ptr<const TLRMask> displayMask_;
    std::vector<uint8_t> colorProfile_, workingProfile_;
    bool modified_ = false;
    bool assignParams_ = false;
    TLRView* ownerView_ = nullptr;
    std::unique_ptr<TIOParams> params_;
    std::vector<std::unique_ptr<TLRBitmap>> states_;
    std::unique_ptr<TLRBitmapSurfaces, TLRBitmapSurfacesDeleter> surfaces_;
};

// ---------------------------------------------------------------------------------------
// TLRDibbitmap: a fixed-size drawing surface (1 or 24 bits, rows top-down, 32-bit aligned)
// whose rows a QImage wraps for platform drawing.

class TLRDibbitmap : public TLRBaseBitmap {
public:
    using TLRBaseBitmap::Scanline;
    TLRDibbitmap();
    TLRDibbitmap(int width, int height, int bitCount);
    ~TLRDibbitmap() override;
    TLRDibbitmap(const TLRDibbitmap&) = delete;
    TLRDibbitmap& operator=(const TLRDibbitmap&) = delete;

    uint8_t* Scanline(int row) override;
    int BitCount() const override { return bits_; }
    int Height() const override { return height_; }
    int Width() const override { return width_; }
    void SetWidth(int w) override;    // raises "Cannot resize TLRDibBitmap"
    void SetHeight(int h) override;   // raises "Cannot resize TLRDibBitmap"
    TLRPixelFormat PixelFormat() const override;
    int64_t RowLen() const override { return rowLen_; }
    const TRGB* Palette() const override { return nullptr; }
    TRGB GetPaletteEntry(int) const override { return {}; }
    void SetPaletteEntry(int, TRGB) override {}
    int PaletteLength() const override { return 0; }
    int PaletteUsed() const override { return 0; }
    void SetPaletteUsed(int) override {}
    // lr1g or lr24RGB only; false for other formats or a zero size.
    bool Allocate(int width, int height, TLRPixelFormat format) override;
    bool AllocateAndFill(int, int, TColor, int = 255) override { return false; }
    // From another TLRDibbitmap, or a TLRBitmap in lr1g / lr24RGB ("Invalid Source" else).
    void Assign(const TLRBaseBitmap& source) override;
    void AssignImage(const TLRBaseBitmap& source) override { Assign(source); }
    void CopyPaletteTo(TLRBaseBitmap&) const override {}

    // The QImage over the rows (Format_Mono or Format_BGR888); null-sized when empty.
    QImage& Image();
    uint8_t* Bits() { return bits_ ? rows_ : nullptr; }

private:
    void Release();
    int width_ = 0, height_ = 0, bits_ = 0;
    int64_t rowLen_ = 0;
    uint8_t* rows_ = nullptr;
    std::unique_ptr<TLRBitmapStorage> block_;
    std::unique_ptr<TLRPlatformBitmap> image_;
};

// ---------------------------------------------------------------------------------------
// TLRWorkBitmap: scratch rows (aligned to 32 bits, top-down) for processing code. Takes one
// block (allocator mode 2) or, when that fails and fragmented memory is allowed, segments;
// throws std::bad_alloc when neither works or the size cannot be held.

class TLRWorkBitmap {
public:
    TLRWorkBitmap(int width, int height, int bitsPerPixel);
    ~TLRWorkBitmap();
    TLRWorkBitmap(const TLRWorkBitmap&) = delete;
    TLRWorkBitmap& operator=(const TLRWorkBitmap&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    int BitsPerPixel() const { return bits_; }
    int64_t RowLen() const { return rowLen_; }
    bool Segmented() const;
    uint8_t* Scanline(int row);                          // null outside the picture
    uint8_t* BytePtr(int x, int row) { uint8_t* r = Scanline(row); return r ? r + x : nullptr; }
    float* FloatPtr(int x, int row) { uint8_t* r = Scanline(row); return r ? reinterpret_cast<float*>(r) + x : nullptr; }

private:
    int width_, height_, bits_;
    int64_t rowLen_ = 0;
    std::unique_ptr<TLRBitmapStorage> storage_;
};

}  // namespace lr
