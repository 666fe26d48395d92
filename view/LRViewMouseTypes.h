// Types shared by the view's mouse, keyboard, selection, scroll-bar and wheel code: the
// interaction items and their combination rules, buttons and modifier sets, the forced
// keys, the selection options, grips and shapes, and the scroll-bar and wheel settings.
#pragma once

#include <cstdint>

#include "core/LRTypes.h"

namespace lr {

// ----- mouse interaction items (bit n for ordinal n of the stored 32-bit mask)
enum TLRMouseInteractItem : uint8_t {
    miZoom, miScroll, miMovingScroll, miSelect, miSelectPolygon, miSelectCircle, miSelectZoom,
    miSelectMagicWand, miSelectLasso, miSelectChromaKey, miCropTool, miBrushTool, miCloneTool,
    miRotateTool, miColorFill, miAlphaFill, miMeasureLength, miMeasureRect, miMeasureEllipse,
    miMeasurePath, miMeasureAngle, miColorPicker, miRetouchTool, miSmoothZoom, miAdjustBlackWhite,
    miPdfSelectText, miPdfSelectRgn, miDblClickZoom, miTransformTool,
};
using TLRMouseInteract = TLRSet<TLRMouseInteractItem>;

// Items that combine with anything; every other item is exclusive.
inline constexpr TLRMouseInteract kLRCombinableItems{miZoom, miMovingScroll, miSmoothZoom, miPdfSelectText,
                                                     miDblClickZoom};
// The tool items (interactions that work on the picture or measure it).
inline constexpr TLRMouseInteract kLRToolItems{
    miCropTool, miBrushTool, miCloneTool, miRotateTool, miColorFill, miAlphaFill, miMeasureLength,
    miMeasureRect, miMeasureEllipse, miMeasurePath, miMeasureAngle, miColorPicker, miRetouchTool,
    miAdjustBlackWhite, miTransformTool};
inline constexpr TLRMouseInteract kLRMeasureItems{miMeasureLength, miMeasureRect, miMeasureEllipse, miMeasurePath,
                                                  miMeasureAngle};
inline constexpr TLRMouseInteract kLRSelectionItems{miSelect, miSelectPolygon, miSelectCircle, miSelectZoom,
                                                    miSelectMagicWand, miSelectLasso, miSelectChromaKey};

// The combination rules of the interaction setter: `value` is the new set, `old` the
// previous one. Returns the set that is stored.
TLRMouseInteract LRCombineMouseInteract(TLRMouseInteract value, TLRMouseInteract old);

// ----- buttons and modifiers
enum TLRMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };
enum TLRShiftKey : uint8_t { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TLRShiftState = TLRSet<TLRShiftKey>;

// Bits of ForcedKeys (a 16-bit set): modifiers that count as held down.
inline constexpr uint16_t lrfkCtrl = 1u << 0;
inline constexpr uint16_t lrfkShift = 1u << 3;
inline constexpr uint16_t lrfkAlt = 1u << 11;
// The arrow keys read their own two bits.
inline constexpr uint16_t lrfkArrowCtrl = 1u << 1;
inline constexpr uint16_t lrfkArrowShift = 1u << 5;

// Modifiers as the interactions see them: held or forced.
struct TLRModifiers {
    bool Shift = false, Ctrl = false, Alt = false;
};

// Key codes the view handles (the platform's virtual-key numbers).
enum : int {
    lrvkShift = 16, lrvkControl = 17, lrvkMenu = 18, lrvkPrior = 33, lrvkNext = 34, lrvkEnd = 35,
    lrvkHome = 36, lrvkLeft = 37, lrvkUp = 38, lrvkRight = 39, lrvkDown = 40,
};

// ----- cursors (ids of the library's cursor set)
enum : int {
    crLRZoomOut = 1778, crLRZoomIn = 1779, crLRGrabbing = 1782, crLRDefault = 1785, crLRSizeNWSE = 1786,
    crLRSizeNS = 1787, crLRSizeNESW = 1788, crLRSizeWE = 1789, crLRMove = 1790, crLRSelectAdd = 1791,
    crLRSelectSub = 1792, crLRAltDefault = 1793, crLRAltAdd = 1794,
};

// ----- selections
enum TLRSelectionOption : uint8_t {
    lrsoAnimated, lrsoSizeable, lrsoMoveable, lrsoFilled, lrsoCutBorders, lrsoMarkOuter, lrsoCanScroll,
    lrsoSelectTranspLayers, lrsoRightButtonSelectLayers, lrsoRightButtonTerminatePolySelect,
    lrsoDisableOneClickDeselect, lrsoDisableNewSelection, lrsoShowCenter, lrsoAutoTerminatePolySelect,
    lrsoAllowMoveByKeyboard, lrsoCircleSizeable, lrsoPolygonSizeable, lrsoSelectOnlyImageLayers,
};
using TLRSelectionOptions = TLRSet<TLRSelectionOption>;
// The published default (stored value 114759).
inline constexpr TLRSelectionOptions kLRDefaultSelectionOptions{
    lrsoAnimated, lrsoSizeable, lrsoMoveable, lrsoCanScroll, lrsoAllowMoveByKeyboard, lrsoCircleSizeable,
    lrsoPolygonSizeable};

enum TLRSelectionBase : uint8_t { lrsbClientArea, lrsbBitmap };

enum TLRGrip : uint8_t {
    lrNone, lrTopLeft, lrTopRight, lrBottomRight, lrBottomLeft, lrLeftSide, lrRightSide, lrTopSide, lrBottomSide,
    lrRotationCenter, lrRotate,
};

// Shapes of the library's shape list that the rectangle mode can select.
enum TLRShape : uint8_t { lrsRectangle, lrsEllipse, lrsTriangle, lrsDiamond, lrsHexagon, lrsStar5, lrsArrowRight };

// ----- scroll bars and wheel
struct TLRScrollBarParams {
    int LineStep = -1;      // -1: one zoomed bitmap pixel
    int PageStep = -1;      // -1: the image-area extent
    bool Tracking = true;   // follow the thumb while it is dragged
};

enum TLRMouseWheelParamsAction : uint8_t { lrmwNone, lrmwVScroll, lrmwZoom, lrmwNavigate, lrmwZoomView };
enum TLRMouseWheelParamsVariation : uint8_t { lrmwAbsolute, lrmwPercentage };
enum TLRMouseWheelParamsZoomPosition : uint8_t { lrmwCenter, lrmwMouse };

struct TLRMouseWheelParams {
    bool InvertDirection = false;
    TLRMouseWheelParamsAction Action = lrmwZoom;
    TLRMouseWheelParamsVariation Variation = lrmwPercentage;
    int Value = 8;
    TLRMouseWheelParamsZoomPosition ZoomPosition = lrmwCenter;
};

}  // namespace lr
