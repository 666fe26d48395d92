/*
 * Keeps a stack of picture layers, converts their properties to and from text, and maps points
 * between the screen and a layer's pixels. Attach links each layer to the stack: changes are
 * reported by index, and special position codes are worked out against layer 0. PropertyStrings
 * writes the lines that SetPropertyStrings later feeds to SetProperty one at a time.
 * CreateBaseLayer has to come first, since it supplies both layer 0 and the view; without a view
 * the coordinate methods return 0 or an empty rectangle.
 */
#include "view/LRLayers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>

#include "core/LRBitmap.h"
#include "core/LRException.h"
#include "core/LRGlobalSettings.h"
#include "view/LumeronView.h"

namespace lr {

// ---------------------------------------------------------------------------------------
// Text forms
// ---------------------------------------------------------------------------------------

namespace {
struct TNamedColor {
    TColor c;
    const char* name;
};
// Red sits in the low byte, as clMaroon with 0x000080 shows. LayerColorText takes the first entry
// whose value matches, so the order matters if two names ever share a value.
const TNamedColor kColorNames[] = {
    {clBlack, "clBlack"}, {0x000080, "clMaroon"}, {clGreen, "clGreen"}, {0x008080, "clOlive"},
    {0x800000, "clNavy"}, {0x800080, "clPurple"}, {0x808000, "clTeal"}, {clGray, "clGray"},
    {clSilver, "clSilver"}, {clRed, "clRed"}, {clLime, "clLime"}, {clYellow, "clYellow"},
    {clBlue, "clBlue"}, {0xFF00FF, "clFuchsia"}, {0xFFFF00, "clAqua"}, {clWhite, "clWhite"},
    {clNone, "clNone"}, {clBtnFace, "clBtnFace"}, {clBtnShadow, "clBtnShadow"},
    {clWindow, "clWindow"}, {clWindowText, "clWindowText"}, {clHighlight, "clHighlight"},
};

// A carriage return is removed only at the end, where lines with Windows endings leave one. Text
// made up only of blanks becomes empty.
std::string Trimmed(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}
}  // namespace

std::string LayerBoolText(bool v) { return v ? "True" : "False"; }

std::string LayerDoubleText(double v)
{
    // Shortest text that reads back to the same value, always with '.' as the separator.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    // to_chars writes no terminating zero, so the returned pointer sets the length.
    return std::string(buf, r.ptr);
}

std::string LayerColorText(TColor c)
{
    // A known name is preferred; other values become a dollar sign and eight hex digits, such as
    // $00123456, which ParseLayerColor reads back.
    for (const auto& n : kColorNames)
        if (n.c == c) return n.name;
    char buf[16];
    std::snprintf(buf, sizeof buf, "$%08X", unsigned(c));
    return buf;
}

// Only these exact spellings count, so "TRUE" fails. As in the other parsers that return bool, out
// is left alone on failure.
bool ParseLayerBool(const std::string& s0, bool& out)
{
    const std::string s = Trimmed(s0);
    if (s == "True" || s == "true" || s == "1") { out = true; return true; }
    if (s == "False" || s == "false" || s == "0") { out = false; return true; }
    return false;
}

bool ParseLayerDouble(const std::string& s0, double& out)
{
    const std::string s = Trimmed(s0);
    if (s.empty()) return false;
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The number must use up the whole text, so "1.5x" fails. from_chars also accepts words for
    // infinity and not-a-number, which isfinite turns away.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool ParseLayerInt(const std::string& s0, int& out)
{
    const std::string s = Trimmed(s0);
    int v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // "2.5" fails because reading stops at the dot, and a value too large for int fails through
    // the error code.
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
    out = v;
    return true;
}

bool ParseLayerColor(const std::string& s0, TColor& out)
{
    const std::string s = Trimmed(s0);
    // Names are compared with exact case before any attempt to read a number.
    for (const auto& n : kColorNames)
        if (s == n.name) { out = n.c; return true; }
    const char* p = s.data();
    const char* e = s.data() + s.size();
    int base = 10;
    if (p < e && *p == '$') { ++p; base = 16; }
    else if (e - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) { p += 2; base = 16; }
    if (p == e) return false;
    // from_chars takes no minus sign for unsigned types, so negative decimals are read as int and
    // then converted; -1 ends up with all bits set.
    if (base == 10 && *p == '-') {
        int v = 0;
        auto r = std::from_chars(p, e, v);
        if (r.ec != std::errc() || r.ptr != e) return false;
        out = TColor(v);
        return true;
    }
    uint32_t v = 0;
    auto r = std::from_chars(p, e, v, base);
    if (r.ec != std::errc() || r.ptr != e) return false;
    out = v;
    return true;
}

// Unlike the bool parsers, this one throws on bad text. The two words stand for marker values that
// share the double with ordinary coordinates, and LayerPointText turns them back into words.
double ParseLayerPoint(const std::string& text)
{
    const std::string s = Trimmed(text);
    if (s == "MoveTo") return kLRPointMoveTo;
    if (s == "Closed") return kLRPointClosed;
    double v;
    if (!ParseLayerDouble(s, v)) throw ELRException("Not a valid point: " + text);
    return v;
}

std::string LayerPointText(double v)
{
    if (v == kLRPointMoveTo) return "MoveTo";
    if (v == kLRPointClosed) return "Closed";
    return LayerDoubleText(v);
}

// ---------------------------------------------------------------------------------------
// TLRLayer
// ---------------------------------------------------------------------------------------

namespace {
std::string NewGUID()
{
    // One generator per thread, seeded once, so threads need no lock to create layers.
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    const uint64_t a = gen(), b = gen();
    char buf[40];
    // This is the layout of a random GUID: the third group starts with 4 and the fourth with 8, 9,
    // A or B. For example, low bits 0x0ABC of a give 4ABC. The text takes 38 characters plus the
    // terminating zero, which just fits in buf.
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%04X-%012llX}", unsigned(a >> 32), unsigned((a >> 16) & 0xFFFF),
                  unsigned((a & 0x0FFF) | 0x4000), unsigned(((b >> 48) & 0x3FFF) | 0x8000),
                  (unsigned long long)(b & 0xFFFFFFFFFFFFull));
    return buf;
}
}  // namespace

TLRLayer::TLRLayer(TLRLayerKind kind)
    : kind_(kind), rulerUnits_(GlobalSettings().DefaultMeasureUnit), guid_(NewGUID()),
      created_(std::chrono::system_clock::now())
{
}

// While Constructing is set, the modified flag and time stay as they are, but OnChanged is still
// called; the handler set by Attach does its own check of Constructing.
void TLRLayer::Changed()
{
    if (!Constructing) {
        modified_ = true;
        modifiedTime_ = std::chrono::system_clock::now();
    }
    if (OnChanged) OnChanged(*this);
}

// The result is at least 1 even when the stored size is 0, so code that divides by it or scales
// with it has a usable number. WidthValue and HeightValue are the ones to ask for a stored 0.
int TLRLayer::Width() const { return std::max(1, Round(width_)); }
int TLRLayer::Height() const { return std::max(1, Round(height_)); }

// Very large values are codes, not coordinates. From kLRLayerPosIgnored upwards the call does
// nothing; from kLRLayerPosStart up to there the code goes to OnPlacement, and with no handler the
// position stays unchanged. TLRLayers::Place answers by calling the same setter again with a real
// coordinate, which then reaches Set.
void TLRLayer::SetPos(double& field, double v, int axis)
{
    if (v >= kLRLayerPosIgnored) return;
    if (v >= kLRLayerPosStart) {
        if (OnPlacement) OnPlacement(*this, axis, int(v));
        return;
    }
    Set(field, v);
}
void TLRLayer::SetPosX(double v) { SetPos(posX_, v, 0); }
void TLRLayer::SetPosY(double v) { SetPos(posY_, v, 1); }

namespace {
void Put(std::vector<std::string>& out, const char* name, const std::string& value)
{
    // SetPropertyStrings skips lines without this prefix, so the two must change together.
    out.push_back(std::string("LRLP_") + name + "=" + value);
}
std::string IntText(int v) { return std::to_string(v); }
}  // namespace

std::vector<std::string> TLRLayer::PropertyStrings() const
{
    std::vector<std::string> o;
    Put(o, "PosX", LayerDoubleText(posX_));
    Put(o, "PosY", LayerDoubleText(posY_));
    // The stored sizes are written, not the results of Width() and Height(). A 0, which an image
    // layer takes to mean its bitmap's size, thus survives in the text.
    Put(o, "Width", LayerDoubleText(width_));
    Put(o, "Height", LayerDoubleText(height_));
    Put(o, "Visible", LayerBoolText(visible_));
    Put(o, "VisibleBox", LayerBoolText(visibleBox_));
    Put(o, "Selectable", LayerBoolText(selectable_));
    Put(o, "Selected", LayerBoolText(selected_));
    Put(o, "Locked", LayerBoolText(locked_));
    Put(o, "Transparency", IntText(transparency_));
    Put(o, "Opacity", LayerDoubleText(opacity_));
    Put(o, "FillOpacity", LayerDoubleText(fillOpacity_));
    Put(o, "Cropped", LayerBoolText(cropped_));
    Put(o, "IsMask", LayerBoolText(isMask_));
    Put(o, "MaskInverted", LayerBoolText(maskInverted_));
    Put(o, "DrawOuter", LayerBoolText(drawOuter_));
    Put(o, "AlphaEdgeFeathering", IntText(feathering_));
    Put(o, "GroupIndex", IntText(groupIndex_));
    Put(o, "AspectRatioLocked", LayerBoolText(aspectLocked_));
    Put(o, "AntiAlias", LayerBoolText(antiAlias_));
    Put(o, "Rotate", LayerDoubleText(rotate_));
    Put(o, "RotateCenterX", LayerDoubleText(rotateCX_));
    Put(o, "RotateCenterY", LayerDoubleText(rotateCY_));
    Put(o, "Name", name_);
    Put(o, "Hint", hint_);
    Put(o, "URL", url_);
    Put(o, "BorderColor", LayerColorText(borderColor_));
    Put(o, "BorderWidth", IntText(borderWidth_));
    Put(o, "RulerUnits", IntText(rulerUnits_));
    // Both effects share one set of field names behind a prefix, giving keys such as
    // SoftShadowRadius and InnerGlowColor. SetProperty takes the same keys apart, so a new field
    // has to be added in both places.
    for (auto [prefix, e] : {std::pair{"SoftShadow", &shadow_}, std::pair{"InnerGlow", &glow_}}) {
        const std::string p = prefix;
        Put(o, (p + "Enabled").c_str(), LayerBoolText(e->Enabled));
        Put(o, (p + "Radius").c_str(), IntText(e->Radius));
        Put(o, (p + "OffsetX").c_str(), IntText(e->OffsetX));
        Put(o, (p + "OffsetY").c_str(), IntText(e->OffsetY));
        Put(o, (p + "Intensity").c_str(), IntText(e->Intensity));
        Put(o, (p + "Color").c_str(), LayerColorText(e->Color));
    }
    Put(o, "GUID", guid_);
    return o;
}

// The result tells whether the key is known, not whether the value was good. A known key with
// unreadable text returns true and leaves the property as it was; false means that no branch took
// the key.
bool TLRLayer::SetProperty(const std::string& k, const std::string& v)
{
    double d;
    int i;
    bool b;
    TColor c;
    // The three helpers parse the value and, on success, call the given setter, so text passes
    // through the same range and placement handling as a direct call.
    auto dbl = [&](void (TLRLayer::*set)(double)) { if (ParseLayerDouble(v, d)) (this->*set)(d); return true; };
    auto boo = [&](void (TLRLayer::*set)(bool)) { if (ParseLayerBool(v, b)) (this->*set)(b); return true; };
    auto num = [&](void (TLRLayer::*set)(int)) { if (ParseLayerInt(v, i)) (this->*set)(i); return true; };
    if (k == "PosX") return dbl(&TLRLayer::SetPosX);
    if (k == "PosY") return dbl(&TLRLayer::SetPosY);
    if (k == "Width") return dbl(&TLRLayer::SetWidth);
    if (k == "Height") return dbl(&TLRLayer::SetHeight);
    if (k == "Visible") return boo(&TLRLayer::SetVisible);
    if (k == "VisibleBox") return boo(&TLRLayer::SetVisibleBox);
    if (k == "Selectable") return boo(&TLRLayer::SetSelectable);
    if (k == "Selected") return boo(&TLRLayer::SetSelected);
    if (k == "Locked") return boo(&TLRLayer::SetLocked);
    if (k == "Transparency") return num(&TLRLayer::SetTransparency);
    if (k == "Opacity") return dbl(&TLRLayer::SetOpacity);
    if (k == "FillOpacity") return dbl(&TLRLayer::SetFillOpacity);
    if (k == "Cropped") return boo(&TLRLayer::SetCropped);
    if (k == "IsMask") return boo(&TLRLayer::SetIsMask);
    if (k == "MaskInverted") return boo(&TLRLayer::SetMaskInverted);
    if (k == "DrawOuter") return boo(&TLRLayer::SetDrawOuter);
    if (k == "AlphaEdgeFeathering") return num(&TLRLayer::SetAlphaEdgeFeathering);
    if (k == "GroupIndex") return num(&TLRLayer::SetGroupIndex);
    if (k == "AspectRatioLocked") return boo(&TLRLayer::SetAspectRatioLocked);
    if (k == "AntiAlias") return boo(&TLRLayer::SetAntiAlias);
    if (k == "Rotate") return dbl(&TLRLayer::SetRotate);
    if (k == "RotateCenterX") return dbl(&TLRLayer::SetRotateCenterX);
    if (k == "RotateCenterY") return dbl(&TLRLayer::SetRotateCenterY);
    // Free text is taken as it stands, with leading and trailing blanks kept.
    if (k == "Name") { SetName(v); return true; }
    if (k == "Hint") { SetHint(v); return true; }
    if (k == "URL") { SetURL(v); return true; }
    if (k == "BorderColor") { if (ParseLayerColor(v, c)) SetBorderColor(c); return true; }
    if (k == "BorderWidth") return num(&TLRLayer::SetBorderWidth);
    if (k == "RulerUnits") return num(&TLRLayer::SetRulerUnits);
    for (bool glow : {false, true}) {
        const std::string p = glow ? "InnerGlow" : "SoftShadow";
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        if (k.rfind(p, 0) != 0) continue;
        // One field is changed in a copy and the whole effect is handed to its setter, leaving the
        // other fields at their present values.
        TLRLayerEffect e = glow ? glow_ : shadow_;
        const std::string f = k.substr(p.size());
        bool ok = true;
        if (f == "Enabled") ok = ParseLayerBool(v, e.Enabled);
        else if (f == "Radius") ok = ParseLayerInt(v, e.Radius);
        else if (f == "OffsetX") ok = ParseLayerInt(v, e.OffsetX);
        else if (f == "OffsetY") ok = ParseLayerInt(v, e.OffsetY);
        else if (f == "Intensity") ok = ParseLayerInt(v, e.Intensity);
        else if (f == "Color") ok = ParseLayerColor(v, e.Color);
        else return false;
        if (ok) glow ? SetInnerGlow(e) : SetSoftShadow(e);
        return true;
    }
    return false;   // GUID and unknown keys: identity stays this layer's own
}

void TLRLayer::SetPropertyStrings(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        // The first equals sign splits the line, so a value may contain more of them:
        // "LRLP_URL=a?b=c" gives the key URL and the value a?b=c. The prefix holds no equals sign,
        // so once it matches, eq is at least 5 and the key length cannot go below zero.
        const size_t eq = line.find('=');
        if (eq == std::string::npos || line.compare(0, 5, "LRLP_") != 0) continue;
        std::string value = line.substr(eq + 1);
        if (!value.empty() && value.back() == '\r') value.pop_back();
        // The result is dropped on purpose of reading on: unknown keys do not stop the lines after
        // them.
        SetProperty(line.substr(5, eq - 5), value);
    }
}

// ---------------------------------------------------------------------------------------
// TLRImageLayer
// ---------------------------------------------------------------------------------------

TLRImageLayer::TLRImageLayer(TLRBitmap* borrowed) : TLRLayer(lrlkImage), bitmap_(borrowed) {}

// Creates a bitmap of its own, at least 1 by 1. bitmap_ is set from owned_, so owned_ must be
// declared before it in the class, as members are initialised in that order.
TLRImageLayer::TLRImageLayer(int width, int height)
    : TLRLayer(lrlkImage), owned_(std::make_unique<TLRBitmap>(std::max(1, width), std::max(1, height), lr24RGB)),
      bitmap_(owned_.get())
{
    // With Constructing set, a call of Changed from these setters does not mark the new layer as
    // modified.
    Constructing = true;
    SetWidth(width);
    SetHeight(height);
    Constructing = false;
}

// Takes over the model's location, size and pixel format but copies no pixels. With an empty model
// the layer still gets a bitmap object, just without a size allocated here.
TLRImageLayer::TLRImageLayer(const TLRBitmap& model) : TLRLayer(lrlkImage), owned_(std::make_unique<TLRBitmap>())
{
    owned_->SetLocation(model.Location());
    if (!model.IsEmpty()) owned_->Allocate(model.Width(), model.Height(), model.PixelFormat());
    bitmap_ = owned_.get();
}

TLRImageLayer::~TLRImageLayer() = default;

int TLRImageLayer::Width() const
{
    // A stored width of 0 means the bitmap's own width. It is asked for on each call, so the layer
    // follows a bitmap that changes size.
    if (WidthValue() == 0 && bitmap_) return std::max(1, bitmap_->Width());
    return TLRLayer::Width();
}
int TLRImageLayer::Height() const
{
    if (HeightValue() == 0 && bitmap_) return std::max(1, bitmap_->Height());
    return TLRLayer::Height();
}

std::vector<std::string> TLRImageLayer::PropertyStrings() const
{
    auto o = TLRLayer::PropertyStrings();
    Put(o, "ImageResampleFilter", IntText(filter_));
    Put(o, "ImageUseResampleFilter", LayerBoolText(useFilter_));
    return o;
}

bool TLRImageLayer::SetProperty(const std::string& key, const std::string& value)
{
    if (key == "ImageResampleFilter") {
        int f;
        // The range is checked before the cast, so no number outside the filter list becomes a
        // TResampleFilter. Such a value is ignored, yet the key still counts as handled.
        if (ParseLayerInt(value, f) && f >= 0 && f < kResampleFilterCount) SetImageResampleFilter(TResampleFilter(f));
        return true;
    }
    if (key == "ImageUseResampleFilter") {
        bool b;
        if (ParseLayerBool(value, b)) SetImageUseResampleFilter(b);
        return true;
    }
    return TLRLayer::SetProperty(key, value);
}

// ---------------------------------------------------------------------------------------
// TLRLayers
// ---------------------------------------------------------------------------------------

TLRLayers::TLRLayers() = default;
TLRLayers::~TLRLayers() = default;

// Starts the stack afresh with the picture as layer 0. The layer only borrows the bitmap, which
// must therefore outlive it. All earlier layers are destroyed, so pointers obtained from Layer
// before this call are no longer valid.
void TLRLayers::CreateBaseLayer(TLRBitmap* picture, TLumeronView* view)
{
    view_ = view;
    auto l = std::make_unique<TLRImageLayer>(picture);
    l->Constructing = true;
    l->SetVisibleBox(false);
    l->SetLocked(true);
    l->Constructing = false;
    Attach(*l);
    layers_.clear();
    layers_.push_back(std::move(l));
    current_ = 0;
}

// The handlers capture this, so the stack must stay at the same address for as long as its layers
// can call them. A layer that is attached but not yet in the list is reported with index -1.
void TLRLayers::Attach(TLRLayer& l)
{
    l.OnChanged = [this](TLRLayer& s) {
        if (s.Constructing) return;
        if (OnLayerChange) OnLayerChange(IndexOf(&s));
    };
    l.OnPlacement = [this](TLRLayer& s, int axis, int placement) { Place(s, axis, placement); };
}

void TLRLayers::Place(TLRLayer& l, int axis, int placement)
{
    const TLRLayer* base = Layer(0);
    if (!base) return;
    const double b0 = axis == 0 ? base->PosX() : base->PosY();
    const int bs = axis == 0 ? base->Width() : base->Height();
    const int ls = axis == 0 ? l.Width() : l.Height();
    double v = b0;
    // With the base at 0 and 100 wide, a layer 30 wide goes to 35 for the centre and 70 for the
    // end. The halving is done on integers, so a width of 31 gives 34. A layer larger than the
    // base gets a position before the base's start. Other codes keep the start, b0.
    if (placement == kLRLayerPosCentre) v = b0 + (bs - ls) / 2;
    else if (placement == kLRLayerPosEnd) v = b0 + bs - ls;
    if (axis == 0) l.SetPosX(v);
    else l.SetPosY(v);
}

int TLRLayers::IndexOf(const TLRLayer* l) const
{
    for (size_t i = 0; i < layers_.size(); ++i)
        if (layers_[i].get() == l) return int(i);
    return -1;
}

// An index out of range gives null, and the other methods lean on this instead of checking the
// bounds themselves.
TLRLayer* TLRLayers::Layer(int i) const
{
    return (i >= 0 && i < Count()) ? layers_[size_t(i)].get() : nullptr;
}

void TLRLayers::SetCurrentIndex(int i)
{
    if (i >= 0 && i < Count()) current_ = i;
}

TLRBitmap* TLRLayers::LayerBitmap(int i) const
{
    TLRLayer* l = Layer(i);
    // The cast relies on the kind lrlkImage being used only by TLRImageLayer or classes derived
    // from it.
    return (l && l->Kind() == lrlkImage) ? static_cast<TLRImageLayer*>(l)->Bitmap() : nullptr;
}

TLRBitmap* TLRLayers::CurrentBitmap() const { return LayerBitmap(current_); }

bool TLRLayers::IsLayerSelected(int i) const
{
    const TLRLayer* l = Layer(i);
    if (!l) return false;
    // With loAllowMultiSelect the layers' own flags decide; otherwise the current layer alone is
    // selected, whatever the flags say.
    if (options_.Contains(loAllowMultiSelect)) return l->Selected();
    return i == current_;
}

// The current layer has priority, then the lowest selected index. When nothing is selected the
// current index comes back anyway, so the result does not prove a selection.
int TLRLayers::FirstSelectedLayer() const
{
    if (IsLayerSelected(current_)) return current_;
    for (int i = 0; i < Count(); ++i)
        if (IsLayerSelected(i)) return i;
    return current_;
}

namespace {
// Gives the size of the layer's own pixel grid: the bitmap's, or the layer's where there is no
// bitmap. The layer must exist, so callers test Layer(i) first.
int BitmapW(const TLRLayers& h, int i) { const TLRBitmap* b = h.LayerBitmap(i); return b ? b->Width() : h.Layer(i)->Width(); }
int BitmapH(const TLRLayers& h, int i) { const TLRBitmap* b = h.LayerBitmap(i); return b ? b->Height() : h.Layer(i)->Height(); }
}  // namespace

int TLRLayers::ScreenToLayerX(int i, int x) const
{
    const TLRLayer* l = Layer(i);
    // A stored width of 0 is acceptable for image layers, whose Width() falls back to the bitmap;
    // other kinds answer 0.
    if (!l || !view_ || (l->WidthValue() == 0 && l->Kind() != lrlkImage)) return 0;
    const int w = l->Width();
    if (w == 0) return 0;
    // The layer's position is in picture pixels, so the zoom percentage turns it into screen
    // pixels: position 10 at 200 percent is a shift of 20.
    const int shift = Trunc(l->PosX() * view_->ZoomX() / 100.0);
    // Removing the shift first lets the view convert the point as if the layer began at the
    // picture's origin. The result is then stretched to the bitmap: for a layer 50 wide showing
    // 100 pixels, 15 becomes 30.
    return Trunc(double(view_->ScreenToBitmapX(x - shift)) * BitmapW(*this, i) / w);
}

int TLRLayers::ScreenToLayerY(int i, int y) const
{
    const TLRLayer* l = Layer(i);
    if (!l || !view_ || (l->HeightValue() == 0 && l->Kind() != lrlkImage)) return 0;
    const int h = l->Height();
    if (h == 0) return 0;
    const int shift = Trunc(l->PosY() * view_->ZoomY() / 100.0);
    return Trunc(double(view_->ScreenToBitmapY(y - shift)) * BitmapH(*this, i) / h);
}

// Runs the steps of ScreenToLayerX in reverse: scale to the layer's width, convert to the screen,
// then add the shift. Fractions are cut off at each step, so a point sent there and back can be
// off by a pixel.
int TLRLayers::LayerToScreenX(int i, int x) const
{
    const TLRLayer* l = Layer(i);
    if (!l || !view_) return 0;
    const int bw = BitmapW(*this, i);
    if (bw <= 0) return 0;
    return view_->BitmapToScreenX(Trunc(double(l->Width()) * x / bw)) + Trunc(l->PosX() * view_->ZoomX() / 100.0);
}

int TLRLayers::LayerToScreenY(int i, int y) const
{
    const TLRLayer* l = Layer(i);
    if (!l || !view_) return 0;
    const int bh = BitmapH(*this, i);
    if (bh <= 0) return 0;
    return view_->BitmapToScreenY(Trunc(double(l->Height()) * y / bh)) + Trunc(l->PosY() * view_->ZoomY() / 100.0);
}

TRect TLRLayers::LayerScreenRect(int i) const
{
    const TLRLayer* l = Layer(i);
    if (!l || !view_) return TRect{};
    // Layer 0 takes its rectangle straight from the view's geometry; the others are computed from
    // their corners.
    if (i == 0) {
        const auto& gx = view_->GeometryX();
        const auto& gy = view_->GeometryY();
        return TRect{gx.Offset, gy.Offset, gx.Offset + gx.VisibleScreen, gy.Offset + gy.VisibleScreen};
    }
    const int bw = BitmapW(*this, i), bh = BitmapH(*this, i);
    // The far corner is mapped from one past the last pixel, so right and bottom are exclusive, as
    // LayerAt expects.
    return TRect{LayerToScreenX(i, 0), LayerToScreenY(i, 0), LayerToScreenX(i, bw), LayerToScreenY(i, bh)};
}

// Searches from the highest index down, so the frontmost visible layer wins; -1 means that none
// was hit. Locked and Selectable play no part here.
int TLRLayers::LayerAt(int x, int y, int tol) const
{
    for (int i = Count() - 1; i >= 0; --i) {
        const TLRLayer* l = Layer(i);
        if (!l->Visible()) continue;
        const TRect r = LayerScreenRect(i);
        // The tolerance widens the rectangle on all sides: from 10 to 20 with a tolerance of 2, x
        // may be 8 to 21.
        if (x < r.left - tol || x >= r.right + tol || y < r.top - tol || y >= r.bottom + tol) continue;
        const TLRBitmap* b = LayerBitmap(i);
        const TLRBitmap* a = b ? b->AlphaChannelIfAny() : nullptr;
        // Without an alpha channel the whole rectangle counts as a hit.
        if (!a) return i;
        // With alpha: the pixel under the point, or any up to tol pixels left, right, above
        // or below it, must not be fully transparent.
        auto opaqueAt = [&](int sx, int sy) {
            // The bounds test is needed because the tolerance lets points beyond the layer's edge
            // get this far.
            const int px = ScreenToLayerX(i, sx), py = ScreenToLayerY(i, sy);
            return px >= 0 && py >= 0 && px < a->Width() && py < a->Height() && a->Pixels_ie8(px, py) > 0;
        };
        // Scans a cross around the point, with d = 0 testing the point itself; a negative
        // tolerance counts as 0 here. If every tested pixel is transparent, the search moves on to
        // the layer below.
        for (int d = -std::max(tol, 0); d <= std::max(tol, 0); ++d)
            if (opaqueAt(x + d, y) || opaqueAt(x, y + d)) return i;
    }
    return -1;
}

}  // namespace lr
