#pragma once

#include "settings_state/llm_profile_entry.h"
#include "settings_state/llm_profiles_cubit.h"
#include "settings_state/llm_provider_catalog.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ks::inline settings {

// The "LLM Providers" section: the user's provider profiles as cards (the one in use marked),
// the catalogue to add one from, and the sheet to add or edit one, as three panes in place.
class LlmSettingsPage : public QWidget {
    Q_OBJECT
public:
    enum class Pane { List, Pick, Edit };

    // Shows the user's profiles and loads them at once. Without a holder (nobody signed in)
    // the page has one of its own, for which the backend answers nothing.
    explicit LlmSettingsPage(LlmProfilesCubit& profiles, QWidget* parent = nullptr);

    Pane pane() const { return m_pane; }
    LlmProfilesCubit* profiles() const { return m_profiles; }

    void showList();
    void openAdd();
    void openEdit(const ProviderDef& row, const std::optional<LlmProfileEntry>& profile);

private:
    void rebuild();
    QWidget* buildList();
    QWidget* buildPicker();
    QWidget* buildSheet();
    QCoro::Task<void> activate(LlmProfileEntry entry);
    QCoro::Task<void> confirmRemove(LlmProfileEntry entry);
    QCoro::Task<void> afterSave();

    QPointer<LlmProfilesCubit> m_profiles;
    Pane m_pane = Pane::List;
    std::optional<ProviderDef> m_picked;
    std::optional<LlmProfileEntry> m_edited;
    QVBoxLayout* m_column = nullptr;
    QPointer<QWidget> m_header;
    QPointer<QWidget> m_body;
};

} // namespace ks::inline settings
