// A picture control: a widget that shows one picture (the platform's image control). An
// I/O object attached to it works on a bitmap that mirrors the control's picture and shows
// the result in the control after every load. io/ui/ holds the Qt widget.
#pragma once

#include <functional>

namespace lr {

class TLRBitmap;

class TLRPictureControl {
public:
    virtual ~TLRPictureControl()
    {
        if (OnDestroying) OnDestroying();
    }
    // Copies the shown picture into the bitmap (empty when the control shows none).
    virtual void ReadPicture(TLRBitmap& into) const = 0;
    // Shows a copy of the bitmap.
    virtual void ShowPicture(const TLRBitmap& picture) = 0;
    // Set by the attached I/O object, which forgets the control when it goes.
    std::function<void()> OnDestroying;
};

}  // namespace lr
