#include "groups/meeting_detail_source.h"

#include "groups/board_artifact_card.h"
#include "groups/meeting_detail_view.h"
#include "theme/app_theme.h"
#include "transcript/llm_response_widget.h"
#include "ui/text_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ks::inline groups {

namespace {

QLabel* divider(const QString& label, bool dark, QWidget* parent) {
    auto* l = new TextLabel(label, parent);
    l->setObjectName(QStringLiteral("detailDivider"));
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; padding: 6px 0;")
                         .arg(AppTheme::css(AppTheme::muted(dark))));
    return l;
}

QWidget* bubble(const BoardMessage& m, bool dark, QWidget* parent) {
    const MeetingDetailView::Persona persona = MeetingDetailView::personaOf(m.role);
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("detailBubble"));
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 2, 0, 2);
    auto* top = new QHBoxLayout;
    auto* avatar = new TextLabel(QString(QChar(persona.icon)), w);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFixedSize(26, 26);
    avatar->setStyleSheet(
        QStringLiteral("border-radius: 13px; background: %1; color: %2; font-family: \"%3\"; "
                       "font-size: 15px;")
            .arg(AppTheme::css(persona.colour, 0.18), AppTheme::css(persona.colour),
                 AppTheme::iconFontFamily()));
    top->addWidget(avatar);
    auto* name = new TextLabel(m.speaker(), w);
    name->setTextFormat(Qt::PlainText);
    name->setStyleSheet(QStringLiteral("font-weight: 600; color: %1;").arg(AppTheme::css(persona.colour)));
    top->addWidget(name, 1);
    auto* time = new TextLabel(m.timestamp.toString(QStringLiteral("HH:mm:ss")), w);
    time->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px;").arg(AppTheme::css(AppTheme::muted(dark))));
    top->addWidget(time);
    column->addLayout(top);
    auto* box = new QFrame(w);
    box->setObjectName(QStringLiteral("detailBubbleBox"));
    box->setStyleSheet(QStringLiteral("QFrame#detailBubbleBox { border-radius: 10px; background: %1; }")
                           .arg(AppTheme::css(persona.colour, dark ? 0.14 : 0.07)));
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(10, 6, 10, 6);
    inner->addWidget(new LLMResponseWidget(m.content, std::nullopt, box));
    auto* indent = new QHBoxLayout;
    indent->setContentsMargins(32, 0, 0, 0);
    indent->addWidget(box);
    column->addLayout(indent);
    return w;
}

} // namespace

MeetingDetailSource::MeetingDetailSource(bool isDark, QObject* parent)
    : TranscriptSource(parent), m_dark(isDark) {}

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

QWidget* MeetingDetailSource::buildAside(const Message& aside, QWidget* parent) const {
    const int at = m_at.value(aside.id, -1);
    if (at < 0)
        return nullptr;
    const Listed& l = m_listed[size_t(at)];
    switch (l.item) {
    case Item::Divider:
        return divider(l.content, m_dark, parent);
    case Item::Bubble:
        return l.index < m_entries.size() ? bubble(m_entries[l.index], m_dark, parent) : nullptr;
    case Item::Artifact:
        return l.index < m_artifacts.size() ? new project::BoardArtifactCard(m_artifacts[l.index], parent)
                                            : nullptr;
    }
    return nullptr;
}

Message MeetingDetailSource::messageOf(const Listed& listed) const {
    Message m;
    m.id = listed.key;
    m.content = listed.content;
    m.isRead = true;
    m.messageType = QStringLiteral("agent");
    return m;
}

void MeetingDetailSource::show(const QList<BoardMessage>& entries, const QList<BoardArtifact>& artifacts) {
    m_entries = entries;
    m_artifacts = artifacts;
    std::vector<Listed> next;
    next.reserve(size_t(entries.size() * 2 + artifacts.size() + 1));
    for (int i = 0; i < entries.size(); ++i) {
        const BoardMessage& m = entries[i];
        if (i == 0 || entries[i - 1].round != m.round)
            next.push_back(
                {QStringLiteral("divider-") + QString::number(i), Item::Divider, roundLabel(m.round), i});
        // Everything the bubble shows, so that a message rewritten gets its row built again.
        next.push_back({QStringLiteral("entry-") + QString::number(i), Item::Bubble,
                        m.content + u'\n' + m.speaker() + u'\n' + m.role + u'\n' +
                            m.timestamp.toString(QStringLiteral("HH:mm:ss")),
                        i});
    }
    if (!artifacts.isEmpty()) {
        next.push_back(
            {QStringLiteral("artifacts"), Item::Divider, QStringLiteral("── Artifacts Created ──")});
        for (int i = 0; i < artifacts.size(); ++i) {
            const BoardArtifact& a = artifacts[i];
            next.push_back({QStringLiteral("artifact-") + QString::number(i), Item::Artifact,
                            a.artifactType + u'\n' + a.priority.value_or(QString()) + u'\n' + a.title, i});
        }
    }
    m_at.clear();
    for (size_t i = 0; i < next.size(); ++i)
        m_at.insert(next[i].key, int(i));
    // The rows listed so far are the start of the new list: rows that read differently are told
    // one by one and new ones added at the end.
    bool prefix = next.size() >= m_listed.size();
    for (size_t i = 0; prefix && i < m_listed.size(); ++i)
        prefix = m_listed[i].key == next[i].key;
    if (prefix) {
        bool anyChange = false;
        for (const Listed& l : next) {
            const Message m = messageOf(l);
            const Message* shown = m_messages.find(l.key);
            if (shown && *shown == m)
                continue;
            anyChange = true;
            if (!m_messages.insert(l.key, m))
                Q_EMIT messageChanged(l.key);
        }
        m_listed = std::move(next);
        if (anyChange)
            Q_EMIT changed();
        return;
    }
    // Rows came between those listed, or went: list them again. A row that stays keeps its
    // message as it was, so the transcript keeps its widget and height.
    InsertionOrderedMap<QString, Message> messages;
    for (const Listed& l : next) {
        const Message m = messageOf(l);
        const Message* shown = m_messages.find(l.key);
        messages.insert(l.key, shown && *shown == m ? *shown : m);
    }
    m_messages = std::move(messages);
    m_listed = std::move(next);
    Q_EMIT reset();
    Q_EMIT changed();
}

} // namespace ks::inline groups

#include "moc_meeting_detail_source.cpp"
