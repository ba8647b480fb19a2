#pragma once

#include "shared/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ks::inline ui {

// What the application-wide embedding model and a project's own choice show alike: the
// options in a list, the chosen option's note, the address and model name it needs typed,
// "Apply & re-index" (a spinner while it runs) and a line saying what is in use. Which
// configuration is loaded, what may be applied and how it is applied is each owner's.
class EmbeddingModelForm : public QWidget {
    Q_OBJECT
public:
    explicit EmbeddingModelForm(QWidget* parent = nullptr);

    virtual QCoro::Task<void> apply() = 0;

protected:
    struct Choice {
        QString label;
        QString id;
    };
    struct StatusLine {
        QString text;
        QString objectName;
    };
    // Entries listed before the backend's options.
    virtual QList<Choice> leadingChoices() const { return {}; }
    virtual bool applicable() const = 0;
    virtual StatusLine statusLine() const = 0;

    void rebuild();
    void refreshButton();

    std::optional<Json> m_config;
    bool m_loading = true;
    bool m_applying = false;
    // Empty while nothing is chosen.
    QString m_selectedId;
    // The two fields live across rebuilds: they keep what the user typed.
    QLineEdit* m_url;
    QLineEdit* m_model;
    QVBoxLayout* m_column;

private:
    void fillBody(QWidget* body, QVBoxLayout* column);

    QPointer<QWidget> m_body;
    QPointer<QPushButton> m_apply;
};

} // namespace ks::inline ui
