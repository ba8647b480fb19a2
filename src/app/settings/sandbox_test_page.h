#pragma once

#include "services/sandbox_test_client.h"
#include "shared/json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <exception>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace ks::inline settings {

// A developer page that calls each tool of the local sandbox's tool server directly, outside
// any chat: pick a tool, fill its parameters, execute, or run one of the quick tests.
class SandboxTestPage : public QWidget {
    Q_OBJECT
public:
    struct Param {
        QString name;
        QString hint;
        bool required = false;
    };
    struct Tool {
        QString name;
        QList<Param> params;
    };
    struct QuickTest {
        QString label;
        QString tool;
        QList<QPair<QString, QString>> arguments;
    };
    static const QList<Tool>& catalogue();
    static const QList<QuickTest>& quickTests();

    explicit SandboxTestPage(QString url, QWidget* parent = nullptr);

    QString status() const { return m_status; }
    bool isConnected() const { return m_connected; }
    bool isBusy() const { return m_busy; }
    QString result() const { return m_result; }
    QString tool() const { return m_tool; }
    // A parameter's field ("content" is several lines long, the others one line) and its text,
    // whole: a long content is not cut to what a one-line field holds.
    QWidget* paramField(const QString& name) const { return m_paramFields.value(name); }
    QString paramText(const QString& name) const;
    void setParamText(const QString& name, const QString& text);
    QLineEdit* urlField() const { return m_urlField; }

    void selectTool(const QString& tool);
    QCoro::Task<void> connectServer();
    QCoro::Task<void> execute();
    QCoro::Task<void> runQuickTest(int index);

    // Shows the page over the settings screen that encloses `from` (the window's own bar stays,
    // with its window buttons); the back arrow closes it.
    static SandboxTestPage* push(QWidget* from, const QString& url);
    // The failure's text in plain words, without the error's type: the status line and the
    // result box show it after "🔴 Failed: " and "Error: ".
    static QString failureText(const std::exception& e);

Q_SIGNALS:
    void closeRequested();

private:
    QCoro::Task<Json> call(QString tool, Json arguments);
    // Calls the tool, shows its answer or why it failed, and ends the busy state.
    QCoro::Task<void> callAndShow(QString tool, Json arguments);
    void setBusy(bool busy);
    void showStatus();
    void showResult();
    void buildParams();

    services::SandboxTestClient m_client;
    QString m_status = QStringLiteral("Disconnected");
    bool m_connected = false;
    bool m_busy = false;
    QString m_result;
    QString m_tool = QStringLiteral("execute_command");
    QHash<QString, QWidget*> m_paramFields;

    QLineEdit* m_urlField = nullptr;
    QPushButton* m_connectButton = nullptr;
    QLabel* m_statusLabel = nullptr;
    QComboBox* m_toolList = nullptr;
    QVBoxLayout* m_paramsColumn = nullptr;
    QPointer<QWidget> m_params;
    QPushButton* m_executeButton = nullptr;
    QList<QPushButton*> m_quickButtons;
    QLabel* m_resultLabel = nullptr;
    QPushButton* m_copyButton = nullptr;
};

} // namespace ks::inline settings
