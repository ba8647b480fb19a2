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
#include <memory>
#include <optional>

class QHBoxLayout;
class QStackedLayout;
class QVBoxLayout;

namespace ks::inline workspace {
class TabPoller;
}

namespace ks::inline morvik {

struct ToolboxMemory;

// One generated lesson: its facets in a list, the chosen facet's material at the chosen
// audience level, its diagram beside the lesson on wide layouts (repaired by the service
// when it does not render), its research sources, and the ways out of it: the chat and a
// Markdown file. While the lesson is still being generated it refreshes every 4 s.
class TopicContentViewer : public QWidget {
    Q_OBJECT
public:
    static const QStringList& levels();
    static const QStringList& canonicalFacets();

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
    void rebuildFacetList();
    void rebuildFacetArea(bool force);
    void updateBanners();
    void _ensurePoll();
    QCoro::Task<void> _refreshSilent();
    bool _stillGenerating() const;
    std::optional<QString> _hostRoot() const;

    QWidget* _facetView(const QString& key, QWidget* parent);
    QWidget* _facetBody(const QString& document, const QString& key, QWidget* parent);
    QWidget* _facetLoading(const QString& key, QWidget* parent);
    QWidget* _facetNavItem(const QString& key, const QString& shown, QWidget* parent);
    QWidget* _pendingFacetNavItem(const QString& key, const QString& shown, QWidget* parent);
    QWidget* _missing(QWidget* parent);
    QWidget* _aiDisclaimer(QWidget* parent);
    QWidget* _sourcesSection(const QString& facet, QWidget* parent);
    QWidget* _diagramPane(const QString& source, int height, QWidget* parent);
    QWidget* _dragChip(const QString& key);
    QWidget* markdown(const QString& text, bool withGlossary, QWidget* parent);
    QWidget* scrolling(QWidget* content, QWidget* parent);
    QString areaSignature() const;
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
    std::shared_ptr<ToolboxMemory> m_toolbox;

    QStackedLayout* m_pages;
    QPointer<QWidget> m_statePage;
    QPointer<QWidget> m_lessonPage;
    QPointer<QVBoxLayout> m_navColumn;
    QPointer<QWidget> m_navContent;
    QPointer<QVBoxLayout> m_areaColumn;
    QPointer<QWidget> m_areaContent;
    QString m_areaSignature;
    QList<QPointer<QWidget>> m_banners;
    QMap<QString, QPointer<QWidget>> m_levelButtons;
};

} // namespace ks::inline morvik
