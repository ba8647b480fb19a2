#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace ks::inline workspace {

// A project that could not be opened: the error's text with Retry and Close.
class WorkspaceErrorView : public QWidget {
    Q_OBJECT
public:
    WorkspaceErrorView(const QString& message, bool dark, QWidget* parent = nullptr);
    QString message() const;
    QPushButton* retryButton() const { return m_retry; }
    QPushButton* closeButton() const { return m_close; }

Q_SIGNALS:
    void retryClicked();
    void closeClicked();

private:
    QLabel* m_message;
    QPushButton* m_retry;
    QPushButton* m_close;
};

} // namespace ks::inline workspace
