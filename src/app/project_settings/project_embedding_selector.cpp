#include "project_settings/project_embedding_selector.h"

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

namespace ks::inline project_settings {

namespace {
constexpr char32_t kSwap = 0xE8D4; // swap_horiz

QString textOf(const Json& obj, const char* key) {
    if (!obj.is_object())
        return {};
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return {};
    return it->is_string() ? json::toQString(it->get<std::string>()) : QString::fromStdString(it->dump());
}

bool isOverride(const Json& config) {
    return textOf(config, "source") == QLatin1String("project");
}
} // namespace

ProjectEmbeddingSelector::ProjectEmbeddingSelector(QString projectId, BackendSession& backend,
                                                   QWidget* parent)
    : QWidget(parent), m_projectId(std::move(projectId)), m_backend(backend), m_url(new QLineEdit(this)),
      m_model(new QLineEdit(this)) {
    setObjectName(QStringLiteral("projectEmbeddingSelector"));
    m_url->setObjectName(QStringLiteral("embeddingUrl"));
    m_url->setPlaceholderText(QStringLiteral("http://your-embedding-server:port"));
    m_model->setObjectName(QStringLiteral("embeddingModelName"));
    m_model->setPlaceholderText(QStringLiteral("e.g. text-embedding-3-small / nomic-embed-text"));
    m_url->hide();
    m_model->hide();
    connect(m_url, &QLineEdit::textChanged, this, &ProjectEmbeddingSelector::refreshButton);
    connect(m_model, &QLineEdit::textChanged, this, &ProjectEmbeddingSelector::refreshButton);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    rebuild();
    load();
}

QString ProjectEmbeddingSelector::selectionFor(const std::optional<Json>& config) {
    if (!config || !isOverride(*config))
        return kDefault;
    if (const std::optional<Json> used = EmbeddingOptions::inUse(*config))
        return textOf(*used, "id");
    return kUnknown;
}

bool ProjectEmbeddingSelector::canApply(const std::optional<Json>& config, const QString& selectedId,
                                        const QString& urlField, const QString& modelField, bool applying) {
    if (applying || EmbeddingOptions::unavailableReason(config))
        return false;
    if (selectedId == kDefault)
        return isOverride(*config);
    const std::optional<Json> option = EmbeddingOptions::byId(*config, selectedId);
    if (!option || !EmbeddingOptions::isComplete(*option, urlField, modelField))
        return false;
    if (!isOverride(*config))
        return true;
    return EmbeddingOptions::changesModel(*config, *option, urlField, modelField);
}

QCoro::Task<void> ProjectEmbeddingSelector::load() {
    QPointer<ProjectEmbeddingSelector> self(this);
    const std::optional<Json> config =
        co_await m_backend.client<ProjectApi>().getProjectEmbeddingConfig(m_projectId);
    if (!self)
        co_return;
    m_config = config;
    m_loading = false;
    m_selectedId = selectionFor(m_config);
    if (!m_config || !isOverride(*m_config)) {
        m_url->clear();
        m_model->clear();
    } else {
        const std::optional<Json> option = EmbeddingOptions::byId(*m_config, m_selectedId);
        m_url->setText(textOf(*m_config, "url"));
        m_model->setText(option && EmbeddingOptions::needsModel(*option) ? textOf(*m_config, "model")
                                                                         : QString());
    }
    rebuild();
}

QCoro::Task<void> ProjectEmbeddingSelector::apply() {
    if (!m_config)
        co_return;
    const bool toDefault = m_selectedId == kDefault;
    const std::optional<Json> option =
        toDefault ? std::nullopt : EmbeddingOptions::byId(*m_config, m_selectedId);
    if (!toDefault && !option)
        co_return;
    QString label = QStringLiteral("the global default");
    if (option)
        label = textOf(*option, "label").isEmpty() ? QStringLiteral("this model") : textOf(*option, "label");
    QPointer<ProjectEmbeddingSelector> self(this);
    ConfirmRequest request;
    request.icon = kSwap;
    request.title =
        toDefault ? QStringLiteral("Use global default?") : QStringLiteral("Switch this project's model?");
    QString body =
        QStringLiteral("This re-indexes THIS project with ") + label +
        QStringLiteral(" (one-time). Vectors from different models aren't comparable, so a full re-index "
                       "is required.");
    if (option)
        body += QStringLiteral("\n\n") + textOf(*option, "note");
    request.paragraphs = {body};
    request.yesText = QStringLiteral("Apply && re-index");
    const bool yes = co_await askConfirmation(this, request);
    if (!yes || !self)
        co_return;
    m_applying = true;
    rebuild();
    QPointer<QWidget> window = this->window();
    ProjectApi& api = m_backend.client<ProjectApi>();
    try {
        // Arguments are made before the call: temporaries inside a co_await expression are
        // not safe with this compiler.
        std::optional<QString> api_, model, url;
        if (!toDefault) {
            api_ = textOf(*option, "api");
            model = EmbeddingOptions::effectiveModel(*option, m_model->text());
            url = EmbeddingOptions::needsUrl(*option) ? m_url->text().trimmed() : textOf(*option, "url");
        }
        const QString projectId = m_projectId;
        co_await api.setProjectEmbeddingModel(projectId, api_, model, url, toDefault);
        if (self) {
            Snack::show(window,
                        QStringLiteral("Set to ") + label + QStringLiteral(" — re-indexing this project."),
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

void ProjectEmbeddingSelector::refreshButton() {
    if (m_apply)
        m_apply->setEnabled(canApply(m_config, m_selectedId, m_url->text(), m_model->text(), m_applying));
}

void ProjectEmbeddingSelector::rebuild() {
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
    fillBody(body, column);
    m_column->addWidget(body);
    // A body added to a shown selector would only appear on the next turn of the event loop;
    // the fields it holds must be there as soon as the choice that asked for them is made.
    body->show();
}

void ProjectEmbeddingSelector::fillBody(QWidget* body, QVBoxLayout* column) {
    const bool dark = settingsUi::dark();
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
    combo->addItem(QStringLiteral("Default (follow global)"), kDefault);
    if (m_selectedId == kUnknown)
        combo->addItem(QStringLiteral("Unknown override (") + textOf(*m_config, "model") +
                           QStringLiteral(")"),
                       kUnknown);
    for (const Json& option : EmbeddingOptions::options(*m_config))
        combo->addItem(textOf(option, "label"), textOf(option, "id"));
    const int current = combo->findData(m_selectedId);
    combo->setCurrentIndex(current < 0 ? 0 : current);
    combo->setEnabled(!m_applying);
    connect(combo, &QComboBox::activated, this, [this, combo](int index) {
        m_selectedId = combo->itemData(index).toString();
        rebuild();
    });
    column->addWidget(combo);
    const std::optional<Json> selected = EmbeddingOptions::byId(*m_config, m_selectedId);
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
    const QString model = textOf(*m_config, "model");
    QString active = QStringLiteral("Active: ") + (model.isEmpty() ? QStringLiteral("unknown model") : model);
    if (m_config->contains("dim") && !(*m_config)["dim"].is_null())
        active += QStringLiteral(" (") + textOf(*m_config, "dim") + QStringLiteral("d)");
    active += QStringLiteral(" · ") +
              (isOverride(*m_config) ? QStringLiteral("project override") : QStringLiteral("global default"));
    QLabel* activeLabel = settingsUi::text(active, AppTheme::muted(dark), 12, 400, body);
    activeLabel->setObjectName(QStringLiteral("embeddingActive"));
    activeLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(activeLabel, 1);
    column->addLayout(row);
    refreshButton();
}

} // namespace ks::inline project_settings
