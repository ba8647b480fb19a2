/*
 * Shows a modal dialog that filters a list of model ids, and wraps it in a coroutine that waits
 * for the dialog to finish. The list is filled anew on each edit of the filter; a choice is stored
 * in the dialog, which then closes, and the coroutine reads it from there.
 */
#include "chat/model_search_sheet.h"

#include "shared/icon_button.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

namespace {
class ModelSearchSheet : public QDialog {
public:
    ModelSearchSheet(QWidget* parent, const QStringList& models, const std::optional<QString>& current)
        : QDialog(parent), m_models(models), m_current(current) {
        setObjectName(QStringLiteral("modelSearchSheet"));
        setModal(true);
        m_filter = new QLineEdit(this);
        m_filter->setObjectName(QStringLiteral("modelSearchFilter"));
        m_filter->setPlaceholderText(QStringLiteral("Search %1 models").arg(models.size()));
        m_list = new QListWidget(this);
        m_empty = new QLabel(this);
        auto* column = new QVBoxLayout(this);
        column->addWidget(m_filter);
        column->addWidget(m_empty);
        column->addWidget(m_list, 1);
        connect(m_filter, &QLineEdit::textChanged, this, [this] { fill(); });
        // Return in the filter takes the top match; with an empty list it picks nothing.
        connect(m_filter, &QLineEdit::returnPressed, this, [this] {
            if (m_list->count() > 0)
                choose(m_list->item(0));
        });
        connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { choose(item); });
        connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { choose(item); });
        fill();
        if (parent)
            resize(parent->window()->width() * 2 / 3, parent->window()->height() * 2 / 3);
        m_filter->setFocus();
    }

    std::optional<QString> chosen;

private:
    // Matches a trimmed, case-blind substring: " GPT " becomes "gpt" and finds "my-GPT-4". A blank
    // filter lists every model.
    void fill() {
        m_list->clear();
        const QString needle = m_filter->text().trimmed().toLower();
        for (const QString& id : m_models) {
            if (!needle.isEmpty() && !id.toLower().contains(needle))
                continue;
            auto* item =
                new QListWidgetItem((m_current && *m_current == id ? QStringLiteral("✓ ") : QString()) + id);
            // The visible text may start with a check mark, so choose reads the bare id from here.
            item->setData(Qt::UserRole, id);
            m_list->addItem(item);
        }
        m_empty->setVisible(m_list->count() == 0);
        m_empty->setText(QStringLiteral("No model matches \"%1\"").arg(m_filter->text().trimmed()));
    }
    void choose(QListWidgetItem* item) {
        chosen = item->data(Qt::UserRole).toString();
        accept();
    }

    QStringList m_models;
    std::optional<QString> m_current;
    QLineEdit* m_filter;
    QListWidget* m_list;
    QLabel* m_empty;
};
} // namespace

// The list and the current id are taken by value, since the coroutine outlives the call that
// starts it.
QCoro::Task<std::optional<QString>> showModelSearch(QWidget* context, QStringList models,
                                                    std::optional<QString> current) {
    // The parent owns the sheet and may destroy it during the wait; the pointer then turns null
    // and the result is none.
    QPointer<ModelSearchSheet> sheet = new ModelSearchSheet(context, models, current);
    // The sheet must survive its closing, because the choice is read from it afterwards.
    sheet->setAttribute(Qt::WA_DeleteOnClose, false);
    sheet->open();
    co_await qCoro(sheet.data(), &QDialog::finished);
    if (!sheet)
        co_return std::nullopt;
    std::optional<QString> chosen = sheet->chosen;
    sheet->deleteLater();
    co_return chosen;
}
