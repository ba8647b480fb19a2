#pragma once

#include "morvik/morvik_look.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QBoxLayout;
class QVBoxLayout;

namespace ks::inline morvik {

class ToolboxExamples;

// One element of a lesson's toolbox text.
struct TbItem {
    QString kind; // "header", "tool" or "note"
    QString text;
    QString description;
    bool operator==(const TbItem&) const = default;
};

// The body of a lesson's toolbox facet: headings, notes and one expandable card per tool
// whose usage example at the chosen level is fetched when the card is first opened. A card
// changes in place when its example arrives: the others, and the focus, stay as they are.
class ToolboxView : public QWidget {
    Q_OBJECT
public:
    ToolboxView(QString text, QString level, QMap<QString, QString> toolExamples, ToolboxExamples& examples,
                bool dark, QWidget* parent = nullptr);

    static std::vector<TbItem> _parse(const QString& text);
    // "<level>|<tool>"
    QString _key(const QString& name) const;
    // The example shown for a tool: fetched for this toolbox, else sent with the topic; none
    // when both are empty.
    std::optional<QString> _exampleFor(const QString& name) const;
    void _fetch(const QString& name);
    // Opens or closes the card at `index` of the parsed items, as a tap on it does.
    void toggleCard(int index);
    // The examples sent with a refreshed topic: the cards they change are updated.
    void setSentExamples(const QMap<QString, QString>& toolExamples);

private:
    struct Card {
        QString tool;
        QPointer<QWidget> card;
        QPointer<QBoxLayout> headRow;
        QPointer<QWidget> indicator;
        QPointer<QWidget> arrow;
        QPointer<QWidget> body;
        QString shown; // what the card shows now, to leave it alone when nothing changed
    };
    void build();
    void updateCard(int index);
    QWidget* _toolTile(const TbItem& item, int index, QWidget* parent);
    QWidget* cardBody(const QString& name, const std::optional<QString>& example, QWidget* parent);

    QString m_text;
    QString m_level;
    QMap<QString, QString> m_toolExamples;
    QPointer<ToolboxExamples> m_examples;
    MorvikLook m_look;
    QSet<int> m_expanded;
    QMap<int, Card> m_cards;
};

} // namespace ks::inline morvik
