// TMainForm: the main window. A command panel on the left, the vector-object view in the
// middle, the property panel on the right, the status bar and the main menu. Every
// control carries its name as objectName so handlers and tests find it by that name.
#pragma once

#include <memory>

#include <functional>
#include <vector>

#include <QElapsedTimer>
#include <QMainWindow>
#include <QStringList>

#include "vector/LRMeasureTable.h"
#include "view/LRViewMouseTypes.h"

class QAction;
class QCheckBox;
class QColorDialog;
class QComboBox;
class QDockWidget;
class QTableWidget;
class QFileDialog;
class QFontDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSettings;
class QScrollArea;
class QSpinBox;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

namespace lr {
class TLumeronView;
class TLumeronVect;
class TOpenLumeronDialog;
}

class TGrayForce;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // The text after "Viradaruz Zuve - " in the caption.
    static constexpr const char* kProductAddress = "www.viradaruz-zuve.org";
    static constexpr int kClientWidth = 903;
    static constexpr int kClientHeight = 744;

    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The gray-force dialog created at start-up beside this window (not owned).
    void SetGrayForce(TGrayForce* dialog) { grayForce_ = dialog; }
    TGrayForce* GrayForce() const { return grayForce_; }

    lr::TLumeronVect* LumeronVect1() const { return lumeronVect1_; }
    lr::TLumeronView* LumeronView1() const { return lumeronView1_; }
    QComboBox* ComboBox1() const { return comboBox1_; }
    QStatusBar* StatusBar1() const { return statusBar1_; }
    // The twenty mode buttons of the four command groups, in table order.
    const std::vector<QToolButton*>& CommandButtons() const { return commandButtons_; }

    // Centres the window on its screen.
    void CenterOnScreen();

    // Desktop integration (app/MainFormDesktop.cpp).
    // Files to open once the window has been shown (the command line, as a desktop passes it).
    void SetStartupFiles(const QStringList& files);
    // Opens each file by its extension: ".lrv" replaces the objects, ".dxf" is imported, any
    // other file is loaded as the background picture. False when any of them failed.
    bool OpenPaths(const QStringList& files);
    bool OpenPath(const QString& file);
    // Loads a picture as the background. A failed or cancelled load leaves the old picture
    // and its parameters; a failure is named with its reason in one message box. A picture
    // read only in part is shown and the status bar says so. True when the view took it.
    bool LoadBackgroundPicture(const QString& file);
    // Where "Recent files" is kept (the user's settings unless replaced, e.g. by tests).
    void SetSettings(std::unique_ptr<QSettings> settings);
    QStringList RecentFiles();
    QProgressBar* ProgressBar1() const { return progressBar_; }
    // Work shorter than this shows no progress bar and lets no events through (milliseconds).
    void SetProgressDelay(int ms) { progressDelayMs_ = ms; }
    // The view's OnTextKeyDown.
    void LumeronVect1TextKeyDown(QWidget* sender, int& key, lr::TLRShiftState shift);

public slots:
    void ComboBox1Change();
    void Exit1Click();
    // Runs the open-image dialog and loads the chosen picture as the background.
    void Openbackgroundimage1Click();
    // Object files and DXF import (app/MainFormFile.cpp).
    void Open1Click();
    void Saveas1Click();
    void DXF1Click();
    // Shows the gray-force dialog; "Apply" marks the colour box on the picture (one undo step).
    void Grayforce1Click();
    // The clipboard commands of "&Edit Bitmap" and "Edit Objects" (app/MainFormEdit.cpp).
    void CopyBitmapClick();
    void CutBitmapClick();
    void PasteBitmapClick();
    void PasteInRectClick();
    void CopyObjectsClick();
    void CutObjectsClick();
    void PasteObjectsClick();
    // The previews dialog with the colour pages on the background picture (app/MainFormAdjust.cpp).
    void Adjustcolor1Click();
    // The previews dialog with every page on the first selected picture object's own picture.
    void Button2Click();
    // The previews dialog with the effect pages on the background picture (app/MainFormEffects.cpp).
    void Effects1Click();

    // Drawing commands and the property panel (app/MainFormCommands.cpp).
    void CommandButtonClick(QToolButton* sender);
    void StyleControlChange();
    void LumeronVect1SelectObject();
    // Resets the property controls, the measure settings and the page; runs on the first
    // activation only, so returning from a dialog never wipes the picture.
    void FormActivate();
    void New1Click();
    void ComboBox2Change();
    void Button1Click();
    void Button3Click();
    void Button4Click();
    void Undo1Click();
    void Fitbitmaptoobjects1Click();
    void Undo2Click();
    void Deleteobject1Click();
    void Selectall1Click();
    void Copyobjectstobackground1Click();
    void Objectscount1Click();

    // The "Measure" menu (app/MainFormMeasure.cpp).
    // Makes the last selected object measure realLength in unit (setting unit and scale).
    bool CalibrateFromSelection(double realLength, lr::TLRUnits unit);
    void SetScaleFromSelectionClick();
    bool ExportMeasuresCsv(const QString& fileName);
    void RefreshResults();
    QTableWidget* ResultsTable1() const { return resultsTable_; }
    QDockWidget* ResultsDock1() const { return resultsDock_; }
    // The unit box and the scale field show the view's unit and scale.
    void SyncMeasureControls();

protected:
    void showEvent(QShowEvent* event) override;
    void LumeronVect1ViewChange(int change);
    // Runs a handler; an exception is shown in a message box instead of leaving the event loop.
    void Guarded(const std::function<void()>& handler);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildCommandPanel(QWidget* host);
    void BuildPropertyPanel(QScrollArea* host);
    void BuildObjectGroup(QVBoxLayout* into);
    void BuildMeasureGroup(QVBoxLayout* into);
    void BuildDisplayGroup(QVBoxLayout* into);
    void BuildMenu();
    void BuildDialogs();
    void WireAdjustCommands();
    void WireEffectsCommands();
    QToolButton* AddSpeedButton(QWidget* parent, const char* name, const QString& caption,
                                int groupIndex, bool command);
    QSpinBox* AddUpDownEdit(QWidget* parent, const char* editName, const char* upDownName,
                            int minimum, int maximum, int step, int value);
    QAction* AddItem(QMenu* menu, const char* name, const QString& caption);
    void BuildDesktopSupport();
    void WireDrawingCommands();
    void BuildMeasureSupport();
    std::vector<lr::TLRObjectMeasure> CurrentMeasures() const;
    void SyncResultsSelection();
    void ResultsRowsSelected();
    void SyncModeButtons();
    void PreparePage();
    void ShowTemplatePicture();
    bool SwatchEvent(QObject* watched, QEvent* event);
    template <class T> T* Find(const char* name) const;
    void BuildRecentMenu(QMenu* file, QAction* before);
    void UpdateRecentMenu();
    void AddRecentFile(const QString& file);
    QSettings& Settings();
    void ShowProgress(int per);
    void EndProgress();
    class TBusyFilter;

    lr::TLumeronVect* lumeronVect1_ = nullptr;
    lr::TLumeronView* lumeronView1_ = nullptr;
    QComboBox* comboBox1_ = nullptr;
    QStatusBar* statusBar1_ = nullptr;
    std::vector<QToolButton*> commandButtons_;
    std::vector<QToolButton*> speedButtons_;
    TGrayForce* grayForce_ = nullptr;
    std::unique_ptr<lr::TOpenLumeronDialog> dlgOpenImage_;
    bool shownOnce_ = false;
    bool updatingControls_ = false;
    QDockWidget* resultsDock_ = nullptr;
    QTableWidget* resultsTable_ = nullptr;
    bool stretchFont_ = false;  // "Stretch": objects take font height 0 until a font is chosen
    QStringList startupFiles_;
    QMenu* recentMenu_ = nullptr;
    std::unique_ptr<QSettings> settings_;
    QProgressBar* progressBar_ = nullptr;
    std::unique_ptr<QObject> busyFilter_;  // a TBusyFilter while long work runs
    QElapsedTimer busyTimer_, lastPump_;
    int progressDelayMs_ = 300;
    bool cancelRequested_ = false;
    bool cancelled_ = false;
};
