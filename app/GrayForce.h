// TGrayForce: the gray-force dialog, created at start-up beside the main window and kept
// until exit, so the two level bars and the mark colour keep their settings between uses.
// "Apply" closes it with the OK result; the main window then marks every pixel inside the
// colour box between the two levels with the mark colour.
#pragma once

#include <QDialog>

#include "core/LRTypes.h"

class QGroupBox;
class QLabel;
class QPushButton;

namespace lr {
class THSVBox;
class TLRGradientBar;
}

class TGrayForce : public QDialog {
    Q_OBJECT
public:
    explicit TGrayForce(QWidget* parent = nullptr);
    ~TGrayForce() override;

    lr::TLRGradientBar* LRGradientBar1() const { return bar1_; }
    lr::TLRGradientBar* LRGradientBar2() const { return bar2_; }
    lr::THSVBox* HSVBox1() const { return hsv_; }
    // The colour box and the mark colour, read in this order by the command.
    lr::TRGB LowerColor() const;
    lr::TRGB UpperColor() const;
    lr::TRGB MarkColor() const;

private:
    void LRGradientBar1Change();
    void LRGradientBar2Change();
    void HSVBox1Change();

    lr::TLRGradientBar* bar1_ = nullptr;
    lr::TLRGradientBar* bar2_ = nullptr;
    lr::THSVBox* hsv_ = nullptr;
    QLabel* label3_ = nullptr;
    QLabel* label4_ = nullptr;
    QLabel* label6_ = nullptr;
};
