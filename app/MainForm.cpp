/*
 * Assembles the main window: command panel, drawing view and scrolling property panel side by
 * side, plus menus, dialogs and a status bar. Few controls are kept in members; the others are
 * reached by the object names given here. The zoom box and the view drive each other: user edits
 * go to the view, and its offset changes come back as text in the box. Most handlers connected
 * here run through Guarded, which turns an exception into a message box. Work that needs the
 * view's laid-out size waits for the first show, which resets the page and then opens the startup
 * files.
 */
#include "app/MainForm.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QShowEvent>
#include <QTimer>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/LRBitmap.h"
#include "core/LRTypes.h"
#include "io/LumeronIO.h"
#include "io/ui/OpenLumeronDialog.h"
#include "vector/LRTextControl.h"
#include "vector/LumeronVect.h"
#include "view/LumeronView.h"

namespace {

constexpr int kCommandPanelWidth = 114;
constexpr int kPropertyPanelWidth = 196;
constexpr const char* kGroupIndexProperty = "GroupIndex";

QLabel* BoldLabel(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// A colour swatch standing for a shape control; its colour is the palette's window colour.
QFrame* Swatch(QWidget* parent, const char* name, const QColor& colour)
{
    auto* f = new QFrame(parent);
    f->setObjectName(name);
    f->setFrameShape(QFrame::Box);
    f->setFixedSize(41, 17);
    f->setAutoFillBackground(true);
    QPalette p = f->palette();
    p.setColor(QPalette::Window, colour);
    f->setPalette(p);
    return f;
}

// Lets a field shrink to the narrow property panel instead of widening it.
void NarrowField(QWidget* w)
{
    // By default a combo box asks for the width of its longest entry; counting four characters
    // instead keeps entries such as Dash-Dot-Dot from setting the panel width.
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(4);
    }
    w->setMinimumWidth(0);
    // Ignored makes the layout disregard the width hint and hand the field whatever is left, while
    // the vertical policy stays as the widget had it.
    w->setSizePolicy(QSizePolicy::Ignored, w->sizePolicy().verticalPolicy());
}

QComboBox* DropDownList(QWidget* parent, const char* name, const QStringList& items)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->addItems(items);
    // Filling an empty box selects its first entry, so the index is cleared after addItems; the
    // list shows nothing until code or the user picks an entry.
    c->setCurrentIndex(-1);
    NarrowField(c);
    return c;
}

QCheckBox* Check(QWidget* parent, const char* name, const QString& caption)
{
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    return c;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("MainForm");
    setWindowTitle(QStringLiteral("Viradaruz Zuve - ") + QLatin1String(kProductAddress));
    setFont(QFont("Tahoma", 8));
    setAttribute(Qt::WA_AlwaysShowToolTips);

    auto* client = new QWidget(this);
    client->setObjectName("ClientArea");
    auto* row = new QHBoxLayout(client);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* panel2 = new QFrame(client);
    panel2->setObjectName("Panel2");
    panel2->setFixedWidth(kCommandPanelWidth);
    BuildCommandPanel(panel2);
    row->addWidget(panel2);

    lumeronVect1_ = new lr::TLumeronVect(client);
    lumeronVect1_->setObjectName("LumeronVect1");
    lumeronVect1_->SetBorderStyle(lr::bsNone);
    lumeronVect1_->SetBackground(lr::clBtnFace);
    lumeronVect1_->SetMUnit(lr::lruCentimeters);  // measures read in centimetres from the start
    lumeronVect1_->OnViewChange = [this](lr::TLumeronView*, int change) {
        // The argument may be captured by reference, because Guarded finishes the call before this
        // callback returns.
        Guarded([&] { LumeronVect1ViewChange(change); });
    };
    lumeronVect1_->OnTextKeyDown = [this](QWidget* sender, int& key, lr::TLRShiftState shift) {
        LumeronVect1TextKeyDown(sender, key, shift);
    };
    row->addWidget(lumeronVect1_, 1);

    auto* scrollBox1 = new QScrollArea(client);
    scrollBox1->setObjectName("ScrollBox1");
    scrollBox1->setFixedWidth(kPropertyPanelWidth);
    scrollBox1->setWidgetResizable(true);
    scrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    BuildPropertyPanel(scrollBox1);
    row->addWidget(scrollBox1);

    setCentralWidget(client);

    statusBar1_ = new QStatusBar(this);
    statusBar1_->setObjectName("StatusBar1");
    setStatusBar(statusBar1_);

    // The panels, and with them the named controls and the tool button lists, exist by now; the
    // menu and dialogs follow before the first Wire call runs. Keep the builders ahead of the
    // wiring.
    BuildMenu();
    BuildDialogs();
    WireAdjustCommands();
    WireEffectsCommands();
    BuildDesktopSupport();
    WireDrawingCommands();
    BuildMeasureSupport();

    // The client area (everything below the menu bar) is 903 x 744.
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    CenterOnScreen();
}

// Defined here, where the dialog and settings types held by unique_ptr are complete; the widgets
// belong to their Qt parents, and the gray-force dialog is not deleted.
TMainForm::~TMainForm() = default;

void TMainForm::CenterOnScreen()
{
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s) return;
    QRect r = frameGeometry();
    // move() places the top-left corner of the frame, so the frame rectangle is centred first and
    // its corner taken; available geometry leaves out task bars and docks.
    r.moveCenter(s->availableGeometry().center());
    move(r.topLeft());
}

// The handler runs to completion inside this call, so callers may capture locals by reference.
// Standard exceptions show their own text, read as UTF-8, and anything else gets a general
// message; in both cases the caller simply continues after the failed handler.
void TMainForm::Guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    } catch (...) {
        QMessageBox::critical(this, windowTitle(), tr("An unexpected error occurred."));
    }
}

// ----- left panel

QToolButton* TMainForm::AddSpeedButton(QWidget* parent, const char* name, const QString& caption,
                                       int groupIndex, bool command)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    b->setCheckable(true);  // AllowAllUp: a down button can be pushed up again
    b->setAutoRaise(true);  // Flat
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Kept on the button as a dynamic property, so the toggled handler of another button can
    // compare group numbers.
    b->setProperty(kGroupIndexProperty, groupIndex);
    // Buttons of one group index behave as radio buttons that may all be up.
    connect(b, &QToolButton::toggled, this, [this, b, groupIndex](bool down) {
        // Releasing another button below fires its own toggled(false), which ends here, so the
        // group does not loop. Pressing SpeedButton15, group 9, releases SpeedButton3; releasing
        // SpeedButton15 afterwards leaves both up.
        if (!down) return;
        for (QToolButton* other : speedButtons_)
            if (other != b && other->property(kGroupIndexProperty).toInt() == groupIndex)
                other->setChecked(false);
    });
    // Every button made here goes into speedButtons_, which the handler searches, so a group may
    // span several boxes; only mode buttons also enter commandButtons_, whose order is the order
    // of creation.
    speedButtons_.push_back(b);
    if (command) commandButtons_.push_back(b);
    return b;
}

void TMainForm::BuildCommandPanel(QWidget* host)
{
    auto* col = new QVBoxLayout(host);
    col->setContentsMargins(4, 4, 4, 4);
    col->setSpacing(4);
    auto* title = BoldLabel("COMMANDS", host);
    title->setObjectName("Label1");
    col->addWidget(title);

    struct Item { const char* name; const char* caption; int group; };
    struct Group { const char* name; const char* caption; std::vector<Item> items; };
    // The third value is the radio group. Only 9 and 14 are shared in this table, so Area, group
    // 8, and Length, group 9, do not release each other through the toggled rule, while Text and
    // Ruler, both 14, do. The order of entries fixes the order of commandButtons_.
    const Group groups[] = {
        {"GroupBox1", " Zoom ", {{"SpeedButton1", "Click", 1}, {"SpeedButton4", "Rectangle", 2},
                                 {"SpeedButton8", "Scroll", 3}}},
        {"GroupBox2", " Selection ", {{"SpeedButton13", "Object", 4}, {"SpeedButton7", "Rectangle", 5},
                                      {"SpeedButton11", "Polygon", 6}, {"SpeedButton12", "Ellipse", 7}}},
        {"GroupBox3", " Measures ", {{"SpeedButton2", "Area", 8}, {"SpeedButton3", "Length/Perim.", 9},
                                     {"SpeedButton15", "Drag length", 9}}},
        {"GroupBox4", " Insert objects ",
         {{"SpeedButton5", "Line", 10}, {"SpeedButton6", "Box", 11}, {"SpeedButton9", "Ellipse", 12},
          {"SpeedButton10", "Image", 13}, {"SpeedButton14", "Text", 14}, {"SpeedButton17", "Ruler", 14},
          {"SpeedButton19", "Angle", 14}, {"SpeedButton18", "Polyline", 14}, {"SpeedButton20", "Memo", 14},
          {"SpeedButton21", "Edit Polygon", 14}}},
    };
    for (const Group& g : groups) {
        auto* box = new QGroupBox(g.caption, host);
        box->setObjectName(g.name);
        auto* inner = new QVBoxLayout(box);
        inner->setContentsMargins(3, 3, 3, 3);
        inner->setSpacing(1);
        for (const Item& it : g.items) inner->addWidget(AddSpeedButton(box, it.name, it.caption, it.group, true));
        col->addWidget(box);
    }
    col->addWidget(AddSpeedButton(host, "SpeedButton16", "Hide objects", 50, false));
    QToolButton* alt = AddSpeedButton(host, "spdForceAltKey", "Force ALT Key", 50, false);
    alt->setToolTip("Holding down the Alt key provides standard sizes and angles "
                    "(e.g. squares, circles and right-angles)");
    col->addWidget(alt);
    col->addStretch(1);
}

// ----- right panel

QSpinBox* TMainForm::AddUpDownEdit(QWidget* parent, const char* editName, const char* upDownName,
                                   int minimum, int maximum, int step, int value)
{
    // The spin box is the up-down; its line edit is the edit, so both names resolve.
    auto* s = new QSpinBox(parent);
    s->setObjectName(upDownName);
    // The range comes before the value: a new spin box covers 0 to 99 and clamps, so the 255 for
    // Edit7 would be cut to 99 if set first.
    s->setRange(minimum, maximum);
    s->setSingleStep(step);
    s->setValue(value);
    NarrowField(s);
    // The inner edit is a child the spin box creates itself, so it is looked up rather than built.
    if (auto* e = s->findChild<QLineEdit*>()) e->setObjectName(editName);
    return s;
}

void TMainForm::BuildPropertyPanel(QScrollArea* host)
{
    auto* content = new QWidget(host);
    content->setObjectName("ScrollBox1Content");
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(4, 4, 4, 4);
    col->setSpacing(6);
    auto* title = BoldLabel("PROPERTIES", content);
    title->setObjectName("Label2");
    col->addWidget(title);
    BuildObjectGroup(col);
    BuildMeasureGroup(col);
    BuildDisplayGroup(col);
    col->addStretch(1);
    // The panel scrolls vertically only: the content takes the width inside the frame and
    // the vertical bar, and its fields shrink to it.
    const int inner = kPropertyPanelWidth - 2 * host->frameWidth() -
                      host->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // With a frame 1 pixel wide and a 16-pixel scroll bar, this gives 196 - 2 - 16 = 178. The bar
    // is kept always on so that this width stays right whatever the content's height.
    content->setFixedWidth(inner);
    host->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    host->setWidget(content);
}

void TMainForm::BuildObjectGroup(QVBoxLayout* into)
{
    QWidget* parent = into->parentWidget();
    auto* box = new QGroupBox(" Object ", parent);
    box->setObjectName("GroupBox5");
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setVerticalSpacing(3);
    // Running row number: the six addRow calls fill rows 0 to 5, Shadow takes 6, the paired check
    // boxes 7 and 8, and the page control 9. In each pair only the second call advances r.
    int r = 0;
    auto addRow = [&](const QString& label, QWidget* w) {
        grid->addWidget(new QLabel(label, box), r, 0);
        grid->addWidget(w, r, 1);
        ++r;
    };
    addRow("Pen color:", Swatch(box, "Panel3", QColor(255, 0, 0)));
    addRow("Brush color:", Swatch(box, "Panel4", QColor(0, 0, 128)));
    addRow("Pen style:", DropDownList(box, "cmbPen", {"Solid", "Dash", "Dot", "Dash-Dot", "Dash-Dot-Dot",
                                                      "Clear", "Inside Frame"}));
    addRow("Pen width:", AddUpDownEdit(box, "Edit2", "UpDown2", 1, 100, 1, 1));
    addRow("Brush style:", DropDownList(box, "cmbBrush", {"Solid", "Clear", "Horizontal", "Vertical",
                                                          "FDiagonal", "BDiagonal", "Cross", "Diag. Cross"}));
    addRow("Transparency:", AddUpDownEdit(box, "Edit7", "UpDown5", 0, 255, 5, 255));
    grid->addWidget(Check(box, "CheckBox5", "Shadow"), r++, 0, 1, 2);
    grid->addWidget(Check(box, "CheckBox1", "Visible"), r, 0);
    grid->addWidget(Check(box, "CheckBox4", "Selectable"), r++, 1);
    grid->addWidget(Check(box, "CheckBox2", "Moveable"), r, 0);
    grid->addWidget(Check(box, "CheckBox3", "Sizeable"), r++, 1);

    auto* pages = new QTabWidget(box);
    pages->setObjectName("PageControl1");
    pages->setUsesScrollButtons(true);
    NarrowField(pages);
    const QStringList shapes = {"None", "Arrow In", "Arrow Out"};

    auto* line = new QWidget(pages);
    line->setObjectName("TabSheet1");
    auto* lg = new QGridLayout(line);
    lg->addWidget(new QLabel("Start:", line), 0, 0);
    lg->addWidget(DropDownList(line, "cmbLineStart", shapes), 0, 1);
    lg->addWidget(new QLabel("End:", line), 1, 0);
    lg->addWidget(DropDownList(line, "cmbLineEnd", shapes), 1, 1);
    lg->setRowStretch(2, 1);
    pages->addTab(line, "Line");

    auto* image = new QWidget(pages);
    image->setObjectName("TabSheet2");
    auto* ig = new QGridLayout(image);
    ig->addWidget(Button(image, "Button1", "Set Image"), 0, 0);
    ig->addWidget(Button(image, "Button2", "Adjust"), 1, 0);
    lumeronView1_ = new lr::TLumeronView(image);
    lumeronView1_->setObjectName("LumeronView1");
    lumeronView1_->setFixedSize(67, 57);
    lumeronView1_->SetBackground(lr::clBtnFace);
    // Spans both button rows, so the small view sits beside Set Image and Adjust; the stretch on
    // row 2 absorbs spare height.
    ig->addWidget(lumeronView1_, 0, 1, 2, 1);
    ig->setRowStretch(2, 1);
    pages->addTab(image, "Image");

    auto* text = new QWidget(pages);
    text->setObjectName("TabSheet3");
    auto* tg = new QGridLayout(text);
    tg->addWidget(Button(text, "Button3", "Set Font"), 0, 0);
    tg->addWidget(Button(text, "Button4", "Stretch"), 0, 1);
    tg->addWidget(new QLabel("Angle:", text), 1, 0);
    QSpinBox* angle = AddUpDownEdit(text, "Edit6", "UpDown4", -360, 360, 1, 0);
    // Set on the inner edit, not on the spin box, whose own read-only state would disable the
    // arrows as well.
    if (auto* e = angle->findChild<QLineEdit*>()) e->setReadOnly(true);  // changed by the arrows only
    tg->addWidget(angle, 1, 1);
    tg->addWidget(new QLabel("Alignment:", text), 2, 0);
    tg->addWidget(DropDownList(text, "cmbTextAlign", {"Align Left", "Align Right", "Center", "Justify"}), 2, 1);
    tg->addWidget(Check(text, "CheckBox6", "Memo Multi-Font"), 3, 0, 1, 2);
    pages->addTab(text, "Text");

    grid->addWidget(pages, r++, 0, 1, 2);
    into->addWidget(box);
}

void TMainForm::BuildMeasureGroup(QVBoxLayout* into)
{
    QWidget* parent = into->parentWidget();
    auto* box = new QGroupBox(" Measure ", parent);
    box->setObjectName("GroupBox6");
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->addWidget(new QLabel("Unit:", box), 0, 0);
    QComboBox* unit = DropDownList(box, "ComboBox2", {"Pixels", "Inches", "Km", "Mt", "Cm", "mm", "Micron"});
    // Index 4 is Cm, counting from Pixels as 0, and must agree with the SetMUnit call in the
    // constructor; reordering the entries or changing the starting unit means adjusting this
    // number too.
    unit->setCurrentIndex(4);  // the view's unit: centimetres
    grid->addWidget(unit, 0, 1, 1, 2);
    grid->addWidget(new QLabel("Scale:", box), 1, 0);
    grid->addWidget(BoldLabel("1:", box), 1, 1);
    auto* scale = new QLineEdit("1", box);
    scale->setObjectName("Edit1");
    NarrowField(scale);
    grid->addWidget(scale, 1, 2);
    grid->addWidget(new QLabel("Digits:", box), 2, 0);
    grid->addWidget(AddUpDownEdit(box, "Edit3", "UpDown1", 1, 100, 1, 2), 2, 1, 1, 2);
    grid->addWidget(new QLabel("Precision:", box), 3, 0);
    grid->addWidget(AddUpDownEdit(box, "Edit4", "UpDown3", 1, 100, 1, 15), 3, 1, 1, 2);
    into->addWidget(box);
}

void TMainForm::BuildDisplayGroup(QVBoxLayout* into)
{
    QWidget* parent = into->parentWidget();
    auto* box = new QGroupBox(" Display ", parent);
    box->setObjectName("GroupBox7");
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->addWidget(new QLabel("Zoom:", box), 0, 0);
    comboBox1_ = new QComboBox(box);
    comboBox1_->setObjectName("ComboBox1");
    // Must come first: a box that is not editable has no line edit, so the completer, the edit
    // text and the textEdited connection below depend on it.
    comboBox1_->setEditable(true);
    comboBox1_->setInsertPolicy(QComboBox::NoInsert);
    // No inline completion: typing "2" means 2 %, not the "200" a completer would offer.
    comboBox1_->setCompleter(nullptr);
    comboBox1_->addItems({"Fit", "5", "10", "25", "50", "100", "200", "400", "600", "800", "1000", "1600", "2000"});
    comboBox1_->setCurrentIndex(-1);
    // Written after the index is cleared, because clearing it also empties the edit; the box
    // starts with this text and no list entry selected.
    comboBox1_->setEditText("100");
    NarrowField(comboBox1_);
    grid->addWidget(comboBox1_, 0, 1);
    grid->addWidget(new QLabel("%", box), 0, 2);
    auto* aa = Check(box, "CheckBox7", "Antialiasing");
    aa->setChecked(true);
    grid->addWidget(aa, 1, 0, 1, 3);
    into->addWidget(box);

    // Only user edits change the zoom; text written by the program does not come back.
    connect(comboBox1_->lineEdit(), &QLineEdit::textEdited, this, [this] { Guarded([this] { ComboBox1Change(); }); });
    // Picking a list entry does not raise textEdited, so this second signal covers it; activated
    // reports user picks only, even of the entry already current.
    connect(comboBox1_, &QComboBox::activated, this, [this] { Guarded([this] { ComboBox1Change(); }); });
}

// ----- menu and dialogs

QAction* TMainForm::AddItem(QMenu* menu, const char* name, const QString& caption)
{
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    return a;
}

void TMainForm::BuildMenu()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");

    QMenu* file = bar->addMenu("&File");
    file->setObjectName("File1");
    AddItem(file, "New1", "&New");
    QAction* open = AddItem(file, "Open1", "&Open...");
    connect(open, &QAction::triggered, this, [this] { Guarded([this] { Open1Click(); }); });
    QAction* openBackground = AddItem(file, "Openbackgroundimage1", "&Open background image");
    connect(openBackground, &QAction::triggered, this, [this] { Guarded([this] { Openbackgroundimage1Click(); }); });
    QMenu* import = file->addMenu("&Import");
    import->setObjectName("Import1");
    QAction* dxf = AddItem(import, "DXF1", "&DXF");
    connect(dxf, &QAction::triggered, this, [this] { Guarded([this] { DXF1Click(); }); });
    QAction* saveAs = AddItem(file, "Saveas1", "&Save as...");
    connect(saveAs, &QAction::triggered, this, [this] { Guarded([this] { Saveas1Click(); }); });
    file->addSeparator();
    // Exit has to exist first, as BuildRecentMenu receives it as its before argument.
    QAction* exit = AddItem(file, "Exit1", "&Exit");
    BuildRecentMenu(file, exit);
    connect(exit, &QAction::triggered, this, &TMainForm::Exit1Click);

    QMenu* editBitmap = bar->addMenu("&Edit Bitmap");
    editBitmap->setObjectName("EditBitmap1");
    AddItem(editBitmap, "Undo1", "&Undo");
    editBitmap->addSeparator();
    connect(AddItem(editBitmap, "Copy1", "&Copy"), &QAction::triggered, this, [this] { Guarded([this] { CopyBitmapClick(); }); });
    connect(AddItem(editBitmap, "Cut1", "&Cut"), &QAction::triggered, this, [this] { Guarded([this] { CutBitmapClick(); }); });
    connect(AddItem(editBitmap, "Paste1", "&Paste"), &QAction::triggered, this, [this] { Guarded([this] { PasteBitmapClick(); }); });
    connect(AddItem(editBitmap, "Pasteinrect1", "Paste in &rect."), &QAction::triggered, this, [this] { Guarded([this] { PasteInRectClick(); }); });
    editBitmap->addSeparator();
    AddItem(editBitmap, "Fitbitmaptoobjects1", "Fit bitmap to objects");

    QMenu* editObjects = bar->addMenu("Edit Objects");
    editObjects->setObjectName("EditObjects1");
    AddItem(editObjects, "Undo2", "Undo");
    editObjects->addSeparator();
    connect(AddItem(editObjects, "Copy2", "Copy"), &QAction::triggered, this, [this] { Guarded([this] { CopyObjectsClick(); }); });
    connect(AddItem(editObjects, "Cut2", "Cut"), &QAction::triggered, this, [this] { Guarded([this] { CutObjectsClick(); }); });
    connect(AddItem(editObjects, "Paste2", "Paste"), &QAction::triggered, this, [this] { Guarded([this] { PasteObjectsClick(); }); });
    AddItem(editObjects, "Deleteobject1", "&Delete object");
    editObjects->addSeparator();
    AddItem(editObjects, "Selectall1", "Select all");

    QMenu* tools = bar->addMenu("&Tools");
    tools->setObjectName("Tools1");
    AddItem(tools, "Adjustcolor1", "&Adjust color");
    AddItem(tools, "Effects1", "&Effects");
    QAction* grayForce = AddItem(tools, "Grayforce1", "&Gray force");
    connect(grayForce, &QAction::triggered, this, [this] { Guarded([this] { Grayforce1Click(); }); });
    AddItem(tools, "Copyobjectstobackground1", "Copy objects to background");
    AddItem(tools, "Objectscount1", "Objects count");
}

// The dialogs are made once, hidden, and parented to the window, which deletes them. No member
// points at them, so a lookup depends on the object names staying as they are.
void TMainForm::BuildDialogs()
{
    auto* colour = new QColorDialog(this);
    colour->setObjectName("ColorDialog1");  // always shows the full custom-colour part

    auto* save = new QFileDialog(this, "Save objects");
    save->setObjectName("SaveDialog1");
    save->setAcceptMode(QFileDialog::AcceptSave);
    // Appended only when the typed name has no suffix: plan becomes plan.LRV, while plan.txt stays
    // as typed.
    save->setDefaultSuffix("LRV");
    save->setNameFilter("Lumeron Objects (*.LRV)");
    save->setOption(QFileDialog::ReadOnly, false);
    save->setOption(QFileDialog::DontUseNativeDialog, true);  // old-style

    auto* font = new QFontDialog(QFont("Tahoma", 8), this);
    font->setObjectName("FontDialog1");
    font->setOption(QFontDialog::ScalableFonts, true);  // outline fonts only

    auto* open = new QFileDialog(this, "Open");
    open->setObjectName("OpenDialog1");
    open->setAcceptMode(QFileDialog::AcceptOpen);
    open->setFileMode(QFileDialog::ExistingFile);  // path and file must exist
    open->setOption(QFileDialog::DontUseNativeDialog, true);
}

// ----- handlers

void TMainForm::ComboBox1Change()
{
    // Runs on each keystroke, so typing 200 sets the zoom to 2, then 20, then 200.
    const QString text = comboBox1_->currentText();
    // The comparison is exact and case-sensitive; a typed fit falls through to the number path and
    // gives 100.
    if (text == QLatin1String("Fit")) {
        lumeronVect1_->Fit(true);
        return;
    }
    bool ok = false;
    const int zoom = text.toInt(&ok);
    // Text that is not a whole number, such as an empty box or 12.5, leaves ok false and selects
    // 100 percent.
    lumeronVect1_->SetZoom(ok ? zoom : 100);
}

void TMainForm::LumeronVect1ViewChange(int change)
{
    // Offsets or layout changed (a fit included): show the zoom in the box. A zoom change
    // of its own (code 1) comes from the box itself and leaves the typed text alone.
    if (change != lr::lrvcOffsets || !comboBox1_) return;
    // setEditText does not raise textEdited, so the number written here does not run
    // ComboBox1Change and set the zoom again.
    comboBox1_->setEditText(QString::number(lr::Trunc(lumeronVect1_->Zoom())));
}

void TMainForm::LumeronVect1TextKeyDown(QWidget* sender, int& key, lr::TLRShiftState shift)
{
    (void)shift;
    // Enter commits and closes the one-line text edit; in a memo it stays a line break.
    if (key == lr::lrvkReturn && sender == LumeronVect1()->TextEdit()) {
        key = 0;
        LumeronVect1()->CancelInteraction();
    }
}

void TMainForm::Exit1Click()
{
    close();
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A window gets a show event again after being hidden or restored; the flag limits the page
    // reset and the startup files to the first one. It is set before the timer is queued, so a
    // second show cannot queue another.
    if (shownOnce_) return;
    shownOnce_ = true;
    // After the layout has given the view its size.
    QTimer::singleShot(0, this, [this] {
        // FormActivate resets the page, so it must run ahead of the files or it would wipe what
        // they load. It has its own Guarded call, so a failure there still lets the files open.
        Guarded([this] { FormActivate(); });
        // Moves the list out and leaves the member empty, so these files are opened only once; the
        // local copy stays alive through the OpenPaths call, which captures it by reference.
        const QStringList files = std::exchange(startupFiles_, {});
        if (!files.isEmpty()) Guarded([&] { OpenPaths(files); });
    });
}

void TMainForm::Openbackgroundimage1Click()
{
    // Built on first use and kept in the member, so later calls reuse the same dialog.
    if (!dlgOpenImage_) dlgOpenImage_ = std::make_unique<lr::TOpenLumeronDialog>(this);
    // Evaluated left to right: cancelling skips the load, and a picture the view did not take is
    // not added to the recent list.
    if (dlgOpenImage_->Execute() && LoadBackgroundPicture(dlgOpenImage_->FileName))
        AddRecentFile(dlgOpenImage_->FileName);
}
