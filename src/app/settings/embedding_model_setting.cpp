#include "settings/embedding_model_setting.h"

#include "api/backend_session.h"
#include "api/project_api.h"
#include "settings/confirm_dialog.h"
#include "settings/embedding_options.h"
#include "settings/settings_ui.h"
#include "shared/errors.h"
#include "theme/app_theme.h"
#include "ui/progress_ring.h"
#include "ui/snack.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ks::inline settings {

namespace {
constexpr char32_t kSwap = 0xE8D4; // swap_horiz

QString textOf(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return {};
    return it->is_string() ? json::toQString(it->get<std::string>()) : QString::fromStdString(it->dump());
}
} // namespace

EmbeddingModelSetting::EmbeddingModelSetting(BackendSession* backend, QWidget* parent)
    : QWidget(parent), m_backend(backend), m_url(new QLineEdit(this)), m_model(new QLineEdit(this)) {
    setObjectName(QStringLiteral("embeddingModelSetting"));
    m_url->setObjectName(QStringLiteral("embeddingUrl"));
    m_url->setPlaceholderText(QStringLiteral("http://your-embedding-server:port"));
    m_model->setObjectName(QStringLiteral("embeddingModelName"));
    m_model->setPlaceholderText(QStringLiteral("e.g. text-embedding-3-small / nomic-embed-text"));
    m_url->hide();
    m_model->hide();
    connect(m_url, &QLineEdit::textChanged, this, &EmbeddingModelSetting::refreshButton);
    connect(m_model, &QLineEdit::textChanged, this, &EmbeddingModelSetting::refreshButton);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(4, 2, 4, 2);
    rebuild();
}

void EmbeddingModelSetting::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_loadStarted) {
        m_loadStarted = true;
        load();
    }
}

bool EmbeddingModelSetting::canApply(const std::optional<Json>& config,
                                     const std::optional<QString>& selectedId, const QString& urlField,
                                     const QString& modelField, bool applying) {
    if (applying || EmbeddingOptions::unavailableReason(config) || !selectedId)
        return false;
    const std::optional<Json> option = EmbeddingOptions::byId(*config, *selectedId);
    if (!option || !EmbeddingOptions::isComplete(*option, urlField, modelField))
        return false;
    return EmbeddingOptions::changesModel(*config, *option, urlField, modelField);
}

QCoro::Task<void> EmbeddingModelSetting::load() {
    QPointer<EmbeddingModelSetting> self(this);
    std::optional<Json> config;
    if (m_backend)
        config = co_await m_backend->client<ProjectApi>().getEmbeddingConfig();
    if (!self)
        co_return;
    m_config = config;
    m_loading = false;
    m_selectedId.reset();
    if (m_config && !EmbeddingOptions::unavailableReason(m_config)) {
        if (const std::optional<Json> used = EmbeddingOptions::inUse(*m_config))
            m_selectedId = textOf(*used, "id");
        else if (const Json all = EmbeddingOptions::options(*m_config); !all.empty())
            m_selectedId = textOf(all.front(), "id");
    }
    const std::optional<Json> selected =
        m_config && m_selectedId ? EmbeddingOptions::byId(*m_config, *m_selectedId) : std::nullopt;
    m_url->setText(m_config ? textOf(*m_config, "url") : QString());
    m_model->setText(selected && EmbeddingOptions::needsModel(*selected) ? textOf(*m_config, "model")
                                                                         : QString());
    rebuild();
}

QCoro::Task<void> EmbeddingModelSetting::apply() {
    if (!m_config || !m_selectedId)
        co_return;
    const std::optional<Json> found = EmbeddingOptions::byId(*m_config, *m_selectedId);
    if (!found)
        co_return;
    const Json option = *found;
    const QString label = textOf(option, "label");
    const QString model = EmbeddingOptions::effectiveModel(option, m_model->text());
    const std::optional<QString> url = EmbeddingOptions::needsUrl(option)
                                           ? std::optional<QString>(m_url->text().trimmed())
                                           : (option.contains("url") && option["url"].is_string()
                                                  ? std::optional<QString>(textOf(option, "url"))
                                                  : std::nullopt);
    QPointer<EmbeddingModelSetting> self(this);
    ConfirmRequest request;
    request.icon = kSwap;
    request.title = QStringLiteral("Switch embedding model?");
    request.paragraphs = {
        QStringLiteral("This re-indexes ALL your projects with \"") + label +
        QStringLiteral("\" (one-time). Vectors from different models aren't comparable, so a "
                       "full re-index is required.\n\n") +
        textOf(option, "note")};
    request.yesText = QStringLiteral("Switch && re-index");
    const bool yes = co_await askConfirmation(this, request);
    if (!yes || !self || !m_backend)
        co_return;
    m_applying = true;
    rebuild();
    QPointer<QWidget> window = this->window();
    try {
        // Made before the call: temporaries inside a co_await expression are not safe with
        // this compiler.
        const QString api = textOf(option, "api");
        ProjectApi& client = m_backend->client<ProjectApi>();
        const Json answer = co_await client.switchEmbeddingModel(api, model, url);
        if (self) {
            const QString projects = answer.contains("reindexedProjects")
                                         ? textOf(answer, "reindexedProjects")
                                         : QStringLiteral("?");
            Snack::show(window,
                        QStringLiteral("Switched to ") + label + QStringLiteral(" — re-indexing ") +
                            projects + QStringLiteral(" project(s)."),
                        4000);
            co_await load();
        }
    } catch (const std::exception& e) {
        if (self)
            Snack::show(window, QStringLiteral("Switch failed: ") + errorText(e), 6000, true);
    }
    if (!self)
        co_return;
    m_applying = false;
    rebuild();
}

void EmbeddingModelSetting::refreshButton() {
    if (m_apply)
        m_apply->setEnabled(canApply(m_config, m_selectedId, m_url->text(), m_model->text(), m_applying));
}

void EmbeddingModelSetting::rebuild() {
    const bool dark = settingsUi::dark();
    // The two fields live across rebuilds: they keep what the user typed.
    m_url->setParent(this);
    m_model->setParent(this);
    m_url->hide();
    m_model->hide();
    // The old body may be the sender of what asked for this (a toggle, a choice, a button):
    // it goes once that has returned.
    if (QWidget* old = m_body.data()) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    auto* body = new QWidget(this);
    m_body = body;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_column->addWidget(body);
    if (m_loading) {
        QLabel* loading = settingsUi::text(QStringLiteral("Loading…"), AppTheme::muted(dark), 13, 400, body);
        loading->setObjectName(QStringLiteral("embeddingStatus"));
        column->addWidget(loading);
        return;
    }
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
    int current = -1;
    for (const Json& option : EmbeddingOptions::options(*m_config)) {
        const QString id = textOf(option, "id");
        combo->addItem(textOf(option, "label"), id);
        if (m_selectedId && id == *m_selectedId && current < 0)
            current = combo->count() - 1;
    }
    combo->setCurrentIndex(current);
    combo->setEnabled(!m_applying);
    connect(combo, &QComboBox::activated, this, [this, combo](int index) {
        m_selectedId = combo->itemData(index).toString();
        rebuild();
    });
    column->addWidget(combo);
    const std::optional<Json> selected =
        m_selectedId ? EmbeddingOptions::byId(*m_config, *m_selectedId) : std::nullopt;
    if (selected && !textOf(*selected, "note").isEmpty()) {
        QLabel* note = settingsUi::text(textOf(*selected, "note"), AppTheme::muted(dark), 12, 400, body);
        note->setObjectName(QStringLiteral("embeddingNote"));
        note->setWordWrap(true);
        column->addWidget(note);
    }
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
    auto* apply = new QPushButton(m_applying ? QString() : QStringLiteral("Apply && re-index"), body);
    apply->setObjectName(QStringLiteral("embeddingApply"));
    if (m_applying) {
        auto* spin = new QHBoxLayout(apply);
        spin->setContentsMargins(0, 0, 0, 0);
        spin->addWidget(new ProgressRing(14, 2, apply), 0, Qt::AlignCenter);
        apply->setMinimumWidth(120);
    }
    m_apply = apply;
    connect(apply, &QPushButton::clicked, this, [this] { this->apply(); });
    row->addWidget(apply);
    QString current2 = QStringLiteral("Current: ") + textOf(*m_config, "model");
    if (m_config->contains("dim"))
        current2 += QStringLiteral(" (") + textOf(*m_config, "dim") + QStringLiteral("d)");
    QLabel* active = settingsUi::text(current2, AppTheme::muted(dark), 12, 400, body);
    active->setObjectName(QStringLiteral("embeddingCurrent"));
    active->setMinimumWidth(0);
    active->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(active, 1);
    column->addLayout(row);
    refreshButton();
}

} // namespace ks::inline settings
