// Construction of the main window: widgets, menus, wiring, keyboard and the
// tool-tip filter. The commands themselves are in mymainwindow_commands.cpp.
#include "mymainwindow.h"

#include "zvcanvas.h"
#include "zvimagedata.h"
#include "zvimageview.h"
#include "zvmenubutton.h"
#include "zvnavigator.h"
#include "zvresources.h"
#include "zvtrace.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWhatsThis>

#include <algorithm>

namespace {
// Built on first use, so it is ready however early it is asked for. It stays empty until
// setUpdateManagerFactory is called, and without that call the constructor makes no updater.
MyMainWindow::UpdateFactory& updateFactory()
{
    static MyMainWindow::UpdateFactory factory;
    return factory;
}

QFont pointFont(const QWidget* widget, int points)
{
    QFont font = widget->font();
    font.setPointSize(points);
    return font;
}
} // namespace

// Must run before a window is constructed: the constructor reads the factory once, at its end, and
// a later call has no effect on an existing window.
void MyMainWindow::setUpdateManagerFactory(UpdateFactory factory)
{
    updateFactory() = std::move(factory);
}

// The mask pointer is stored, not copied, so the host's buffer must outlive the window; main
// destroys the window before it closes the channels. The steps below depend on their order: the
// model feeds the views, the menus hang on finished buttons, and the connections need all of them.
MyMainWindow::MyMainWindow(int width, int height, unsigned char* argb, int argbRowBytes, unsigned char* mask,
                           int maskRowBytes)
    : QDialog(nullptr, Qt::WindowFlags()),
      imageWidth(width),
      imageHeight(height),
      maskBytes(mask),
      maskRowBytes(maskRowBytes)
{
    // Registers the resources first, because setupUI loads its icons and the logo from
    // ":/resources".
    zvInitResources();
    trace("ZQ-MainWindow::MainWindow()", "begin");

    // setupUI passes model->view and model->image to the two views, so the model has to exist and
    // be set up by then.
    model = std::make_unique<ZvImageData>(this);
    model->setup(width, height, argb, argbRowBytes, mask, maskRowBytes);

    setupUI();
    createMenus();
    setupConnections();
    trace("ZQ-MainWindow::MainWindow()", "Setup Connections end");

    // CustomizeWindowHint turns off the default title-bar hints, and no close button is among
    // those added back, which leaves OK and Cancel to end the window. Changing the flags hides a
    // visible window, so this is done before it is shown.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint);
    setWindowTitle(tr("Zarvo Parvex 2"));

    readSettings();
    undoButton->setEnabled(false);
    redoButton->setEnabled(false);
    // setChecked emits no idClicked, so toolButtonClicked doesn't run for this first tool. The
    // lines below therefore set by hand what belongs to tool 2, the COMPUTE brush: toolMode,
    // savedTool and, on the canvas, the mode, m_tmValue and the cursor.
    toolButton(2)->setChecked(true);
    glimbrushBox->setEnabled(false);
    toolMode = ZvImage::BRUSH;
    canvas_->mode = ZvImage::BRUSH;
    canvas_->m_tmValue = 2;
    canvas_->setMyCursor(ZvImage::BRUSH, canvas_->lineWidth);
    savedTool = 2;
    editEnabled = true;
    histStatus = 0;
    updateButtonsEnable();

    // The zoom buttons were created disabled and the label without text; once the canvas has a
    // zoom, zoomChanged brings them up to date.
    canvas_->setZoom(0.0);
    zoomChanged();

    // Comes last, so that the factory gets a window whose widgets, connections and settings are in
    // place. The updater member takes ownership of the result.
    if (updateFactory())
        updater.reset(updateFactory()(this));

    if (gZvTrace_p)
        gZvTrace_p->put("ZQ-MainWindow::mainWindow()  - end", static_cast<void*>(this));
}

// Defined where ZvImageData is a complete type, as unique_ptr needs for deleting it. The model
// goes with the members, before the QWidget base deletes the child widgets, so a child's
// destructor must not use the model.
MyMainWindow::~MyMainWindow() = default;

// Does nothing when no trace is open, so callers need no check of their own.
void MyMainWindow::trace(const char* label, const char* value)
{
    if (gZvTrace_p)
        gZvTrace_p->put(label, value);
}

// In image pixels; QRect counts its right and bottom edges in, so a 640 x 480 image gives right()
// 639 and bottom() 479.
QRect MyMainWindow::wholeImage() const
{
    return QRect(0, 0, imageWidth, imageHeight);
}

// An id that is not in the group gives null, and the callers here don't test for it, so pass 0 to
// 7 as set in setupUI.
QToolButton* MyMainWindow::toolButton(int id) const
{
    return qobject_cast<QToolButton*>(toolGroup->button(id));
}

// Ids 0, 1, 2 are KEEP, CUT and COMPUTE, the same order as the brushes and the fills.
QToolButton* MyMainWindow::resetButton(int id) const
{
    return qobject_cast<QToolButton*>(resetGroup->button(id));
}

// Ids are not screen positions: Trimap is 0 and Image is 1, though Image stands first in the row.
QToolButton* MyMainWindow::previewButton(int id) const
{
    return qobject_cast<QToolButton*>(previewGroup->button(id));
}

// Shared by the tools, the resets, undo and redo. It also enters the button in tooltipWatched, so
// a button made here follows the tool-tip setting, provided that it is made before the loop at the
// end of setupUI.
QToolButton* MyMainWindow::makeToolButton(const char* icon, const QString& toolTip, const QString& shortcut,
                                          bool checkable)
{
    auto* button = new QToolButton(this);
    button->setFixedSize(32, 32);
    button->setIconSize(QSize(24, 24));
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    button->setToolTip(toolTip);
    if (!shortcut.isEmpty())
        button->setShortcut(QKeySequence(shortcut));
    button->setCheckable(checkable);
    button->setAutoRaise(true);
    tooltipWatched.push_back(button);
    return button;
}

// Widgets are created ahead of the layouts that hold them; adding one to a row moves it under the
// widget that owns the layout. The tool buttons must exist before the boxes that show them, and
// the event filters come last.
void MyMainWindow::setupUI()
{
    trace("ZQ-MainWindow::setupUI()", "begin");

    // Preview pane and navigator.
    imageView = new ImageView(model->view, this);
    // The canvas is part of imageView; this second pointer lets the constructor, the connections
    // and the key handling reach it directly.
    canvas_ = imageView->canvas;
    imageView->setWhatsThis(tr("The Preview area displays the original and processed preview of the image. The view tabs offer multiple ways to view your image in the Preview area."));
    navView = new NavView(model->image, this);
    navView->setWhatsThis(tr("The Preview Navigator displays the region of the preview currently being focused on, and it is used to pan the preview image by moving the red navigation rectangle."));

    // Bottom bar.
    okButton = new QPushButton(tr("OK"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setFixedSize(92, 27);
    okButton->setToolTip(tr("(Ctrl-Enter) Close Zarvo Parvex and apply the extraction."));
    okButton->setShortcut(QKeySequence(tr("Ctrl+Return")));
    // A push button in a dialog is autoDefault and would click itself on Return while it has the
    // focus. Return belongs to Compute Mask, so this is turned off here and on the other push
    // buttons.
    okButton->setAutoDefault(false);
    cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setFixedSize(92, 27);
    cancelButton->setToolTip(tr("(Esc) Cancel Parvex and do not save changes."));
    cancelButton->setShortcut(QKeySequence(tr("Esc")));
    cancelButton->setAutoDefault(false);
    menuButton = new ZvMenuButton(this);
    menuButton->setObjectName(QStringLiteral("menuButton"));
    // Text before shortcut: setText replaces the button's shortcut with the one marked by '&' in
    // the text, or with none. Set the other way round, the key O would be lost.
    menuButton->setText(tr("Menu..."));
    menuButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    menuButton->setAutoRaise(true);
    // A press opens the menu at once, so there is no click to connect. The menu itself is attached
    // in createMenus.
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setFixedSize(92, 25);
    menuButton->setToolTip(tr("More options"));
    menuButton->setShortcut(QKeySequence(tr("O")));
    // These three don't come from makeToolButton, so they are put on the tool-tip list by hand.
    tooltipWatched.push_back(okButton);
    tooltipWatched.push_back(cancelButton);
    tooltipWatched.push_back(menuButton);

    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("logoLabel"));
    logo->setMaximumSize(60, 24);
    logo->setPixmap(QPixmap(QStringLiteral(":/resources/zvlogo.png")));

    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    // A hidden widget takes no room in the row. The stretches on both sides then join, and Menu
    // stays at the left with Cancel and OK at the right.
    progressBar->hide();

    auto* bottomBar = new QFrame(this);
    bottomBar->setObjectName(QStringLiteral("bottomBar"));
    bottomBar->setFrameShape(QFrame::StyledPanel);
    bottomBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* bottomRow = new QHBoxLayout(bottomBar);
    {
        int left, top, right, bottom;
        bottomRow->getContentsMargins(&left, &top, &right, &bottom);
        bottomRow->setContentsMargins(left, 3, right, 2);
    }
    bottomRow->addWidget(menuButton);
    bottomRow->addStretch();
    bottomRow->addWidget(progressBar);
    bottomRow->addStretch();
    bottomRow->addWidget(cancelButton);
    bottomRow->addWidget(okButton);

    // Tools: brushes, fills, select and pan.
    toolGroup = new QButtonGroup(this);
    // Checking a tool unchecks the one before it, across brushes, fills, select and pan, although
    // they sit in different boxes.
    toolGroup->setExclusive(true);
    struct ToolEntry { const char* icon; QString tip; QString key; };
    // The row number becomes the button id, and other code counts on it: 0 to 2 are brushes, 3 to
    // 5 fills, 6 select, 7 pan. A row put in between would shift the ids used in the boxes below
    // and in the constructor.
    const ToolEntry tools[] = {
        {":/resources/brush_green.png", tr("(Q) KEEP brush"), tr("Q")},
        {":/resources/brush_red.png", tr("(W) CUT brush"), tr("W")},
        {":/resources/brush_blue.png", tr("(E) COMPUTE brush"), tr("E")},
        {":/resources/drink_green.png", tr("(A) Flood Fill to KEEP"), tr("A")},
        {":/resources/drink_red.png", tr("(S) Flood Fill to CUT"), tr("S")},
        {":/resources/drink_blue.png", tr("(D) Flood fill to COMPUTE"), tr("D")},
        {":/resources/selection.png", tr("(M) Select an area of interest"), tr("M")},
        {":/resources/hand_point.png", tr("(H) Pan the image"), tr("H")},
    };
    for (int id = 0; id < 8; ++id) {
        QToolButton* button = makeToolButton(tools[id].icon, tools[id].tip, tools[id].key, true);
        button->setObjectName(QStringLiteral("toolButton%1").arg(id));
        toolGroup->addButton(button, id);
    }
    selectButton = toolButton(6);
    selectButton->setWhatsThis(tr("The Selection tool allows you to select a region of interest to isoloate your work area to the selected area only. This can speed up the refinement process"));
    panButton = toolButton(7);
    panButton->setWhatsThis(tr("The Hand tool allows you to pan the preview image. You can also pan the preview image by holding down the spacebar key and moving your mouse, or by using the preview navigator."));

    resetGroup = new QButtonGroup(this);
    resetGroup->setExclusive(true);
    const ToolEntry resets[] = {
        {":/resources/set_green.png", tr("Fill All with KEEP"), QString()},
        {":/resources/set_red.png", tr("Fill All with CUT"), QString()},
        {":/resources/set_blue.png", tr("Fill All with COMPUTE"), QString()},
    };
    // Not checkable, unlike the tools: a click reports its id through idClicked and leaves no
    // button pressed.
    for (int id = 0; id < 3; ++id) {
        QToolButton* button = makeToolButton(resets[id].icon, resets[id].tip, QString(), false);
        button->setObjectName(QStringLiteral("resetButton%1").arg(id));
        resetGroup->addButton(button, id);
    }

    undoButton = makeToolButton(":/resources/undo.png", tr("(Ctrl-Z) Undo"), tr("Ctrl+Z"), false);
    undoButton->setObjectName(QStringLiteral("undoButton"));
    redoButton = makeToolButton(":/resources/redo.png", tr("(Ctrl-Shift-Z) Redo"), tr("Ctrl+Shift+Z"), false);
    redoButton->setObjectName(QStringLiteral("redoButton"));

    // Zoom bar.
    auto* zoomBar = new QFrame(this);
    zoomBar->setObjectName(QStringLiteral("zoomBar"));
    zoomBar->setFrameShape(QFrame::NoFrame);
    zoomBar->setFixedSize(152, 20);
    zoomBar->setWhatsThis(tr("The Zoom tools allow you to zoom in and out of specific areas of your image to allow for more precise selections."));
    auto* zoomRow = new QHBoxLayout(zoomBar);
    zoomRow->setContentsMargins(0, 0, 0, 0);
    zoomRow->setSizeConstraint(QLayout::SetFixedSize);
    auto makeZoomButton = [this, zoomBar](const char* name, const char* icon, const QString& tip,
                                          const QString& key, bool smallIcon) {
        auto* button = new QPushButton(zoomBar);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedSize(20, 20);
        button->setIcon(QIcon(QString::fromLatin1(icon)));
        if (smallIcon)
            button->setIconSize(QSize(18, 18));
        button->setToolTip(tip);
        button->setShortcut(QKeySequence(key));
        button->setAutoDefault(false);
        button->setEnabled(false);
        tooltipWatched.push_back(button);
        return button;
    };
    // The shortcut is Ctrl and minus; the plain minus key named in the tool tip is handled by
    // keyPressEvent.
    zoomOutButton = makeZoomButton("zoomOutButton", ":/resources/zoomout.png", tr("(-) Zoom out of the image."),
                                   tr("Ctrl+-"), false);
    zoomInButton = makeZoomButton("zoomInButton", ":/resources/zoomin.png", tr("(+) Zoom into the image."),
                                  tr("Ctrl+="), false);
    zoomFitButton = makeZoomButton("zoomFitButton", ":/resources/zoomfit.png", tr("(Ctrl-0) Fit image to window."),
                                   tr("Ctrl+0"), true);
    zoom100Button = makeZoomButton("zoom100Button", ":/resources/zoom11.png", tr("(Ctrl-Alt-0) Zoom to 100%"),
                                   tr("Ctrl+Alt+0"), true);
    zoomLabel = new QLabel(zoomBar);
    zoomLabel->setObjectName(QStringLiteral("zoomLabel"));
    zoomLabel->setFont(pointFont(zoomLabel, 9));
    for (QWidget* w : {static_cast<QWidget*>(zoomOutButton), static_cast<QWidget*>(zoomInButton),
                       static_cast<QWidget*>(zoomFitButton), static_cast<QWidget*>(zoom100Button),
                       static_cast<QWidget*>(zoomLabel)})
        zoomRow->addWidget(w);

    // Small tools row.
    auto* smallTools = new QFrame(this);
    smallTools->setObjectName(QStringLiteral("smallTools"));
    smallTools->setFrameShape(QFrame::NoFrame);
    smallTools->setFixedSize(152, 32);
    auto* smallRow = new QHBoxLayout(smallTools);
    smallRow->setContentsMargins(0, 0, 0, 0);
    smallRow->setSizeConstraint(QLayout::SetFixedSize);
    for (QWidget* w : {static_cast<QWidget*>(undoButton), static_cast<QWidget*>(redoButton),
                       static_cast<QWidget*>(selectButton), static_cast<QWidget*>(panButton)})
        smallRow->addWidget(w);

    // Group boxes of the tool panel.
    auto makeGroup = [this](const char* name, const QString& title, const QString& help) {
        auto* group = new QGroupBox(title, this);
        group->setObjectName(QString::fromLatin1(name));
        // The same 152 pixels as the zoom bar and the small tools row, so that the left column
        // lines up.
        group->setFixedWidth(152);
        group->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        group->setWhatsThis(help);
        return group;
    };
    brushesGroup = makeGroup("brushesGroup", tr("Brushes"), tr("<p>The brush tools allow you to select the elements in the image that you want to keep, cut, and compute. Brush sizes range from 1 to 100 pixels.</p><p>The Zarvo Glimbrush tool (which becomes enabled after you select Compute) allows you to make intricate detail eliminations and recoveries to selected parts of your image. It will only affect the blue area.</p>"));
    {
        auto* column = new QVBoxLayout(brushesGroup);
        column->setContentsMargins(5, 5, 5, 5);
        column->setSpacing(5);
        auto* row = new QHBoxLayout();
        row->setContentsMargins(0, 0, 0, 0);
        for (int id = 0; id < 3; ++id)
            row->addWidget(toolButton(id));
        column->addLayout(row);
        auto* block = new QVBoxLayout();
        block->setContentsMargins(6, 1, 6, 1);
        block->setSpacing(5);
        auto* labels = new QHBoxLayout();
        auto* title = new QLabel(tr("Brush Size"), brushesGroup);
        title->setFont(pointFont(title, 8));
        brushSizeLabel = new QLabel(QStringLiteral("10"), brushesGroup);
        brushSizeLabel->setObjectName(QStringLiteral("brushSizeLabel"));
        brushSizeLabel->setFont(pointFont(brushSizeLabel, 8));
        labels->addWidget(title);
        labels->addStretch();
        labels->addWidget(brushSizeLabel);
        block->addLayout(labels);
        brushSizeSlider = new QSlider(Qt::Horizontal, brushesGroup);
        brushSizeSlider->setObjectName(QStringLiteral("brushSizeSlider"));
        // The slider holds values to this range, and the bracket keys in keyPressEvent rely on
        // that when they step by 5.
        brushSizeSlider->setRange(1, 100);
        brushSizeSlider->setToolTip(tr("Change the brush size"));
        title->setBuddy(brushSizeSlider);
        tooltipWatched.push_back(brushSizeSlider);
        block->addWidget(brushSizeSlider);
        glimbrushBox = new QCheckBox(tr("Zarvo Glimbrush"), brushesGroup);
        glimbrushBox->setObjectName(QStringLiteral("glimbrushBox"));
        glimbrushBox->setFont(pointFont(glimbrushBox, 8));
        block->addWidget(glimbrushBox);
        column->addLayout(block);
    }

    fillsGroup = makeGroup("fillsGroup", tr("Fills"), tr("The fill tools allow you to flood fill all of your image or just a portion of your image with the selected tri-map color. The selected area needs to be an enclosed area."));
    {
        auto* column = new QVBoxLayout(fillsGroup);
        column->setContentsMargins(5, 5, 5, 5);
        auto* row = new QHBoxLayout();
        for (int id = 3; id < 6; ++id)
            row->addWidget(toolButton(id));
        column->addLayout(row);
    }

    // Two names lie close together: resetsGroup is the visible box, resetGroup the button group
    // that hands out the ids. The box's object name is "resetGroup".
    resetsGroup = makeGroup("resetGroup", tr("Reset"), tr("The reset tools allow you to reset your entire image to the selected tri-map color. Using this feature will erase any previous selections made."));
    {
        auto* column = new QVBoxLayout(resetsGroup);
        column->setContentsMargins(5, 5, 5, 5);
        auto* row = new QHBoxLayout();
        for (int id = 0; id < 3; ++id)
            row->addWidget(resetButton(id));
        column->addLayout(row);
    }

    computeGroup = makeGroup("computeGroup", tr("Compute"), tr("<p>The Compute tool is what will process the tri-map selections you made and create your image mask.</p><p>The Compute Mode gives you the option of selecting speed or quality when it comes to processing larger images only. It has no effect on small images.</p><p>Using the Draft Quality (fast) mode will process your large images faster, however your could see blurring or distortion of fine edges.</p><p>Using the High Quality (slow) mode will process your large images slower, but your final processed image will have better quality.</p><p>After computing the mask, you can use the Mark Hardness slider to adjust the softness or hardness of the edges of the mask.</p>"));
    {
        auto* column = new QVBoxLayout(computeGroup);
        column->setContentsMargins(11, 5, 11, 7);
        computeButton = new QToolButton(computeGroup);
        computeButton->setObjectName(QStringLiteral("computeButton"));
        computeButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        computeButton->setIcon(QIcon(QStringLiteral(":/resources/compute.png")));
        computeButton->setIconSize(QSize(20, 24));
        computeButton->setText(tr("Compute Mask"));
        computeButton->setToolTip(tr("(Enter) Compute Mask for the whole image based on current trimap"));
        computeButton->setShortcut(QKeySequence(tr("Return")));
        computeButton->setAutoRaise(true);
        computeButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Splits the button: the main part emits clicked, which leads to computeClicked, and the
        // arrow opens the menu with the two quality choices.
        computeButton->setPopupMode(QToolButton::MenuButtonPopup);
        if (QLocale::system().name() == QLatin1String("ja_JP"))
            computeButton->setFont(pointFont(computeButton, 8));
        tooltipWatched.push_back(computeButton);
        column->addWidget(computeButton);
        auto* block = new QVBoxLayout();
        block->setSpacing(1);
        auto* labels = new QHBoxLayout();
        auto* title = new QLabel(tr("Mask Hardness:"), computeGroup);
        title->setFont(pointFont(title, 9));
        hardnessValueLabel = new QLabel(QStringLiteral("50"), computeGroup);
        hardnessValueLabel->setObjectName(QStringLiteral("hardnessValueLabel"));
        hardnessValueLabel->setFont(pointFont(hardnessValueLabel, 9));
        labels->addWidget(title);
        labels->addStretch();
        labels->addWidget(hardnessValueLabel);
        block->addLayout(labels);
        hardnessSlider = new QSlider(Qt::Horizontal, computeGroup);
        hardnessSlider->setObjectName(QStringLiteral("hardnessSlider"));
        hardnessSlider->setRange(0, 100);
        // Matches the "50" of the label above. The slider is not connected yet, so setCompGain
        // isn't called for this value.
        hardnessSlider->setValue(50);
        hardnessSlider->setToolTip(tr("Adjust the hardness of the edges on the mask"));
        title->setBuddy(hardnessSlider);
        tooltipWatched.push_back(hardnessSlider);
        block->addWidget(hardnessSlider);
        column->addLayout(block);
    }

    auto* toolPanel = new QFrame(this);
    toolPanel->setObjectName(QStringLiteral("toolPanel"));
    toolPanel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    {
        auto* column = new QVBoxLayout(toolPanel);
        int left, top, right, bottom;
        column->getContentsMargins(&left, &top, &right, &bottom);
        column->setContentsMargins(0, 0, 0, bottom);
        column->setSpacing(6);
        column->addWidget(brushesGroup);
        column->addWidget(fillsGroup);
        column->addWidget(resetsGroup);
        column->addWidget(computeGroup);
        column->addStretch();
    }

    // Preview buttons.
    previewGroup = new QButtonGroup(this);
    previewGroup->setExclusive(true);
    struct PreviewEntry { QString text; QString tip; QString help; QString key; int id; bool wide; };
    // Listed in screen order with the id given apart. keyPressEvent keeps the same order in
    // previewIds, so a change here needs one there: row 0 has id 1, row 1 has id 0, and the rest
    // match.
    const PreviewEntry previews[] = {
        {tr("Image"), tr("(1) Original image view."), tr("Displays the original image without any selections, fills, or masks"), tr("Ctrl+1"), 1, false},
        {tr("Trimap"), tr("(2) Trimap image view."), tr("Displays the Green (keep), Red (cut), and Blue (compute) color selections."), tr("Ctrl+2"), 0, false},
        {tr("Mask"), tr("(3) Mask view."), tr("Displays the results of your mask after you have processed your selections."), tr("Ctrl+3"), 2, true},
        {tr("Keep"), tr("(4) View of the kept image elements."), tr("Displays the results of your keep selection after processing."), tr("Ctrl+4"), 3, true},
        {tr("Cut"), tr("(5) View of the removed image elements."), tr("Displays the results of your cut selection after processing."), tr("Ctrl+5"), 4, true},
    };
    auto* previewRow = new QHBoxLayout();
    previewRow->setSpacing(0);
    previewRow->setAlignment(Qt::AlignLeft);
    for (const PreviewEntry& entry : previews) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("previewButton%1").arg(entry.id));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setText(entry.text);
        button->setToolTip(entry.tip);
        button->setWhatsThis(entry.help);
        button->setShortcut(QKeySequence(entry.key));
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        if (entry.wide)
            button->setFixedSize(54, 24);
        else
            button->setFixedHeight(24);
        previewGroup->addButton(button, entry.id);
        previewRow->addWidget(button);
        tooltipWatched.push_back(button);
    }
    // Trimap is the view at the start. As with the tools, setChecked doesn't reach
    // previewButtonClicked.
    previewButton(0)->setChecked(true);

    // Right column.
    auto* topRow = new QHBoxLayout();
    topRow->addLayout(previewRow);
    topRow->addStretch();
    auto* logoRow = new QHBoxLayout();
    logoRow->setAlignment(Qt::AlignRight);
    logoRow->setContentsMargins(0, 0, 1, 2);
    logoRow->addWidget(logo);
    topRow->addLayout(logoRow);

    auto* canvasFrame = new QFrame(this);
    canvasFrame->setObjectName(QStringLiteral("canvasFrame"));
    canvasFrame->setFrameShape(QFrame::StyledPanel);
    auto* canvasLayout = new QVBoxLayout(canvasFrame);
    canvasLayout->setContentsMargins(0, 0, 0, 0);
    canvasLayout->addWidget(imageView);

    auto* rightColumn = new QVBoxLayout();
    rightColumn->setSpacing(0);
    rightColumn->addLayout(topRow);
    rightColumn->addWidget(canvasFrame);
    rightColumn->addWidget(bottomBar);

    // Left column.
    auto* leftFrame = new QFrame(this);
    leftFrame->setObjectName(QStringLiteral("leftFrame"));
    leftFrame->setFrameShape(QFrame::StyledPanel);
    leftFrame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* leftColumn = new QVBoxLayout(leftFrame);
    auto* navBlock = new QVBoxLayout();
    navBlock->setSpacing(0);
    navBlock->addWidget(navView);
    navBlock->addWidget(zoomBar);
    leftColumn->addLayout(navBlock);
    auto* toolsColumn = new QVBoxLayout();
    toolsColumn->setContentsMargins(0, 0, 0, 0);
    toolsColumn->setSpacing(8);
    toolsColumn->addWidget(smallTools);
    toolsColumn->addWidget(toolPanel);
    leftColumn->addLayout(toolsColumn);

    auto* windowRow = new QHBoxLayout(this);
    windowRow->setContentsMargins(7, 7, 7, 7);
    windowRow->setSpacing(7);
    windowRow->addWidget(leftFrame);
    windowRow->addLayout(rightColumn);
    windowRow->setAlignment(rightColumn, Qt::AlignLeft);

    // The list is complete only now; a widget added to it later would get no filter, and its tool
    // tip would ignore the setting.
    for (QObject* watched : tooltipWatched)
        watched->installEventFilter(this);
}

// Needs the menu and compute buttons from setupUI. Actions and menus are children of the window,
// since neither addAction nor setMenu takes ownership.
void MyMainWindow::createMenus()
{
    auto* preferences = new QAction(tr("Preferences..."), this);
    connect(preferences, &QAction::triggered, this, &MyMainWindow::doPreferences);
    auto* update = new QAction(tr("Check for Update..."), this);
    connect(update, &QAction::triggered, this, &MyMainWindow::checkForUpdate);
    auto* background = new QAction(tr("Set Background Color ..."), this);
    connect(background, &QAction::triggered, this, &MyMainWindow::doChangeBGColor);
    // This action comes ready to switch on the What's This mode, in which a click on a widget
    // shows its setWhatsThis text, so it needs no connection.
    QAction* whatsThis = QWhatsThis::createAction(this);
    auto* guide = new QAction(tr("Users Guide..."), this);
    connect(guide, &QAction::triggered, this, &MyMainWindow::getUserGuide);
    auto* support = new QAction(tr("Tech Support..."), this);
    connect(support, &QAction::triggered, this, &MyMainWindow::goToSupportUrl);
    auto* product = new QAction(tr("Product Info..."), this);
    connect(product, &QAction::triggered, this, &MyMainWindow::goToProductUrl);
    auto* about = new QAction(tr("About..."), this);
    connect(about, &QAction::triggered, this, &MyMainWindow::doAbout);
    auto* draft = new QAction(tr("Draft quality (fast)"), this);
    connect(draft, &QAction::triggered, this, &MyMainWindow::doQuickCompute);
    auto* high = new QAction(tr("High quality (slow)"), this);
    connect(high, &QAction::triggered, this, &MyMainWindow::doHQCompute);

    mainMenu = new QMenu(this);
    mainMenu->setObjectName(QStringLiteral("mainMenu"));
    mainMenu->addAction(preferences);
    mainMenu->addAction(update);
    mainMenu->addSeparator();
    mainMenu->addAction(background);
    mainMenu->addSeparator();
    mainMenu->addAction(whatsThis);
    mainMenu->addAction(guide);
    mainMenu->addAction(support);
    mainMenu->addAction(product);
    mainMenu->addAction(about);
    menuButton->setMenu(mainMenu);

    computeMenu = new QMenu(this);
    computeMenu->setObjectName(QStringLiteral("computeMenu"));
    computeMenu->addAction(draft);
    computeMenu->addAction(high);
    computeButton->setMenu(computeMenu);
}

// Canvas input goes to the model, and the model answers through updateView, which refreshes the
// canvas. The window sends its own requests to the model by signals too. Call this once: a second
// call would connect everything again and the slots would run twice.
void MyMainWindow::setupConnections()
{
    connect(okButton, &QPushButton::clicked, this, &MyMainWindow::okClicked);
    connect(cancelButton, &QPushButton::clicked, this, &MyMainWindow::cancelClicked);
    connect(previewGroup, &QButtonGroup::idClicked, this, &MyMainWindow::previewButtonClicked);
    connect(toolGroup, &QButtonGroup::idClicked, this, &MyMainWindow::toolButtonClicked);
    // Fires for mouse, keys and setValue alike, so the bracket keys just move the slider and
    // setBrushSize follows.
    connect(brushSizeSlider, &QSlider::valueChanged, this, &MyMainWindow::setBrushSize);
    connect(resetGroup, &QButtonGroup::idClicked, this, &MyMainWindow::fillAllButtonClicked);
    connect(undoButton, &QToolButton::clicked, this, &MyMainWindow::undoToolButtonClicked);
    connect(redoButton, &QToolButton::clicked, this, &MyMainWindow::redoToolButtonClicked);
    connect(hardnessSlider, &QSlider::valueChanged, this, &MyMainWindow::setCompGain);
    ZvImageData* data = model.get();
    connect(imageView, &ImageView::requestUpdate, data, &ZvImageData::requestUpdate);
    connect(canvas_, &ZvImage::setRoi, data, &ZvImageData::setRoi);
    connect(canvas_, &ZvImage::setRoi, navView, &NavView::setRoi);
    connect(canvas_, &ZvImage::drawAlphaLine, this, &MyMainWindow::forwardBrush);
    connect(canvas_, &ZvImage::drawAlphaFlood, data, &ZvImageData::drawAlphaFlood);
    // Canvas and navigator steer each other: the canvas reports its visible rectangle here, and a
    // move in the navigator comes back through moveOrig.
    connect(canvas_, &ZvImage::viewRectChanged, navView, &NavView::displayImageRect);
    connect(data, &ZvImageData::updateView, canvas_, &ZvImage::updateView);
    connect(this, &MyMainWindow::requestUpdate, data, &ZvImageData::requestUpdate);
    connect(this, &MyMainWindow::modeChange, data, &ZvImageData::modeChange);
    connect(navView, &NavView::moveOrig, canvas_, &ZvImage::updateOrigPositionWithOffset);
    connect(computeButton, &QToolButton::clicked, this, &MyMainWindow::computeClicked);
    connect(this, &MyMainWindow::compute, data, &ZvImageData::compute);
    // clicked, not toggled: a change of the box made by code doesn't reach the canvas through this
    // connection.
    connect(glimbrushBox, &QCheckBox::clicked, canvas_, &ZvImage::setAutoComp);
    connect(zoomInButton, &QPushButton::clicked, this, &MyMainWindow::zoomIn);
    connect(zoomOutButton, &QPushButton::clicked, this, &MyMainWindow::zoomOut);
    connect(zoomFitButton, &QPushButton::clicked, this, &MyMainWindow::zoomFit);
    connect(zoom100Button, &QPushButton::clicked, this, &MyMainWindow::zoom100);
    // The history is the model's: requests leave through requestUndoRedo and the new state returns
    // here to enable or disable the two buttons.
    connect(data, &ZvImageData::historyStatusChange, this, &MyMainWindow::setEnableUndoReDo);
    connect(this, &MyMainWindow::requestUndoRedo, data, &ZvImageData::historyRequest);
    // The canvas also changes its zoom by itself (a larger canvas raises it to
    // the new fit), after the window's own resize handling has run: keep the
    // zoom buttons and the label in step with it.
    connect(canvas_, &ZvImage::viewRectChanged, this, [this](QRect&) { zoomChanged(); });
}

// --- events -----------------------------------------------------------------

bool MyMainWindow::event(QEvent* event)
{
    // The dialog's own handling is bypassed on purpose: Return and Esc act
    // only through the buttons' shortcuts.
    return QWidget::event(event);
}

// Sees the events of all widgets in tooltipWatched. Returning true swallows an event, so a tool
// tip is dropped before its widget gets it; the rest goes on as usual.
bool MyMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ToolTip
        && std::find(tooltipWatched.begin(), tooltipWatched.end(), watched) != tooltipWatched.end()) {
        // Read afresh for each tool tip, so a changed setting counts at once. With no stored value
        // the default 1 shows the tips.
        if (!QSettings().value("ENABLE_TOOLTIP", 1).toBool())
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Gets the keys that no shortcut has taken: Qt tries shortcuts first, so Ctrl+1 or plain Q
// normally end at their buttons. Except for D, the modifiers are not looked at.
void MyMainWindow::keyPressEvent(QKeyEvent* event)
{
    static const int previewIds[] = {1, 0, 2, 3, 4}; // keys 1..5: Image, Trimap, Mask, Keep, Cut
    switch (event->key()) {
    case Qt::Key_Minus:
        zoomOut();
        return;
    case Qt::Key_Equal:
        zoomIn();
        return;
    case Qt::Key_1:
    case Qt::Key_2:
    case Qt::Key_3:
    case Qt::Key_4:
    case Qt::Key_5:
        // The Qt codes of the digit keys are consecutive: key 3 gives index 2 and id 2, Mask, and
        // key 1 gives index 0 and id 1, Image. click() rather than setChecked makes the group emit
        // idClicked, as for the mouse.
        previewButton(previewIds[event->key() - Qt::Key_1])->click();
        return;
    case Qt::Key_BracketLeft:
        // The slider clamps the result: from 3 the step down ends at 1, and from 98 the step up
        // ends at 100.
        brushSizeSlider->setValue(brushSizeSlider->value() - 5);
        return;
    case Qt::Key_BracketRight:
        brushSizeSlider->setValue(brushSizeSlider->value() + 5);
        return;
    case Qt::Key_D:
        // Ctrl+D clears the selection with an empty rectangle. Plain D is the shortcut of the
        // COMPUTE fill; if it does arrive here, it is used up without effect.
        if (event->modifiers() & Qt::ControlModifier)
            canvas_->setSelection(QRect());
        return;
    default:
        // Calls QWidget, not QDialog, whose own handling would reject the dialog on Esc and click
        // a default button on Return.
        QWidget::keyPressEvent(event);
        return;
    }
}

void MyMainWindow::keyReleaseEvent(QKeyEvent* event)
{
    QWidget::keyReleaseEvent(event);
}

void MyMainWindow::resizeEvent(QResizeEvent* event)
{
    // Covers a resize of the window itself; a zoom change the canvas makes later arrives through
    // viewRectChanged.
    zoomChanged();
    QDialog::resizeEvent(event);
}

void MyMainWindow::closeEvent(QCloseEvent* event)
{
    // QDialog's handler, which would reject the dialog, is not called. While closeAllowed is false
    // a close request leaves the window visible, so the event loop in main goes on.
    if (closeAllowed)
        event->accept();
    else
        event->ignore();
}
