#include "vector/LumeronVect.h"

namespace lr {

TLumeronVect::TLumeronVect(QWidget* parent) : TLumeronView(parent) {}

TLumeronVect::~TLumeronVect() = default;

}  // namespace lr
