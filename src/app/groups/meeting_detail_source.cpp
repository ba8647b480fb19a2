#include "groups/meeting_detail_source.h"

#include "groups/board_artifact_card.h"
#include "groups/meeting_detail_view.h"
#include "theme/app_theme.h"
#include "transcript/llm_response_widget.h"
#include "ui/glyph_label.h"
#include "ui/text_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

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

// A persona's glyph on a tinted disc.
class Avatar : public TextLabel {
public:
    Avatar(char16_t glyph, const QColor& colour, QWidget* parent)
        : TextLabel(QString(QChar(glyph)), parent), m_fill(colour) {
        m_fill.setAlphaF(0.18F);
        QFont face(AppTheme::iconFontFamily());
        face.setPixelSize(15);
        setFont(face);
        tintText(this, colour);
        setAlignment(Qt::AlignCenter);
        setFixedSize(26, 26);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_fill);
            painter.drawEllipse(QRectF(rect()));
        }
        TextLabel::paintEvent(event);
    }

private:
    QColor m_fill;
};

// The rounded tinted box a message's text sits in.
class BubbleBox : public QFrame {
public:
    BubbleBox(const QColor& fill, QWidget* parent) : QFrame(parent), m_fill(fill) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }

private:
    QColor m_fill;
};

QWidget* bubble(const BoardMessage& m, bool dark, QWidget* parent) {
    const MeetingDetailView::Persona persona = MeetingDetailView::personaOf(m.role);
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("detailBubble"));
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 2, 0, 2);
    auto* top = new QHBoxLayout;
    top->addWidget(new Avatar(persona.icon, persona.colour, w));
    auto* name = new TextLabel(m.speaker(), w);
    name->setTextFormat(Qt::PlainText);
    QFont bold = name->font();
    bold.setWeight(QFont::DemiBold);
    name->setFont(bold);
    tintText(name, persona.colour);
    top->addWidget(name, 1);
    auto* time = new TextLabel(m.timestamp.toString(QStringLiteral("HH:mm:ss")), w);
    QFont small = time->font();
    small.setPixelSize(11);
    time->setFont(small);
    tintText(time, AppTheme::muted(dark));
    top->addWidget(time);
    column->addLayout(top);
    QColor fill = persona.colour;
    fill.setAlphaF(dark ? 0.14F : 0.07F);
    auto* box = new BubbleBox(fill, w);
    box->setObjectName(QStringLiteral("detailBubbleBox"));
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
