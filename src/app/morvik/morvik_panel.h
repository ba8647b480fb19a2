#pragma once

#include "morvik/morvik_look.h"
#include "morvik_state/lesson_deps.h"
#include "morvik_state/morvik_course.h"
#include "morvik_state/morvik_outline.h"
#include "morvik_state/morvik_topic.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace ks::inline morvik {

class MorvikCubit;
class TopicContentViewer;

// The learning tab: the project's courses with their planned outline, its generated lessons
// and how far each generation has come. A planned lesson is generated from here and followed
// until it is done; a lesson opens in the viewer in place of the list.
class MorvikPanel : public QWidget {
    Q_OBJECT
public:
    MorvikPanel(MorvikCubit& cubit, LessonDeps deps, bool dark, QWidget* parent = nullptr);
    ~MorvikPanel() override;

    // What the screen follows (tests read them).
    const QSet<QString>& generating() const { return m_generating; }
    const QMap<QString, QString>& progress() const { return m_progress; }
    const std::optional<MorvikTopic>& openTopic() const { return m_openTopic; }
    TopicContentViewer* viewer() const;
    // Opens a lesson as a tap on it does: the one a reader had open before the tab was made anew.
    void reopen(const MorvikTopic& topic) { _openTopic(topic); }
    // Told of every lesson opened or closed (nullopt), so that it can be reopened.
    std::function<void(const std::optional<MorvikTopic>&)> onOpenTopicChanged;

    // The poll of the tab: while it is shown and lessons are generating, it refetches.
    void _maybePoll();
    QCoro::Task<void> _generate(MorvikCourse course, QString plannedTitle);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void rebuildList();
    void showTopicPage();
    // The open topic's course title, or "Lessons" while it is unknown.
    QString backLabel() const;
    void showBackLabel();
    void _openTopic(const MorvikTopic& topic);
    void closeTopic();
    QCoro::Task<void> _loadCourseDetail(QString courseId);
    QCoro::Task<std::optional<MorvikJobReport>> _pollJob(QString jobId);
    void fetch();

    // One row of a list that is kept in place: rows are matched by id, and a row whose
    // signature (what it shows) is unchanged keeps its widget.
    struct Row {
        QString id;
        QString signature;
        std::function<QWidget*()> make;
    };
    struct KeptRow {
        QPointer<QWidget> widget;
        QString signature;
    };
    static void reconcile(QVBoxLayout* layout, int from, QMap<QString, KeptRow>& kept,
                          const std::vector<Row>& rows);
    // A course's card: its head stays (it takes the focus), its rows below are kept in place.
    struct Card {
        QPointer<QWidget> card;
        QPointer<QWidget> head;
        QPointer<QWidget> arrow;
        QPointer<QLabel> title;
        QPointer<QLabel> summary;
        bool expanded = false;
        QMap<QString, KeptRow> rows;
    };

    QWidget* _courseCard(const MorvikCourse& course, QWidget* parent);
    void updateCard(const MorvikCourse& course, const std::vector<MorvikTopic>& topics);
    QWidget* _plannedTopicTile(const MorvikCourse& course, const QString& plannedTitle,
                               const std::vector<MorvikTopic>& courseTopics, QWidget* parent);
    QString plannedSignature(const QString& plannedTitle, const std::vector<MorvikTopic>& courseTopics) const;
    QWidget* _topicTile(const MorvikTopic& topic, bool dense, QWidget* parent);
    QString topicSignature(const MorvikTopic& topic) const;
    QWidget* _generatingChip(const QString& key, QWidget* parent);
    QWidget* _miniSpinner(QWidget* parent);
    QWidget* _sectionLabel(const QString& text, QWidget* parent);
    QWidget* _empty(QWidget* parent);
    QWidget* _error(const QString& message, QWidget* parent);
    QWidget* tile(char16_t icon, const QColor& iconColor, const QString& title, const QString& subtitle,
                  QWidget* trailing, bool dense, QWidget* parent);

    QPointer<MorvikCubit> m_cubit;
    LessonDeps m_deps;
    MorvikLook m_look;

    std::optional<MorvikTopic> m_openTopic;
    QMap<QString, MorvikCourse> m_courseDetails;
    QSet<QString> m_generating;
    QMap<QString, QString> m_progress;
    QSet<QString> m_expanded;
    bool m_shownOnce = false;

    QStackedWidget* m_stack;
    QWidget* m_listPage;
    QVBoxLayout* m_listColumn;
    QPointer<QWidget> m_listContent;
    // What the list page shows: "loading", "error" + its message, "empty" or "list".
    QString m_listKind;
    QPointer<QScrollArea> m_scroll;
    QPointer<QVBoxLayout> m_rowsColumn;
    QMap<QString, KeptRow> m_rows;
    QMap<QString, Card> m_cards;
    QPointer<QWidget> m_topicPage;
    QPointer<QPushButton> m_back;
    QPointer<TopicContentViewer> m_viewer;
};

} // namespace ks::inline morvik
