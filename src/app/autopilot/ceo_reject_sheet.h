#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace ks::inline ui {
class OverlaySheet;
}

namespace ks::inline autopilot {

// "Reject Iteration N": optional notes for the autopilot (at most 200 characters), prefilled
// with the last rejection's notes. "Reject" hands the trimmed notes, empty ones too, to
// `onReject`; "Cancel", Escape or a click beside the sheet send nothing.
class CeoRejectSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxNotes = 200;

    struct Texts {
        bool withLead = false; // the line on amending the plans
        QString label;
        QString hint;
    };
    CeoRejectSheet(qint64 iteration, const QString& prefill, const Texts& texts, bool dark,
                   std::function<void(QString notes)> onReject, QWidget* parent = nullptr);

    // Opens the sheet from the bottom of `anchor`'s window.
    static CeoRejectSheet* open(QWidget* anchor, qint64 iteration, const QString& prefill, const Texts& texts,
                                bool dark, std::function<void(QString notes)> onReject);

    QPlainTextEdit* notesEdit() const { return m_edit; }
    QPushButton* rejectButton() const { return m_reject; }
    QPushButton* cancelButton() const { return m_cancel; }
    QString counterText() const;

private:
    void limit();
    void close(bool send);

    QPlainTextEdit* m_edit;
    QLabel* m_counter;
    QPushButton* m_reject;
    QPushButton* m_cancel;
    QString m_lastGood;
    std::function<void(QString)> m_onReject;
};

} // namespace ks::inline autopilot
