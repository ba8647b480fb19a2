/*
 * Draws the skills tab from two sources: the holder's current state and the board's own optionals
 * for the skill being viewed or edited. Opening or closing a skill only changes those optionals
 * and then calls render, which also runs on each stateChanged. render builds a complete shell
 * configuration from scratch and picks the body in a fixed order: the editor, the detail view,
 * then the board with its cards, empty page, error or loading. User actions go back to the holder,
 * and the state it emits next leads to the next render.
 */
#include "home/skills_board.h"

#include "home/skill_card.h"
#include "home/skill_detail_view.h"
#include "home/skill_editor.h"
#include "home_state/skills_cubit.h"
#include "shared/errors.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/snack.h"
#include "ui/text_label.h"
#include "ui/ws_ai_create_panel.h"
#include "ui/ws_tab_shell.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ks::inline home {

namespace {
constexpr char16_t kSkillsBoardSearchOff = IconGlyph::searchOff;
constexpr char16_t kAdd = IconGlyph::add;

const QString kCreateHint = QStringLiteral(
    "e.g. A skill for debugging Flutter widget trees: read the element tree, find rebuild storms and "
    "suggest const constructors…\n\nOr paste a SKILL.md directly:");
} // namespace

SkillsBoard::SkillsBoard(SkillsCubit* holder, ObservableBase* addTrigger, QWidget* parent)
    : QWidget(parent), m_holder(holder) {
    setObjectName(QStringLiteral("skillsBoard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_shell = new WsTabShell(this);
    layout->addWidget(m_shell);
    // The shell listens to the add trigger from here until it is destroyed with the board.
    m_shell->setAddTrigger(addTrigger);
    // The holder may be null: nothing is connected then, and render falls back to SkillsInitial,
    // which it configures as loading.
    if (m_holder) {
        connect(m_holder, &CubitBase::stateChanged, this, &SkillsBoard::render);
        // A failure does not go through render, so an open detail view or editor stays as it is
        // under the message.
        connect(m_holder, &SkillsCubit::failed, this,
                [this](const QString& message) { Snack::show(this, message, 3000, true); });
    }
    // Connecting does not replay the holder's current state, so the first drawing has to be asked
    // for here.
    render();
}

void SkillsBoard::openSkill(const SkillRecord& skill) {
    // render looks at m_editing before m_viewing, so an edit left set here would hide the detail
    // view.
    m_editing.reset();
    m_viewing = skill;
    render();
}

void SkillsBoard::editSkill(const SkillRecord& skill) {
    // Dropping the viewed skill means that closing the editor later leads back to the board, not
    // to the detail view.
    m_viewing.reset();
    m_editing = skill;
    render();
}

void SkillsBoard::closeDetail() {
    m_viewing.reset();
    render();
}

void SkillsBoard::closeEditor() {
    m_editing.reset();
    render();
}

void SkillsBoard::openCreatePanel() {
    m_shell->openCreatePanel();
}

// The name is taken by value because the coroutine frame must keep it across the await, while
// m_editing, where it came from, can change or be reset.
QCoro::Task<void> SkillsBoard::deleteFromEditor(QString name) {
    QPointer<SkillsBoard> self(this);
    QPointer<SkillsCubit> holder = m_holder;
    if (holder)
        co_await holder->deleteSkill(name);
    // The board may have been destroyed during the await, so it is touched only through the
    // guarded pointer.
    if (self)
        self->closeEditor();
}

// Builds a page without a parent, which render hands to the shell as the custom body. It also
// records in m_emptyKind which variant was built, "filter" or "first", so the two are set
// together. The stretches above and below the content keep it vertically centred.
QWidget* SkillsBoard::buildEmptyView(bool filtered) {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    const bool dark = theme.isDark();
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    auto centred = [&](QWidget* w) { column->addWidget(w, 0, Qt::AlignHCenter); };
    auto text = [&](const QString& t, const QString& style) {
        auto* l = new TextLabel(t, page);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignCenter);
        l->setMaximumWidth(380);
        l->setStyleSheet(style);
        return l;
    };
    if (filtered) {
        m_emptyKind = QStringLiteral("filter");
        centred(glyphLabel(kSkillsBoardSearchOff, AppTheme::iconMuted(dark), 40, page));
        column->addSpacing(10);
        centred(text(QStringLiteral("No skills match your search."),
                     QStringLiteral("color: %1; font-size: 14px;").arg(AppTheme::css(AppTheme::onBg(dark)))));
        column->addSpacing(4);
        centred(
            text(QStringLiteral("Try a different search or category."),
                 QStringLiteral("color: %1; font-size: 12px;").arg(AppTheme::css(AppTheme::muted(dark)))));
    } else {
        m_emptyKind = QStringLiteral("first");
        auto* tile = glyphLabel(glyph::sparkle, theme.scheme.primary, 28, page);
        tile->setFixedSize(56, 56);
        tile->setAlignment(Qt::AlignCenter);
        // setStyleSheet replaces the whole sheet, so the tile's existing style is put in front of
        // the new background and radius.
        tile->setStyleSheet(tile->styleSheet() + QStringLiteral(" background: %1; border-radius: 14px;")
                                                     .arg(AppTheme::css(theme.scheme.primary, 0.12)));
        centred(tile);
        column->addSpacing(14);
        centred(text(QStringLiteral("Create your first skill"),
                     QStringLiteral("color: %1; font-size: 16px; font-weight: 700;")
                         .arg(AppTheme::css(AppTheme::onBg(dark)))));
        column->addSpacing(6);
        centred(text(
            QStringLiteral("Skills are reusable playbooks your agents follow for a task. Describe one in "
                           "plain language or paste a SKILL.md — the AI writes the rest."),
            QStringLiteral("color: %1; font-size: 12px;").arg(AppTheme::css(AppTheme::muted(dark)))));
        column->addSpacing(16);
        auto* create = new QPushButton(iconFromGlyph(kAdd, theme.scheme.onPrimary, 16),
                                       QStringLiteral("Create Skill with AI"), page);
        create->setObjectName(QStringLiteral("skillsCreateFirst"));
        create->setCursor(Qt::PointingHandCursor);
        create->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: %2; border: none;"
                           " border-radius: 8px; padding: 8px 16px; font-weight: 600; }")
                .arg(AppTheme::css(theme.scheme.onPrimary), AppTheme::css(theme.scheme.primaryFill)));
        connect(create, &QPushButton::clicked, this, &SkillsBoard::openCreatePanel);
        centred(create);
    }
    column->addStretch(1);
    return page;
}

void SkillsBoard::render() {
    // The state is copied, and loaded points into this copy. It therefore stays valid to the end
    // of the function, but must not be captured by the callbacks below.
    const SkillsState state = m_holder ? m_holder->state() : SkillsState{SkillsInitial{}};
    const auto* loaded = std::get_if<SkillsLoaded>(&state);
    // The callbacks below are run after this call has returned, when the board or the holder may
    // be gone. They capture guarded pointers, which read null by then, instead of this.
    QPointer<SkillsBoard> self(this);
    QPointer<SkillsCubit> holder = m_holder;

    WsTabShell::Config c;
    c.padding = QMargins(12, 12, 12, 80);
    c.onRetry = [holder] {
        if (holder)
            holder->loadSkills();
    };
    c.createPanelBuilder = [holder](std::function<void()> close) -> QWidget* {
        WsAiCreatePanel::Config config;
        config.hint = kCreateHint;
        config.submitLabel = QStringLiteral("Create Skill");
        config.subtitle = QStringLiteral("Describe the skill or paste SKILL.md markdown.");
        // The text is a by-value parameter, so the coroutine frame owns it for as long as the
        // upload is suspended.
        config.onSubmit = [holder](QString text) -> QCoro::Task<void> {
            // A refusal reaches the panel, which keeps the text and shows the error.
            if (holder)
                co_await holder->uploadSkill(text);
        };
        config.onClose = std::move(close);
        return new WsAiCreatePanel(std::move(config));
    };

    if (loaded) {
        const QStringList categories = loaded->allCategories();
        // Without categories there is no chip row at all, not even the "all" chip.
        if (!categories.isEmpty()) {
            // This chip stands for the absence of a category, so it is selected exactly when
            // selectedCategory is empty.
            c.filterChips << WsFilterChipConfig{QStringLiteral("all"), !loaded->selectedCategory, [holder] {
                                                    if (holder)
                                                        holder->selectCategory(std::nullopt);
                                                }};
            for (const QString& category : categories) {
                const bool selected = loaded->selectedCategory == category;
                // A category "testing" is labelled "#testing"; only one named exactly "all" goes
                // without the mark.
                const QString label =
                    category == QLatin1String("all") ? category : QStringLiteral("#") + category;
                c.filterChips << WsFilterChipConfig{label, selected, [holder, category, selected] {
                                                        if (!holder)
                                                            return;
                                                        // Clicking the selected chip again clears the
                                                        // category. The captured flag is the one from this
                                                        // render, and the next state brings new chips with a
                                                        // new flag.
                                                        if (selected)
                                                            holder->selectCategory(std::nullopt);
                                                        else
                                                            holder->selectCategory(category);
                                                    }};
            }
        }
    }

    if (m_editing) {
        m_detail = nullptr; // the shell drops the view it replaces
        // An editor that is already open is passed to the shell again instead of being rebuilt, so
        // a holder state arriving during an edit does not replace the widget the user is working
        // in.
        if (!m_editor) {
            SkillEditor::Actions actions;
            actions.onClose = [self] {
                if (self)
                    self->closeEditor();
            };
            actions.onDelete = [self] {
                // The edit may have ended before this runs, so m_editing is checked before its
                // name is read.
                if (self && self->m_editing)
                    self->deleteFromEditor(self->m_editing->name);
            };
            actions.onSaved = [self](const SkillRecord& record) {
                if (!self || !self->m_editor)
                    return;
                // The saved record becomes the edited one, so a later delete uses the current
                // name: after renaming "lint" to "format", onDelete asks for "format". The editor
                // is updated directly because render never refreshes an existing one.
                self->m_editing = record;
                self->m_editor->setSkill(record);
            };
            m_editor = new SkillEditor(*m_editing, m_holder, std::move(actions));
        }
        c.customBody = m_editor;
    } else if (m_viewing) {
        m_editor = nullptr;
        // As with the editor, an existing detail view is kept across renders and is built only
        // when there is none.
        if (!m_detail) {
            m_detail = new SkillDetailView(
                *m_viewing, m_holder,
                [self] {
                    if (self)
                        self->closeDetail();
                },
                [self](const SkillRecord& record) {
                    if (self)
                        self->editSkill(record);
                });
        }
        c.customBody = m_detail;
    } else {
        // With both pointers cleared, the next openSkill or editSkill builds a new view for its
        // own record.
        m_detail = nullptr;
        m_editor = nullptr;
        if (const auto* error = std::get_if<SkillsError>(&state))
            c.error = error->message;
        // SkillsInitial counts as loading, so the time before the first load does not look like an
        // empty board.
        c.isLoading =
            std::holds_alternative<SkillsInitial>(state) || std::holds_alternative<SkillsLoading>(state);
        // An empty list has two meanings: with a category selected the filter hid everything,
        // without one there are no skills to show and the page offers to create the first. The
        // page is built anew on each render that gets here.
        if (loaded && loaded->filteredSkills.empty()) {
            m_empty = buildEmptyView(loaded->selectedCategory.has_value());
            c.customBody = m_empty;
        } else if (loaded) {
            // The builder captures its own copy of the list, since the local state ends with this
            // function. itemCount, itemKeys and the builder's index all refer to this same list in
            // the same order.
            const std::vector<SkillRecord> skills = loaded->filteredSkills;
            c.itemCount = int(skills.size());
            // A key joins name, description, category and the persisted flag with line breaks,
            // such as "lint\nChecks style\ncode\n1". Changing the description alone thus gives the
            // card a different key even though its name is the same.
            for (const SkillRecord& s : skills)
                c.itemKeys << s.name + QLatin1Char('\n') + s.description + QLatin1Char('\n') + s.category +
                                  (s.persisted ? QStringLiteral("\n1") : QStringLiteral("\n0"));
            c.itemBuilder = [self, holder, skills](int index) -> QWidget* {
                const SkillRecord skill = skills[size_t(index)];
                return new SkillCard(
                    skill,
                    [self, skill] {
                        if (self)
                            self->openSkill(skill);
                    },
                    [holder, skill] {
                        if (holder)
                            holder->deleteSkill(skill.name);
                    });
            };
        }
    }
    // The empty page is forgotten once cards, loading or an error take its place. While a skill is
    // open both fields are left alone; m_empty turns null by itself if the page is deleted.
    if (!m_viewing && !m_editing && !(loaded && loaded->filteredSkills.empty())) {
        m_empty = nullptr;
        m_emptyKind.clear();
    }
    m_shell->setConfig(std::move(c));
}

// The board is a child of the panel and is destroyed with it. The holder and the trigger are only
// passed through; the panel keeps neither.
WorkspaceSkillsPanel::WorkspaceSkillsPanel(SkillsCubit* holder, ObservableBase* addTrigger, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_board = new SkillsBoard(holder, addTrigger, this);
    layout->addWidget(m_board);
}

} // namespace ks::inline home

#include "moc_skills_board.cpp"
