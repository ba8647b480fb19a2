#pragma once

#include "models/reply_blocks.h"

#include <QElapsedTimer>
#include <QMap>
#include <QString>
#include <QWidget>
#include <optional>

namespace ks::inline widgets {
class MarkdownBody;
}
class QTimer;
class QVBoxLayout;

namespace ks::inline transcript {

// The view of one agent reply: its stored text parsed into typed blocks (prose, UI block,
// plan proposal, web search), each drawn by its own view. While a reply streams the text is
// rendered at most once per frame, and the prose keeps the views of its finished pieces.
class LLMResponseWidget : public QWidget {
    Q_OBJECT
public:
    explicit LLMResponseWidget(QString content = {},
                               std::optional<QMap<QString, QString>> glossary = std::nullopt,
                               QWidget* parent = nullptr);

    const QString& content() const { return m_content; }
    // The text of a finished reply (stored, reloaded, or the end of a stream): it is shown as it
    // came, with nothing closed for it.
    void setContent(const QString& content);
    // The text of a reply that is still streaming: it extends what was given before, so only
    // what arrived is read. Text that does not (shorter, or another text where the two meet)
    // is taken whole.
    void growContent(QStringView content);
    // A reply composed from the stream's typed records: they are shown as they came, and
    // `text` (the reply text between them, trimmed) is read like a growing content.
    void showLayout(const ReplyLayout& layout, QStringView text);
    const std::optional<ReplyLayout>& layout() const { return m_layout; }
    // Whether the reply is still streaming: its prose then shows what it leaves open (a fence,
    // a code span, bold) closed. `growContent` sets it, `setContent` clears it.
    void setStreaming(bool streaming);
    bool isStreaming() const { return m_streaming; }
    // Renders now what is waiting for the next frame.
    void flushPending();
    QString plainText() const;
    const QList<ReplyBlock>& blocks() const { return m_blocks; }
    // The prose views, in order.
    QList<MarkdownBody*> markdownBodies() const;
    // How much the parts of the reply above the screen grew since the last call, as their
    // pieces were built or let go (MarkdownBody::takeShiftAbove).
    int takeShiftAbove();
    // A line of the reply's prose named by what it shows: the prose view, the piece in it and
    // how far below the piece's top. Unlike a height from the reply's top, it names the same
    // text in another view of the reply, whichever of the pieces above it are built there.
    struct ProsePlace {
        int body = -1;
        qsizetype piece = -1;
        int delta = 0;
    };
    // The place of the reply's line `y`; none when it is not in the prose.
    std::optional<ProsePlace> prosePlaceAt(int y) const;
    // Where `place` stands in the reply now; none while its piece has not been read.
    std::optional<int> yOf(const ProsePlace& place) const;

    // Sends a text from the reply (a UI block's action, a plan's execution request) as the
    // user's next message through the nearest conversation (`ReplyActions`). Gives none when the send
    // started, else why it could not.
    std::optional<QString> sendAsUser(const QString& text);

    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    void setLayoutWidth(int width);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // A text of the reply is about to be sent as the user's message.
    void sendRequested(const QString& text);
    // There is a shift above to take (MarkdownBody::shiftedAbove).
    void shiftedAbove();

private:
    // Whether a layout was shown until now.
    bool leaveLayout();
    void takeText(const QString& content);
    void growText(QStringView content);
    void scheduleRender();
    void renderContent();
    void renderLayout(bool dark);
    void showBlocks(QList<ReplyBlock> blocks, bool dark);
    bool onlyProseGrew();
    // Whether the reply may hold a record (a UI block, a plan, a web search): read by what
    // arrived since the last look.
    bool mayHoldRecord();
    void rebuild();
    QWidget* viewFor(const ReplyBlock& block);
    // Tells the prose views whether the reply still streams.
    void applyStreaming();

    // The reply's text; with a layout, the text between its records.
    QString m_content;
    std::optional<ReplyLayout> m_layout;
    int m_textAt = -1; // the block of the layout's text, when it has one
    // How much of m_content the views show, and whether m_content only grew at its end since.
    qsizetype m_renderedSize = -1;
    bool m_onlyAppended = false;
    bool m_dirty = false;
    bool m_mayHoldRecord = false;
    qsizetype m_recordScanned = 0;
    // A fence whose content had not come yet at the last look.
    qsizetype m_fenceToCheck = 0;
    std::optional<QMap<QString, QString>> m_glossary;
    bool m_dark = false;
    bool m_streaming = false;
    QList<ReplyBlock> m_blocks;
    QList<QWidget*> m_views;
    QVBoxLayout* m_column;
    QTimer* m_frame;
    QElapsedTimer m_sinceRender;
    int m_layoutWidth = 400;
};

} // namespace ks::inline transcript
