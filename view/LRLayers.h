// The layer host of the image view: an ordered list of layers (bottom to top) whose layer 0
// is the view's own picture, the base properties every layer has with their text forms,
// the mapping between a layer's pixels and the screen, and the notices a layer sends.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/LRResample.h"
#include "core/LRTypes.h"

namespace lr {

class TLRBitmap;
class TLRStream;
class TLumeronView;

enum TLRLayerKind : uint8_t { lrlkImage = 0, lrlkShape, lrlkLine, lrlkPolyline, lrlkAngle, lrlkText };

enum TLRLayerOption : uint8_t { loAllowMultiSelect, loAutoUndoChangeSize, loAutoUndoChangePosition };
using TLRLayerOptions = TLRSet<TLRLayerOption>;

// Placement values of PosX / PosY relative to layer 0.
inline constexpr int kLRLayerPosStart = 2147483636;    // left / top edge of layer 0
inline constexpr int kLRLayerPosCentre = 2147483637;   // centred on layer 0
inline constexpr int kLRLayerPosEnd = 2147483638;      // right / bottom edge of layer 0
inline constexpr int kLRLayerPosIgnored = 2147483639;  // this and above are ignored

// A drop shadow or glow of a layer.
struct TLRLayerEffect {
    bool Enabled = false;
    int Radius = 3;
    int OffsetX = 0, OffsetY = 0;
    int Intensity = 100;
    TColor Color = clBlack;
    friend bool operator==(const TLRLayerEffect&, const TLRLayerEffect&) = default;
};

// The separator values of a point list in the text form ("MoveTo", "Closed").
inline constexpr double kLRPointMoveTo = 1048575;
inline constexpr double kLRPointClosed = 1048558;
// One entry of a point list: a number, "MoveTo" or "Closed"; anything else raises
// ELRException "Not a valid point: " followed by the text.
double ParseLayerPoint(const std::string& text);
std::string LayerPointText(double v);

// Text forms of the property strings (numbers in the C locale whatever the user's locale).
std::string LayerBoolText(bool v);
std::string LayerDoubleText(double v);
std::string LayerColorText(TColor c);
bool ParseLayerBool(const std::string& s, bool& out);
bool ParseLayerDouble(const std::string& s, double& out);
bool ParseLayerInt(const std::string& s, int& out);
bool ParseLayerColor(const std::string& s, TColor& out);

class TLRLayer {
public:
    using TChangedEvent = std::function<void(TLRLayer& sender)>;

    explicit TLRLayer(TLRLayerKind kind);
    virtual ~TLRLayer() = default;
    TLRLayer(const TLRLayer&) = delete;
    TLRLayer& operator=(const TLRLayer&) = delete;

    TLRLayerKind Kind() const { return kind_; }

    // Position in pixels of layer 0 (read truncated). PosX accepts the placement values.
    int PosX() const { return Trunc(posX_); }
    int PosY() const { return Trunc(posY_); }
    double PosXValue() const { return posX_; }
    double PosYValue() const { return posY_; }
    void SetPosX(double v);
    void SetPosY(double v);
    // Display size (read as max(1, round(v)); an image layer of size 0 has its bitmap's).
    virtual int Width() const;
    virtual int Height() const;
    double WidthValue() const { return width_; }
    double HeightValue() const { return height_; }
    void SetWidth(double v) { Set(width_, v); }
    void SetHeight(double v) { Set(height_, v); }

    bool Visible() const { return visible_; }
    void SetVisible(bool v) { Set(visible_, v); }
    bool VisibleBox() const { return visibleBox_; }
    void SetVisibleBox(bool v) { Set(visibleBox_, v); }
    bool Selectable() const { return selectable_; }
    void SetSelectable(bool v) { Set(selectable_, v); }
    bool Selected() const { return selected_; }
    void SetSelected(bool v) { Set(selected_, v); }
    bool Locked() const { return locked_; }
    void SetLocked(bool v) { Set(locked_, v); }
    int Transparency() const { return transparency_; }
    void SetTransparency(int v) { Set(transparency_, Clamp(v, 0, 255)); }
    double Opacity() const { return opacity_; }
    void SetOpacity(double v) { Set(opacity_, v); }
    // Transparency / 255 x Opacity.
    double EffectiveOpacity() const { return transparency_ / 255.0 * opacity_; }
    double FillOpacity() const { return fillOpacity_; }
    void SetFillOpacity(double v) { Set(fillOpacity_, v); }
    bool Cropped() const { return cropped_; }
    void SetCropped(bool v) { Set(cropped_, v); }
    bool IsMask() const { return isMask_; }
    void SetIsMask(bool v) { Set(isMask_, v); }
    bool MaskInverted() const { return maskInverted_; }
    void SetMaskInverted(bool v) { Set(maskInverted_, v); }
    bool DrawOuter() const { return drawOuter_; }
    void SetDrawOuter(bool v) { Set(drawOuter_, v); }
    int AlphaEdgeFeathering() const { return feathering_; }
    void SetAlphaEdgeFeathering(int v) { Set(feathering_, v); }
    int GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int v) { Set(groupIndex_, v); }
    bool AspectRatioLocked() const { return aspectLocked_; }
    void SetAspectRatioLocked(bool v) { Set(aspectLocked_, v); }
    bool AntiAlias() const { return antiAlias_; }
    void SetAntiAlias(bool v) { Set(antiAlias_, v); }
    double Rotate() const { return rotate_; }
    void SetRotate(double v) { Set(rotate_, v); }
    double RotateCenterX() const { return rotateCX_; }
    void SetRotateCenterX(double v) { Set(rotateCX_, v); }
    double RotateCenterY() const { return rotateCY_; }
    void SetRotateCenterY(double v) { Set(rotateCY_, v); }
    const std::string& Name() const { return name_; }
    void SetName(const std::string& v) { Set(name_, v); }
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& v) { Set(hint_, v); }
    const std::string& URL() const { return url_; }
    void SetURL(const std::string& v) { Set(url_, v); }
    TColor BorderColor() const { return borderColor_; }
    void SetBorderColor(TColor v) { Set(borderColor_, v); }
    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int v) { Set(borderWidth_, v); }
    // A TLRUnits ordinal (lruPixels = 0 ...).
    int RulerUnits() const { return rulerUnits_; }
    void SetRulerUnits(int v) { Set(rulerUnits_, v); }
    const TLRLayerEffect& SoftShadow() const { return shadow_; }
    void SetSoftShadow(const TLRLayerEffect& v) { Set(shadow_, v); }
    const TLRLayerEffect& InnerGlow() const { return glow_; }
    void SetInnerGlow(const TLRLayerEffect& v) { Set(glow_, v); }

    const std::string& GUID() const { return guid_; }
    std::chrono::system_clock::time_point CreationTime() const { return created_; }
    bool Modified() const { return modified_; }
    std::chrono::system_clock::time_point ModifiedTime() const { return modifiedTime_; }
    void SetModified(bool v) { modified_ = v; }

    // The property strings: "LRLP_<Name>=<value>" lines.
    virtual std::vector<std::string> PropertyStrings() const;
    // Reads lines of that form; unknown keys and unreadable values are left alone.
    virtual void SetPropertyStrings(const std::vector<std::string>& lines);

    // Called after every property change (the host tells the view).
    TChangedEvent OnChanged;
    // True while the layer is being set up: changes are not marked as modifications.
    bool Constructing = false;

    // The host resolves the placement values against layer 0 through this.
    std::function<void(TLRLayer&, int axis, int placement)> OnPlacement;

protected:
    void Changed();
    template <class T, class V>
    void Set(T& field, const V& v)
    {
        if (field == v) return;
        field = v;
        Changed();
    }
    virtual bool SetProperty(const std::string& key, const std::string& value);

private:
    void SetPos(double& field, double v, int axis);
    TLRLayerKind kind_;
    double posX_ = 0, posY_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true, visibleBox_ = true, selectable_ = true, selected_ = false, locked_ = false;
    int transparency_ = 255;
    double opacity_ = 1.0, fillOpacity_ = 1.0;
    bool cropped_ = false, isMask_ = false, maskInverted_ = false, drawOuter_ = false;
    int feathering_ = 0, groupIndex_ = 0;
    bool aspectLocked_ = false, antiAlias_ = true;
    double rotate_ = 0, rotateCX_ = 0.5, rotateCY_ = 0.5;
    std::string name_, hint_, url_;
    TColor borderColor_ = clNone;
    int borderWidth_ = 1;
    int rulerUnits_ = 0;
    TLRLayerEffect shadow_;
    TLRLayerEffect glow_{false, 3, 0, 0, 0, clWhite};
    std::string guid_;
    std::chrono::system_clock::time_point created_, modifiedTime_;
    bool modified_ = false;
};

class TLRImageLayer : public TLRLayer {
public:
    // A layer around an outside bitmap (not owned; layer 0 uses the view's picture).
    explicit TLRImageLayer(TLRBitmap* borrowed);
    // A layer with a new lr24RGB bitmap of the size.
    TLRImageLayer(int width, int height);
    // A layer with a new bitmap of the model's size, pixel format and location (pixels
    // not copied).
    explicit TLRImageLayer(const TLRBitmap& model);
    ~TLRImageLayer() override;

    TLRBitmap* Bitmap() const { return bitmap_; }
    TResampleFilter ImageResampleFilter() const { return filter_; }
    void SetImageResampleFilter(TResampleFilter f) { Set(filter_, f); }
    bool ImageUseResampleFilter() const { return useFilter_; }
    void SetImageUseResampleFilter(bool v) { Set(useFilter_, v); }

    int Width() const override;
    int Height() const override;
    std::vector<std::string> PropertyStrings() const override;

protected:
    bool SetProperty(const std::string& key, const std::string& value) override;

private:
    std::unique_ptr<TLRBitmap> owned_;
    TLRBitmap* bitmap_ = nullptr;
    TResampleFilter filter_ = rfFastLinear;
    bool useFilter_ = false;
};

// The host: the layer list of one view.
class TLRLayers {
public:
    TLRLayers();
    ~TLRLayers();
    TLRLayers(const TLRLayers&) = delete;
    TLRLayers& operator=(const TLRLayers&) = delete;

    // Creates layer 0 around the view's picture (VisibleBox off, Locked on).
    void CreateBaseLayer(TLRBitmap* picture, TLumeronView* view);

    int Count() const { return int(layers_.size()); }
    TLRLayer* Layer(int i) const;
    int CurrentIndex() const { return current_; }
    void SetCurrentIndex(int i);
    TLRLayer* CurrentLayer() const { return Layer(current_); }
    // The current layer's bitmap (the view's picture while layer 0 is current); null when
    // the current layer is not an image layer.
    TLRBitmap* CurrentBitmap() const;
    TLRBitmap* LayerBitmap(int i) const;

    TLRLayerOptions LayerOptions() const { return options_; }
    void SetLayerOptions(TLRLayerOptions o) { options_ = o; }
    bool IsLayerSelected(int i) const;
    int FirstSelectedLayer() const;

    // Per-layer conversions between client pixels and a layer's own pixels.
    int ScreenToLayerX(int i, int x) const;
    int ScreenToLayerY(int i, int y) const;
    int LayerToScreenX(int i, int x) const;
    int LayerToScreenY(int i, int y) const;
    // The layer's screen rectangle (for layer 0 the picture's).
    TRect LayerScreenRect(int i) const;
    // Top-most visible layer under the client point (tolerance in pixels), or -1.
    int LayerAt(int x, int y, int tolerance = 0) const;

    // Tells the host's view that a layer changed (update and repaint).
    std::function<void(int index)> OnLayerChange;

    // ---- the layer stream (vector advanced file; view/LRLayersStream.cpp)
    // "LUMERONLAYERS", the format version, the current index, the layer count, the total
    // length, then per layer its kind, property strings and picture (PNG).
    bool SaveToStream(TLRStream& s) const;
    // Reads a stream written by SaveToStream and leaves the stream after it. Layer 0 takes
    // the first layer's properties and picture; layers of other kinds are skipped. False,
    // with the layers unchanged, when the stream is damaged.
    bool LoadFromStream(TLRStream& s);
    // True when a layer stream starts at the stream's position (restored).
    static bool IsLayerStream(TLRStream& s);

private:
    void Attach(TLRLayer& l);
    void Place(TLRLayer& l, int axis, int placement);
    int IndexOf(const TLRLayer* l) const;
    std::vector<std::unique_ptr<TLRLayer>> layers_;
    int current_ = 0;
    TLRLayerOptions options_{loAllowMultiSelect};
    TLumeronView* view_ = nullptr;
};

}  // namespace lr
