/*
 * Shows a searchable list of model ids in a dialog and hands the picked id back to an awaiting
 * coroutine. showModelSearch builds the dialog, opens it and suspends until QDialog::finished.
 * Meanwhile each edit of the field rebuilds the list through filterModels, and a pick stores the
 * id in the dialog before accepting it. The coroutine then reads that stored id, so the dialog has
 * to outlive its own closing.
 */
#include "ui/model_search_sheet.h"

#include "theme/app_theme.h"
#include "theme/material_icons.h"
#include "ui/dialog_sheet.h"
#include "ui/settings_ui.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace ks::inline settings {

QStringList filterModels(const QStringList& models, const QString& filter) {
    // Only the ends are trimmed, so inner spaces count: " ALP " becomes "alp" and matches
    // "Alpha-7b", while "alpha 7" does not.
    const QString needle = filter.trimmed().toLower();
    if (needle.isEmpty())
        return models;
    QStringList out;
    for (const QString& id : models) {
        if (id.toLower().contains(needle))
            out << id;
    }
    return out;
}

namespace {
// Holds the full model list and the current id unchanged; the visible rows are derived from them
// again on each fill(). The current id is optional, and without one no row is marked.
class ModelSearchSheet : public QDialog {
public:
    ModelSearchSheet(QWidget* parent, const QStringList& models, const std::optional<QString>& current)
        : QDialog(parent), m_models(models), m_current(current) {
        setObjectName(QStringLiteral("modelSearchSheet"));
        setModal(true);
        const bool dark = settingsUi::dark();
        setStyleSheet(QStringLiteral("#modelSearchSheet { background: %1; }")
                          .arg(settingsUi::rgba(AppTheme::cardBg(dark))));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 10, 16, 12);
        auto* handle = new QFrame(this);
        handle->setFixedSize(36, 4);
        handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;")
                                  .arg(settingsUi::rgba(AppTheme::iconMuted(dark), 0.6)));
        column->addWidget(handle, 0, Qt::AlignHCenter);
        column->addSpacing(6);
        m_filter = new QLineEdit(this);
        m_filter->setObjectName(QStringLiteral("modelSearchFilter"));
        m_filter->setPlaceholderText(QStringLiteral("Search %1 models").arg(models.size()));
        m_filter->addAction(QIcon(glyphPixmap(settingsUi::kSearch, AppTheme::iconMuted(dark))),
                            QLineEdit::LeadingPosition);
        m_clear = m_filter->addAction(QIcon(glyphPixmap(settingsUi::kClose, AppTheme::iconMuted(dark))),
                                      QLineEdit::TrailingPosition);
        m_clear->setObjectName(QStringLiteral("modelSearchClear"));
        connect(m_clear, &QAction::triggered, m_filter, &QLineEdit::clear);
        m_list = new QListWidget(this);
        m_list->setObjectName(QStringLiteral("modelSearchList"));
        m_empty = settingsUi::text(QString(), AppTheme::muted(dark), 13, 400, this);
        m_empty->setObjectName(QStringLiteral("modelSearchEmpty"));
        m_empty->setAlignment(Qt::AlignCenter);
        column->addWidget(m_filter);
        column->addWidget(m_empty, 1);
        column->addWidget(m_list, 1);
        // Connected only after the list, the clear action and the empty label exist, because
        // fill() touches all three.
        connect(m_filter, &QLineEdit::textChanged, this, [this] { fill(); });
        // Return in the field takes the top match, so typing and Return suffice without moving to
        // the list; with no match it does nothing.
        connect(m_filter, &QLineEdit::returnPressed, this, [this] {
            if (m_list->count() > 0)
                choose(m_list->item(0));
        });
        connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { choose(item); });
        // Activation covers the keyboard but may need a double click, depending on the platform
        // style; this connection makes a single click enough.
        connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { choose(item); });
        fill();
        // Sized from the top-level window, not from the widget passed in, which may be a small
        // part of it. A window of 600 by 1000 gives 560 by 700; from a width of 680 on, the sheet
        // stays 640 wide.
        if (parent) {
            const QWidget* window = parent->window();
            resize(qMin(640, window->width() - 40), window->height() * 7 / 10);
        }
        m_filter->setFocus();
    }

    // Stays empty unless choose() runs, so a sheet closed in another way yields none.
    std::optional<QString> chosen;

private:
    static QPixmap glyphPixmap(char32_t code, const QColor& color) {
        // 36 device pixels at ratio 2 make an 18 by 18 logical square, which is why the glyph is
        // drawn in an 18 by 18 rectangle and stays sharp on dense screens.
        QPixmap pm(36, 36);
        pm.setDevicePixelRatio(2);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setFont(MaterialIcons::font(16));
        p.setPen(color);
        p.drawText(QRect(0, 0, 18, 18), Qt::AlignCenter, MaterialIcons::glyph(code));
        return pm;
    }

    void fill() {
        m_list->clear();
        m_clear->setVisible(!m_filter->text().isEmpty());
        const QStringList shown = filterModels(m_models, m_filter->text());
        for (const QString& id : shown) {
            const bool current = m_current && *m_current == id;
            auto* item = new QListWidgetItem(current ? id + QStringLiteral("   ✓") : id);
            // The bare id travels in the item's data because the visible text of the current model
            // also carries a check mark; choose() must not read the text.
            item->setData(Qt::UserRole, id);
            if (current) {
                QFont f = item->font();
                f.setWeight(QFont::DemiBold);
                item->setFont(f);
            }
            m_list->addItem(item);
        }
        // The list and the label have the same stretch in the column and exactly one of them is
        // visible, so the one shown takes the whole space.
        m_list->setVisible(!shown.isEmpty());
        m_empty->setVisible(shown.isEmpty());
        m_empty->setText(QStringLiteral("No model matches \"%1\"").arg(m_filter->text().trimmed()));
    }
    void choose(QListWidgetItem* item) {
        chosen = item->data(Qt::UserRole).toString();
        accept();
    }

    QStringList m_models;
    std::optional<QString> m_current;
    QLineEdit* m_filter;
    QAction* m_clear;
    QListWidget* m_list;
    QLabel* m_empty;
};
} // namespace

QCoro::Task<std::optional<QString>> showModelSearch(QWidget* context, QStringList models,
                                                    std::optional<QString> current) {
    QPointer<ModelSearchSheet> sheet = new ModelSearchSheet(context, models, current);
    // The sheet must not delete itself on closing, since its result is read after finished; the
    // deleteLater below frees it instead.
    sheet->setAttribute(Qt::WA_DeleteOnClose, false);
    openAsSheet(sheet, context);
    co_await qCoro(sheet.data(), &QDialog::finished);
    // The sheet can be destroyed along with its parent during the wait; the guarded pointer is
    // then null and the answer is none.
    if (!sheet)
        co_return std::nullopt;
    std::optional<QString> chosen = sheet->chosen;
    // Deferred deletion, because this code may be running inside the sheet's own finished signal.
    sheet->deleteLater();
    co_return chosen;
}

} // namespace ks::inline settings
