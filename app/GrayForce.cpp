#include "app/GrayForce.h"

TGrayForce::TGrayForce(QWidget* parent) : QDialog(parent)
{
    setObjectName("GrayForce");
    setWindowTitle("Gray force");
    setModal(true);
}

TGrayForce::~TGrayForce() = default;
