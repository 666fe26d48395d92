// TLumeronVect: the image view that keeps vector objects over its background picture.
#pragma once

#include "view/LumeronView.h"

namespace lr {

class TLumeronVect : public TLumeronView {
    Q_OBJECT
public:
    explicit TLumeronVect(QWidget* parent = nullptr);
    ~TLumeronVect() override;
};

}  // namespace lr
