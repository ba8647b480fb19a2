#pragma once

#include "onboarding/setup_registry.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <optional>

namespace ks::inline onboarding {

// The title bar's "Set up" pill: how many optional set-up items can be set up now, opening
// the sheet that starts them. Hidden while there is none.
class SetupButton : public QPushButton {
    Q_OBJECT
public:
    SetupButton(CoderToolsSetup coderTools, std::optional<QColor> color = std::nullopt,
                QWidget* parent = nullptr);

    const QList<SetupItem>& items() const { return m_items; }
    int pendingCount() const;

    QCoro::Task<void> refresh();
    // Opens the sheet and refreshes once it closed.
    QCoro::Task<void> openSheet();

    static QString tooltipFor(int pending);

    // The pill's row decides its size: the labels' fonts come from style sheets, which apply
    // only when the pill is first shown, after the row was built.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void refreshed();

private:
    void show_();

    QPointer<updates::CoderToolsService> m_coderTools;
    std::function<QCoro::Task<bool>(QWidget*, updates::CoderToolsService&)> m_installCoderTools;
    std::optional<QColor> m_color;
    QList<SetupItem> m_items;
};

} // namespace ks::inline onboarding
