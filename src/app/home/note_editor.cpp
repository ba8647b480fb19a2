/*
 * Edits one note in place, with a header, item rows, tags, a sliding AI bar and a footer. The
 * constructor builds the fixed widgets once, and initControllers fills them and rebuilds the rows
 * for each note taken in. Item values live in m_values, which both the plain and the masked field
 * of a row write to; labels, title and tags are read from their fields when saving. User edits set
 * m_dirty, while m_filling mutes the signals of programmatic fills. Saving and AI rewriting run as
 * coroutines on the holder, and their results return through setNote, which refuses to overwrite
 * unsaved edits of the same note.
 */
#include "home/note_editor.h"

#include "home/note_card.h"
#include "home_state/notes_base_cubit.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/elided_label.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/progress_ring.h"
#include "ui/text_label.h"
#include "ui/toast.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVariantAnimation>

namespace ks::inline home {

namespace {
constexpr char16_t kBack = IconGlyph::close;
constexpr char16_t kRobot = IconGlyph::smartToy;
constexpr char16_t kSave = IconGlyph::save;
constexpr char16_t kEye = IconGlyph::visibility;
constexpr char16_t kEyeOff = IconGlyph::visibilityOff;

// A footer button: glyph and label, in the active colour when active, else half-faded; the label
// as near that colour as reads on the footer's `ground`, under the pointer too.
void styleFooterButton(QToolButton* b, char16_t icon, const QString& label, const QString& tooltip,
                       bool active, const QColor& activeColor, const QColor& inactiveColor,
                       const QColor& ground) {
    const QColor c = active ? activeColor : AppTheme::withAlpha(inactiveColor, 0.5);
    b->setIcon(iconFromGlyph(icon, c, 14));
    b->setIconSize(QSize(14, 14));
    b->setText(label);
    b->setToolTip(tooltip);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setCursor(Qt::PointingHandCursor);
    // The 0.12 given to chipInk equals the alpha of the hover fill below, so the label colour is
    // worked out for the hovered button. Change the two together.
    b->setStyleSheet(QStringLiteral("QToolButton { color: %1; font-size: 11px; font-weight: %2; border: none;"
                                    " border-radius: 6px; padding: 4px 7px; background: transparent; }"
                                    "QToolButton:hover { background: %3; }")
                         .arg(AppTheme::css(AppTheme::chipInk(c, 0.12, ground)))
                         .arg(active ? 600 : 400)
                         .arg(AppTheme::css(AppTheme::withAlpha(c, 0.12))));
}

// A value field as tall as its text.
void fitHeight(QPlainTextEdit* edit) {
    // The document of a QPlainTextEdit measures its height in lines, not pixels, so it is
    // multiplied by the line spacing. Three lines of 15 px with a margin of 1 give 45 + 2 + 4 =
    // 51. An empty layout still counts as one line.
    const int lines = std::max(1, int(edit->document()->size().height()));
    const int h = lines * edit->fontMetrics().lineSpacing() + 2 * int(edit->document()->documentMargin()) + 4;
    edit->setFixedHeight(h);
}
} // namespace

QLineEdit* NoteEditor::Parts::title() const {
    return m_e->m_title;
}
ElidedLabel* NoteEditor::Parts::shownTitle() const {
    return m_e->m_shownTitle;
}

// Swaps the two pages of the title stack. The press on the label is consumed because it has done
// its work by giving the line edit the focus. The focus-out is passed on, since the line edit
// needs it to end its own editing state.
bool NoteEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_shownTitle && event->type() == QEvent::MouseButtonPress) {
        m_titleStack->setCurrentWidget(m_title);
        m_title->setFocus(Qt::MouseFocusReason);
        return true;
    }
    if (watched == m_title && event->type() == QEvent::FocusOut) {
        // Back to the start, so that a long title does not stay scrolled to its end when editing
        // begins again.
        m_title->setCursorPosition(0);
        m_titleStack->setCurrentWidget(m_shownTitle);
    }
    return QWidget::eventFilter(watched, event);
}
QLineEdit* NoteEditor::Parts::tags() const {
    return m_e->m_tags;
}
// The row accessors take an index below the current item count, and at() throws beyond it. This
// one returns null for an item without a label. The pointers last only until the next rebuild of
// the rows.
QLineEdit* NoteEditor::Parts::label(int i) const {
    return m_e->m_rows.at(i).label;
}
QPlainTextEdit* NoteEditor::Parts::value(int i) const {
    return m_e->m_rows.at(i).value;
}
// Null unless the item is obscured, as is the eye button.
QLineEdit* NoteEditor::Parts::hiddenValue(int i) const {
    return m_e->m_rows.at(i).hidden;
}
bool NoteEditor::Parts::isValueShown(int i) const {
    return m_e->m_rows.at(i).shown;
}
IconButton* NoteEditor::Parts::eye(int i) const {
    return m_e->m_rows.at(i).eye;
}
// Null unless the item is copyable.
IconButton* NoteEditor::Parts::copy(int i) const {
    return m_e->m_rows.at(i).copy;
}
QToolButton* NoteEditor::Parts::saveButton() const {
    return m_e->m_saveBtn;
}
QToolButton* NoteEditor::Parts::aiButton() const {
    return m_e->m_aiBtn;
}
QLineEdit* NoteEditor::Parts::aiText() const {
    return m_e->m_aiText;
}
IconButton* NoteEditor::Parts::aiSend() const {
    return m_e->m_aiSend;
}
QLabel* NoteEditor::Parts::date() const {
    return m_e->m_date;
}

NoteEditor::NoteEditor(const NoteRecord& note, NotesBaseCubit* holder, std::function<void()> onClose,
                       std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), m_note(note.normalize()), m_holder(holder), m_onClose(std::move(onClose)),
      m_onDelete(std::move(onDelete)) {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    const bool dark = theme.isDark();
    const KsColorScheme& scheme = theme.scheme;
    const QColor text = AppTheme::noteText(dark);
    const QColor muted = AppTheme::noteMutedText(dark);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: back, then the title.
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("noteEditorHeader"));
    header->setFixedHeight(46);
    header->setStyleSheet(QStringLiteral("#noteEditorHeader { background: %1; border-bottom: 1px solid %2; }")
                              .arg(AppTheme::css(AppTheme::panelBg(dark)), AppTheme::css(scheme.outline)));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 0, 10, 0);
    headerRow->setSpacing(6);
    auto* back = new IconButton(kBack, QStringLiteral("Back to all notes"), header);
    back->setColors(AppTheme::iconMuted(dark), QColor(), 17);
    connect(back, &QToolButton::clicked, this, [this] {
        // Either callback may be empty, in which case the button does nothing.
        if (m_onClose)
            m_onClose();
    });
    headerRow->addWidget(back);
    // Escape leaves the editor the way the back arrow does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // The shortcut reacts only while the focus is in the editor or one of its children, so Escape
    // elsewhere in the window is left alone.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, back, &QToolButton::click);
    m_title = new QLineEdit(header);
    m_title->setFrame(false);
    QFont tf = theme.font(KsTextRole::TitleMedium);
    tf.setBold(true);
    m_title->setFont(tf);
    m_title->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; color: %1; border: none; padding: 0; }")
            .arg(AppTheme::css(AppTheme::onBg(dark))));
    connect(m_title, &QLineEdit::textChanged, this, &NoteEditor::markDirty);
    // While it is not being edited the title is shown whole or cut with an ellipsis; a click
    // on it edits it.
    m_titleStack = new QStackedWidget(header);
    m_shownTitle = new ElidedLabel(QString(), m_titleStack);
    m_shownTitle->setObjectName(QStringLiteral("noteEditorTitle"));
    m_shownTitle->setFont(tf);
    m_shownTitle->setCursor(Qt::IBeamCursor);
    m_shownTitle->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::onBg(dark))));
    m_shownTitle->installEventFilter(this);
    m_title->setParent(m_titleStack);
    m_title->installEventFilter(this);
    m_titleStack->addWidget(m_shownTitle);
    m_titleStack->addWidget(m_title);
    // Also runs during programmatic fills, which only mute markDirty, so the shown title follows a
    // newly loaded note too.
    connect(m_title, &QLineEdit::textChanged, m_shownTitle, &ElidedLabel::setFullText);
    headerRow->addWidget(m_titleStack, 1);
    column->addWidget(header);

    // Body: the item rows, then the tags.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The body takes the width of the viewport, so long values wrap and grow downwards instead of
    // needing a horizontal scroll bar.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("noteEditorBody"));
    body->setStyleSheet(QStringLiteral("#noteEditorBody { background: %1; }")
                            .arg(AppTheme::css(AppTheme::noteCardColor(m_note.noteId, dark))));
    scroll->setWidget(body);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(14, 14, 14, 8);
    bodyColumn->setSpacing(0);
    // The rows have a host of their own, so rebuilding them leaves the tags line below untouched.
    m_rowsHost = new QWidget(body);
    m_rowsLayout = new QVBoxLayout(m_rowsHost);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    bodyColumn->addWidget(m_rowsHost);
    bodyColumn->addSpacing(14);
    auto* tagsRow = new QHBoxLayout;
    tagsRow->setSpacing(6);
    auto* tagsLabel = new TextLabel(QStringLiteral("Tags:"), body);
    tagsLabel->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px; font-weight: 600;").arg(AppTheme::css(muted)));
    tagsRow->addWidget(tagsLabel);
    m_tags = new QLineEdit(body);
    m_tags->setFrame(false);
    m_tags->setPlaceholderText(QStringLiteral("tag1, tag2, …"));
    QPalette tagsPalette = m_tags->palette();
    tagsPalette.setColor(QPalette::PlaceholderText, muted);
    m_tags->setPalette(tagsPalette);
    m_tags->setStyleSheet(
        QStringLiteral(
            "QLineEdit { background: transparent; color: %1; font-size: 11px; border: none; padding: 0; }")
            .arg(AppTheme::css(muted)));
    connect(m_tags, &QLineEdit::textChanged, this, &NoteEditor::markDirty);
    tagsRow->addWidget(m_tags, 1);
    bodyColumn->addLayout(tagsRow);
    bodyColumn->addStretch(1);
    column->addWidget(scroll, 1);

    // AI bar.
    m_aiBar = new QFrame(this);
    m_aiBar->setObjectName(QStringLiteral("noteAiBar"));
    // A theme may lack a container colour; the primary colour then tints the bar.
    const QColor container = scheme.primaryContainer.isValid() ? scheme.primaryContainer : scheme.primary;
    m_aiBar->setStyleSheet(QStringLiteral("#noteAiBar { background: %1; border-top: 1px solid %2; }")
                               .arg(AppTheme::css(AppTheme::withAlpha(container, dark ? 0.22 : 0.16)),
                                    AppTheme::css(AppTheme::withAlpha(scheme.primary, 0.25))));
    auto* aiRow = new QHBoxLayout(m_aiBar);
    aiRow->setContentsMargins(10, 6, 6, 6);
    aiRow->setSpacing(0);
    aiRow->addWidget(glyphLabel(kRobot, scheme.primary, 14, m_aiBar));
    aiRow->addSpacing(6);
    m_aiText = new QLineEdit(m_aiBar);
    m_aiText->setPlaceholderText(QStringLiteral("Describe changes e.g. \"add backup server…\""));
    // The right padding of 28 keeps typed text clear of the send button and spinner, which are
    // laid out inside the field itself.
    m_aiText->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 6px; padding: 4px 28px 4px 8px;"
                       " background: transparent; color: %3; }"
                       "QLineEdit:focus { border-color: %2; }")
            .arg(AppTheme::css(AppTheme::withAlpha(scheme.outline, 0.5)), AppTheme::css(scheme.primary),
                 AppTheme::css(AppTheme::onBg(dark))));
    auto* inField = new QHBoxLayout(m_aiText);
    inField->setContentsMargins(0, 0, 4, 0);
    inField->addStretch(1);
    m_aiSend = new IconButton(glyph::send, QStringLiteral("Send to AI"), m_aiText);
    m_aiSend->setColors(scheme.primary, QColor(), 16);
    m_aiSpinner = new ProgressRing(14, 2, m_aiText);
    m_aiSpinner->hide();
    inField->addWidget(m_aiSend);
    inField->addWidget(m_aiSpinner);
    // The send button is enabled only for a non-blank instruction, so its state is refreshed on
    // each change of the text.
    connect(m_aiText, &QLineEdit::textChanged, this, [this] { refreshFooter(); });
    // Return does not go through the button and ignores its disabled state, which is why
    // sendAiInstruction checks for blank text itself.
    connect(m_aiText, &QLineEdit::returnPressed, this, &NoteEditor::sendAiInstruction);
    connect(m_aiSend, &QToolButton::clicked, this, &NoteEditor::sendAiInstruction);
    aiRow->addWidget(m_aiText, 1);
    aiRow->addSpacing(4);
    auto* aiCancel = new IconButton(kBack, QStringLiteral("Cancel AI edit"), m_aiBar);
    aiCancel->setColors(AppTheme::iconMuted(dark), QColor(), 17);
    connect(aiCancel, &QToolButton::clicked, this, [this] {
        m_aiText->clear();
        setAiBarShown(false);
    });
    aiRow->addWidget(aiCancel);
    // The bar starts closed. Its maximum height is what the animation drives, from 0 up to the
    // height in its size hint.
    m_aiBar->setMaximumHeight(0);
    m_aiBar->hide();
    m_aiAnim = new QVariantAnimation(this);
    m_aiAnim->setDuration(180);
    m_aiAnim->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_aiAnim, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { m_aiBar->setMaximumHeight(v.toInt()); });
    // The bar is hidden only after it has slid shut, so that the closing can be seen. The check
    // leaves it visible when the animation that ended was an opening one.
    connect(m_aiAnim, &QVariantAnimation::finished, this, [this] {
        if (!m_aiShown)
            m_aiBar->hide();
    });
    column->addWidget(m_aiBar);

    // Footer.
    auto* footer = new QFrame(this);
    footer->setObjectName(QStringLiteral("noteEditorFooter"));
    footer->setStyleSheet(
        QStringLiteral("#noteEditorFooter { border-top: 1px solid %1; background: %2; }")
            .arg(AppTheme::css(scheme.outline), AppTheme::css(AppTheme::noteCardColor(m_note.noteId, dark))));
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(12, 7, 6, 7);
    footerRow->setSpacing(0);
    m_date = new TextLabel(footer);
    m_date->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(AppTheme::css(muted)));
    footerRow->addWidget(m_date);
    footerRow->addStretch(1);
    m_saveSpinner = new ProgressRing(16, 2, footer);
    m_saveSpinner->hide();
    footerRow->addWidget(m_saveSpinner);
    m_saveBtn = new QToolButton(footer);
    connect(m_saveBtn, &QToolButton::clicked, this, &NoteEditor::save);
    footerRow->addWidget(m_saveBtn);
    footerRow->addSpacing(6);
    m_aiBtn = new QToolButton(footer);
    connect(m_aiBtn, &QToolButton::clicked, this, [this] {
        // Closing the bar drops the instruction, so it opens empty the next time.
        if (m_aiShown)
            m_aiText->clear();
        setAiBarShown(!m_aiShown);
    });
    footerRow->addWidget(m_aiBtn);
    footerRow->addSpacing(6);
    auto* trash = new IconButton(glyph::del, QStringLiteral("Delete note"), footer);
    trash->setColors(AppTheme::withAlpha(scheme.error, 0.75), QColor(), 15);
    connect(trash, &QToolButton::clicked, this, [this] {
        if (m_onDelete)
            m_onDelete();
    });
    footerRow->addWidget(trash);
    footerRow->addSpacing(2);
    column->addWidget(footer);
    Q_UNUSED(text);

    // This has to come last: it ends in refreshFooter, which touches the save and AI widgets
    // created above.
    initControllers(m_note, false);
}

// Loads a note into all fields and leaves the editor unmodified. Callers pass a normalized note.
// With keepShown the values revealed by the eye buttons stay revealed, matched by row index; that
// suits a new version of the same note but not another note.
void NoteEditor::initControllers(const NoteRecord& note, bool keepShown) {
    const bool dark = AppliedTheme::instance().isDark();
    const QColor text = AppTheme::noteText(dark);
    const QColor muted = AppTheme::noteMutedText(dark);
    std::vector<bool> shown;
    if (keepShown)
        for (const Row& r : m_rows)
            shown.push_back(r.shown);
    // Setting the title and tags emits textChanged, which would otherwise mark the freshly loaded
    // note as edited.
    m_filling = true;
    m_note = note;
    m_title->setText(note.title);
    m_tags->setText(note.tags.join(QStringLiteral(", ")));
    m_date->setText(NoteCard::dateText(note.createdAt));
    // Rows are rebuilt: their number and flags follow the note.
    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    m_rows.clear();
    m_values.clear();
    // m_rows and m_values stay parallel to the note's items, so one index serves all three. The
    // lambdas below capture that index, which holds because rows are only ever replaced as a
    // whole.
    for (int i = 0; i < int(note.items.size()); ++i) {
        const NoteItem& item = note.items.at(i);
        Row row;
        // Rows beyond the old count start hidden. If the second of two rows was revealed and the
        // new note has three, the result is hidden, revealed, hidden.
        row.shown = i < int(shown.size()) ? shown.at(i) : false;
        m_values.push_back(item.value);
        auto* host = new QWidget(m_rowsHost);
        auto* v = new QVBoxLayout(host);
        const int pad = item.label ? 4 : 2;
        v->setContentsMargins(0, pad, 0, pad);
        v->setSpacing(2);
        auto* actions = new QHBoxLayout;
        actions->setSpacing(0);
        if (item.obscured) {
            row.eye = new IconButton(kEye, QStringLiteral("Show value"), host);
            row.eye->setColors(muted, QColor(), 13);
            // Looks the row up by index, because the local row is copied into m_rows at the end of
            // the loop.
            connect(row.eye, &QToolButton::clicked, this, [this, i] {
                m_rows.at(i).shown = !m_rows.at(i).shown;
                refreshRow(i);
            });
            actions->addWidget(row.eye);
        }
        if (item.copyable) {
            row.copy = new IconButton(glyph::copy, QStringLiteral("Copy"), host);
            row.copy->setColors(muted, QColor(), 13);
            connect(row.copy, &QToolButton::clicked, this, [this, i] {
                // What the user sees now, unsaved edits included.
                QGuiApplication::clipboard()->setText(m_values.at(i));
                Toast::show(this, QStringLiteral("Copied!"), 1000, 100);
            });
            actions->addWidget(row.copy);
        }
        // Every item gets this plain field. An obscured one gets a masked field as well, and
        // refreshRow shows one of the two.
        row.value = new QPlainTextEdit(host);
        row.value->setFrameShape(QFrame::NoFrame);
        // Filled before textChanged is connected, and it should stay so: the handler reads
        // m_rows.at(i), which does not exist until the row is pushed below. Besides, refreshRow
        // lowers m_filling when it ends, so from the second row on the flag no longer mutes
        // anything.
        row.value->setPlainText(item.value);
        row.value->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        row.value->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QFont vf = item.copyable ? QFont(AppTheme::monospaceFamily()) : font();
        vf.setPixelSize(12);
        row.value->setFont(vf);
        row.value->setStyleSheet(
            QStringLiteral(
                "QPlainTextEdit { background: transparent; color: %1; border: none; padding: 0; margin: 0; }")
                .arg(AppTheme::css(text)));
        row.value->document()->setDocumentMargin(1);
        // Re-wrapping at the field's real width changes its line count: the height follows, so a
        // wrapped second line is never cut off.
        connect(row.value->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
                row.value, [edit = row.value] { fitHeight(edit); });
        connect(row.value, &QPlainTextEdit::textChanged, this, [this, i] {
            QPlainTextEdit* edit = m_rows.at(i).value;
            fitHeight(edit);
            // The height has to follow each change, but only text typed by the user goes back into
            // m_values.
            if (m_filling)
                return;
            m_values.at(i) = edit->toPlainText();
            markDirty();
        });
        if (item.obscured) {
            row.hidden = new QLineEdit(host);
            row.hidden->setFrame(false);
            row.hidden->setEchoMode(QLineEdit::Password);
            row.hidden->setText(item.value);
            QFont hf = font();
            hf.setPixelSize(12);
            row.hidden->setFont(hf);
            row.hidden->setStyleSheet(
                QStringLiteral("QLineEdit { background: transparent; color: %1; border: none; padding: 0; }")
                    .arg(AppTheme::css(muted)));
            // textEdited reports typing only, not setText, so the refill in refreshRow does not
            // come back through here.
            connect(row.hidden, &QLineEdit::textEdited, this, [this, i](const QString& t) {
                m_values.at(i) = t;
                markDirty();
            });
        }
        // With a label, the label and the buttons share a line above the value. Without one, the
        // buttons sit beside the value to save a line.
        if (item.label) {
            auto* labelRow = new QHBoxLayout;
            row.label = new QLineEdit(*item.label, host);
            row.label->setFrame(false);
            QFont lf = font();
            lf.setPixelSize(11);
            lf.setWeight(QFont::DemiBold);
            lf.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
            row.label->setFont(lf);
            row.label->setStyleSheet(
                QStringLiteral("QLineEdit { background: transparent; color: %1; border: none; padding: 0; }")
                    .arg(AppTheme::css(muted)));
            connect(row.label, &QLineEdit::textChanged, this, &NoteEditor::markDirty);
            labelRow->addWidget(row.label, 1);
            labelRow->addLayout(actions);
            v->addLayout(labelRow);
            v->addWidget(row.value);
            if (row.hidden)
                v->addWidget(row.hidden);
        } else {
            auto* valueRow = new QHBoxLayout;
            valueRow->addWidget(row.value, 1, Qt::AlignTop);
            if (row.hidden)
                valueRow->addWidget(row.hidden, 1, Qt::AlignTop);
            valueRow->addLayout(actions);
            v->addLayout(valueRow);
        }
        m_rowsLayout->addWidget(host);
        // refreshRow reads the row from m_rows, so it has to be stored first.
        m_rows.push_back(row);
        refreshRow(i);
        fitHeight(row.value);
    }
    // Cleared after all fields are filled and before the footer is refreshed, so Save comes up
    // disabled.
    m_dirty = false;
    m_filling = false;
    refreshFooter();
}

// Shows either the masked or the plain field of a row and brings the one about to appear up to
// date from m_values. If the user types abc into the masked field and then clicks the eye, the
// plain field is loaded with abc before it becomes visible. A row without a masked field just
// keeps its plain one visible.
void NoteEditor::refreshRow(int index) {
    Row& row = m_rows.at(index);
    const bool hide = row.hidden && !row.shown;
    // setPlainText emits textChanged, and without the flag merely revealing a value would mark the
    // note as edited.
    m_filling = true;
    if (row.hidden) {
        if (hide)
            row.hidden->setText(m_values.at(index));
        else if (row.value->toPlainText() != m_values.at(index))
            row.value->setPlainText(m_values.at(index));
    }
    m_filling = false;
    row.value->setVisible(!hide);
    if (row.hidden)
        row.hidden->setVisible(hide);
    if (row.eye) {
        row.eye->setGlyph(row.shown ? kEyeOff : kEye);
        row.eye->setToolTip(row.shown ? QStringLiteral("Hide value") : QStringLiteral("Show value"));
    }
}

// Typing and then restoring the old text still counts as a change, as nothing is compared with the
// stored note.
void NoteEditor::markDirty() {
    if (m_filling)
        return;
    m_dirty = true;
    refreshFooter();
}

// Derives the state of all footer and AI controls from m_dirty, m_saving, m_aiBusy, m_aiShown and
// the instruction text. Whoever changes one of these calls this afterwards; it changes none of
// them and can be repeated freely.
void NoteEditor::refreshFooter() {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    const bool dark = theme.isDark();
    const QColor inactive = AppTheme::iconMuted(dark);
    const QColor footerGround = AppTheme::noteCardColor(m_note.noteId, dark);
    // The spinner takes the place of the button while a save runs, which also keeps it from being
    // clicked twice.
    m_saveSpinner->setVisible(m_saving);
    m_saveBtn->setVisible(!m_saving);
    styleFooterButton(m_saveBtn, kSave, QStringLiteral("Save"),
                      m_dirty ? QStringLiteral("Save changes directly") : QStringLiteral("No changes"),
                      m_dirty, theme.scheme.primary, inactive, footerGround);
    m_saveBtn->setEnabled(m_dirty);
    styleFooterButton(m_aiBtn, kRobot, QStringLiteral("Edit with AI"),
                      m_aiShown ? QStringLiteral("Hide AI bar") : QStringLiteral("Edit with AI"), m_aiShown,
                      theme.scheme.secondary, inactive, footerGround);
    m_aiSend->setVisible(!m_aiBusy);
    m_aiSpinner->setVisible(m_aiBusy);
    m_aiSend->setEnabled(!m_aiText->text().trimmed().isEmpty());
}

void NoteEditor::setAiBarShown(bool shown) {
    if (shown == m_aiShown)
        return;
    // Set before the animation starts, because its finished handler reads this to decide whether
    // to hide the bar.
    m_aiShown = shown;
    const int full = m_aiBar->sizeHint().height();
    m_aiAnim->stop();
    // Starts from the present height, so a reversal halfway does not jump: a bar caught at 20 of
    // 40 px while opening closes from 20 to 0.
    m_aiAnim->setStartValue(m_aiBar->isVisible() ? m_aiBar->maximumHeight() : 0);
    m_aiAnim->setEndValue(shown ? full : 0);
    if (shown) {
        // A hidden widget cannot take the focus, so the bar is shown before its field asks for it.
        m_aiBar->show();
        m_aiText->setFocus(Qt::OtherFocusReason);
    }
    m_aiAnim->start();
    refreshFooter();
}

// Takes in a version of the note from outside. Unsaved edits win over a new version of the same
// note, which is then ignored; a different note always replaces the fields. Revealed values stay
// revealed only for the same note.
void NoteEditor::setNote(const NoteRecord& incoming) {
    const NoteRecord note = incoming.normalize();
    const bool sameNote = note.noteId == m_note.noteId;
    if (!sameNote || !m_dirty)
        initControllers(note, sameNote);
}

std::vector<NoteItem> NoteEditor::buildItems() const {
    std::vector<NoteItem> items;
    for (int i = 0; i < int(m_note.items.size()) && i < int(m_rows.size()); ++i) {
        // Starts from a copy of the stored item, so that properties with no field here, such as
        // obscured and copyable, survive the save.
        NoteItem item = m_note.items.at(i);
        const QString label = m_rows.at(i).label ? m_rows.at(i).label->text().trimmed() : QString();
        // A label that is blank after trimming becomes no label at all, and the row is then laid
        // out without one on the next fill. The value is taken as typed, without trimming.
        item.label = label.isEmpty() ? std::nullopt : std::optional<QString>(label);
        item.value = m_values.at(i);
        items.push_back(item);
    }
    return items;
}

// Splits at commas, trims, lowercases and drops empty parts, so "Work, , VPS" becomes work and
// vps. Duplicates are kept.
QStringList NoteEditor::buildTags() const {
    QStringList tags;
    for (const QString& part : m_tags->text().split(QLatin1Char(','))) {
        const QString tag = part.trimmed().toLower();
        if (!tag.isEmpty())
            tags << tag;
    }
    return tags;
}

// Does nothing for a blank title, during a running save or without a holder. The fields are
// collected before the coroutine starts, so typing during the wait does not alter what is being
// sent.
void NoteEditor::save() {
    const QString title = m_title->text().trimmed();
    if (title.isEmpty() || m_saving || !m_holder)
        return;
    m_saving = true;
    refreshFooter();
    runSave(title, buildItems(), buildTags());
}

// The arguments are taken by value because the coroutine outlives the call in save; references
// would dangle after the first suspension.
QCoro::Task<void> NoteEditor::runSave(QString title, std::vector<NoteItem> items, QStringList tags) {
    QPointer<NoteEditor> self(this);
    QPointer<NotesBaseCubit> holder = m_holder;
    // Copied before the wait, since m_note can be replaced in the meantime.
    const QString id = m_note.noteId;
    std::optional<NoteRecord> stored;
    try {
        stored = co_await holder->saveNoteDirect(id, title, std::move(items), tags);
    } catch (const std::exception&) {
        // A failed save is treated like an empty result: the fields and m_dirty stay as they are,
        // and the Save button comes back for another try.
        stored.reset();
    }
    // The editor can be closed and deleted during the wait. From here on, members are reached only
    // through the checked pointer.
    if (!self)
        co_return;
    self->m_saving = false;
    if (stored) {
        // Clean again: the board's next hand-in refills the fields from the stored note.
        self->m_dirty = false;
        self->setNote(*stored);
    }
    self->refreshFooter();
}

// Sends only the note's id and the instruction to the holder. Unsaved text in the fields is not
// part of the request.
void NoteEditor::sendAiInstruction() {
    const QString instruction = m_aiText->text().trimmed();
    if (instruction.isEmpty() || !m_holder)
        return;
    m_aiBusy = true;
    refreshFooter();
    runAi(instruction);
}

QCoro::Task<void> NoteEditor::runAi(QString instruction) {
    QPointer<NoteEditor> self(this);
    QPointer<NotesBaseCubit> holder = m_holder;
    const QString id = m_note.noteId;
    std::optional<NoteRecord> rewritten;
    try {
        rewritten = co_await holder->updateNote(id, instruction);
    } catch (const std::exception&) {
        // An error leaves the instruction in place and the bar open, so the user can send it again
        // without retyping.
        rewritten.reset();
    }
    if (!self)
        co_return;
    // Cleared on success and failure alike, as the spinner would otherwise never give way to the
    // send button.
    self->m_aiBusy = false;
    if (rewritten) {
        // A new version arrived: the instruction is done with. The fields follow the holder
        // unless the user has unsaved edits.
        self->m_aiText->clear();
        self->setAiBarShown(false);
        self->setNote(*rewritten);
    }
    self->refreshFooter();
}

} // namespace ks::inline home

#include "moc_note_editor.cpp"
