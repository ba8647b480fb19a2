/*
 * Shows a form for choosing an embedding model, whose body is thrown away and built again when a
 * choice is made. rebuild() rescues the two line edits from the old body, replaces it, and has
 * fillBody() put in a loading line, a reason for being unavailable, or the full set of controls.
 * The edits live as long as the form, so typed text survives a rebuild, while the combo box,
 * button and labels are new each time. m_selectedId carries the choice from one body to the next
 * and decides which edits appear.
 */
#include "ui/embedding_model_form.h"

#include "models/embedding_options.h"
#include "theme/app_theme.h"
#include "ui/elided_label.h"
#include "ui/progress_ring.h"
#include "ui/settings_ui.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ks::inline ui {

// No body is made here: the column stays empty until rebuild() runs. The edits start hidden
// because they are in no layout yet and would otherwise appear loose on the form.
EmbeddingModelForm::EmbeddingModelForm(QWidget* parent)
    : QWidget(parent), m_url(new QLineEdit(this)), m_model(new QLineEdit(this)) {
    m_url->setObjectName(QStringLiteral("embeddingUrl"));
    m_url->setPlaceholderText(QStringLiteral("http://your-embedding-server:port"));
    m_model->setObjectName(QStringLiteral("embeddingModelName"));
    m_model->setPlaceholderText(QStringLiteral("e.g. text-embedding-3-small / nomic-embed-text"));
    m_url->hide();
    m_model->hide();
    connect(m_url, &QLineEdit::textChanged, this, &EmbeddingModelForm::refreshButton);
    connect(m_model, &QLineEdit::textChanged, this, &EmbeddingModelForm::refreshButton);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
}

// Runs on every edit of either field. Before fillBody() has made a button there is nothing to
// enable.
void EmbeddingModelForm::refreshButton() {
    if (m_apply)
        m_apply->setEnabled(applicable());
}

void EmbeddingModelForm::rebuild() {
    // The edits must leave the old body before it is deleted, or they would be destroyed with it
    // as its children. They stay hidden unless the new body asks for them.
    m_url->setParent(this);
    m_model->setParent(this);
    m_url->hide();
    m_model->hide();
    // The old body may be the sender of what asked for this (a toggle, a choice, a button):
    // it goes once that has returned.
    if (QWidget* old = m_body.data()) {
        old->hide();
        // Detaching takes the old body out of the form's layout at once, although its deletion
        // comes later.
        old->setParent(nullptr);
        old->deleteLater();
    }
    auto* body = new QWidget(this);
    m_body = body;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    fillBody(body, column);
    m_column->addWidget(body);
    // A body added to a shown form would only appear on the next turn of the event loop; the
    // fields it holds must be there as soon as the choice that asked for them is made.
    body->show();
}

void EmbeddingModelForm::fillBody(QWidget* body, QVBoxLayout* column) {
    const bool dark = settingsUi::dark();
    if (m_loading) {
        QLabel* loading = settingsUi::text(QStringLiteral("Loading…"), AppTheme::muted(dark), 13, 400, body);
        loading->setObjectName(QStringLiteral("embeddingStatus"));
        column->addWidget(loading);
        return;
    }
    // The code below dereferences m_config, so it relies on a reason being returned whenever there
    // is no configuration.
    if (const std::optional<QString> reason = EmbeddingOptions::unavailableReason(m_config)) {
        QLabel* off =
            settingsUi::text(QStringLiteral("Code index unavailable (") + *reason + QStringLiteral(")."),
                             AppTheme::muted(dark), 12, 400, body);
        off->setObjectName(QStringLiteral("embeddingStatus"));
        off->setWordWrap(true);
        column->addWidget(off);
        return;
    }
    auto* combo = new QComboBox(body);
    combo->setObjectName(QStringLiteral("embeddingOptions"));
    const QList<Choice> leading = leadingChoices();
    for (const Choice& choice : leading)
        combo->addItem(choice.label, choice.id);
    for (const Json& option : EmbeddingOptions::options(*m_config))
        combo->addItem(EmbeddingOptions::text(option, "label"), EmbeddingOptions::text(option, "id"));
    // A choice that is no longer offered shows the first leading entry, if there is one.
    const int found = m_selectedId.isEmpty() ? -1 : combo->findData(m_selectedId);
    // Without leading entries the index stays -1 and the combo box shows no choice. m_selectedId
    // is left as it was in either case.
    combo->setCurrentIndex(found < 0 && !leading.isEmpty() ? 0 : found);
    combo->setEnabled(!m_applying);
    // activated comes only from the user's choice, not from setCurrentIndex(), so filling the
    // combo box cannot start another rebuild. The handler replaces the body that holds this combo
    // box, which is why rebuild() defers the deletion.
    connect(combo, &QComboBox::activated, this, [this, combo](int index) {
        m_selectedId = combo->itemData(index).toString();
        rebuild();
    });
    column->addWidget(combo);
    // An id that matches no option leaves this empty, and then neither a note nor an extra field
    // is shown.
    const std::optional<Json> selected = EmbeddingOptions::byId(*m_config, m_selectedId);
    const QString note = selected ? EmbeddingOptions::text(*selected, "note") : QString();
    if (!note.isEmpty()) {
        QLabel* noteLabel = settingsUi::text(note, AppTheme::muted(dark), 12, 400, body);
        noteLabel->setObjectName(QStringLiteral("embeddingNote"));
        noteLabel->setWordWrap(true);
        column->addWidget(noteLabel);
    }
    // Borrows one of the form's lasting edits for this body. Giving a widget a new parent hides
    // it, so it has to be shown again.
    auto field = [&](QLineEdit* edit, const QString& label) {
        column->addWidget(settingsUi::text(label, AppTheme::onBg(dark), 12, 500, body));
        edit->setParent(body);
        edit->show();
        column->addWidget(edit);
    };
    if (selected && EmbeddingOptions::needsUrl(*selected))
        field(m_url, QStringLiteral("Embedding server URL"));
    if (selected && EmbeddingOptions::needsModel(*selected))
        field(m_model, QStringLiteral("Model name"));
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    // The doubled ampersand shows as a single one; alone it would mark a keyboard shortcut. While
    // applying, a progress ring takes the place of the text, and the minimum width keeps the empty
    // button from shrinking.
    auto* apply = new QPushButton(m_applying ? QString() : QStringLiteral("Apply && re-index"), body);
    apply->setObjectName(QStringLiteral("embeddingApply"));
    if (m_applying) {
        auto* spin = new QHBoxLayout(apply);
        spin->setContentsMargins(0, 0, 0, 0);
        spin->addWidget(new ProgressRing(14, 2, apply), 0, Qt::AlignCenter);
        apply->setMinimumWidth(120);
    }
    m_apply = apply;
    // The local button hides the method of the same name, hence the explicit this.
    connect(apply, &QPushButton::clicked, this, [this] { this->apply(); });
    row->addWidget(apply);
    const StatusLine status = statusLine();
    // A long model name is cut with an ellipsis beside the button; the whole line is its tooltip.
    auto* statusLabel = new ElidedLabel(QString(), body);
    statusLabel->setFont(settingsUi::font(12, 400));
    statusLabel->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(settingsUi::rgba(AppTheme::muted(dark))));
    statusLabel->setFullText(status.text);
    statusLabel->setObjectName(status.objectName);
    row->addWidget(statusLabel, 1);
    column->addLayout(row);
    // A new button starts out enabled, so its state is worked out now instead of at the next
    // keystroke.
    refreshButton();
}

} // namespace ks::inline ui

#include "moc_embedding_model_form.cpp"
