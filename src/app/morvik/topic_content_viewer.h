#pragma once

#include "models/attachment_draft.h"
#include "morvik/morvik_look.h"
#include "morvik_state/lesson_deps.h"
#include "morvik_state/morvik_topic.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QDrag;
class QFrame;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace ks::inline workspace {
class TabPoller;
}

namespace ks::inline widgets {
class ResizableSplit;
}

namespace ks::inline morvik {

class ToolboxExamples;
class ToolboxView;

// One generated lesson: its facets in a list, the chosen facet's material at the chosen
// audience level, its diagram beside the lesson on wide layouts (repaired by the service
// when it does not render), its research sources, and the ways out of it: the chat and a
// Markdown file. While the lesson is still being generated it refreshes every 4 s (while it is
// on screen, and once at once when it comes back); a refresh changes only what changed: the
// facet rows keep their widgets (and a drag one of them runs), the facet being read keeps its
// reading position, divider and diagram when another facet arrives.
class TopicContentViewer : public QWidget {
    Q_OBJECT
public:
    static const QStringList& levels();
    static const QStringList& canonicalFacets();
    // Runs a facet's drag in place of the platform's, which off screen ends before it starts;
    // none: the platform's again.
    static void setDragRunnerForTests(std::function<Qt::DropAction(QDrag*)> run);

    TopicContentViewer(QString topicId, QString title, bool dark, LessonDeps deps, QWidget* parent = nullptr);
    ~TopicContentViewer() override;

    // ---- what it shows (tests read these) -----------------------------------------------
    const std::optional<MorvikTopic>& topic() const { return m_topic; }
    const std::optional<QString>& error() const { return m_error; }
    bool isLoading() const { return m_loading; }
    const QString& selectedFacet() const { return m_selectedFacet; }
    const QString& level() const { return m_level; }
    const QMap<QString, QString>& renderErrors() const { return m_renderErrors; }
    const QSet<QString>& repairs() const { return m_repairs; }
    bool isPolling() const;
    // Topics read by the 4 s refresh, for tests that wait for one.
    int refreshCount() const { return m_refreshes; }
    QStringList listedKeys() const;
    QStringList pendingKeys() const;
    QString shownFacet() const;

    // ---- what the user does ---------------------------------------------------------------
    void selectFacet(const QString& key);
    void setLevel(const QString& level);
    QCoro::Task<void> _load();
    QCoro::Task<void> _repairDiagram();
    void _askMorvik();
    void _addFacetToChat(const QString& key);
    std::optional<AttachmentDraft> _facetAttachment(const QString& key) const;
    void _showDownloadSheet();
    QCoro::Task<void> _downloadMarkdown(bool allLevels);
    void _delegateExport(const QString& kind);
    void _openSource(const QString& url);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void buildLessonPage();
    void updateFacetList();
    void styleNavRow(const QString& key, const QString& shown);
    void updateFacetArea();
    void updateFacetAreaAnew(const QString& shown, bool pending, bool split, const QString& body,
                             const QString& sources, const QString& diagram);
    void updateBanners();
    void _ensurePoll();
    QCoro::Task<void> _refreshSilent();
    bool _stillGenerating() const;
    std::optional<QString> _hostRoot() const;

    QWidget* _facetView(const QString& key, QWidget* parent);
    QWidget* _facetBody(const QString& document, const QString& key, QWidget* parent);
    QWidget* _contentBody(QWidget* parent);
    QWidget* _contentDiagram(QWidget* parent);
    QWidget* _facetLoading(const QString& key, QWidget* parent);
    QFrame* _facetNavItem(const QString& key, QWidget* parent);
    QFrame* _pendingFacetNavItem(const QString& key, QWidget* parent);
    QWidget* sourcesSlot(const QString& facet, QWidget* parent);
    QWidget* _missing(QWidget* parent);
    QWidget* _aiDisclaimer(QWidget* parent);
    QWidget* _sourcesSection(const QString& facet, QWidget* parent);
    QWidget* _diagramPane(const QString& source, int height, QWidget* parent);
    QWidget* _dragChip(const QString& key);
    QWidget* markdown(const QString& text, bool withGlossary, QWidget* parent);
    QScrollArea* scrolling(QWidget* content, QWidget* parent);
    // What each part of the facet area shows, to change only the parts that differ.
    QString bodySignature(const QString& shown) const;
    QString sourcesSignature(const QString& shown) const;
    QString diagramSignature() const;
    bool wantsSplit() const;
    void snack(const QString& text, int ms, bool error = false);

    QString m_topicId;
    QString m_title;
    LessonDeps m_deps;
    MorvikLook m_look;

    std::optional<MorvikTopic> m_topic;
    std::optional<QString> m_error;
    bool m_loading = true;
    QPointer<TabPoller> m_poll;
    QString m_selectedFacet = QStringLiteral("content");
    QString m_level = QStringLiteral("Beginner");
    QMap<QString, QString> m_renderErrors;
    QSet<QString> m_repairs;
    QPointer<ToolboxExamples> m_toolbox;
    int m_refreshes = 0;

    QStackedLayout* m_pages;
    QPointer<QWidget> m_statePage;
    QPointer<QWidget> m_lessonPage;
    QPointer<QVBoxLayout> m_navColumn;
    // One row per listed facet, by key, in the list's order.
    struct NavRow {
        QPointer<QFrame> row;
        bool pending = false;
        QPointer<QWidget> icon;
        QPointer<QLabel> label;
        QPointer<QWidget> add;
        QString look; // shown and attachable, as last drawn
    };
    QMap<QString, NavRow> m_navRows;
    QPointer<QVBoxLayout> m_areaColumn;
    // The facet area: which facet at which level it shows, what each of its parts shows, and
    // the parts that change on their own.
    struct Area {
        QString key;
        QString level;
        bool pending = false;
        bool split = false;
        QString body;
        QString sources;
        QString diagram;
        QPointer<QWidget> root;
        QPointer<QScrollArea> scroll;
        QPointer<QWidget> bodySlot;
        QPointer<QWidget> sourcesSlot;
        QPointer<QWidget> diagramSlot;
        QPointer<ResizableSplit> splitter;
        QPointer<ToolboxView> toolbox;
    };
    Area m_area;
    double m_splitRatio = -1;
    QList<QPointer<QWidget>> m_banners;
    QMap<QString, QPointer<QWidget>> m_levelButtons;
};

} // namespace ks::inline morvik
