#include "transcript/llm_response_widget.h"

#include "ks_ui_kit/ks_ui_renderer.h"
#include "markdown/markdown_elements.h"
#include "shared/cubit.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "transcript/plan_confirm_card.h"
#include "transcript/reply_actions.h"
#include "ui/grow_in_place.h"
#include "ui/provider_set.h"
#include "ui/snack.h"
#include "ui/text_label.h"
#include "widgets/markdown_body.h"
#include "widgets/web_search_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace ks::inline transcript {

namespace {

constexpr int kFrameMs = 16;

QString rgba(QColor c, double alpha = -1) {
    if (alpha >= 0)
        c.setAlphaF(alpha);
    return c.name(QColor::HexArgb);
}

// Two block lists have the same shape when only the text of their prose differs: the views
// stay and the prose grows.
bool sameShape(const QList<ReplyBlock>& a, const QList<ReplyBlock>& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].gapBefore != b[i].gapBefore || a[i].glossary != b[i].glossary)
            return false;
        if (a[i].kind != ReplyBlock::Kind::Markdown && !(a[i] == b[i]))
            return false;
    }
    return true;
}

// The reply's column answers for a width even when nothing in it does (a reply of only a UI
// block, a code block or a diagram): the reply's own layout is what the row's layouts ask,
// and a layout without an answer gave the reply no height at all.
class ReplyColumn : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        if (QVBoxLayout::hasHeightForWidth())
            return QVBoxLayout::heightForWidth(width);
        return QVBoxLayout::sizeHint().height();
    }
};

} // namespace

LLMResponseWidget::LLMResponseWidget(QString content, std::optional<QMap<QString, QString>> glossary,
                                     QWidget* parent)
    : QWidget(parent), m_glossary(std::move(glossary)) {
    setObjectName(QStringLiteral("llmResponse"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Draws nothing itself; a reply that grows at its end paints only what is new.
    GrowInPlace::keepContents(this);
    m_column = new ReplyColumn(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_frame = new QTimer(this);
    m_frame->setSingleShot(true);
    connect(m_frame, &QTimer::timeout, this, &LLMResponseWidget::renderContent);
    connect(&AppliedTheme::instance(), &AppliedTheme::changed, this, [this] {
        if (AppliedTheme::instance().isDark() != m_dark)
            rebuild();
    });
    m_content = std::move(content);
    renderContent();
}

void LLMResponseWidget::setContent(const QString& content) {
    setStreaming(false);
    if (leaveLayout()) {
        m_content = content;
        scheduleRender();
        return;
    }
    takeText(content);
}

void LLMResponseWidget::growContent(QStringView content) {
    setStreaming(true);
    if (leaveLayout()) {
        m_content = content.toString();
        scheduleRender();
        return;
    }
    growText(content);
}

void LLMResponseWidget::showLayout(const ReplyLayout& layout, QStringView text) {
    if (m_layout && *m_layout == layout) {
        growText(text);
        return;
    }
    // Other records: the blocks are laid out again around the text.
    m_layout = layout;
    m_content = text.toString();
    m_onlyAppended = false;
    scheduleRender();
}

void LLMResponseWidget::setStreaming(bool streaming) {
    if (streaming == m_streaming)
        return;
    m_streaming = streaming;
    // A rendering that waits for the next frame tells the views itself.
    if (!m_dirty)
        applyStreaming();
}

void LLMResponseWidget::applyStreaming() {
    bool changed = false;
    for (QWidget* v : std::as_const(m_views))
        if (auto* body = qobject_cast<MarkdownBody*>(v))
            changed = body->setStreaming(m_streaming) || changed;
    if (changed)
        updateGeometry();
}

bool LLMResponseWidget::leaveLayout() {
    if (!m_layout)
        return false;
    // The text shown from now on is a whole reply, read again from its start.
    m_layout.reset();
    m_textAt = -1;
    m_onlyAppended = false;
    return true;
}

void LLMResponseWidget::takeText(const QString& content) {
    const qsizetype before = m_content.size();
    if (content.size() == before) {
        if (content == m_content)
            return;
        m_content = content;
        m_onlyAppended = false;
    } else if (content.size() > before && QStringView(content).left(before) == m_content) {
        // A streaming reply grows by its end. The view appends to a copy of its own: sharing
        // the sender's text would make the sender copy all of it on its next append.
        m_content.append(QStringView(content).mid(before));
    } else {
        m_content = content;
        m_onlyAppended = false;
    }
    scheduleRender();
}

void LLMResponseWidget::growText(QStringView content) {
    // Where the old text ends is compared, not all of it: a text that started again (a
    // restarted reply) differs there in practice, and a whole compare per token would cost
    // what the reply has grown to.
    constexpr qsizetype kSeam = 16;
    const qsizetype before = m_content.size();
    const qsizetype seam = qMin(before, kSeam);
    if (content.size() < before || content.mid(before - seam, seam) != QStringView(m_content).right(seam)) {
        takeText(content.toString());
        return;
    }
    if (content.size() == before)
        return;
    m_content.append(content.mid(before));
    scheduleRender();
}

void LLMResponseWidget::scheduleRender() {
    m_dirty = true;
    // At most one rendering per frame: a burst of tokens is drawn together.
    if (m_sinceRender.isValid() && m_sinceRender.elapsed() < kFrameMs) {
        if (!m_frame->isActive())
            m_frame->start(int(kFrameMs - m_sinceRender.elapsed()));
        return;
    }
    renderContent();
}

void LLMResponseWidget::flushPending() {
    if (m_dirty || m_frame->isActive()) {
        m_frame->stop();
        renderContent();
    }
}

void LLMResponseWidget::renderContent() {
    m_sinceRender.start();
    m_dirty = false;
    const bool dark = AppliedTheme::instance().isDark();
    if (m_layout) {
        renderLayout(dark);
        return;
    }
    if (onlyProseGrew() && !m_views.isEmpty() && dark == m_dark) {
        // The prose grows by what arrived; nothing before it is read again.
        applyStreaming();
        const QStringView added = QStringView(m_content).mid(m_renderedSize);
        m_blocks[0].text.append(added);
        static_cast<MarkdownBody*>(m_views[0])->appendText(added);
        m_renderedSize = m_content.size();
        updateGeometry();
        return;
    }
    // What the whole reply may hold is looked at again from its start. A reply that can hold
    // no record is its prose alone: the searches for each kind of record read all of it again,
    // a large share of showing a long reply.
    m_mayHoldRecord = false;
    m_recordScanned = 0;
    m_fenceToCheck = 0;
    QList<ReplyBlock> blocks;
    if (mayHoldRecord()) {
        blocks = ReplyBlocks::parse(m_content);
    } else {
        ReplyBlock prose;
        prose.text = m_content;
        prose.glossary = true;
        blocks.append(std::move(prose));
    }
    m_renderedSize = m_content.size();
    m_onlyAppended = true;
    showBlocks(std::move(blocks), dark);
}

void LLMResponseWidget::renderLayout(bool dark) {
    // The records stay as they came; only the text between them is read, by what arrived.
    if (m_onlyAppended && m_textAt >= 0 && m_renderedSize > 0 && m_content.size() > m_renderedSize &&
        !m_views.isEmpty() && dark == m_dark) {
        applyStreaming();
        const QStringView added = QStringView(m_content).mid(m_renderedSize);
        m_blocks[m_textAt].text.append(added);
        static_cast<MarkdownBody*>(m_views[m_textAt])->appendText(added);
        m_renderedSize = m_content.size();
        updateGeometry();
        return;
    }
    int textAt = -1;
    QList<ReplyBlock> blocks = m_layout->blocksWith(m_content, &textAt);
    m_textAt = textAt;
    m_renderedSize = m_content.size();
    m_onlyAppended = true;
    showBlocks(std::move(blocks), dark);
}

void LLMResponseWidget::showBlocks(QList<ReplyBlock> blocks, bool dark) {
    if (!m_views.isEmpty() && dark == m_dark && sameShape(blocks, m_blocks)) {
        applyStreaming();
        for (qsizetype i = 0; i < blocks.size(); ++i)
            if (blocks[i].kind == ReplyBlock::Kind::Markdown && blocks[i].text != m_blocks[i].text)
                static_cast<MarkdownBody*>(m_views[i])->setText(blocks[i].text);
        m_blocks = std::move(blocks);
        updateGeometry();
        return;
    }
    m_blocks = std::move(blocks);
    rebuild();
}

bool LLMResponseWidget::onlyProseGrew() {
    // A reply that is plain prose stays plain while nothing in it can become a record: detection
    // then needs no second pass over the whole reply. Code with its braces and fences is prose
    // too, as long as the reply does not start with a brace and holds no record's type marker,
    // no separator, no leaked tool call and no fence whose content starts like a record.
    if (m_blocks.size() != 1 || m_blocks[0].kind != ReplyBlock::Kind::Markdown || m_renderedSize <= 0 ||
        !m_onlyAppended || m_content.size() <= m_renderedSize)
        return false;
    return !mayHoldRecord();
}

namespace {

// Whether a record's marker stands in the text: one look at each character, where a search for
// each marker read a long reply (a 2,000-line block) three times before its first frame.
bool holdsMarker(QStringView text) {
    const QLatin1String type("__type");
    const QLatin1String propose("propose");
    const QStringView separator(ReplyBlocks::kSeparatorMarker);
    const QChar* const data = text.data();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        if (c != u'_' && c != u'p' && c != separator.front())
            continue;
        const QStringView rest = text.sliced(i);
        if ((c == u'_' && rest.startsWith(type)) || (c == u'p' && rest.startsWith(propose)) ||
            rest.startsWith(separator))
            return true;
    }
    return false;
}

} // namespace

bool LLMResponseWidget::mayHoldRecord() {
    if (m_mayHoldRecord)
        return true;
    // Read from a little before where the last look stopped: a marker may span the two.
    constexpr qsizetype kOverlap = 32;
    const qsizetype size = m_content.size();
    if (m_recordScanned == 0) {
        qsizetype first = 0;
        while (first < size && m_content[first].isSpace())
            ++first;
        m_mayHoldRecord = first < size && m_content[first] == QLatin1Char('{');
    }
    const qsizetype from = qMax(qsizetype(0), qMin(m_recordScanned - kOverlap, m_fenceToCheck));
    const QStringView tail = QStringView(m_content).mid(from);
    m_mayHoldRecord = m_mayHoldRecord || holdsMarker(tail);
    // A fence tagged as data (or not tagged) whose content starts with a brace, or with the
    // first word of a widget written as YAML.
    m_fenceToCheck = size;
    for (qsizetype at = tail.indexOf(QLatin1String("```")); at >= 0 && !m_mayHoldRecord;
         at = tail.indexOf(QLatin1String("```"), at + 3)) {
        qsizetype i = from + at + 3;
        const qsizetype tagStart = i;
        while (i < size && m_content[i].isLetter())
            ++i;
        const QStringView tag = QStringView(m_content).mid(tagStart, i - tagStart);
        if (!(tag.isEmpty() || tag == QLatin1String("json") || tag == QLatin1String("yaml") ||
              tag == QLatin1String("yml")))
            continue;
        while (i < size && m_content[i].isSpace())
            ++i;
        const QStringView rest = QStringView(m_content).mid(i, 6);
        if (rest.size() < 6 && QLatin1String("widget").startsWith(rest) &&
            !rest.startsWith(QLatin1Char('{'))) {
            // What the fence holds has not come yet: looked at again next time.
            m_fenceToCheck = qMin(m_fenceToCheck, from + at);
            break;
        }
        m_mayHoldRecord = rest.startsWith(QLatin1Char('{')) || rest == QLatin1String("widget");
    }
    m_recordScanned = size;
    return m_mayHoldRecord;
}

void LLMResponseWidget::rebuild() {
    m_dark = AppliedTheme::instance().isDark();
    for (QWidget* v : m_views) {
        m_column->removeWidget(v);
        v->hide();
        v->deleteLater();
    }
    m_views.clear();
    while (QLayoutItem* item = m_column->takeAt(0))
        delete item;
    for (const ReplyBlock& block : m_blocks) {
        if (block.gapBefore > 0 && !m_views.isEmpty())
            m_column->addSpacing(block.gapBefore);
        QWidget* view = viewFor(block);
        m_views.append(view);
        m_column->addWidget(view);
    }
    // The row around the reply is measured again now: a reply of only a UI block, a code block
    // or a diagram has no prose view that would ask for it, and kept the height it had empty.
    GrowInPlace::refit(this);
}

QWidget* LLMResponseWidget::viewFor(const ReplyBlock& block) {
    switch (block.kind) {
    case ReplyBlock::Kind::Markdown: {
        auto* body = new MarkdownBody(m_dark, this);
        body->setGlossary(block.glossary ? Glossary::from(m_glossary) : std::nullopt);
        connect(body, &MarkdownBody::shiftedAbove, this, &LLMResponseWidget::shiftedAbove);
        body->setStreaming(m_streaming);
        body->setText(block.text);
        return body;
    }
    case ReplyBlock::Kind::WebSearch:
        return new WebSearchCard(block.record, m_dark, this);
    case ReplyBlock::Kind::PlanProposal: {
        QPointer<LLMResponseWidget> self(this);
        PlanConfirmCard::Target target;
        target.agentName = [self]() -> QString {
            ReplyActions* actions = self ? lookup<ReplyActions>(self) : nullptr;
            return actions ? actions->targetAgentName() : QString();
        };
        target.send = [self](const QString& text) -> std::optional<QString> {
            if (!self)
                return QStringLiteral("The reply is no longer shown.");
            return self->sendAsUser(text);
        };
        auto* card = new PlanConfirmCard(block.record, m_dark, std::move(target), this);
        auto* row = new QWidget(this);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(card);
        h->addStretch(1);
        return row;
    }
    case ReplyBlock::Kind::UiBlock: {
        QPointer<LLMResponseWidget> self(this);
        auto* view = new KsUiRenderer(
            block.record,
            [self](const QString& text) {
                if (!self || text.isEmpty())
                    return;
                // The block stays as it is; a send that cannot start says why.
                if (const std::optional<QString> failure = self->sendAsUser(text))
                    Snack::show(self, *failure, 3000, true);
            },
            this);
        view->setObjectName(QStringLiteral("uiBlock"));
        return view;
    }
    case ReplyBlock::Kind::Error: {
        auto* view = new TextLabel(block.text, this);
        view->setObjectName(QStringLiteral("replyError"));
        // A provider's error body follows the sign: its markup must show as written.
        view->setTextFormat(Qt::PlainText);
        view->setWordWrap(true);
        view->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(AppTheme::errorText(m_dark))));
        return view;
    }
    }
    return new QWidget(this);
}

std::optional<QString> LLMResponseWidget::sendAsUser(const QString& text) {
    Q_EMIT sendRequested(text);
    ReplyActions* actions = lookup<ReplyActions>(this);
    if (!actions)
        return QStringLiteral("No conversation is open to send this to.");
    return actions->sendAsUser(text);
}

QList<MarkdownBody*> LLMResponseWidget::markdownBodies() const {
    QList<MarkdownBody*> out;
    for (QWidget* v : m_views)
        if (auto* body = qobject_cast<MarkdownBody*>(v))
            out << body;
    return out;
}

std::optional<LLMResponseWidget::ProsePlace> LLMResponseWidget::prosePlaceAt(int y) const {
    const QList<MarkdownBody*> bodies = markdownBodies();
    for (int i = 0; i < int(bodies.size()); ++i) {
        MarkdownBody* body = bodies[i];
        const int top = body->mapTo(this, QPoint()).y();
        if (y < top || y >= top + body->height())
            continue;
        const qsizetype piece = body->pieceAt(y - top);
        if (piece < 0)
            return std::nullopt;
        return ProsePlace{i, piece, y - top - body->pieceRect(piece).top()};
    }
    return std::nullopt;
}

std::optional<int> LLMResponseWidget::yOf(const ProsePlace& place) const {
    const QList<MarkdownBody*> bodies = markdownBodies();
    if (place.body < 0 || place.body >= int(bodies.size()))
        return std::nullopt;
    MarkdownBody* body = bodies[place.body];
    if (place.piece < 0 || place.piece >= body->pieceCount())
        return std::nullopt;
    return body->mapTo(this, QPoint()).y() + body->pieceRect(place.piece).top() + place.delta;
}

int LLMResponseWidget::takeShiftAbove() {
    int shift = 0;
    for (QWidget* v : std::as_const(m_views))
        if (auto* body = qobject_cast<MarkdownBody*>(v))
            shift += body->takeShiftAbove();
    return shift;
}

QString LLMResponseWidget::plainText() const {
    QStringList parts;
    for (QWidget* v : m_views) {
        if (auto* body = qobject_cast<MarkdownBody*>(v))
            parts << body->plainText();
        else if (auto* label = qobject_cast<QLabel*>(v))
            parts << label->text();
        else if (auto* search = qobject_cast<WebSearchCard*>(v))
            parts << (search->summaryView() ? search->summaryView()->plainText() : QString());
        else if (auto* plan = v->findChild<PlanConfirmCard*>())
            parts << plan->title();
    }
    return parts.join(QLatin1Char('\n'));
}

int LLMResponseWidget::heightForWidth(int width) const {
    return m_column->totalHeightForWidth(width);
}

void LLMResponseWidget::setLayoutWidth(int width) {
    if (width > 0 && width != m_layoutWidth) {
        m_layoutWidth = width;
        updateGeometry();
    }
}

QSize LLMResponseWidget::sizeHint() const {
    return {m_layoutWidth, heightForWidth(m_layoutWidth)};
}

QSize LLMResponseWidget::minimumSizeHint() const {
    return {40, fontMetrics().height()};
}

} // namespace ks::inline transcript

#include "moc_llm_response_widget.cpp"
