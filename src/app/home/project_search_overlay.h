#pragma once

#include "home_state/project_search_cubit.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace ks::inline shared {
class KsTimer;
} // namespace ks::inline shared

namespace ks::inline ui {
class FilterChipRow;
class KeyboardList;
class OverlaySheet;
} // namespace ks::inline ui
class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace ks::inline home {

// The search dialog's content: the query field, the kind chips and the hits of its own
// search holder, which lives and dies with it.
class ProjectSearchPanel : public QWidget {
    Q_OBJECT
public:
    ProjectSearchPanel(QString projectId, ProjectSearchSources sources, QWidget* parent = nullptr);

    // "LOG", "PLAN", "TASK", "DECISION", "NOTE", or none for "All".
    void setKindFilter(std::optional<QString> kind);
    std::optional<QString> kindFilter() const { return m_filter; }
    // The hits that pass the filter, as shown.
    std::vector<ProjectSearchResult> shownHits() const;
    // Icon of a hit kind, by its upper-cased type.
    static char16_t iconFor(const QString& type);
    // "3/7": month and day without leading zeros, local time.
    static QString shortDate(const QDateTime& when);

    ProjectSearchCubit* holder() const { return m_holder; }
    QLineEdit* queryField() const { return m_query; }
    FilterChipRow* chips() const { return m_chips; }
    QLabel* messageLabel() const { return m_message; }
    // Test hook: what a tap on the hit at `index` of the shown list does.
    void chooseShown(int index);

Q_SIGNALS:
    void chosen(const ProjectSearchResult& hit);
    void closeRequested();

private:
    void restartDebounce();
    void render();

    QString m_projectId;
    ProjectSearchCubit* m_holder;
    KsTimer* m_debounce;
    QString m_pendingQuery;
    std::optional<QString> m_filter;
    QLineEdit* m_query;
    FilterChipRow* m_chips;
    QStackedWidget* m_pages;
    QWidget* m_messagePage;
    QLabel* m_messageIcon;
    QLabel* m_message;
    QWidget* m_spinnerPage;
    QWidget* m_errorPage;
    QWidget* m_listHost;
    QVBoxLayout* m_list;
    // Down from the query into the hits, Enter on one.
    KeyboardList* m_keys;
};

// Opens the workspace search over the window of `context` and returns at once. Choosing a
// hit closes the overlay first, then calls `onSelect`; any other dismissal calls nothing.
OverlaySheet* showProjectSearchOverlay(QWidget* context, const QString& projectId,
                                       std::function<void(const ProjectSearchResult&)> onSelect,
                                       ProjectSearchSources sources);

} // namespace ks::inline home
