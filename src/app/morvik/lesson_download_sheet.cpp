/*
 * Builds and shows a bottom sheet that offers a lesson for download in several formats. The open
 * function returns at once; the choice arrives later through onAction, when a row is tapped. A
 * switch above the rows decides whether all levels are included, and its state is shared with the
 * row handlers. Once the rows are laid out, a deferred step fits the sheet's height to them.
 */
#include "morvik/lesson_download_sheet.h"

#include "morvik/morvik_look.h"
#include "morvik/tap_filter.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "ui/glyph_label.h"
#include "ui/overlay_sheet.h"
#include "ui/toggle_switch.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace ks::inline morvik {

namespace LessonDownloadSheet {

void open(QWidget* window, const QString& title, const QString& level, bool dark,
          std::function<void(const QString& action, bool allLevels)> onAction) {
    // Without a window there is nothing to attach the sheet to, so nothing is shown and onAction
    // is never called.
    if (!window)
        return;
    const MorvikLook look{dark};
    auto* content = new QFrame();
    content->setObjectName(QStringLiteral("lessonDownloadSheet"));
    content->setStyleSheet(
        QStringLiteral("QFrame#lessonDownloadSheet{background:%1;border-top-left-radius:16px;"
                       "border-top-right-radius:16px;}")
            .arg(AppTheme::css(look.surface())));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 8, 20, 16);
    column->setSpacing(6);
    auto* handle = new QFrame(content);
    handle->setFixedSize(36, 4);
    handle->setStyleSheet(
        QStringLiteral("background:%1;border-radius:2px;").arg(AppTheme::css(look.hintMark(), 0.5)));
    column->addWidget(handle, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    column->addWidget(
        look.label(QStringLiteral("Download \"%1\"").arg(title), 17, QFont::Bold, look.text(), content));

    // The handlers run after this function has returned, so the flag cannot be a local variable.
    // The switch handler and each row handler hold a share of it, which keeps it alive as long as
    // one of them exists.
    auto allLevels = std::make_shared<bool>(false);
    auto* switchRow = new QHBoxLayout();
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    texts->addWidget(
        look.label(QStringLiteral("Include all 3 levels"), 14, QFont::Normal, look.text(), content));
    QLabel* subtitle = look.label(QStringLiteral("Just ") + level, 12, QFont::Normal, look.hint(), content);
    subtitle->setObjectName(QStringLiteral("allLevelsSubtitle"));
    texts->addWidget(subtitle);
    switchRow->addLayout(texts, 1);
    auto* toggle = new ToggleSwitch(content);
    toggle->setObjectName(QStringLiteral("allLevelsSwitch"));
    // With content as the context object, the connection ends when content is destroyed, so the
    // handler does not touch a deleted subtitle.
    QObject::connect(toggle, &QAbstractButton::toggled, content, [allLevels, subtitle, level](bool on) {
        *allLevels = on;
        subtitle->setText(on ? QStringLiteral("Beginner + Practitioner + Expert")
                             : QStringLiteral("Just ") + level);
    });
    switchRow->addWidget(toggle);
    column->addLayout(switchRow);
    column->addWidget(look.divider(content));

    auto* sheet = new OverlaySheet(window, content, QSize(640, 420));
    sheet->setBottomSheet(0.5, 0.3, 0.8);
    // The handlers below may run when the sheet is already gone; the guard is then null, where a
    // plain pointer would dangle.
    QPointer<OverlaySheet> guard(sheet);
    struct Row {
        char16_t icon;
        const char* title;
        const char* subtitle;
        const char* action;
    };
    // The last column is passed to onAction as it stands and also forms the row's object name, as
    // in "export:PDF". Its exact case matters to whoever compares it.
    const Row rows[] = {
        {IconGlyph::description, "Markdown (.md)", "Download now", "markdown"},
        {IconGlyph::pictureAsPdf, "PDF", "Generate via Morvik", "PDF"},
        {IconGlyph::image, "Image", "Diagram + lesson image via Morvik", "image"},
        {IconGlyph::movie, "Video", "Narrated course video via Morvik", "video"},
    };
    for (const Row& r : rows) {
        auto* row = new QFrame(content);
        // A copy of its own for each row: the handler captures this string by value, since the
        // table of rows ends with this function.
        const QString action = QString::fromLatin1(r.action);
        row->setObjectName(QStringLiteral("export:") + action);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 6, 4, 6);
        line->setSpacing(14);
        line->addWidget(glyphLabel(r.icon, look.primary(), 22, row));
        auto* words = new QVBoxLayout();
        words->setSpacing(0);
        words->addWidget(look.label(QString::fromUtf8(r.title), 14, QFont::Normal, look.text(), row));
        words->addWidget(look.label(QString::fromUtf8(r.subtitle), 12, QFont::Normal, look.hint(), row));
        line->addLayout(words, 1);
        TapFilter::install(row, [guard, onAction, action, allLevels] {
            // The choice is read before the sheet is told to close, and the callback runs last
            // with that value. A row tapped with the switch off reports false.
            const bool all = *allLevels;
            if (guard)
                guard->dismiss();
            if (onAction)
                onAction(action, all);
        });
        column->addWidget(row);
    }
    // Takes up spare height below the last row, so the rows stay together at the top when the
    // sheet is taller than they need.
    column->addStretch(1);
    sheet->show();
    sheet->raise();
    // It rises only as far as its rows need (up to half the window), not leaving an empty
    // half-window below the last row. Their size is known once the shown rows have been styled
    // and laid out, on the next turn of the event loop.
    QTimer::singleShot(0, sheet, [guard, content, window] {
        // The sheet is the window's child: while it is there, so is the window.
        if (!guard)
            return;
        // The larger of the two hints counts. In a window 900 high, a need of 360 gives 0.4, a
        // need of 600 gives 0.67 and is cut to 0.5, and a need of 180 is raised to 0.3. The lower
        // bound of 1 on the window height prevents a division by zero.
        const int need = std::max(content->sizeHint().height(), content->minimumSizeHint().height());
        guard->setHeightFraction(std::clamp(qreal(need) / std::max(1, window->height()), 0.3, 0.5));
    });
    // Keyboard focus starts on the switch, so it can be operated without the mouse.
    toggle->setFocus();
}

} // namespace LessonDownloadSheet

} // namespace ks::inline morvik
