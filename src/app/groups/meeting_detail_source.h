#pragma once

#include "groups_state/board_artifact.h"
#include "groups_state/board_message.h"
#include "transcript/transcript_source.h"

#include <QHash>
#include <QList>
#include <vector>

namespace ks::inline groups {

// The meeting detail's list as the shared transcript reads it: a divider wherever the round
// changes, one bubble per message in the speaker's persona, then the artifacts under their own
// divider. Every row is drawn by this source. Showing the list again tells the transcript only
// what changed: rows added at the end are added, a row that reads differently is told alone,
// and only rows that came between or went list the rows again (each row that stays keeps its
// widget).
class MeetingDetailSource : public TranscriptSource {
    Q_OBJECT
public:
    explicit MeetingDetailSource(bool isDark, QObject* parent = nullptr);

    const InsertionOrderedMap<QString, Message>& messages() const override { return m_messages; }
    Role roleOf(const Message&) const override { return Role::Aside; }
    QString speakerName(const Message& reply) const override { return reply.agentName; }
    QWidget* buildAside(const Message& aside, QWidget* parent) const override;

    // Lists these messages, then these artifacts (none: no artifacts section).
    void show(const QList<BoardMessage>& entries, const QList<BoardArtifact>& artifacts);
    // "── Round n ──", or "── Synthesizing ──" for round 0.
    static QString roundLabel(int round);
    QStringList dividerLabels() const;
    int bubbleCount() const { return int(m_entries.size()); }

private:
    enum class Item { Divider, Bubble, Artifact };
    struct Listed {
        QString key;
        Item item;
        QString content; // what the row shows, so that a row reading the same keeps its widget
        int index = -1;  // the message or artifact it shows
    };
    Message messageOf(const Listed& listed) const;

    bool m_dark;
    QList<BoardMessage> m_entries;
    QList<BoardArtifact> m_artifacts;
    std::vector<Listed> m_listed;
    QHash<QString, int> m_at; // key -> position in m_listed
    InsertionOrderedMap<QString, Message> m_messages;
};

} // namespace ks::inline groups
