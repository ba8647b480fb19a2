#pragma once

#include "transcript/transcript_row.h"

#include <QColor>
#include <QWidget>
#include <optional>

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;
namespace ks::inline ui {
class IconButton;
}

namespace ks::inline transcript {

class LLMResponseWidget;
class ReplyDiagramSplit;
class SpeakerText;
class SpeakerTile;
class UserMessageBubble;

// One row of the transcript, built for one kind of row; `applyRow` follows a row of the same
// kind as it changes (a streaming reply grows, a pin finishes).
class MessageRow : public QWidget {
    Q_OBJECT
public:
    MessageRow(const TranscriptRow& row, QWidget* parent = nullptr);

    TranscriptRow::Kind kind() const { return m_kind; }
    void applyRow(const TranscriptRow& row);
    // Whether this row can show a row of `kind` (a waiting reply can show its first text, a
    // streaming reply can show it finished).
    bool canTurnInto(TranscriptRow::Kind kind) const;
    // Shows the row, turning into its kind first when that differs (see canTurnInto).
    void turnInto(const TranscriptRow& row);
    // The same message under another key (the stored copy of a message shown until now).
    void rekey(const QString& key);
    // Shows another message in this row, of the same kind: a built row is reused instead of
    // built anew. Nothing of the earlier message stays (a reasoning block it unfolded folds).
    void rebind(const TranscriptRow& row);
    // The transcript's width; cards and bubbles take their share of it.
    void setAvailableWidth(int width);
    int heightFor(int width) const;

    LLMResponseWidget* responseView() const { return m_response; }
    // The text and diagrams side by side, when this finished reply is split.
    ReplyDiagramSplit* diagramSplit() const { return m_split; }

    // The colour the row paints under its parts: the transcript's own background, so that a
    // row that only moved is copied on screen instead of painted again. Invalid when it cannot
    // be told (the row then lets what is behind it show through).
    QColor backdrop() const { return m_backdrop; }

Q_SIGNALS:
    void toggleClicked();
    // The row keeps no copy of the reply text: the transcript looks it up by key.
    void pinClicked(const QString& key);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fillBackdrop();
    // Every part forgets the heights it measured (another message took the place of its own).
    void forgetMeasuredHeights();
    void buildAgent(const TranscriptRow& row);
    void buildError(const TranscriptRow& row);
    void buildAside(const TranscriptRow& row);
    void applyLook(const std::optional<SpeakerLook>& look);
    void updateAgent(const TranscriptRow& row);
    void updatePin(const TranscriptRow& row);
    void addPin();
    void applyDiagramSplit();
    bool hasThinkTag(QStringView content);

    TranscriptRow::Kind m_kind;
    QString m_key;
    bool m_floating = false;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_sized = nullptr; // the card or bubble limited to a share of the width
    double m_share = 1.0;
    int m_indent = 0; // how far the sized part is set in from the row's left
    UserMessageBubble* m_user = nullptr;
    QPushButton* m_toggle = nullptr;
    SpeakerText* m_agentName = nullptr;
    SpeakerTile* m_tile = nullptr; // the speaker's avatar
    QLabel* m_time = nullptr;
    std::optional<SpeakerLook> m_look;
    bool m_lookApplied = false;
    QWidget* m_aside = nullptr;
    QString m_asideContent;
    QWidget* m_thinking = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_waiting = nullptr;
    LLMResponseWidget* m_response = nullptr;
    ReplyDiagramSplit* m_split = nullptr;
    QString m_body;
    IconButton* m_pin = nullptr;
    QString m_lastThinking;
    qsizetype m_thinkScanned = 0; // how far a streaming reply was searched for a thinking tag
    QColor m_backdrop;
};

} // namespace ks::inline transcript
