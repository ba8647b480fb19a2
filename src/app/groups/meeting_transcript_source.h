#pragma once

#include "groups/meeting_rows_source.h"
#include "groups_state/board_artifact.h"
#include "groups_state/board_message.h"
#include "shared/not_null.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <vector>

namespace ks::inline project {

class BoardMeetingCubit;

// A board meeting's transcript as the transcript view reads it: its entries grouped by round in
// ascending order, each round opened by a divider ("── Synthesizing ──" for round 0 and below),
// every entry a reply under its speaker's name, avatar, colour and time; a synthesis with action
// markers as its section cards; then the proposals the meeting created and one closing line by
// its status. A poll that brings nothing changes nothing; new entries add rows, and only when
// they land between rows already listed (a closing line, an earlier round) are the rows listed
// again, keeping every widget of a row that stays.
class MeetingTranscriptSource : public MeetingRowsSource {
    Q_OBJECT
public:
    MeetingTranscriptSource(NotNull<BoardMeetingCubit> meetings, bool isDark, QObject* parent = nullptr);

    Role roleOf(const Message& message) const override;
    QString speakerName(const Message& reply) const override;
    std::optional<SpeakerLook> speakerLook(const Message& reply) const override;
    QWidget* buildAside(const Message& aside, QWidget* parent) const override;

    // The row key of the transcript entry at this position.
    static QString keyOf(int index);
    // The row key of the divider that opens this round.
    static QString roundKeyOf(int round);
    // "── Round n ──", or "── Synthesizing ──" for a round of 0 or below.
    static QString roundLabel(int round);
    // Whether an entry is the synthesizer's (its label or role is "synthesizer", any case).
    static bool isSynthesizer(const BoardMessage& entry);
    // The closing line now shown ("" when none): the completion summary, the failure or
    // pause banner, or the line of a running meeting without its dots.
    QString closingText() const { return m_closing; }
    static constexpr char kClosingKey[] = "closing";
    static constexpr char kProposalsKey[] = "proposals";

private:
    enum class Item { Entry, Divider, Structured, Proposals, Artifact, Closing, Deliberating };
    struct Listed {
        QString key;
        Item item;
        QString content;
        int index = -1; // the entry or artifact it shows
    };
    void follow();
    std::vector<Listed> listFor(const BoardMeeting& meeting, bool running) const;
    Message messageOf(const Listed& listed) const;

    QPointer<BoardMeetingCubit> m_meetings;
    bool m_dark;
    QString m_meetingId;
    QList<BoardMessage> m_entries;
    QList<BoardArtifact> m_artifacts;
    QString m_closing;
    QHash<QString, Item> m_items;
    QHash<QString, int> m_indexOf;
};

} // namespace ks::inline project
