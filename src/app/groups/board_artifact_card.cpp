/*
 * Builds a framed card for one artifact: icon, kind label and optional priority chip in the top
 * row, the title below. The artifact's type selects a label, a colour and a glyph, and that one
 * colour drives the fill, border, icon and label. The constructor works out the styles once, from
 * the artifact and the `dark` flag.
 */
#include "groups/board_artifact_card.h"

#include "groups/meeting_palette.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "ui/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ks::inline project {

namespace {

// The card's fill: its kind's colour over the page.
constexpr double kArtifactTint = 0.08;

struct ArtifactKind {
    QString label;
    QColor colour;
    char16_t icon;
};

// The match is exact, case included. Whatever is not one of the three types, an empty string too,
// ends as "Plan Created", so a new kind needs its own test above the last return.
ArtifactKind kindOf(const QString& type) {
    if (type == QLatin1String("task"))
        return {QStringLiteral("Task Created"), meetingPalette::teal(), IconGlyph::taskAlt};
    if (type == QLatin1String("decision"))
        return {QStringLiteral("Decision Recorded"), meetingPalette::amber(), IconGlyph::lightbulb};
    if (type == QLatin1String("note"))
        return {QStringLiteral("Note"), meetingPalette::purple(), IconGlyph::stickyNote2};
    return {QStringLiteral("Plan Created"), meetingPalette::blue(), IconGlyph::map};
}

} // namespace

QString BoardArtifactCard::labelOf(const QString& artifactType) {
    return kindOf(artifactType).label;
}

// Case is ignored, so "high" and "HIGH" read the same. An unknown priority gives an empty string,
// which the constructor takes as its sign to use grey.
QString BoardArtifactCard::priorityText(const QString& priority) {
    const QString p = priority.toUpper();
    if (p == QLatin1String("HIGH"))
        return QStringLiteral("🔴 HIGH");
    if (p == QLatin1String("MEDIUM"))
        return QStringLiteral("🟡 MEDIUM");
    if (p == QLatin1String("LOW"))
        return QStringLiteral("⚪ LOW");
    return QString();
}

BoardArtifactCard::BoardArtifactCard(const BoardArtifact& artifact, bool dark, QWidget* parent)
    : QFrame(parent) {
    // The style sheet selects by this name, which keeps the fill and border off the child labels;
    // the two strings must stay the same.
    setObjectName(QStringLiteral("boardArtifactCard"));
    const ArtifactKind kind = kindOf(artifact.artifactType);
    setStyleSheet(
        QStringLiteral("QFrame#boardArtifactCard { border-radius: 10px; background: %1; border: 1px "
                       "solid %2; }")
            .arg(AppTheme::css(kind.colour, kArtifactTint), AppTheme::css(kind.colour, 0.3)));
    // The colour that text on the card is matched against. It uses the same tint as the fill
    // above, so the label and chip inks follow a change of kArtifactTint.
    const QColor ground =
        AppTheme::over(AppTheme::withAlpha(kind.colour, kArtifactTint), AppTheme::hardestSurface(dark));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    auto* top = new QHBoxLayout;
    auto* icon = new TextLabel(QString(QChar(kind.icon)), this);
    // The glyph is a character of the icon font and needs that family set to show as the icon.
    icon->setStyleSheet(QStringLiteral("font-family: \"%1\"; font-size: 16px; color: %2;")
                            .arg(AppTheme::iconFontFamily(), AppTheme::css(kind.colour)));
    top->addWidget(icon);
    auto* label = new TextLabel(kind.label, this);
    label->setObjectName(QStringLiteral("artifactKind"));
    label->setStyleSheet(QStringLiteral("font-weight: 600; color: %1;")
                             .arg(AppTheme::css(AppTheme::readableOn(kind.colour, ground))));
    // The stretch gives the label the spare width and pushes the chip to the right edge.
    top->addWidget(label, 1);
    if (artifact.priority) {
        const QString text = priorityText(*artifact.priority);
        // MEDIUM is settled here, so meetingPalette::priority sees only HIGH or LOW, in whatever
        // case they came.
        const QColor c = text.isEmpty() ? meetingPalette::grey()
                         : artifact.priority->toUpper() == QLatin1String("MEDIUM")
                             ? meetingPalette::amber()
                             : meetingPalette::priority(*artifact.priority);
        auto* chip = new TextLabel(text, this);
        chip->setObjectName(QStringLiteral("artifactPriority"));
        // An unknown priority still gets a chip, without text; the minimum width keeps it visible.
        chip->setMinimumWidth(24);
        chip->setStyleSheet(
            QStringLiteral("border-radius: 6px; padding: 1px 6px; background: %1; color: %2;")
                .arg(AppTheme::css(c, 0.15), AppTheme::css(AppTheme::chipInk(c, 0.15, ground))));
        top->addWidget(chip);
    }
    column->addLayout(top);
    auto* title = new TextLabel(artifact.title, this);
    title->setObjectName(QStringLiteral("artifactTitle"));
    // Shows a title such as "<b>x</b>" as typed; the default format could take it for rich text.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-weight: 600;"));
    column->addWidget(title);
}

} // namespace ks::inline project

#include "moc_board_artifact_card.cpp"
