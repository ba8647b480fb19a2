#pragma once

#include "services/sandbox_test_client.h"
#include "shared/json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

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
    QLineEdit* paramField(const QString& name) const { return m_paramFields.value(name); }
    QLineEdit* urlField() const { return m_urlField; }

    void selectTool(const QString& tool);
    QCoro::Task<void> connectServer();
    QCoro::Task<void> execute();
    QCoro::Task<void> runQuickTest(int index);

    // Shows the page over the whole of `host`; the back arrow closes it.
    static SandboxTestPage* push(QWidget* host, const QString& url);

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
    QHash<QString, QLineEdit*> m_paramFields;
    QPlainTextEdit* m_contentField = nullptr;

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
