/*
 * Lays out a first-run page as one narrow, centred column inside a scroll area: a glyph tile, a
 * title and lead, three feature rows and a start button with a note. Two local helpers make the
 * tiles and the wrapped labels, and one muted palette is shared by the secondary texts. The whole
 * page is built in the constructor, and its one outcome is getStartedClicked, which the owner must
 * act on.
 */
#include "workspace/welcome_intro_screen.h"

#include "theme/app_theme.h"
#include "theme/material_icons.h"
#include "ui/glyph_label.h"
#include "ui/text_label.h"
#include "workspace/workspace_glyphs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ks::inline workspace {

namespace {

// Upper limit for the column, in pixels, so that lines stay short in a wide window. A narrower
// window shrinks the column and the labels wrap.
constexpr int kMaxWidth = 420;

// A rounded square with a glyph in its middle. The font passed in glyphPx sizes the glyph on its
// own, so it has to be chosen to fit inside size.
QLabel* tile(char16_t icon, const QColor& fill, const QColor& fg, int size, int glyphPx, QWidget* parent) {
    auto* t = new TextLabel(MaterialIcons::glyph(icon), parent);
    t->setFont(MaterialIcons::font(glyphPx));
    t->setAlignment(Qt::AlignCenter);
    t->setFixedSize(size, size);
    // The corner radius follows the tile, a quarter of its side: 64 gives 16 and 40 gives 10. The
    // first arg call fills both colours, leaving %3 for the number.
    t->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:%3px;")
                         .arg(AppTheme::css(fill), AppTheme::css(fg))
                         .arg(size / 4));
    return t;
}

// Wrapping lets a label follow the column's width, and plain text keeps Qt from reading any of the
// words as markup.
QLabel* text(const QString& s, QWidget* parent) {
    auto* l = new TextLabel(s, parent);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

WelcomeIntroScreen::WelcomeIntroScreen(bool dark, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("welcomeIntro"));
    const QColor primary = AppTheme::primary(dark);
    const QColor muted = AppTheme::muted(dark);
    const QColor onPrimary = AppTheme::build(dark, 1000).scheme.onPrimary;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the page grow with the viewport. Without it the page would keep its own size and the
    // column could not be centred in a larger window.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    outer->addWidget(scroll);
    auto* page = new QWidget(scroll);
    page->setAutoFillBackground(false);
    scroll->setWidget(page);
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(24, 24, 24, 24);
    auto* body = new QWidget(page);
    body->setMaximumWidth(kMaxWidth);
    // The alignment centres the column both ways instead of stretching it over the page.
    centre->addWidget(body, 0, Qt::AlignCenter);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(tile(wsGlyph::sparkle, primary, onPrimary, 64, 34, body), 0, Qt::AlignHCenter);
    column->addSpacing(20);
    auto* title = text(QStringLiteral("Welcome to Kestrova"), body);
    title->setObjectName(QStringLiteral("welcomeTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.6);
    tf.setWeight(QFont::Bold);
    title->setFont(tf);
    column->addWidget(title);
    column->addSpacing(10);
    auto* lead =
        text(QStringLiteral("Your AI-powered workspace for planning, executing, and tracking projects "
                            "— together with your team of AI agents."),
             body);
    lead->setAlignment(Qt::AlignCenter);
    // Starts from the lead's own palette and changes only the text colour. The feature lines and
    // the closing note below reuse it.
    QPalette mutedPal = lead->palette();
    mutedPal.setColor(QPalette::WindowText, muted);
    lead->setPalette(mutedPal);
    column->addWidget(lead);
    column->addSpacing(28);

    // The texts are narrow UTF-8 literals, one of them with a dash outside ASCII, which is why the
    // loop converts them with fromUtf8.
    struct Feature {
        char16_t icon;
        const char* title;
        const char* line;
    };
    const Feature features[] = {
        {wsGlyph::map, "AI-Powered Planning",
         "Create structured plans with objectives. Let agents execute them step by step."},
        {wsGlyph::groups, "Board Meetings",
         "Run agent group discussions that synthesise proposals and decisions into plans."},
        {wsGlyph::timeline, "Live Timeline",
         "Every action is logged — see exactly what happened, when, and why."},
    };
    for (const Feature& f : features) {
        auto* row = new QWidget(body);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(14);
        // Aligned to the top, so the tile stays level with the feature's name when the line under
        // it wraps.
        h->addWidget(tile(f.icon, AppTheme::withAlpha(primary, 0.12), primary, 40, 22, row), 0, Qt::AlignTop);
        auto* words = new QVBoxLayout();
        words->setSpacing(2);
        auto* name = text(QString::fromUtf8(f.title), row);
        QFont nf = name->font();
        nf.setWeight(QFont::Bold);
        name->setFont(nf);
        words->addWidget(name);
        auto* line = text(QString::fromUtf8(f.line), row);
        line->setPalette(mutedPal);
        words->addWidget(line);
        // The stretch gives the words all the width the tile leaves, which is what they wrap to.
        h->addLayout(words, 1);
        column->addWidget(row);
        column->addSpacing(16);
    }
    // Adds to the 16 that the last feature row left behind, so the gap above the button is 28, the
    // same as the one under the lead.
    column->addSpacing(12);
    m_start = new QPushButton(iconFromGlyph(wsGlyph::rocketLaunch, onPrimary, 18),
                              QStringLiteral("Get Started"), body);
    m_start->setObjectName(QStringLiteral("welcomeGetStarted"));
    m_start->setCursor(Qt::PointingHandCursor);
    m_start->setDefault(true);
    m_start->setMinimumHeight(44);
    // darker(112) divides the colour's brightness by 1.12, so a value of 224 becomes 200 while the
    // button is hovered or focused.
    m_start->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:10px;"
                                          "font-weight:600;padding:0 16px;}"
                                          "QPushButton:hover,QPushButton:focus{background:%3;}")
                               .arg(AppTheme::css(AppTheme::primaryFill(dark)), AppTheme::css(onPrimary),
                                    AppTheme::css(AppTheme::primaryFill(dark).darker(112))));
    // The screen stores nothing about having been seen; that is up to whoever receives the signal.
    connect(m_start, &QPushButton::clicked, this, &WelcomeIntroScreen::getStartedClicked);
    column->addWidget(m_start);
    column->addSpacing(10);
    auto* note = text(QStringLiteral("Your default workspace will be created automatically."), body);
    note->setAlignment(Qt::AlignCenter);
    note->setPalette(mutedPal);
    QFont sf = note->font();
    sf.setPointSizeF(sf.pointSizeF() * 0.88);
    note->setFont(sf);
    column->addWidget(note);
    // Focus given to the screen lands on the button, so the keyboard can start at once.
    setFocusProxy(m_start);
}

} // namespace ks::inline workspace

#include "moc_welcome_intro_screen.cpp"
