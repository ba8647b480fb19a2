#pragma once

#include "morvik/morvik_look.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace ks::inline api {
class BackendSession;
}

namespace ks::inline morvik {

// One element of a lesson's toolbox text.
struct TbItem {
    QString kind; // "header", "tool" or "note"
    QString text;
    QString description;
    bool operator==(const TbItem&) const = default;
};

// The usage examples this lesson's toolbox asked the service for, kept while the toolbox
// facet stays selected (across levels: the keys carry the level).
struct ToolboxMemory {
    QMap<QString, QString> examples;
    QSet<QString> loading;
    QMap<QString, QString> errors;
};

// The body of a lesson's toolbox facet: headings, notes and one expandable card per tool
// whose usage example at the chosen level is fetched when the card is first opened.
class ToolboxView : public QWidget {
    Q_OBJECT
public:
    ToolboxView(QString text, QString topicId, QString level, QMap<QString, QString> toolExamples,
                std::shared_ptr<ToolboxMemory> memory, api::BackendSession* backend, bool dark,
                QWidget* parent = nullptr);

    static std::vector<TbItem> _parse(const QString& text);
    // "<level>|<tool>"
    QString _key(const QString& name) const;
    // The example shown for a tool: fetched by this view, else sent with the topic; none when
    // both are empty.
    std::optional<QString> _exampleFor(const QString& name) const;
    void _fetch(const QString& name);
    // Opens or closes the card at `index` of the parsed items, as a tap on it does.
    void toggleCard(int index);

private:
    void rebuild();
    QWidget* _toolTile(const TbItem& item, int index, QWidget* parent);
    QCoro::Task<void> fetchExample(QString name);

    QString m_text;
    QString m_topicId;
    QString m_level;
    QMap<QString, QString> m_toolExamples;
    std::shared_ptr<ToolboxMemory> m_memory;
    QPointer<api::BackendSession> m_backend;
    MorvikLook m_look;
    QSet<int> m_expanded;
    QVBoxLayout* m_column;
    QPointer<QWidget> m_content;
};

} // namespace ks::inline morvik
