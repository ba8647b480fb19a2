/*
 * Draws and drives the sheet from which a folder is shared with a phone over the local network.
 * Whether an address is chosen decides which of two views shows: link() builds the URL from it,
 * and render() shows the idle view without a link and the QR view with one. Starting, moving and
 * stopping change the server first, then the fields, then call render(), which also restyles the
 * widgets and refits the sheet. pickAndShare() is suspended while the folder picker is open, so on
 * return it first checks that the dialog is still there. Closing runs through onClosed(), which
 * takes effect once.
 */
#include "file_share/lan_file_share_dialog.h"

#include "file_share/qr_code_view.h"
#include "file_share_state/lan_file_share_server.h"
#include "shared/errors.h"
#include "shared/icon_glyphs.h"
#include "shared/shown_error.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/elided_label.h"
#include "ui/glyph_label.h"
#include "ui/host_pickers.h"
#include "ui/icon_button.h"
#include "ui/overlay_sheet.h"
#include "ui/progress_ring.h"
#include "ui/snack.h"
#include "ui/text_label.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtMath>
#include <memory>

namespace ks::inline file_share {

namespace {
constexpr char16_t kPhoneGlyph = IconGlyph::smartphone;
constexpr int kQrSide = 200;
constexpr int kRadius = 16;

bool isDark() {
    return AppliedTheme::instance().isDark();
}

// The share link, selectable, in as many lines as it needs: a link with its access token is
// longer than one line of the narrow dialog, and a field would hide its end.
class ShareLinkText final : public QPlainTextEdit {
public:
    explicit ShareLinkText(QWidget* parent) : QPlainTextEdit(parent) {
        setReadOnly(true);
        // A URL has few places where a word wrap could break it, so lines may break at any
        // character.
        setWordWrapMode(QTextOption::WrapAnywhere);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Without this flag the layout would not ask heightForWidth() and would give the field a
        // height unrelated to its number of lines.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        document()->setDocumentMargin(2);
        // A new link can take more or fewer lines, so the layout has to ask for the height again.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { updateGeometry(); });
    }

    // What the style sheet below pads the text with, on each side.
    static constexpr int kPadX = 6;
    // heightForWidth() adds these paddings itself, so applyTheme() builds the style sheet from the
    // same two constants; a padding changed in one place only would cut off the last line or leave
    // a gap.
    static constexpr int kPadY = 4;

    bool hasHeightForWidth() const override { return true; }
    // Measures the link at a given width on a copy of the document. The editor's own layout
    // reports its height in lines, while the clone gets the ordinary text layout, which reports
    // pixels, and wrapping it leaves the visible text alone. With a frame of 1 and a width of 300,
    // the text wraps at 300 - 2 - 12 = 286; text 30 high then needs 30 + 2 + 8 = 40.
    int heightForWidth(int width) const override {
        const int frame = 2 * frameWidth();
        std::unique_ptr<QTextDocument> text(document()->clone());
        text->setDefaultFont(font());
        // A negative width would mean no wrapping at all, so a field not yet laid out is measured
        // at 1 at least.
        text->setTextWidth(std::max(1, width - frame - 2 * kPadX));
        return qCeil(text->size().height()) + frame + 2 * kPadY;
    }
    QSize sizeHint() const override { return {QPlainTextEdit::sizeHint().width(), heightForWidth(width())}; }
    // The minimum is the full height of the text: the scroll bars are off, so lines squeezed out
    // of view could not be reached.
    QSize minimumSizeHint() const override { return {80, heightForWidth(width())}; }
};

// Plain text format, so that a folder name or error message containing angle brackets is shown as
// it is and not read as markup.
QLabel* textLabel(const QString& text, QWidget* parent, const char* name) {
    auto* label = new TextLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}
} // namespace

LanFileShareDialog* LanFileShareDialog::open(QWidget* window, LanFileShareServer& server) {
    auto* dialog = new LanFileShareDialog(server);
    // The height is only a placeholder: the constructor's render() ran before there was a sheet to
    // fit, and the fitSheet() call below replaces 10000 with the measured height.
    auto* sheet = new OverlaySheet(window->window(), dialog, QSize(kMaxWidth, 10000));
    connect(sheet, &OverlaySheet::dismissed, dialog, &LanFileShareDialog::onClosed);
    dialog->fitSheet();
    dialog->m_share->setFocus(Qt::OtherFocusReason);
    return dialog;
}

// build() has to come first, since applyTheme() and render() use the widgets it creates without
// checking them.
LanFileShareDialog::LanFileShareDialog(LanFileShareServer& server, QWidget* parent)
    : QWidget(parent), m_server(&server) {
    setObjectName(QStringLiteral("lanFileShareDialog"));
    build();
    applyTheme();
    render();
    connect(&AppliedTheme::instance(), &AppliedTheme::changed, this, [this] {
        applyTheme();
        // The card is painted by paintEvent() and not by a style sheet, so it needs its own
        // repaint.
        update();
    });
}

// Covers a dialog destroyed without having been closed, for example together with its window.
// After onClosed() there is nothing left to stop, and the server pointer is null if the server
// went first.
LanFileShareDialog::~LanFileShareDialog() {
    if (!m_closed && m_server && (m_sharedFolder || m_starting))
        m_server->stop();
}

// Creates both views once, as neighbours in one column; render() later shows one and hides the
// other. Visibility and most colours are left to render() and applyTheme().
void LanFileShareDialog::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 16, 20);
    column->setSpacing(12);

    auto* header = new QHBoxLayout();
    header->setSpacing(10);
    m_phone = new TextLabel(this);
    m_title = new TextLabel(QStringLiteral("Share files with phone"), this);
    m_title->setObjectName(QStringLiteral("shareTitle"));
    m_close = new IconButton(glyph::close, QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("shareClose"));
    header->addWidget(m_phone);
    header->addWidget(m_title, 1);
    header->addWidget(m_close);
    column->addLayout(header);
    connect(m_close, &IconButton::clicked, this, &LanFileShareDialog::closeDialog);

    // Idle: what sharing does, and the one button that starts it.
    m_idle = new QWidget(this);
    auto* idle = new QVBoxLayout(m_idle);
    idle->setContentsMargins(0, 0, 0, 0);
    idle->setSpacing(16);
    m_intro =
        textLabel(QStringLiteral("Pick a folder, then scan the QR with your phone (same Wi-Fi). You can "
                                 "download files from this computer and upload files back into the "
                                 "folder — straight from the phone browser, no app needed."),
                  m_idle, "shareIntro");
    idle->addWidget(m_intro);
    m_share = new QPushButton(m_idle);
    m_share->setObjectName(QStringLiteral("shareChoose"));
    m_share->setMinimumHeight(44);
    m_share->setCursor(Qt::PointingHandCursor);
    // The button has no text of its own: glyph, ring and label sit in a layout inside it, so that
    // the ring can take the glyph's place while a share is starting. The stretches on both sides
    // keep them centred.
    auto* inside = new QHBoxLayout(m_share);
    inside->setContentsMargins(16, 0, 16, 0);
    inside->setSpacing(8);
    m_shareGlyph = new TextLabel(m_share);
    m_shareRing = new ProgressRing(16, 2, m_share);
    m_shareLabel = new TextLabel(m_share);
    m_shareLabel->setObjectName(QStringLiteral("shareChooseLabel"));
    // These lie on top of the button and must let the mouse through, so that a click on the label
    // counts as a click on the button.
    for (QWidget* w : {static_cast<QWidget*>(m_shareGlyph), static_cast<QWidget*>(m_shareRing),
                       static_cast<QWidget*>(m_shareLabel)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    inside->addStretch(1);
    inside->addWidget(m_shareGlyph);
    inside->addWidget(m_shareRing);
    inside->addWidget(m_shareLabel);
    inside->addStretch(1);
    idle->addWidget(m_share);
    column->addWidget(m_idle);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs to its end
    // without an owner.
    connect(m_share, &QPushButton::clicked, this, [this] { pickAndShare(); });

    // Sharing: the QR code, the folder, the link, the address chooser and the stop button.
    m_sharing = new QWidget(this);
    auto* sharing = new QVBoxLayout(m_sharing);
    sharing->setContentsMargins(0, 0, 0, 0);
    sharing->setSpacing(10);
    m_qrPanel = new QWidget(m_sharing);
    m_qrPanel->setObjectName(QStringLiteral("shareQrPanel"));
    m_qrPanel->setAttribute(Qt::WA_StyledBackground);
    auto* qrBox = new QVBoxLayout(m_qrPanel);
    qrBox->setContentsMargins(12, 12, 12, 12);
    m_qr = new QrCodeView(kQrSide, m_qrPanel);
    qrBox->addWidget(m_qr);
    sharing->addWidget(m_qrPanel, 0, Qt::AlignHCenter);
    m_caption = textLabel(QStringLiteral("Sharing"), m_sharing, "shareCaption");
    sharing->addWidget(m_caption);
    m_folder = new ElidedLabel(QString(), m_sharing);
    m_folder->setObjectName(QStringLiteral("shareFolder"));
    sharing->addWidget(m_folder);
    auto* linkRow = new QHBoxLayout();
    linkRow->setSpacing(6);
    m_link = new ShareLinkText(m_sharing);
    m_link->setObjectName(QStringLiteral("shareLink"));
    m_link->setReadOnly(true);
    m_link->setFont(QFont(AppTheme::monospaceFamily(), 10));
    linkRow->addWidget(m_link, 1);
    m_copy = new IconButton(glyph::copy, QStringLiteral("Copy link"), m_sharing);
    m_copy->setObjectName(QStringLiteral("shareCopy"));
    linkRow->addWidget(m_copy);
    sharing->addLayout(linkRow);
    connect(m_copy, &IconButton::clicked, this, &LanFileShareDialog::copyLink);
    m_chooserText = textLabel(QStringLiteral("If the QR won't load, try another address:"), m_sharing,
                              "shareChooserText");
    sharing->addWidget(m_chooserText);
    m_addressBox = new QComboBox(m_sharing);
    m_addressBox->setObjectName(QStringLiteral("shareAddresses"));
    m_addressBox->setFont(QFont(AppTheme::monospaceFamily(), 10));
    sharing->addWidget(m_addressBox);
    // The activated signal comes from the user's choice only, so the index that render() sets does
    // not come back as a request to move the share.
    connect(m_addressBox, &QComboBox::activated, this, &LanFileShareDialog::chooseAddress);
    m_info =
        textLabel(QStringLiteral("Visible to devices on your network until you stop. On first use Windows "
                                 "may ask to allow network access — allow it, or the phone can't connect."),
                  m_sharing, "shareInfo");
    sharing->addWidget(m_info);
    m_stop = new QPushButton(QStringLiteral("Stop sharing"), m_sharing);
    m_stop->setObjectName(QStringLiteral("shareStop"));
    m_stop->setCursor(Qt::PointingHandCursor);
    sharing->addWidget(m_stop);
    column->addWidget(m_sharing);
    connect(m_stop, &QPushButton::clicked, this, &LanFileShareDialog::stopSharing);

    // Belongs to the dialog and not to either view, so a message can stand below whichever of them
    // is showing.
    m_error = textLabel(QString(), this, "shareError");
    column->addWidget(m_error);
}

// The colours are baked into pixmaps and style sheets, so all of them are made anew when the theme
// changes. render() calls this too, because the colour of the share button's label depends on
// m_starting.
void LanFileShareDialog::applyTheme() {
    const bool dark = isDark();
    const QColor onBg = AppTheme::onBg(dark);
    const QColor muted = AppTheme::muted(dark);
    const QColor error = AppTheme::errorColor(dark);
    const QColor onPrimary = AppliedTheme::instance().theme().scheme.onPrimary;
    m_phone->setPixmap(iconFromGlyph(kPhoneGlyph, AppTheme::primary(dark), 22).pixmap(22, 22));
    m_title->setStyleSheet(
        QStringLiteral("font-size:16px;font-weight:600;color:%1;").arg(AppTheme::css(onBg)));
    m_close->setColors(AppTheme::mutedMark(dark), QColor(), 18);
    m_copy->setColors(AppTheme::primary(dark), QColor(), 18);
    m_intro->setStyleSheet(QStringLiteral("font-size:13px;color:%1;").arg(AppTheme::css(muted)));
    m_shareGlyph->setPixmap(iconFromGlyph(glyph::folder, onPrimary, 18).pixmap(18, 18));
    m_shareLabel->setStyleSheet(QStringLiteral("font-weight:600;color:%1;background:transparent;")
                                    .arg(AppTheme::css(m_starting ? muted : onPrimary)));
    // colour: the code's white margin, the same in either theme so that scanners read it.
    m_qrPanel->setStyleSheet(QStringLiteral("#shareQrPanel{background:#ffffff;border-radius:12px;}"));
    m_caption->setStyleSheet(
        QStringLiteral("font-size:12px;font-weight:600;color:%1;").arg(AppTheme::css(muted)));
    m_folder->setStyleSheet(QStringLiteral("font-size:13px;color:%1;").arg(AppTheme::css(onBg)));
    m_link->setStyleSheet(QStringLiteral("QPlainTextEdit#shareLink{padding:%1px %2px;border-radius:8px;}")
                              .arg(ShareLinkText::kPadY)
                              .arg(ShareLinkText::kPadX));
    m_chooserText->setStyleSheet(QStringLiteral("font-size:12px;color:%1;").arg(AppTheme::css(muted)));
    m_info->setStyleSheet(QStringLiteral("font-size:11px;color:%1;").arg(AppTheme::css(muted)));
    // An outlined button in the error colour: the theme's buttons are filled.
    m_stop->setIcon(iconFromGlyph(glyph::stop, error, 18));
    // The arguments fill the markers by number and not by position: border %1, hover fill %2, text
    // %3.
    m_stop->setStyleSheet(
        QStringLiteral("QPushButton#shareStop{background:transparent;color:%3;"
                       "border:1px solid %1;padding:10px 16px;}"
                       "QPushButton#shareStop:hover{background:%2;}")
            .arg(AppTheme::css(error), AppTheme::css(error, 0.08), AppTheme::css(AppTheme::errorText(dark))));
    m_error->setStyleSheet(
        QStringLiteral("font-size:12px;color:%1;").arg(AppTheme::css(AppTheme::errorText(dark))));
}

void LanFileShareDialog::paintEvent(QPaintEvent*) {
    const bool dark = isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // A pen of width 1 is centred on its path; moved in by half a pixel, the border fills the
    // outermost row of pixels instead of being half cut off at the widget's edge.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    p.fillPath(card, AppTheme::cardBg(dark));
    p.setPen(QPen(KsPalette::color(AppTheme::palette(dark).divider), 1));
    p.drawPath(card);
}

void LanFileShareDialog::keyPressEvent(QKeyEvent* event) {
    // Enter presses the focused button, as in any dialog; Escape goes on to the sheet, which
    // closes.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // With a disabled button, such as the share button during a start, the key falls through
        // to the base class, which passes it on to the parent.
        if (auto* button = qobject_cast<QAbstractButton*>(focusWidget()); button && button->isEnabled()) {
            button->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

// Empty in the idle view, since m_chosenAddress is set only after the server has started, and also
// when the server object is gone. Everything that depends on sharing or not asks this function.
std::optional<QString> LanFileShareDialog::link() const {
    if (!m_server || !m_chosenAddress)
        return std::nullopt;
    return m_server->shareUrlFor(*m_chosenAddress);
}

// Brings all widgets in line with the fields. It may be called at any time and repeatedly; whoever
// changes the starting flag, the error, the folder or the addresses calls it afterwards.
void LanFileShareDialog::render() {
    const std::optional<QString> url = link();
    m_idle->setVisible(!url);
    m_sharing->setVisible(bool(url));

    m_share->setEnabled(!m_starting);
    m_shareGlyph->setVisible(!m_starting);
    m_shareRing->setVisible(m_starting);
    m_shareLabel->setText(m_starting ? QStringLiteral("Starting…") : QStringLiteral("Choose folder & share"));
    m_share->setAccessibleName(m_shareLabel->text());
    applyTheme();

    if (url) {
        m_qr->setText(*url);
        // Setting the same text again would drop the user's selection in the link.
        if (m_link->toPlainText() != *url)
            m_link->setPlainText(*url);
        m_folder->setFullText(m_sharedFolder.value_or(QString()));
        m_folder->setToolTip(m_sharedFolder.value_or(QString()));
        // With a single address there is nothing else to try.
        const bool choose = m_addresses.size() > 1;
        m_chooserText->setVisible(choose);
        m_addressBox->setVisible(choose);
        // After a choice made in the box itself, count and text already match and the list stays
        // as it is; it is refilled for a new share.
        if (m_addressBox->count() != m_addresses.size() || m_addressBox->currentText() != *m_chosenAddress) {
            const QSignalBlocker quiet(m_addressBox);
            m_addressBox->clear();
            m_addressBox->addItems(m_addresses);
            // The chosen address is always taken from m_addresses, so it is found here.
            m_addressBox->setCurrentIndex(int(m_addresses.indexOf(*m_chosenAddress)));
        }
    }
    m_error->setText(m_errorText.value_or(QString()));
    m_error->setVisible(m_errorText.has_value());
    fitSheet();
}

// Gives the sheet the height the visible rows need. Does nothing while the dialog is not inside a
// sheet, as during its construction.
void LanFileShareDialog::fitSheet() {
    if (auto* sheet = qobject_cast<OverlaySheet*>(parentWidget())) {
        // A column keeps the height it measured until the event loop brings it the news that
        // a row was hidden; measured now, the address chooser just hidden still counted, and
        // its room showed as a gap around the folder.
        m_sharing->layout()->invalidate();
        m_sharing->updateGeometry();
        layout()->activate();
        // The height depends on the width because labels and link wrap: of the 380, the margins of
        // 20 and 16 leave 344 for the rows.
        sheet->setMaxSize(QSize(kMaxWidth, layout()->totalHeightForWidth(kMaxWidth)));
    }
}

// Runs in two halves around the folder picker. The first marks the start, which disables the
// button; the second runs once the picker has answered, and either starts the server and fills the
// fields or leaves a message or nothing behind. Every way out of the second half passes through
// render().
QCoro::Task<void> LanFileShareDialog::pickAndShare() {
    // A second call while the picker is still open is ignored.
    if (m_starting || !m_server)
        co_return;
    m_starting = true;
    m_errorText.reset();
    render();
    // Taken before the wait, because the dialog can be deleted during it. Afterwards this pointer
    // is tested before any member is read.
    QPointer<LanFileShareDialog> self(this);
    const QString title = QStringLiteral("Choose a folder to share with your phone");
    std::optional<QString> folder;
    // The failure is kept in a local and not written to m_errorText at once, as the dialog may no
    // longer exist when the exception arrives.
    std::optional<QString> failure;
    try {
        folder = co_await HostPickers::pickFolder(this, title);
    } catch (const std::exception& e) {
        failure = shownErrorText(e);
    }
    // Closed meanwhile: nothing has been started, and nothing may start now.
    if (!self || m_closed || !m_server)
        co_return;
    m_starting = false;
    // The picker took the keyboard, and the button that opened it may be hidden now: the
    // sheet's main button gets it back, so that Enter and Escape work without a click.
    const auto focusBack = qScopeGuard([this] { (link() ? m_stop : m_share)->setFocus(); });
    if (failure) {
        m_errorText = failure;
        render();
        co_return;
    }
    // The picker was cancelled: back to the former view without a message.
    if (!folder) {
        render();
        co_return;
    }
    try {
        LanFileShareServer::requireFolder(*folder);
        const QStringList addresses =
            m_addressSource ? m_addressSource() : LanFileShareServer::resolveLanIps();
        if (addresses.isEmpty()) {
            m_server->stop();
            m_errorText = QStringLiteral("Could not find a LAN address. Are you connected to Wi-Fi?");
            render();
            co_return;
        }
        // The fields are set only after start() has returned. If it throws, they keep their values
        // and only the message is added.
        m_server->start(*folder, addresses.first());
        m_sharedFolder = *folder;
        m_addresses = addresses;
        m_chosenAddress = addresses.first();
    } catch (const std::exception& e) {
        m_errorText = shownErrorText(e);
    }
    render();
}

// Moves the running share to another of the listed addresses. Choosing the address already in use
// does nothing, so the share is not disturbed.
void LanFileShareDialog::chooseAddress(int index) {
    if (!m_server || index < 0 || index >= m_addresses.size() || m_addresses[index] == m_chosenAddress)
        return;
    try {
        // The address is recorded only after the move succeeded, so the link and the QR code
        // change together with the server.
        m_server->moveTo(m_addresses[index]);
        m_chosenAddress = m_addresses[index];
    } catch (const std::exception& e) {
        // The share has stopped: back to the idle view with the reason.
        m_chosenAddress.reset();
        m_addresses.clear();
        m_sharedFolder.reset();
        m_errorText = shownErrorText(e);
    }
    render();
}

void LanFileShareDialog::copyLink() {
    const std::optional<QString> url = link();
    if (!url)
        return;
    QGuiApplication::clipboard()->setText(*url);
    Snack::show(this, QStringLiteral("Copied share link"), 2000);
}

void LanFileShareDialog::stopSharing() {
    if (m_server)
        m_server->stop();
    if (m_closed)
        return;
    // Without a chosen address link() is empty, which is what makes render() return to the idle
    // view.
    m_chosenAddress.reset();
    m_addresses.clear();
    m_sharedFolder.reset();
    render();
    // Only after render(): the stop button that had the focus is hidden now, and the share button
    // has just become visible.
    m_share->setFocus(Qt::OtherFocusReason);
}

// Inside a sheet the way leads through its dismissed signal, which open() connected to onClosed();
// a dialog used without a sheet calls it directly.
void LanFileShareDialog::closeDialog() {
    if (auto* sheet = qobject_cast<OverlaySheet*>(parentWidget()))
        sheet->dismiss();
    else
        onClosed();
}

void LanFileShareDialog::onClosed() {
    if (m_closed)
        return;
    // Set before the server is stopped, so that a repeated call returns early, a pickAndShare()
    // still waiting for its picker starts nothing, and the destructor does not stop the server
    // again.
    m_closed = true;
    // A share lives only while its dialog is open.
    if (m_server && (m_sharedFolder || m_starting || m_server->isSharing()))
        m_server->stop();
    Q_EMIT closed();
}

} // namespace ks::inline file_share

#include "moc_lan_file_share_dialog.cpp"
