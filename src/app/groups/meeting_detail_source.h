#pragma once

#include "groups/meeting_rows_source.h"
#include "groups_state/board_artifact.h"
#include "groups_state/board_message.h"

#include <QHash>
#include <QList>
#include <vector>

namespace ks::inline groups {

// The meeting detail's list as the shared transcript reads it: a divider wherever the round
// changes, one reply per message under its speaker's persona, then the artifacts under their
// own divider. The messages are the transcript's own reply rows, which it keeps in a pool and
// shows other messages in as the list scrolls; the dividers and artifacts are drawn here.
class MeetingDetailSource : public MeetingRowsSource {
    Q_OBJECT
public:
    explicit MeetingDetailSource(bool isDark, QObject* parent = nullptr);

    Role roleOf(const Message& message) const override;
    QString speakerName(const Message& reply) const override { return reply.agentName; }
    // The persona's glyph and colour, the time with its seconds, and the reply in a box tinted
    // with the persona's colour.
    std::optional<SpeakerLook> speakerLook(const Message& reply) const override;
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
        // What a divider or an artifact shows, so that one reading the same keeps its widget.
        QString content;
        int index = -1; // the message or artifact it shows
    };
    Message messageOf(const Listed& listed) const;

    bool m_dark;
    QList<BoardMessage> m_entries;
    QList<BoardArtifact> m_artifacts;
    std::vector<Listed> m_listed;
    QHash<QString, int> m_at; // key -> position in m_listed
};

} // namespace ks::inline groups
