/*
 * Keeps the full-size picture apart from the pixmap the label displays: setting a picture or
 * resizing the label runs Refresh, which scales from the stored original, so repeated resizing
 * loses no detail.
 */
#include "io/ui/LRImageControl.h"

#include <QPixmap>
#include <QResizeEvent>

#include "core/LRBitmap.h"

namespace lr {

TLRImageControl::TLRImageControl(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    // Without an explicit minimum the pixmap's size would act as the label's minimum, and a layout
    // could not shrink it.
    setMinimumSize(1, 1);
}

// The I/O object forgets the control before the label goes.
TLRImageControl::~TLRImageControl()
{
    if (OnDestroying) OnDestroying();
    OnDestroying = nullptr;
}

void TLRImageControl::ReadPicture(TLRBitmap& into) const
{
    if (picture_.isNull()) {
        into.Clear();
        return;
    }
    into.Assign(picture_);
}

void TLRImageControl::ShowPicture(const TLRBitmap& picture)
{
    SetPicture(picture.IsEmpty() ? QImage() : picture.ToQImage());
}

void TLRImageControl::SetPicture(const QImage& image)
{
    // The deep copy detaches the picture from pixel memory the caller may own.
    picture_ = image.copy();
    Refresh();
}

void TLRImageControl::resizeEvent(QResizeEvent* e)
{
    QLabel::resizeEvent(e);
    Refresh();
}

void TLRImageControl::Refresh()
{
    if (picture_.isNull()) {
        clear();
        return;
    }
    QPixmap pm = QPixmap::fromImage(picture_);
    if (pm.width() > width() || pm.height() > height())
        pm = pm.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    setPixmap(pm);
}

}  // namespace lr
