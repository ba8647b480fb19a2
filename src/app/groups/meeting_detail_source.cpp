/*
 * Turns a meeting's messages and artifacts into the flat list of rows that the shared transcript
 * displays. show() builds the rows, indexes them by key and hands them to the base class as
 * messages whose id is that key. The transcript's later questions about a message (its role, its
 * speaker's look, its widget) are answered by looking the id up in m_at and reading the row in
 * m_listed. The rows point into m_entries and m_artifacts by index, so show() replaces these
 * together.
 */
#include "groups/meeting_detail_source.h"

#include "groups/board_artifact_card.h"
#include "groups/meeting_detail_view.h"
#include "theme/app_theme.h"
#include "ui/glyph_label.h"
#include "ui/text_label.h"

#include <QLabel>

namespace ks::inline groups {

namespace {

// The rows of a transcript are made as they scroll in, so they colour their labels through the
// palette and draw their own fills: a style sheet per widget costs more than the rest of a row.
QLabel* divider(const QString& label, bool dark, QWidget* parent) {
    auto* l = new TextLabel(label, parent);
    l->setObjectName(QStringLiteral("detailDivider"));
    l->setAlignment(Qt::AlignCenter);
    QFont face = l->font();
    face.setPixelSize(11);
    l->setFont(face);
    l->setContentsMargins(0, 6, 0, 6);
    tintText(l, AppTheme::muted(dark));
    return l;
}

} // namespace

MeetingDetailSource::MeetingDetailSource(bool isDark, QObject* parent)
    : MeetingRowsSource(parent), m_dark(isDark) {}

// An id that is not in the current list counts as an aside, as do dividers and artifacts.
TranscriptSource::Role MeetingDetailSource::roleOf(const Message& message) const {
    const int at = m_at.value(message.id, -1);
    return at >= 0 && m_listed[size_t(at)].item == Item::Bubble ? Role::Reply : Role::Aside;
}

std::optional<SpeakerLook> MeetingDetailSource::speakerLook(const Message& reply) const {
    const int at = m_at.value(reply.id, -1);
    if (at < 0 || m_listed[size_t(at)].item != Item::Bubble || m_listed[size_t(at)].index >= m_entries.size())
        return std::nullopt;
    const BoardMessage& entry = m_entries[m_listed[size_t(at)].index];
    const MeetingDetailView::Persona persona = MeetingDetailView::personaOf(entry.role);
    SpeakerLook look;
    look.glyph = persona.icon;
    look.colour = persona.colour;
    look.time = entry.timestamp.toString(QStringLiteral("HH:mm:ss"));
    look.box = persona.colour;
    look.box.setAlphaF(m_dark ? 0.14F : 0.07F);
    return look;
}

QString MeetingDetailSource::roundLabel(int round) {
    return round == 0 ? QStringLiteral("── Synthesizing ──")
                      : QStringLiteral("── Round ") + QString::number(round) + QStringLiteral(" ──");
}

QStringList MeetingDetailSource::dividerLabels() const {
    QStringList out;
    for (const Listed& l : m_listed) {
        if (l.item == Item::Divider)
            out << l.content;
    }
    return out;
}

// Bubbles give null here because the transcript draws replies itself; an unknown id or an artifact
// index past the end gives null too.
QWidget* MeetingDetailSource::buildAside(const Message& aside, QWidget* parent) const {
    const int at = m_at.value(aside.id, -1);
    if (at < 0)
        return nullptr;
    const Listed& l = m_listed[size_t(at)];
    switch (l.item) {
    case Item::Divider:
        return divider(l.content, m_dark, parent);
    case Item::Bubble:
        break;
    case Item::Artifact:
        return l.index < m_artifacts.size()
                   ? new project::BoardArtifactCard(m_artifacts[l.index], m_dark, parent)
                   : nullptr;
    }
    return nullptr;
}

// Reads m_entries without a bounds check, so a bubble passed in must come from the show() call
// that set m_entries.
Message MeetingDetailSource::messageOf(const Listed& listed) const {
    Message m;
    m.id = listed.key;
    m.isRead = true;
    m.messageType = QStringLiteral("agent");
    if (listed.item == Item::Bubble) {
        const BoardMessage& entry = m_entries[listed.index];
        m.content = entry.content;
        m.senderId = entry.role;
        m.timestamp = entry.timestamp;
        m.agentName = entry.speaker();
    } else {
        m.content = listed.content;
    }
    return m;
}

void MeetingDetailSource::show(const QList<BoardMessage>& entries, const QList<BoardArtifact>& artifacts) {
    m_entries = entries;
    m_artifacts = artifacts;
    std::vector<Listed> next;
    // Upper bound: a divider and a bubble for each message, the artifacts, and their one divider.
    next.reserve(size_t(entries.size() * 2 + artifacts.size() + 1));
    for (int i = 0; i < entries.size(); ++i) {
        const BoardMessage& m = entries[i];
        // Rounds 1, 1, 2 give divider-0, entry-0, entry-1, divider-2, entry-2. Keys come from the
        // position in the transcript, so a longer or shorter prefix of the same transcript keeps
        // the keys of the rows it shares.
        if (i == 0 || entries[i - 1].round != m.round)
            next.push_back(
                {QStringLiteral("divider-") + QString::number(i), Item::Divider, roundLabel(m.round), i});
        next.push_back({QStringLiteral("entry-") + QString::number(i), Item::Bubble, QString(), i});
    }
    if (!artifacts.isEmpty()) {
        next.push_back(
            {QStringLiteral("artifacts"), Item::Divider, QStringLiteral("── Artifacts Created ──")});
        for (int i = 0; i < artifacts.size(); ++i) {
            const BoardArtifact& a = artifacts[i];
            // The content is not displayed as text: it joins what identifies the artifact's look,
            // so a changed type, priority or title makes the row read differently.
            next.push_back({QStringLiteral("artifact-") + QString::number(i), Item::Artifact,
                            a.artifactType + u'\n' + a.priority.value_or(QString()) + u'\n' + a.title, i});
        }
    }
    m_at.clear();
    for (size_t i = 0; i < next.size(); ++i)
        m_at.insert(next[i].key, int(i));
    m_listed = std::move(next);
    std::vector<Row> rows;
    rows.reserve(m_listed.size());
    for (const Listed& l : m_listed)
        rows.push_back({messageOf(l), int(l.item)});
    // Comes last, so that lookups made while the rows are taken over find the new m_at and
    // m_listed.
    showRows(std::move(rows));
}

} // namespace ks::inline groups

#include "moc_meeting_detail_source.cpp"
