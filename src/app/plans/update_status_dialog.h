#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <optional>

class QLabel;
class QPushButton;

namespace ks::inline ui {
class FilterChip;
}

namespace ks::inline plans {

// "Update Status": picks one of the four statuses a user may give a plan.
class UpdateStatusDialog : public QDialog {
    Q_OBJECT
public:
    UpdateStatusDialog(const QString& current, QWidget* parent = nullptr);

    QString selected() const { return m_selected; }
    void select(const QString& status);
    QPushButton* updateButton() const { return m_update; }
    bool showsActiveHint() const;
    QList<FilterChip*> chips() const { return m_chips; }

    // Opens the dialog over `parent`; the chosen status, or none on Cancel.
    static QCoro::Task<std::optional<QString>> ask(QWidget* parent, QString current);

private:
    void refresh();

    QString m_current;
    QString m_selected;
    QList<FilterChip*> m_chips;
    QWidget* m_hint;
    QPushButton* m_update;
};

} // namespace ks::inline plans
