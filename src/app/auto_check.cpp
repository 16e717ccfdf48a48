// The main window's frame: its controls where its template puts them, and its fixed size.
#include "app/auto_check.h"

#include "platform/widgets/dialog_units.h"
#include "app/link_text.h"
#include "app/pictures.h"
#include "platform/widgets/dialog_controls.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace {

// The template's size in dialog units; BuildControls converts it to pixels with the base units of
// the dialog font.
constexpr int kTemplateWidth = 492;
constexpr int kTemplateHeight = 224;

// A label that shows `text` as given, anchored top-left at `rect`, with an object name by which it
// can be looked up.
QLabel* MakeText(QWidget* parent, const char* name, const QString& text, const QRect& rect)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // Texts from the plug and the service are shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(rect);
    return label;
}

// Rich text lets SetLinkText show a link. Activating it by mouse or keyboard emits linkActivated,
// which the caller connects.
QLabel* MakeLink(QWidget* parent, const char* name, const QString& text, const QRect& rect)
{
    auto* link = new QLabel(parent);
    link->setObjectName(name);
    link->setTextFormat(Qt::RichText);
    SetLinkText(*link, text);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    link->setGeometry(rect);
    return link;
}

// The pixmap is shown as given, so callers make it at the size of `rect`.
QLabel* MakePicture(QWidget* parent, const char* name, const QRect& rect, const QPixmap& pixmap)
{
    auto* picture = new QLabel(parent);
    picture->setObjectName(name);
    picture->setGeometry(rect);
    picture->setPixmap(pixmap);
    return picture;
}

} // namespace

// The fixed-size hint and the absence of minimise and maximise hints keep the window at its
// template size.
CAutoCheck::CAutoCheck(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    m_headingFont = QFont("Verdana", 12);
    m_headingFont.setStyleHint(QFont::SansSerif);
    m_summaryFont = QFont("Verdana", 10);
    m_summaryFont.setStyleHint(QFont::SansSerif);
    // The template font is set before BuildControls, because BaseUnitsOf(font()) there turns every
    // dialog unit into pixels.
    setFont(DialogTemplateFont());
    BuildControls();
    // Called once the controls exist, as it comes after BuildControls.
    OnCtlColor();
}

CAutoCheck::~CAutoCheck()
{
    // Whatever the threads' last messages bring while the window waits for them changes nothing.
    ApplyTaskEvent(TaskEvent::kClose);
    // Set before the two stop calls, which wait for the worker threads.
    m_closeCancel = 1;
    StopPlugWorker();
    StopNewVersionThread();
}

void CAutoCheck::BuildControls()
{
    const DialogBaseUnits units = BaseUnitsOf(font());
    auto at = [&units](int x, int y, int width, int height) { return DialogRect(units, x, y, width, height); };

    // The whole template rectangle converted, so the window size follows the dialog font like
    // every control.
    setFixedSize(at(0, 0, kTemplateWidth, kTemplateHeight).size());

    m_closeButton = MakeDialogButton(this, "closeButton", "Close", at(248, 184, 50, 14));
    // As the default button, Close is the one that Enter presses.
    m_closeButton->setDefault(true);
    connect(m_closeButton, &QPushButton::clicked, this, &CAutoCheck::OnClose);

    m_heading = MakeText(this, "heading", "Insert Valtreck USB device to update", at(42, 14, 258, 18));
    m_statusText = MakeText(this, "statusText", "Waiting for Valtreck Plug", at(42, 30, 366, 28));
    // Word wrap lets a long status use both lines of its 28-unit height.
    m_statusText->setWordWrap(true);

    m_productList = new QTableWidget(this);
    m_productList->setObjectName("productList");
    m_productList->setGeometry(at(7, 73, 478, 64));
    SetUpReportList(*m_productList);
    m_productList->setSelectionMode(QAbstractItemView::SingleSelection);

    // One rectangle serves both as the label's geometry and as the pixmap's size, so the picture
    // fills its place exactly.
    const QRect pictureRect = at(7, 16, 32, 30);
    m_picture = MakePicture(this, "picture", pictureRect, MakePlugPicture(pictureRect.size()));
    m_productsLabel = MakeText(this, "productsLabel", "Products On Plug", at(7, 62, 56, 8));

    m_summary = MakeText(this, "summary", QString(), at(34, 143, 420, 40));
    m_summary->setWordWrap(true);

    m_shopLink = MakeLink(this, "shopLink",
                          "Visit our online shop. Click here to buy, upgrade Valtreck products or renew "
                          "your subscription!",
                          at(177, 210, 311, 14));
    connect(m_shopLink, &QLabel::linkActivated, this, &CAutoCheck::OnShopLinkClick);

    const QRect bottomRect = at(4, 190, 150, 34);
    m_bottomPicture = MakePicture(this, "bottomPicture", bottomRect, MakeMakerMark(bottomRect.size()));

    // The link starts hidden, with a placeholder text.
    m_newVersionLink = MakeLink(this, "newVersionLink", "SysLink2", at(9, 2, 308, 10));
    m_newVersionLink->hide();
    connect(m_newVersionLink, &QLabel::linkActivated, this, &CAutoCheck::OnNewVersionLinkClick);

    // The serial text starts empty, just right of the "Products On Plug" label.
    m_plugSerial = MakeText(this, "plugSerial", QString(), at(68, 62, 105, 8));

    m_createLogButton = MakeDialogButton(this, "createLogButton", "Create Log", at(193, 184, 50, 14));
    connect(m_createLogButton, &QPushButton::clicked, this, &CAutoCheck::OnCreateLog);
}
