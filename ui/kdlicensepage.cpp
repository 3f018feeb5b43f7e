/*
 * Shows the licence text in a scrollable label above a close button, both built in code inside the
 * form's text panel. The text is read when the page is first shown, not at construction. Keys take
 * two paths: the event filter on the scroll area handles Home and End, while keyPressEvent turns
 * Enter and Escape into a click on the close button. That click is passed on as sigCloseLicense;
 * the page does not hide itself, so closing is left to whoever is connected.
 */
#include "kdlicensepage.h"
#include "ui_kdlicensepage.h"

#include "kdkeyboard.h"
#include "kdlicence.h"

#include <QColor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

void fillBackground(QWidget *widget, const QString &color)
{
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::All, QPalette::Window, QColor(color));
    widget->setPalette(palette);
    // A plain child widget does not paint its Window colour by itself; without this flag the
    // palette change would not show.
    widget->setAutoFillBackground(true);
}

const char closeButtonStyle[] =
    "QPushButton{background-color: rgb(255, 87, 34);\n"
    "border-radius:4px;\n"
    "padding: 5px;\n"
    "font: 15px \"Microsoft YaHei\";\n"
    "color: rgb(255, 255, 255);}\n"
    "QPushButton:hover{background-color:rgb(231, 79, 30)}\n"
    "QPushButton:pressed{background-color:#ffd0bf}\n"
    "QPushButton:!enabled{background-color:#ffd0bf}";

} // namespace

KdLicensePage::KdLicensePage(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::KdLicensePage)
    , m_textLabel(nullptr)
    , m_textLoaded(false)
{
    ui->setupUi(this);

    fillBackground(this, QStringLiteral("#e6e6e6"));
    fillBackground(ui->licenseLabel, QStringLiteral("#ffffff"));
    ui->licenseLabel->setFixedHeight(60);
    ui->licenseTitle->setText(tr("Software licensing and service agreement"));
    fillBackground(ui->licenseTxtWdg, QStringLiteral("#ffffff"));

    // Must follow setupUi(), because the layout and the scroll area are created on the form's
    // licenseTxtWdg.
    buildTextArea();
}

KdLicensePage::~KdLicensePage()
{
    // Frees the form's pointer holder; the widgets are children of this page and go with it.
    delete ui;
}

void KdLicensePage::showEvent(QShowEvent *event)
{
    if (!m_textLoaded) {
        // Set before reading, so the file is tried once per page object, even if the result is
        // empty.
        m_textLoaded = true;
        m_textLabel->setText(KdLicence::readText(KdLicence::bundledPath()));
        // The scrolling area sized the label when it was empty; size it for the text.
        m_textLabel->resize(m_textLabel->sizeHint());
    }
    QWidget::showEvent(event);
}

void KdLicensePage::buildTextArea()
{
    auto textLayout = new QVBoxLayout(ui->licenseTxtWdg);
    textLayout->setContentsMargins(25, 20, 25, 20);
    textLayout->setSpacing(10);

    auto scrollArea = new QScrollArea(ui->licenseTxtWdg);
    m_scrollArea = scrollArea;
    // A press in the text is a press in the text: it does not drag the window.
    scrollArea->setAttribute(Qt::WA_NoMousePropagation);
    scrollArea->installEventFilter(this);
    scrollArea->setStyleSheet(QStringLiteral("QScrollArea{border:none;background-color:#ffffff}"));
    textLayout->addWidget(scrollArea);

    m_textLabel = new QLabel(this);
    m_textLabel->setStyleSheet(QStringLiteral("background-color:#ffffff;font: \"Microsoft YaHei\";"));
    m_textLabel->setWordWrap(true);
    // The scroll area takes over ownership of the label. As widgetResizable stays off, it does not
    // follow later text changes, so whoever sets new text must also resize the label, as
    // showEvent() does.
    scrollArea->setWidget(m_textLabel);

    auto buttonRow = new QHBoxLayout();
    // The expanding spacer takes the row's spare width and keeps the button at the right edge.
    buttonRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_closeButton = new QPushButton(ui->licenseTxtWdg);
    m_closeButton->setStyleSheet(QLatin1String(closeButtonStyle));
    m_closeButton->setFixedSize(120, 40);
    m_closeButton->setText(tr("I known"));
    KdKeyboard::setMainAction(m_closeButton);
    buttonRow->addWidget(m_closeButton);
    textLayout->addLayout(buttonRow);

    // The text area is reached by Tab and scrolled with the arrow keys.
    scrollArea->setFocusPolicy(Qt::StrongFocus);
    scrollArea->setAccessibleName(tr("Software licensing and service agreement"));

    connect(m_closeButton, &QPushButton::clicked, this, &KdLicensePage::sigCloseLicense);
}

// Home and End take the text to its beginning and end; the scroll area
// itself only knows the arrows and the page keys.
bool KdLicensePage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scrollArea && event->type() == QEvent::KeyPress) {
        // With or without Ctrl, as in any text.
        const auto key = static_cast<QKeyEvent *>(event)->key();
        QScrollBar *bar = m_scrollArea->verticalScrollBar();
        if (key == Qt::Key_Home || key == Qt::Key_End) {
            bar->setValue(key == Qt::Key_Home ? bar->minimum() : bar->maximum());
            // Consumes the key, so the scroll area does not see it; other keys go on to it as
            // usual.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void KdLicensePage::keyPressEvent(QKeyEvent *event)
{
    if (KdKeyboard::handleEnter(this, event, m_closeButton))
        return;
    // If the button cannot be clicked, Escape falls through to the base class and stays available
    // to the parent.
    if (KdKeyboard::isEscape(event) && KdKeyboard::activate(m_closeButton))
        return;
    QWidget::keyPressEvent(event);
}
