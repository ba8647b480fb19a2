#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QFrame;

namespace ks::inline ui {

class ProgressRing;
class IconButton;

// The inline panel in which the user describes in words what to create. It hands the trimmed
// description to the caller's action, shows the action's failure, and closes itself when the
// action succeeds; the typed text survives a failure so that the user can try again.
class WsAiCreatePanel : public QWidget {
    Q_OBJECT
public:
    using SubmitAction = std::function<QCoro::Task<void>(QString description)>;

    struct Config {
        QString hint;
        QString submitLabel;
        QString subtitle;
        SubmitAction onSubmit;
        std::function<void()> onClose;
    };

    explicit WsAiCreatePanel(Config config, QWidget* parent = nullptr);

    // Runs a submission (the filled button, or Ctrl+Enter in the input).
    void submit();

    QString text() const;
    void setText(const QString& text);
    bool isBusy() const { return m_busy; }
    std::optional<QString> error() const { return m_error; }
    QPushButton* submitButton() const { return m_submit; }
    QPushButton* cancelButton() const { return m_cancel; }
    IconButton* closeButton() const { return m_close; }

    // A failure's text as the panel shows it: without the leading exception type name.
    static QString friendlyError(const QString& failure);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> runSubmit(QString description);
    void refresh();

    Config m_config;
    bool m_busy = false;
    std::optional<QString> m_error;
    QFrame* m_banner;
    QLabel* m_bannerText;
    IconButton* m_close;
    QPlainTextEdit* m_input;
    QPushButton* m_cancel;
    QPushButton* m_submit;
    ProgressRing* m_spinner;
};

} // namespace ks::inline ui
