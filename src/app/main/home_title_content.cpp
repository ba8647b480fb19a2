/*
 * Builds the row of controls inside the home window's title bar: a back button, a menu, the
 * project switcher and an empty stretch that drags the window. The back button acts on the project
 * cubit directly, while the menu entries only emit signals and leave the work to whoever is
 * connected. Whether the back button shows at first is read from the cubit's state at the end of
 * construction.
 */
#include "main/home_title_content.h"

#include "main/project_folder_actions.h"
#include "main/project_switcher.h"
#include "project_state/project_cubit.h"
#include "theme/app_theme.h"
#include "ui/glyph_label.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QWindow>
#include <functional>

namespace ks::inline main {

namespace {

constexpr char16_t kTitleBack = 0xe5c4;
constexpr char16_t kTitleMenu = 0xe5d2;

QToolButton* barAction(char16_t icon, const QString& label, bool dark, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setIcon(iconFromGlyph(icon, AppTheme::mutedMark(dark), 19));
    b->setIconSize(QSize(19, 19));
    b->setToolTip(label);
    b->setAutoRaise(true);
    b->setFixedSize(32, 32);
    // Clicking a title button leaves the keyboard focus where it was.
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet(QStringLiteral("QToolButton{border:none;border-radius:8px;margin:0 2px;}"
                                    "QToolButton:hover{background:%1;}")
                         .arg(AppTheme::css(AppTheme::onBg(dark), 0.08)));
    return b;
}

// The area of the title bar that moves the window.
class DragArea : public QWidget {
public:
    explicit DragArea(QWidget* parent) : QWidget(parent) { setMinimumHeight(40); }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            // The native handle is null until the window has been created. The move itself is
            // handed to the window system, so no mouse tracking is needed here.
            if (QWindow* handle = window()->windowHandle())
                handle->startSystemMove();
            // Accepting a left press keeps it from going on to the parent; other buttons take the
            // default path.
            event->accept();
            return;
        }
        QWidget::mousePressEvent(event);
    }
};

} // namespace

HomeTitleContent::HomeTitleContent(ProjectCubit* projects, bool dark, QWidget* parent)
    : QWidget(parent), m_projects(projects) {
    setObjectName(QStringLiteral("homeTitleContent"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 0, 0);
    row->setSpacing(0);
    m_back = barAction(kTitleBack, QStringLiteral("Back to Home"), dark, this);
    m_back->setObjectName(QStringLiteral("backToHome"));
    connect(m_back, &QToolButton::clicked, this, [this] {
        if (m_projects)
            m_projects->closeProject();
    });
    row->addWidget(m_back);
    auto* menuButton = barAction(kTitleMenu, QStringLiteral("Menu"), dark, this);
    menuButton->setObjectName(QStringLiteral("hamburgerMenu"));
    menuButton->setIcon(iconFromGlyph(kTitleMenu, AppTheme::iconMuted(dark), 18));
    // The menu opens on the press itself, so the button needs no clicked handler.
    menuButton->setPopupMode(QToolButton::InstantPopup);
    // Appended to the existing sheet, since setting a new one alone would drop the border and
    // hover rules from barAction.
    menuButton->setStyleSheet(menuButton->styleSheet() +
                              QStringLiteral("QToolButton::menu-indicator{image:none;}"));
    auto* menu = new QMenu(menuButton);
    menu->setObjectName(QStringLiteral("hamburgerMenuItems"));
    menu->setStyleSheet(QStringLiteral("QMenu::item{min-height:36px;padding:0 16px;font-size:13px;}"));
    auto add = [menu](const char* key, const QString& label, std::function<void()> run) {
        QAction* a = menu->addAction(label);
        // The key identifies an entry independently of its visible label.
        a->setData(QString::fromLatin1(key));
        QObject::connect(a, &QAction::triggered, menu, [run] { run(); });
    };
    add("open_file", QStringLiteral("Open File"), [this] { Q_EMIT openFileRequested(); });
    add("open_folder", QStringLiteral("Open Folder"), [this] { Q_EMIT openFolderRequested(); });
    add("clone_repo", QStringLiteral("Clone from Remote URL"), [this] { Q_EMIT cloneRequested(); });
    add("settings", QStringLiteral("Settings"), [this] { Q_EMIT settingsRequested(); });
    menuButton->setMenu(menu);
    row->addWidget(menuButton);
    row->addSpacing(2);
    m_switcher = new ProjectSwitcher(projects, dark, this);
    row->addWidget(m_switcher);
    // The only item with a stretch factor, so it takes the width the buttons and switcher leave
    // over.
    row->addWidget(new DragArea(this), 1);
    // A title rebuilt while a project is open (a theme switch) keeps its way back.
    m_back->setVisible(projects && ProjectFolderActions::openRealProject(projects->state()).has_value());
}

} // namespace ks::inline main

#include "moc_home_title_content.cpp"
