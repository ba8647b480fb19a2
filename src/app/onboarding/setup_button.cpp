/*
 * Shows a pill with the number of set-up items that can be started now, and a sheet that lists and
 * starts them. refresh() takes the items from SetupRegistry, stores them and has show_() rebuild
 * the pill from them. A click opens the sheet on a copy of those items; a successful set-up closes
 * it, and openSheet() then refreshes the pill. The waits in between may outlast the button or the
 * sheet, so each coroutine holds a QPointer to its own object and tests it on waking.
 */
#include "onboarding/setup_button.h"

#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/dialog_sheet.h"
#include "ui/progress_ring.h"
#include "ui/settings_ui.h"
#include "ui/snack.h"
#include "updates_state/coder_tools_service.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ks::inline onboarding {

namespace {
constexpr char32_t kTune = IconGlyph::tune;

// The sheet of optional set-up items: one row each, with "Set up" for those pending.
class SetupSheet : public QDialog {
public:
    // The items are the sheet's own copy, so row indexes keep their meaning even if the button's
    // list is replaced while the sheet is open. Statuses therefore stay as they were at opening.
    SetupSheet(QList<SetupItem> items, QWidget* parent) : QDialog(parent), m_items(std::move(items)) {
        setObjectName(QStringLiteral("setupSheet"));
        setWindowTitle(QStringLiteral("Optional setup"));
        auto* col = new QVBoxLayout(this);
        const bool dark = settingsUi::dark();
        auto* head = new QHBoxLayout();
        head->addWidget(settingsUi::glyph(kTune, AppTheme::primary(dark), 22, this));
        head->addWidget(
            settingsUi::text(QStringLiteral("Optional setup"), AppTheme::onBg(dark), 17, 700, this));
        head->addStretch(1);
        col->addLayout(head);
        auto* scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setFixedWidth(480);
        m_body = new QWidget(scroll);
        m_rows = new QVBoxLayout(m_body);
        scroll->setWidget(m_body);
        col->addWidget(scroll, 1);
        auto* close = new QPushButton(QStringLiteral("Close"), this);
        close->setObjectName(QStringLiteral("setupSheetClose"));
        connect(close, &QPushButton::clicked, this, &QDialog::accept);
        col->addWidget(close, 0, Qt::AlignRight);
        // Needs m_body and m_rows, which are set above; later calls replace the rows and leave the
        // header, scroll area and Close button alone.
        rebuild();
        resize(520, 420);
    }

    // Takes the same path as the row's button. The index counts the sheet's items from 0 and must
    // be in range, since run() reads it with at().
    void runItem(int index) { run(index); }

private:
    QCoro::Task<void> run(int index) {
        QPointer<SetupSheet> self(this);
        // A copy, not a reference: it lives in the coroutine's frame, which keeps the action and
        // whatever it captured in being through the wait.
        const SetupItem item = m_items.at(index);
        // Set before the rebuild, so that this row is drawn with a progress ring where its button
        // was.
        m_running = item.id;
        rebuild();
        auto action = item.action(this);
        const bool ok = co_await std::move(action);
        // The sheet can be destroyed while the action runs; from here on its members may be used
        // only if it is still there.
        if (!self)
            co_return;
        m_running.clear();
        if (ok) {
            // Closing emits finished, which wakes openSheet() and so brings the pill's count up to
            // date.
            accept();
            co_return;
        }
        // With m_running cleared, a pending row gets its "Set up" button back and the user can try
        // again.
        rebuild();
        Snack::show(parentWidget() ? parentWidget() : this, item.title + QStringLiteral(" was not set up."),
                    4000);
    }

    void rebuild() {
        const bool dark = settingsUi::dark();
        // The rows go once the click that replaced them has returned.
        while (QLayoutItem* child = m_rows->takeAt(0)) {
            // Dividers and rows are widgets; the stretch at the end is a layout item without one
            // and needs only the delete below.
            if (QWidget* w = child->widget()) {
                // Hidden and detached at once, so the old row neither shows beside the new ones
                // nor counts as a child of m_body while it waits for deletion.
                w->hide();
                w->setParent(nullptr);
                w->deleteLater();
            }
            // takeAt() hands over the layout item, and deleting it does not delete the widget it
            // held.
            delete child;
        }
        auto* intro = settingsUi::text(
            QStringLiteral("Kestrova works without these. Add them when you want what they do."),
            AppTheme::muted(dark), 13, 400, m_body);
        intro->setWordWrap(true);
        m_rows->addWidget(intro);
        for (int i = 0; i < m_items.size(); ++i) {
            const SetupItem& item = m_items[i];
            if (i > 0) {
                auto* line = new QFrame(m_body);
                line->setProperty("ksRole", QStringLiteral("divider"));
                m_rows->addWidget(line);
            }
            auto* row = new QWidget(m_body);
            row->setObjectName(QStringLiteral("setupRow_") + item.id);
            auto* h = new QHBoxLayout(row);
            const bool pending = item.status == SetupStatus::pending;
            h->addWidget(settingsUi::glyph(item.icon,
                                           pending ? AppTheme::primary(dark) : AppTheme::mutedMark(dark), 24,
                                           row),
                         0, Qt::AlignTop);
            auto* texts = new QVBoxLayout();
            auto* top = new QHBoxLayout();
            top->addWidget(settingsUi::text(item.title, AppTheme::onBg(dark), 14, 600, row));
            top->addWidget(settingsUi::text(item.detail, AppTheme::muted(dark), 11, 400, row));
            top->addStretch(1);
            texts->addLayout(top);
            auto* desc = settingsUi::text(item.description, AppTheme::onBg(dark), 13, 400, row);
            desc->setWordWrap(true);
            texts->addWidget(desc);
            auto* cons = settingsUi::text(item.consequence, AppTheme::muted(dark), 11, 400, row);
            cons->setWordWrap(true);
            texts->addWidget(cons);
            h->addLayout(texts, 1);
            // Tested before pending, because a running item still has the pending status and would
            // otherwise keep its button. A row that is neither running nor pending shows no
            // control.
            if (m_running == item.id) {
                h->addWidget(new ProgressRing(20, 2.5, row), 0, Qt::AlignVCenter);
            } else if (pending) {
                auto* button = new QPushButton(QStringLiteral("Set up"), row);
                button->setObjectName(QStringLiteral("setupItemButton"));
                // The index is captured by value: i changes with the loop, while the click comes
                // later.
                connect(button, &QPushButton::clicked, this, [this, i] { run(i); });
                h->addWidget(button, 0, Qt::AlignVCenter);
            }
            m_rows->addWidget(row);
        }
        // Takes the spare height, so a short list stays at the top of the scroll area.
        m_rows->addStretch(1);
    }

    QList<SetupItem> m_items;
    QString m_running;
    QWidget* m_body;
    QVBoxLayout* m_rows;
};
} // namespace

SetupButton::SetupButton(CoderToolsSetup coderTools, std::optional<QColor> color, QWidget* parent)
    : QPushButton(parent), m_coderTools(coderTools.service),
      m_installCoderTools(std::move(coderTools.install)), m_color(color) {
    setObjectName(QStringLiteral("setupButton"));
    setCursor(Qt::PointingHandCursor);
    // Nothing is known until the first refresh ends, so the pill starts hidden.
    hide();
    connect(this, &QPushButton::clicked, this, [this] { openSheet(); });
    // The pill is drawn in the theme's colours: a new theme draws it again.
    connect(&AppliedTheme::instance(), &AppliedTheme::changed, this, [this] { show_(); });
    refresh();
}

// Counts less than the list may hold: with one pending and one unavailable item the list has two
// entries and the count is 1.
int SetupButton::pendingCount() const {
    int n = 0;
    for (const SetupItem& item : m_items) {
        if (item.status == SetupStatus::pending)
            ++n;
    }
    return n;
}

QString SetupButton::tooltipFor(int pending) {
    return pending == 1 ? QStringLiteral("1 setup step available")
                        : QString::number(pending) + QStringLiteral(" setup steps available");
}

QCoro::Task<void> SetupButton::refresh() {
    QPointer<SetupButton> self(this);
    // The service pointer may have become null since construction; the registry then reports code
    // intelligence as unavailable.
    auto ask = SetupRegistry::outstanding(CoderToolsSetup{m_coderTools.data(), m_installCoderTools});
    QList<SetupItem> items = co_await std::move(ask);
    if (!self)
        co_return;
    m_items = std::move(items);
    show_();
    Q_EMIT refreshed();
}

// Before show_() has built a row there is no layout to measure, so the plain button's hint is
// used.
QSize SetupButton::sizeHint() const {
    return layout() ? QSize(layout()->sizeHint().width(), 26) : QPushButton::sizeHint();
}

void SetupButton::show_() {
    const int pending = pendingCount();
    setVisible(pending > 0);
    // The old row may stay in place here: the button is hidden, and the next pending item has it
    // built anew.
    if (pending == 0)
        return;
    const bool dark = settingsUi::dark();
    const QColor color = m_color.value_or(AppTheme::muted(dark));
    // Qt does not install a second layout on a widget that has one, so the old one goes first.
    // Deleting it leaves its labels behind, which is why the direct children are deleted as well.
    delete layout();
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 2, 6, 2);
    row->setSpacing(6);
    row->addWidget(settingsUi::glyph(kTune, color, 16, this));
    // The pill is tinted with the primary colour: its word reads on that tint.
    const QColor pill =
        AppTheme::over(AppTheme::withAlpha(AppTheme::primary(dark), 0.08), AppTheme::hardestSurface(dark));
    // The ink is chosen against the tint worked out above. Its 0.08 matches the background in the
    // style sheet below; change both together.
    row->addWidget(
        settingsUi::text(QStringLiteral("Set up"), AppTheme::readableOn(color, pill), 12, 600, this));
    auto* badge = settingsUi::text(QString::number(pending), AppTheme::onBg(!dark), 10, 700, this);
    badge->setObjectName(QStringLiteral("setupBadge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setMinimumWidth(16);
    // Appended rather than set, so what the label's style sheet already holds is kept.
    badge->setStyleSheet(
        badge->styleSheet() +
        QStringLiteral(" background: %1; border-radius: 8px; padding: 0 4px;")
            .arg(AppTheme::css(AppTheme::readableOn(AppTheme::primary(dark), AppTheme::onBg(!dark)))));
    row->addWidget(badge);
    // Labels lie over the button; letting mouse events through makes a click on the word or the
    // badge a click on the pill.
    for (QLabel* l : findChildren<QLabel*>())
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    setToolTip(tooltipFor(pending));
    setFixedHeight(26);
    updateGeometry();
    // The pill's text lives in child labels: the style's focus mark would cross them as a line
    // through the middle, so focus shows as the pill's border instead.
    setStyleSheet(QStringLiteral("QPushButton#setupButton { border: 1px solid %1; border-radius: 12px; "
                                 "background: %2; outline: none; }"
                                 "QPushButton#setupButton:focus { border-color: %3; }")
                      .arg(settingsUi::rgba(color, 0.4), settingsUi::rgba(AppTheme::primary(dark), 0.08),
                           AppTheme::css(AppTheme::primary(dark))));
}

QCoro::Task<void> SetupButton::openSheet() {
    QPointer<SetupButton> self(this);
    // The sheet belongs to the window, not to the button, and may be destroyed with it; hence the
    // test before deleteLater().
    QPointer<QDialog> sheet = new SetupSheet(m_items, window());
    openAsSheet(sheet, this);
    // Deleted here, not on close: the wake-up is queued to the sheet, and a sheet that deleted
    // itself on close would be gone first and this flow would never refresh.
    co_await qCoro(sheet.data(), &QDialog::finished);
    if (sheet)
        sheet->deleteLater();
    if (!self)
        co_return;
    auto again = refresh();
    co_await std::move(again);
}

} // namespace ks::inline onboarding

#include "moc_setup_button.cpp"
