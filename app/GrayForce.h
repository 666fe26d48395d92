// TGrayForce: the gray-force dialog, created at start-up beside the main window and kept
// until exit. Its colour boxes and buttons come with the gray-force tool.
#pragma once

#include <QDialog>

class TGrayForce : public QDialog {
    Q_OBJECT
public:
    explicit TGrayForce(QWidget* parent = nullptr);
    ~TGrayForce() override;
};
