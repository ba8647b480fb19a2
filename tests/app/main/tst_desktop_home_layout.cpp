#include "agents/agents_board.h"
#include "chat/chat_agents_panel.h"
#include "chat/chat_surface_panel.h"
#include "chat/chat_widget.h"
#include "chat/composer_attachments.h"
#include "groups_state/board_meeting_cubit.h"
#include "home/notes_board.h"
#include "home/project_search_overlay.h"
#include "home/skill_detail_view.h"
#include "home/skill_editor.h"
#include "home/skills_board.h"
#include "home_state/home_cubit.h"
#include "home_state/workspace_file_opener.h"
#include "main/clone_repo_dialog.h"
#include "main/desktop_home_layout.h"
#include "main/footer_bar.h"
#include "main/project_folder_actions.h"
#include "main/project_switcher.h"
#include "project/host_file_browser.h"
#include "project/projects_panel.h"
#include "project/repo_browser_panel.h"
#include "project_state/project_cubit.h"
#include "project_state/project_indexing_cubit.h"
#include "project_state/vision_chat_callback_server.h"
#include "routes/project_store.h"
#include "services/project_ui_callback_server.h"
#include "shared/preferences.h"
#include "support/chat_fixture.h"
#include "support/shown_dialog.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "theme/theme_cubit.h"
#include "timeline/project_notes_tab.h"
#include "timeline/register_timeline.h"
#include "transcript/chat_lists.h"
#include "transcript/llm_response_widget.h"
#include "transcript/message_row.h"
#include "ui/elided_label.h"
#include "ui/host_pickers.h"
#include "ui/icon_button.h"
#include "ui/snack.h"
#include "ui/ws_ai_create_panel.h"
#include "widgets/markdown_body.h"
#include "widgets/reply_diagrams.h"
#include "workspace/project_workspace_panel.h"
#include "workspace/workspace_tab_entry.h"
#include "workspace/workspace_tab_ids.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <limits>
#include <random>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

Json projectJson(const QString& id, const QString& name, std::optional<qint64> updatedMs = {},
                 std::optional<qint64> createdMs = {}) {
    Json p{{"projectId", id.toStdString()},
           {"userId", "standin-user"},
           {"name", name.toStdString()},
           {"status", "active"}};
    if (updatedMs)
        p["updatedAt"] =
            QDateTime::fromMSecsSinceEpoch(*updatedMs, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
    if (createdMs)
        p["createdAt"] =
            QDateTime::fromMSecsSinceEpoch(*createdMs, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
    return p;
}

Project aProject(const QString& id, const QString& name, std::optional<qint64> updatedMs = {},
                 std::optional<qint64> createdMs = {}, bool isDefault = false) {
    Project p;
    p.projectId = id;
    p.name = name;
    p.isDefault = isDefault;
    if (updatedMs)
        p.updatedAt = QDateTime::fromMSecsSinceEpoch(*updatedMs, Qt::UTC);
    if (createdMs)
        p.createdAt = QDateTime::fromMSecsSinceEpoch(*createdMs, Qt::UTC);
    return p;
}

QString openId(const ProjectCubit* projects) {
    if (const auto* open = std::get_if<ProjectDetailLoaded>(&projects->state()))
        return open->project.projectId;
    return {};
}

// The signed-in window: the layout over the chat's holders, the stand-in answering, the
// layout sized like a desktop window and shown.
// Counts the mouse presses that reach the object it watches.
struct PressCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress)
            ++count;
        return false;
    }
};

struct Fixture {
    ChatFixture chat;
    ProjectStore& store = ProjectStore::of(chat.standin);
    ThemeCubit* theme = new ThemeCubit();
    BoardMeetingCubit meetings;
    QWidget window;
    DesktopHomeLayout* layout = nullptr;
    QTemporaryDir disk;

    explicit Fixture(int width = 1400, std::function<void(ProjectStore&)> seed = {}) {
        Preferences::instance().setBool(QStringLiteral("ks_intro_shown"), true);
        if (seed)
            seed(store);
        window.resize(width, 900);
        theme->setParent(&window);
        // As the shell does, before anything of the layout hears of the theme.
        QObject::connect(theme, &CubitBase::stateChanged, &window, [this] {
            AppliedTheme::instance().apply(AppTheme::build(theme->isDark(), window.width()));
        });
        auto* l = new QVBoxLayout(&window);
        l->setContentsMargins(0, 0, 0, 0);
        DesktopHomeLayout::Holders h(chat.env.backend());
        h.home = chat.home;
        h.chat = chat.chat;
        h.canvas = chat.canvas;
        h.agents = chat.agents;
        h.theme = theme;
        h.settings = chat.settings;
        h.auth = chat.auth;
        h.meetings = &meetings;
        layout = new DesktopHomeLayout(h, &window);
        // As in the window's title bar.
        l->addWidget(layout->titleContent());
        l->addWidget(layout);
        // A window may be made narrower than its columns would like.
        l->setSizeConstraint(QLayout::SetNoConstraint);
        window.show();
    }
    ~Fixture() {
        HostPickers::setFolderPickerForTests({});
        HostPickers::setFilePickerForTests({});
        ProjectFolderActions::setRelinkConfirmForTests({});
        DesktopHomeLayout::setFilesPanelFactory({});
    }

    ProjectCubit* projects() const { return layout->projects(); }
    QString headerTitle() const {
        return static_cast<ElidedLabel*>(layout->chatPanel()->chatSurface()->headerTitle())->fullText();
    }
    bool defaultOpen() const { return openId(projects()) == QLatin1String("__default__"); }
    // The docked chat's transcript.
    ChatLists* transcript() const {
        ChatAgentsPanel* panel = layout->chatPanel();
        ChatWidget* chatWindow = panel ? panel->chatSurface()->chatWindow() : nullptr;
        return chatWindow ? chatWindow->transcript() : nullptr;
    }
    // A question, and a long reply: paragraphs of many lengths, whose places are known only
    // once the ones above them are laid out; or steps of a sentence and a code block, every
    // fifth a diagram instead (drawn as a plain box).
    void putLongReply(const QString& kind) {
        std::mt19937 rng(7);
        QString text;
        for (int i = 0; i < 400; ++i) {
            if (kind == QLatin1String("steps")) {
                text += QStringLiteral("Step %1 computes its part of the build.\n\n").arg(i);
                text += i % 5 == 0
                            ? QStringLiteral("```mermaid\nflowchart LR\n  A%1 --> B%1\n```\n\n").arg(i)
                            : QStringLiteral("```python\ndef step_%1(value):\n    return value * %1\n```\n\n")
                                  .arg(i);
                continue;
            }
            text += QStringLiteral("Paragraph %1:").arg(i);
            for (int w = 3 + int(rng() % 60); w > 0; --w)
                text += QLatin1Char(' ') + QString(1 + int(rng() % 12), QChar(u'a' + int(rng() % 26)));
            text += QStringLiteral(".\n\n");
        }
        for (const auto& [id, sender, type, content] :
             {std::tuple{"q", "u1", "user", QStringLiteral("Write it all out.")},
              std::tuple{"r", "agent", "agent", text}}) {
            Message m;
            m.id = QString::fromLatin1(id);
            m.senderId = QString::fromLatin1(sender);
            m.messageType = QString::fromLatin1(type);
            m.content = content;
            chat.repo()->messages.insert(m.id, m);
        }
        chat.chat->reloadState();
    }
    // The reply's prose in the transcript, once it is read and what is near the screen built.
    MarkdownBody* settledReply() const {
        ChatLists* lists = transcript();
        MessageRow* row = lists && lists->isVisible() ? lists->rowWidget(QStringLiteral("r")) : nullptr;
        LLMResponseWidget* reply = row ? row->responseView() : nullptr;
        MarkdownBody* body =
            reply && !reply->markdownBodies().isEmpty() ? reply->markdownBodies().first() : nullptr;
        if (!body || body->readsLater() || body->buildsAhead() || lists->buildsAhead())
            return nullptr;
        return body;
    }
    // Where the top of the reply's piece `piece` stands in the transcript's view.
    int pieceY(qsizetype piece) const {
        MarkdownBody* body = settledReply();
        return body ? body->mapTo(transcript()->viewport(), body->pieceRect(piece).topLeft()).y()
                    : std::numeric_limits<int>::min();
    }
    QString folder(const QString& name) {
        const QString path = disk.filePath(name);
        QDir().mkpath(path);
        return path;
    }
};

} // namespace

class TstDesktopHomeLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Opening a real project carries it to the home state, the theme, the chat's header, the
    // title bar, the left side and the footer; another one does the same for it, and home
    // undoes what belongs to a project.
    void switchingProjectsFansOut() {
        Fixture f(1400, [](ProjectStore& s) {
            s.projects.push_back(projectJson("pa", "Atlas"));
            s.projects.push_back(projectJson("pb", "Borealis"));
        });
        QTRY_VERIFY(f.defaultOpen());
        QCOMPARE(f.layout->switcher()->chipText(), QStringLiteral("KESTROVA"));
        QVERIFY(f.layout->backButton()->isHidden());
        QVERIFY(!f.layout->leftRail()->isVisible());
        QCOMPARE(f.headerTitle(), QStringLiteral("Kestrova AI Assistant"));
        QVERIFY(!f.theme->state().isProjectMode);

        // A chat with a session starts afresh in the new project.
        f.chat.repo()->sessionId = QStringLiteral("s1");
        f.chat.repo()->messages.insert(QStringLiteral("m1"), Message());
        f.projects()->selectProject(QStringLiteral("pa"));
        QTRY_COMPARE(openId(f.projects()), QStringLiteral("pa"));
        QTRY_COMPARE(f.chat.home->state().activeProjectId(), std::optional<QString>(QStringLiteral("pa")));
        QVERIFY(f.theme->state().isProjectMode);
        QCOMPARE(f.layout->switcher()->chipText(), QStringLiteral("Atlas"));
        QCOMPARE(f.headerTitle(), QStringLiteral("Atlas's Assistant"));
        QVERIFY(f.layout->backButton()->isVisible());
        QVERIFY(f.layout->leftRail()->isVisible()); // the left panel starts closed
        QVERIFY(!f.layout->leftBox()->isVisible());
        QTRY_COMPARE(f.chat.repo()->messages.size(), size_t(0));
        QCOMPARE(f.layout->lastProjectId(), std::optional<QString>(QStringLiteral("pa")));
        QTRY_VERIFY(f.layout->footer()->indicator()->isVisible());
        QTRY_COMPARE(f.layout->footer()->indicator()->toolTip(),
                     QStringLiteral("Knowledge base ready for Atlas"));
        QCOMPARE(f.layout->workspace()->workspaceProjectId(), std::optional<QString>(QStringLiteral("pa")));

        f.chat.chat->setSelectedAgent(QStringLiteral("code-agent"));
        f.projects()->selectProject(QStringLiteral("pb"));
        QTRY_COMPARE(openId(f.projects()), QStringLiteral("pb"));
        QTRY_COMPARE(f.layout->switcher()->chipText(), QStringLiteral("Borealis"));
        QTRY_COMPARE(f.layout->footer()->indicator()->toolTip(),
                     QStringLiteral("Knowledge base ready for Borealis"));
        // Between two real projects the chosen agent stays.
        QCOMPARE(f.chat.repo()->selectedAgentName, std::optional<QString>(QStringLiteral("code-agent")));
        f.layout->setLeftOpen(true);
        QVERIFY(f.layout->leftPanel() && f.layout->leftPanel()->projectId() == QStringLiteral("pb"));

        // Leaving the project ends the meeting that was being set up in it.
        f.meetings.selectGroup(AgentGroup(), QStringLiteral("pb"));
        QVERIFY(std::holds_alternative<BoardMeetingGroupPending>(f.meetings.state()));
        QTest::mouseClick(f.layout->backButton(), Qt::LeftButton);
        QTRY_VERIFY(f.defaultOpen());
        QTRY_VERIFY(std::holds_alternative<BoardMeetingIdle>(f.meetings.state()));
        QVERIFY(!f.meetings.projectId());
        QTRY_VERIFY(!f.theme->state().isProjectMode);
        QVERIFY(!f.layout->lastProjectId());
        QVERIFY(!f.chat.repo()->selectedAgentName || f.chat.repo()->selectedAgentName->isEmpty());
        QVERIFY(f.layout->backButton()->isHidden());
        QCOMPARE(f.headerTitle(), QStringLiteral("Kestrova AI Assistant"));
        QCOMPARE(f.layout->switcher()->chipText(), QStringLiteral("KESTROVA"));
        // The footer keeps the last real project's index state.
        QCOMPARE(f.layout->footer()->indicator()->toolTip(),
                 QStringLiteral("Knowledge base ready for Borealis"));

        // A theme switch rebuilds the title; the way back stays while a project is open.
        f.projects()->selectProject(QStringLiteral("pa"));
        QTRY_VERIFY(!f.layout->backButton()->isHidden());
        QWidget* before = f.layout->titleContent();
        f.theme->toggleTheme();
        QTRY_VERIFY(f.layout->titleContent() != before);
        QVERIFY(!f.layout->backButton()->isHidden());
    }

    // A theme switch, also one made in the settings, builds the body again: the draft in the
    // composer and the workspace tab being read come back with it.
    void themeSwitchKeepsTheDraftAndTab() {
        Fixture f;
        auto composer = [&f] { return f.layout->chatPanel()->chatSurface()->chatWindow()->composerField(); };
        QTRY_VERIFY(f.layout->chatPanel() && composer());
        QTRY_VERIFY(f.layout->workspace());
        f.layout->workspace()->selectTab(WorkspaceTabId::notes);
        QPointer<QWidget> before = f.layout->chatPanel();
        QPointer<QWidget> workspaceBefore = f.layout->workspace();
        composer()->setPlainText(QStringLiteral("half a question"));
        f.theme->toggleTheme();
        QTRY_VERIFY(!before && f.layout->chatPanel() && composer());
        QTRY_COMPARE(composer()->toPlainText(), QStringLiteral("half a question"));
        QTRY_VERIFY(!workspaceBefore && f.layout->workspace());
        QCOMPARE(f.layout->workspace()->selectedTab(), int(WorkspaceTabId::notes));

        // The settings page stands in front of the body, and the theme is switched there.
        before = f.layout->chatPanel();
        f.layout->setShowSettings(true);
        QTRY_VERIFY(!f.layout->chatPanel()->isVisible());
        f.theme->toggleTheme();
        f.layout->setShowSettings(false);
        QTRY_VERIFY(!before && f.layout->chatPanel() && composer());
        QTRY_COMPARE(composer()->toPlainText(), QStringLiteral("half a question"));
        QCOMPARE(f.layout->workspace()->selectedTab(), int(WorkspaceTabId::notes));
    }

    void visitKeepsThePlaceRead_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("settings");
        QTest::addColumn<bool>("theme");
        for (const char* kind : {"prose", "steps"}) {
            QTest::addRow("%s: settings, nothing changed", kind) << kind << true << false;
            QTest::addRow("%s: settings, theme switched there", kind) << kind << true << true;
            QTest::addRow("%s: theme switched", kind) << kind << false << true;
        }
    }

    // The middle of a long reply is being read: after a visit to the settings, changing nothing
    // or only the theme, or a theme switch, the text being read is where it stood on screen.
    // Unchanged, the body is the one left, with the keyboard where it was.
    void visitKeepsThePlaceRead() {
        QFETCH(QString, kind);
        QFETCH(bool, settings);
        QFETCH(bool, theme);
        ReplyDiagrams::setFactory([](const QString& source, bool, QWidget* parent) -> QWidget* {
            auto* box = new QLabel(source, parent);
            box->setFixedHeight(ReplyDiagrams::kHeight);
            return box;
        });
        const auto noDiagrams = qScopeGuard([] { ReplyDiagrams::setFactory({}); });
        Fixture f(1600);
        f.putLongReply(kind);
        QTRY_VERIFY(f.settledReply());
        QScrollBar* bar = f.transcript()->verticalScrollBar();
        QVERIFY(bar->maximum() > 20 * f.transcript()->viewport()->height());
        bar->setValue(bar->maximum() / 2);
        QTRY_VERIFY(f.settledReply());
        // The piece at the top of the view.
        MarkdownBody* body = f.settledReply();
        qsizetype piece = 0;
        while (piece < body->pieceCount() && f.pieceY(piece) + body->pieceRect(piece).height() < 60)
            ++piece;
        QVERIFY(piece > 20 && piece < body->pieceCount());
        const int at = f.pieceY(piece);
        QPlainTextEdit* composer = f.layout->chatPanel()->chatSurface()->chatWindow()->composerField();
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        composer->setFocus();
        QTRY_VERIFY(composer->hasFocus());
        const QPointer<ChatLists> before = f.transcript();

        if (settings) {
            const QPointer<MarkdownBody> shownBody = body;
            f.layout->setShowSettings(true);
            QTRY_VERIFY(f.layout->settingsView()->isVisible());
            QVERIFY(!f.transcript()->isVisible());
            // Out of sight, the reply lets the views of its pieces go.
            QTRY_VERIFY(!shownBody->isPieceBuilt(piece));
            if (theme)
                f.theme->toggleTheme();
            f.layout->setShowSettings(false);
        } else {
            f.theme->toggleTheme();
        }
        QTRY_VERIFY(f.settledReply());
        QTRY_COMPARE(f.pieceY(piece), at);
        QCOMPARE(f.transcript() == before, !theme);
        if (!theme)
            QTRY_VERIFY(composer->hasFocus());
    }

    // A folder dropped on the workspace becomes the open project: linked, pinned for the
    // chat, its files panel opened and its index progress shown. A dropped file links the
    // folder that holds it.
    void folderDropLinksAndOpens() {
        // The files panel the application puts there: a browser of the project's folder.
        DesktopHomeLayout::setFilesPanelFactory(
            [](const Project& project, bool dark, ChatCubit*, BackendSession&, QWidget* parent) -> QWidget* {
                RepoBrowserPanel::Inputs inputs;
                inputs.project = project;
                inputs.dark = dark;
                return new RepoBrowserPanel(
                    std::move(inputs), QString(), nullptr,
                    [](QString) -> QCoro::Task<std::vector<CodeRepo>> { co_return {}; }, parent);
            });
        Fixture f;
        QTRY_VERIFY(f.defaultOpen());
        const QString shop = f.folder(QStringLiteral("work/shop"));
        QFile file(shop + QStringLiteral("/main.cpp"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        auto* data = new QMimeData();
        data->setUrls({QUrl::fromLocalFile(file.fileName()), QUrl::fromLocalFile(shop)});
        QWidget* target = f.layout->workspace();
        const QPoint at = target->mapTo(f.layout, target->rect().center());
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.layout, &enter);
        QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.layout, &drop);

        QTRY_VERIFY(!openId(f.projects()).isEmpty() && !f.defaultOpen());
        const auto* open = std::get_if<ProjectDetailLoaded>(&f.projects()->state());
        QCOMPARE(open->project.name, QStringLiteral("shop"));
        QCOMPARE(open->project.hostProjectPath, std::optional<QString>(shop));
        QTRY_COMPARE(f.chat.chat->pinnedHostPath(), std::optional<QString>(shop));
        QTRY_VERIFY(f.layout->leftOpen());
        QVERIFY(f.layout->leftBox()->isVisible());
        // The panel lists the linked folder's files.
        auto* files = f.layout->leftPanel()->findChild<RepoBrowserPanel*>();
        QVERIFY(files);
        QCOMPARE(files->browser()->inputs().root, shop);
        QTRY_VERIFY(std::any_of(files->browser()->entries().cbegin(), files->browser()->entries().cend(),
                                [](const HostFileEntry& e) { return e.name == QStringLiteral("main.cpp"); }));
        // The stand-in indexes a linked folder: the footer shows its progress.
        QTRY_VERIFY(
            f.layout->footer()->indicator()->textLabel()->text().startsWith(QStringLiteral("Indexing ")) ||
            f.layout->footer()->indicator()->textLabel()->text() ==
                QStringLiteral("Preparing knowledge base…"));
        delete data;
    }

    // Linking the open project to another folder asks first; a refusal changes nothing.
    void relinkOfTheOpenProjectAsks() {
        Fixture f;
        QTRY_VERIFY(f.defaultOpen());
        const QString first = f.folder(QStringLiteral("first"));
        const QString second = f.folder(QStringLiteral("second"));
        HostPickers::setFolderPickerForTests(
            [first](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return first; });
        await(f.layout->_openFolder());
        QTRY_VERIFY(!f.defaultOpen() && !openId(f.projects()).isEmpty());
        const QString id = openId(f.projects());

        QStringList asked;
        bool agree = false;
        ProjectFolderActions::setRelinkConfirmForTests(
            [&asked, &agree](QWidget*, QString text) -> QCoro::Task<bool> {
                asked << text;
                co_return agree;
            });
        await(f.layout->_handleBodyDrop({second}));
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked.first().contains(second));
        const auto* open = std::get_if<ProjectDetailLoaded>(&f.projects()->state());
        QCOMPARE(open->project.hostProjectPath, std::optional<QString>(first));

        agree = true;
        await(f.layout->_handleBodyDrop({second}));
        QTRY_VERIFY(std::get_if<ProjectDetailLoaded>(&f.projects()->state()) &&
                    std::get<ProjectDetailLoaded>(f.projects()->state()).project.hostProjectPath == second);
        QCOMPARE(openId(f.projects()), id); // the same project, now in the other folder
        // The same folder again needs no question.
        await(f.layout->_handleBodyDrop({second}));
        QCOMPARE(asked.size(), 2);
    }

    // A folder dropped on the composer is linked and opened, pinned, and its index shown.
    void composerFolderDropLinks() {
        Fixture f;
        QTRY_VERIFY(f.defaultOpen());
        const QString kiln = f.folder(QStringLiteral("kiln"));
        auto* attachments = new ComposerAttachments(f.chat.chat, f.layout->chatPanel());
        await(attachments->_handleFileDrop({kiln}));
        QTRY_VERIFY(!f.defaultOpen() && !openId(f.projects()).isEmpty());
        QCOMPARE(std::get<ProjectDetailLoaded>(f.projects()->state()).project.name, QStringLiteral("kiln"));
        QCOMPARE(f.chat.chat->pinnedHostPath(), std::optional<QString>(kiln));
        QTRY_COMPARE(f.layout->indexing()->state().projectName, QStringLiteral("kiln"));
        QVERIFY(f.layout->indexing()->state().phase != IndexPhase::Hidden);
        QTRY_COMPARE(f.headerTitle(), QStringLiteral("kiln's Assistant"));
    }

    void switcherRanking_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("recent first")
            << QString() << QStringList{"updatedLate", "opened", "updatedEarly", "created", "never"};
        QTest::newRow("blank search keeps all")
            << QStringLiteral("   ")
            << QStringList{"updatedLate", "opened", "updatedEarly", "created", "never"};
        QTest::newRow("name, any case") << QStringLiteral("LATE") << QStringList{"updatedLate"};
        QTest::newRow("descriptions do not match") << QStringLiteral("secret") << QStringList{};
    }
    // Last-open times and change times share one scale; the default project is never listed,
    // whether flagged, named by its id or the holder's default.
    void switcherRanking() {
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        std::vector<Project> cached{
            aProject("never", "Never"),
            aProject("created", "Created", std::nullopt, 1000),
            aProject("updatedEarly", "Updated early", 2000),
            aProject("updatedLate", "Updated late", 9000),
            aProject("opened", "Opened", 100),
            aProject("flagged", "Flagged", 99999, std::nullopt, true),
            aProject("__default__", "Default", 99999),
            aProject("holderDefault", "Holder default", 99999),
        };
        cached[1].description = QStringLiteral("secret");
        const auto lastOpened = [](const QString& id) -> qint64 {
            return id == QLatin1String("opened") ? 5000 : 0;
        };
        // "opened" was opened at 5000, after "updatedEarly" changed but before "updatedLate".
        QStringList ids;
        for (const Project& p :
             ProjectSwitcher::ranked(cached, aProject("holderDefault", "x"), search, lastOpened))
            ids << p.projectId;
        QCOMPARE(ids, expected);
    }

    // The chip names the open project; the panel lists, searches and opens.
    void switcherPanel() {
        Fixture f(1400, [](ProjectStore& s) {
            s.projects.push_back(projectJson("pa", "Atlas"));
            s.projects.push_back(projectJson("pb", "  "));
        });
        QTRY_VERIFY(f.defaultOpen());
        QTRY_COMPARE(f.projects()->cachedProjects().size() >= 2, true);
        QCOMPARE(ProjectSwitcher::avatarLetter(QStringLiteral("  ")), QStringLiteral("?"));
        QCOMPARE(ProjectSwitcher::avatarLetter(QStringLiteral(" atlas")), QStringLiteral("A"));
        // A click opens it, and its press stays with the chip: passed on to the title bar that
        // hosts it in the window, it would start a window move and the release would be lost.
        PressCounter presses;
        f.layout->switcher()->parentWidget()->installEventFilter(&presses);
        QTest::mouseClick(f.layout->switcher(), Qt::LeftButton);
        QCOMPARE(presses.count, 0);
        ProjectSwitcherPanel* panel = f.layout->switcher()->panel();
        QVERIFY(panel);
        QCOMPARE(panel->listedIds().size(), 2);
        // As high as its few rows need.
        QVERIFY(panel->height() < 300);
        const int twoRows = panel->height();
        panel->searchField()->setText(QStringLiteral("zzz"));
        QCOMPARE(panel->listedIds().size(), 0);
        // The line that names the search replaces the two rows: a little lower, never clipped.
        QVERIFY(panel->height() < twoRows);
        QLabel* line = panel->emptyLine();
        QTRY_VERIFY(line->isVisible() && line->height() >= line->sizeHint().height());
        QVERIFY(line->mapTo(panel, QPoint(0, line->height())).y() <= panel->height());
        QCOMPARE(panel->emptyLine()->text(), QStringLiteral("No projects match \"zzz\"."));
        panel->searchField()->setText(QStringLiteral("atl"));
        QCOMPARE(panel->listedIds(), QStringList{QStringLiteral("pa")});
        panel->clickProject(QStringLiteral("pa"));
        QTRY_VERIFY(!f.layout->switcher()->panel());
        QTRY_COMPARE(f.layout->switcher()->chipText(), QStringLiteral("Atlas"));

        // Many projects: the panel stops at its cap and the list scrolls.
        for (int i = 0; i < 30; ++i)
            f.store.projects.push_back(projectJson(QStringLiteral("many%1").arg(i), QStringLiteral("Many")));
        await(f.projects()->refreshProjectsListSilently());
        f.layout->switcher()->openPanel();
        QCOMPARE(f.layout->switcher()->panel()->listedIds().size(), 32);
        QCOMPARE(f.layout->switcher()->panel()->height(), ProjectSwitcherPanel::kMaxHeight);
    }

    // The chat layout chosen in the settings: the body waiting behind them takes it on, and
    // shows it on the way back.
    void layoutChosenInTheSettings() {
        Fixture f;
        QTRY_VERIFY(f.layout->chatPanel());
        f.layout->setShowSettings(true);
        f.chat.settings->toggleFloatingInputMode();
        QTRY_VERIFY(f.layout->floatingInput() && !f.layout->chatPanel());
        QVERIFY(!f.layout->floatingInput()->isVisible());
        f.layout->setShowSettings(false);
        QTRY_VERIFY(f.layout->floatingInput()->isVisible() && f.layout->floatingChat() &&
                    f.layout->floatingChat()->isVisible());
        QTRY_COMPARE(f.layout->floatingInput()->geometry(),
                     f.layout->floatingInput()->parentWidget()->rect());
    }

    void listKeys_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("outcome");
        // The switcher lists its home row, then Borealis (changed last) and Atlas; the search
        // lists the two plans of Atlas it finds.
        QTest::newRow("switcher: Down goes into the list") << "switcher"
                                                           << "Down"
                                                           << "focus home";
        QTest::newRow("switcher: Down goes on") << "switcher"
                                                << "Down Down"
                                                << "focus pb";
        QTest::newRow("switcher: the last row stays") << "switcher"
                                                      << "Down Down Down Down"
                                                      << "focus pa";
        QTest::newRow("switcher: Up goes back to the field") << "switcher"
                                                             << "Down Down Up Up"
                                                             << "focus field";
        QTest::newRow("switcher: Return opens") << "switcher"
                                                << "Down Down Return"
                                                << "opened Borealis";
        QTest::newRow("switcher: Enter opens") << "switcher"
                                               << "Down Down Down Enter"
                                               << "opened Atlas";
        QTest::newRow("switcher: Space opens") << "switcher"
                                               << "Down Down Space"
                                               << "opened Borealis";
        QTest::newRow("switcher: Escape closes") << "switcher"
                                                 << "Down Down Escape"
                                                 << "closed";
        QTest::newRow("search: Down goes into the hits") << "search"
                                                         << "Down"
                                                         << "focus hit 0";
        QTest::newRow("search: Down goes on") << "search"
                                              << "Down Down Down"
                                              << "focus hit 1";
        QTest::newRow("search: Up goes back to the field") << "search"
                                                           << "Down Up"
                                                           << "focus field";
        QTest::newRow("search: Return opens") << "search"
                                              << "Down Down Return"
                                              << "opened plans";
        QTest::newRow("search: Space opens") << "search"
                                             << "Down Space"
                                             << "opened plans";
        QTest::newRow("search: Escape closes") << "search"
                                               << "Down Escape"
                                               << "closed";
    }

    // The project switcher and the workspace search answer the keys of a desktop list: Down
    // from the field into the rows, Up and Down between them, Enter or Space opens the one with
    // the focus, Escape closes the list as before.
    void listKeys() {
        QFETCH(QString, list);
        QFETCH(QString, keys);
        QFETCH(QString, outcome);
        Fixture f(1400, [](ProjectStore& s) {
            s.projects.push_back(projectJson("pa", "Atlas", 1000));
            s.projects.push_back(projectJson("pb", "Borealis", 2000));
            s.addPlan(QStringLiteral("pa"), QStringLiteral("Orbit launch"));
            s.addPlan(QStringLiteral("pa"), QStringLiteral("Orbit review"));
        });
        QTRY_VERIFY(f.defaultOpen());
        QTRY_VERIFY(f.projects()->cachedProjects().size() >= 2);
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QPointer<QWidget> shown;
        QLineEdit* field = nullptr;
        if (list == QLatin1String("switcher")) {
            QTest::mouseClick(f.layout->switcher(), Qt::LeftButton);
            shown = f.layout->switcher()->panel();
            QVERIFY(shown);
            field = f.layout->switcher()->panel()->searchField();
        } else {
            f.projects()->selectProject(QStringLiteral("pa"));
            QTRY_COMPARE(f.layout->workspace()->workspaceProjectId(), std::optional<QString>("pa"));
            QTRY_VERIFY(f.layout->workspace()->searchButton());
            QTest::mouseClick(f.layout->workspace()->searchButton(), Qt::LeftButton);
            auto* panel = f.window.findChild<ProjectSearchPanel*>();
            QVERIFY(panel);
            shown = panel;
            field = panel->queryField();
            QTest::keyClicks(field, QStringLiteral("Orbit"));
            QTRY_COMPARE(panel->shownHits().size(), size_t(2));
        }
        QTRY_VERIFY(field->hasFocus());
        const QString chipBefore = f.layout->switcher()->chipText();
        const int tabBefore = f.layout->workspace()->selectedTab();
        // What has the keyboard in the list, or what became of the list once it is gone.
        auto now = [&]() -> QString {
            if (shown && shown->isVisible()) {
                QWidget* focus = QApplication::focusWidget();
                if (focus == field)
                    return QStringLiteral("focus field");
                if (focus && focus->objectName() == QLatin1String("switcherHome"))
                    return QStringLiteral("focus home");
                if (focus && focus->objectName() == QLatin1String("switcherProject"))
                    return QStringLiteral("focus ") + focus->property("projectId").toString();
                QList<QWidget*> hits;
                for (QWidget* tile : shown->findChildren<QWidget*>(QStringLiteral("searchTile")))
                    if (tile->isVisible())
                        hits << tile;
                if (hits.contains(focus))
                    return QStringLiteral("focus hit %1").arg(hits.indexOf(focus));
                return QStringLiteral("focus elsewhere");
            }
            if (list == QLatin1String("switcher"))
                return f.layout->switcher()->chipText() == chipBefore
                           ? QStringLiteral("closed")
                           : QStringLiteral("opened ") + f.layout->switcher()->chipText();
            return f.layout->workspace()->selectedTab() == tabBefore ? QStringLiteral("closed")
                   : f.layout->workspace()->selectedTab() == int(WorkspaceTabId::plans)
                       ? QStringLiteral("opened plans")
                       : QStringLiteral("opened elsewhere");
        };
        const QMap<QString, Qt::Key> named{{"Down", Qt::Key_Down},     {"Up", Qt::Key_Up},
                                           {"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter},
                                           {"Space", Qt::Key_Space},   {"Escape", Qt::Key_Escape}};
        for (const QString& key : keys.split(QLatin1Char(' '))) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY2(focus, qPrintable(key));
            QTest::keyClick(focus, named.value(key));
        }
        QTRY_COMPARE(now(), outcome);
    }

    void newProjectSheetFitsTheWindow_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("formFits");
        QTest::newRow("1280 x 800") << QSize(1280, 800) << true;
        QTest::newRow("1600 x 1000") << QSize(1600, 1000) << true;
        QTest::newRow("too short for the form") << QSize(1000, 300) << false;
    }

    // The New Project sheet fits its window: "Cancel" and "Create Project" show whole and clear
    // of the window's edges; a window too short for the whole form scrolls the form above them.
    void newProjectSheetFitsTheWindow() {
        QFETCH(QSize, window);
        QFETCH(bool, formFits);
        Fixture f(window.width());
        f.window.resize(window);
        ProjectSwitcher* switcher = f.layout->switcher();
        switcher->openPanel();
        Q_EMIT switcher->panel()->newProjectRequested();
        QTRY_VERIFY(switcher->createDialog() && switcher->createDialog()->isVisible());
        auto* form = switcher->createDialog()->findChild<WsAiCreatePanel*>();
        QVERIFY(form);
        QTRY_VERIFY(wholeAndClearOfEdge(form->cancelButton(), 8));
        QVERIFY(wholeAndClearOfEdge(form->submitButton(), 8));
        QCOMPARE(form->submitButton()->text(), QStringLiteral("Create Project"));
        QTRY_COMPARE(form->findChild<QScrollArea*>()->verticalScrollBar()->isVisible(), !formFits);
    }

    void dividerClamps_data() {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<bool>("chat");
        QTest::addColumn<int>("drag");
        QTest::addColumn<int>("expected");
        QTest::newRow("chat widens when dragged left") << 1600 << true << -100 << 460;
        QTest::newRow("chat stops at its minimum") << 1600 << true << 5000 << 280;
        QTest::newRow("chat stops at 0.7 of the window") << 1600 << true << -5000 << 1120;
        QTest::newRow("left widens when dragged right") << 1600 << false << 100 << 400;
        QTest::newRow("left stops at half the window") << 1600 << false << 5000 << 800;
        QTest::newRow("left stops at its minimum") << 1600 << false << -5000 << 220;
        // Too narrow for the upper bound: the lower bound holds whichever way it is dragged.
        QTest::newRow("narrow window, chat") << 380 << true << -300 << 280;
        QTest::newRow("narrow window, chat shrinking") << 380 << true << 300 << 280;
        QTest::newRow("narrow window, left") << 400 << false << 300 << 220;
    }
    void dividerClamps() {
        QFETCH(int, windowWidth);
        QFETCH(bool, chat);
        QFETCH(int, drag);
        QFETCH(int, expected);
        Fixture f(windowWidth);
        f.window.setMinimumWidth(0);
        f.window.resize(windowWidth, 700);
        QCOMPARE(f.window.width(), windowWidth);
        if (chat) {
            f.layout->dragChatDivider(drag);
            QCOMPARE(f.layout->chatWidth(), expected);
        } else {
            f.layout->dragLeftDivider(drag);
            QCOMPARE(f.layout->leftWidth(), expected);
        }
    }

    // A window never grows by itself: a folder's files panel opening beside a widened chat
    // takes its room from the chat, which gets its width back when the panel closes.
    void columnsFitTheWindow() {
        Fixture f(1280);
        QTRY_VERIFY(f.defaultOpen());
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.layout->setChatOpen(true);
        f.layout->dragChatDivider(-5000);
        const int wide = f.layout->chatWidth();
        QTRY_COMPARE(f.layout->chatBox()->width(), wide);
        const QString atlas = f.folder(QStringLiteral("atlas"));
        HostPickers::setFolderPickerForTests(
            [atlas](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return atlas; });
        await(f.layout->_openFolder());
        QTRY_VERIFY(f.layout->leftOpen() && f.layout->leftBox()->isVisible());
        QTRY_VERIFY(f.window.minimumSizeHint().width() <= 1280);
        QVERIFY(f.layout->chatBox()->width() < wide);
        QCOMPARE(f.layout->chatWidth(), wide); // the chosen width is kept
        f.layout->setLeftOpen(false);
        QTRY_COMPARE(f.layout->chatBox()->width(), wide);
    }

    // The bridge may ask for the same project many times: a repeat within 3 whole seconds is
    // dropped, a later one or another project is acted on.
    void openRequestThrottle() {
        OpenRequestThrottle t;
        QVERIFY(t.accept(QStringLiteral("a"), 10'000));
        QVERIFY(!t.accept(QStringLiteral("a"), 11'000));
        QVERIFY(!t.accept(QStringLiteral("a"), 12'900));
        QVERIFY(t.accept(QStringLiteral("a"), 13'000));
        QVERIFY(t.accept(QStringLiteral("b"), 13'001));
        QVERIFY(t.accept(QStringLiteral("a"), 13'002));
    }

    // The bridge's open-project request opens the project; its active-project question is
    // answered with the open project.
    void bridgeOpensProjects() {
        Fixture f(1400, [](ProjectStore& s) { s.projects.push_back(projectJson("pa", "Atlas")); });
        QTRY_VERIFY(f.defaultOpen());
        ProjectUiCallbackServer::instance().notifyOpenProject(QStringLiteral("pa"));
        QTRY_COMPARE(openId(f.projects()), QStringLiteral("pa"));
    }

    void indicatorTexts_data() {
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("percent");
        QTest::addColumn<qint64>("eta");
        QTest::addColumn<QString>("footer");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<bool>("bar");
        QTest::newRow("hidden") << int(IndexPhase::Hidden) << -1 << qint64(-1) << QString() << QString()
                                << false;
        QTest::newRow("preparing") << int(IndexPhase::Preparing) << -1 << qint64(-1)
                                   << QStringLiteral("Preparing knowledge base…")
                                   << QStringLiteral("Preparing knowledge base for Shop") << false;
        QTest::newRow("42% no eta") << int(IndexPhase::Preparing) << 42 << qint64(-1)
                                    << QStringLiteral("Indexing 42%")
                                    << QStringLiteral("Indexing Shop: 4 / 10 files (42%)") << true;
        QTest::newRow("with eta") << int(IndexPhase::Preparing) << 50 << qint64(45)
                                  << QStringLiteral("Indexing 50% · ~45s left")
                                  << QStringLiteral("Indexing Shop: 4 / 10 files (50%), ~45s left") << true;
        QTest::newRow("built") << int(IndexPhase::Built) << 100 << qint64(-1) << QString()
                               << QStringLiteral("Knowledge base ready for Shop") << false;
    }
    void indicatorTexts() {
        QFETCH(int, phase);
        QFETCH(int, percent);
        QFETCH(qint64, eta);
        QFETCH(QString, footer);
        QFETCH(QString, tooltip);
        QFETCH(bool, bar);
        IndexingState s{IndexPhase(phase),
                        QStringLiteral("Shop"),
                        percent,
                        eta < 0 ? std::nullopt : std::optional<qint64>(eta),
                        4,
                        10};
        QCOMPARE(IndexingIndicator::footerText(s), footer);
        QCOMPARE(IndexingIndicator::tooltipText(s), tooltip);
        BackendSession backend;
        ProjectIndexingCubit indexing(backend);
        indexing.emitState(s);
        QWidget host;
        auto* indicator = new IndexingIndicator(&indexing, false, &host);
        host.show();
        QCOMPARE(indicator->isVisible(), phase != int(IndexPhase::Hidden));
        QCOMPARE(indicator->bar()->isVisible(), bar);
        if (bar)
            QCOMPARE(indicator->bar()->value(), percent);
        QCOMPARE(indicator->dot()->isVisible(), phase == int(IndexPhase::Preparing));
    }

    // The clone dialog refuses what it cannot clone and trims what it hands over.
    void cloneDialogChecks() {
        QWidget parent;
        CloneRepoDialog dialog(&parent);
        dialog.urlField()->setText(QStringLiteral("   "));
        dialog.submit();
        QCOMPARE(dialog.errorLabel()->text(), QStringLiteral("Enter a remote URL."));
        dialog.urlField()->setText(QStringLiteral(" https://example.invalid/org/repo.git "));
        dialog.submit();
        QCOMPARE(dialog.errorLabel()->text(), QStringLiteral("Choose a target parent folder."));
        QVERIFY(!dialog.request());
        HostPickers::setFolderPickerForTests(
            [](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("/tmp/parent"); });
        await(dialog.chooseFolder());
        HostPickers::setFolderPickerForTests({});
        QCOMPARE(dialog.folderLabel()->text(), QStringLiteral("/tmp/parent"));
        dialog.branchField()->setText(QStringLiteral("   "));
        dialog.submit();
        QVERIFY(dialog.request());
        QCOMPARE(dialog.request()->url, QStringLiteral("https://example.invalid/org/repo.git"));
        QVERIFY(!dialog.request()->branch);
        QCOMPARE(dialog.request()->parentFolder, QStringLiteral("/tmp/parent"));
    }

    // Clone from the menu: the dialog's answer is cloned, linked and opened, pinned for the
    // chat and its files panel opened; a failing clone says why.
    void cloneFromTheMenu() {
        Fixture f;
        QTRY_VERIFY(f.defaultOpen());
        const QString work = f.folder(QStringLiteral("src/kite"));
        const QString origin = f.folder(QStringLiteral("origin/kite.git"));
        auto git = [](const QString& dir, const QStringList& args) {
            QProcess p;
            p.setWorkingDirectory(dir);
            p.start(QStringLiteral("git"), args);
            return p.waitForFinished(60000) && p.exitCode() == 0;
        };
        QVERIFY(git(origin, {"init", "--bare", "-q", "-b", "main"}));
        QVERIFY(git(work, {"init", "-q", "-b", "main"}));
        QFile readme(work + QStringLiteral("/README.md"));
        QVERIFY(readme.open(QIODevice::WriteOnly));
        readme.close();
        QVERIFY(git(work, {"-c", "user.name=t", "-c", "user.email=t@example.invalid", "add", "."}));
        QVERIFY(git(
            work, {"-c", "user.name=t", "-c", "user.email=t@example.invalid", "commit", "-q", "-m", "one"}));
        QVERIFY(git(work, {"push", "-q", origin, "main"}));
        const QString parent = f.folder(QStringLiteral("clones"));
        HostPickers::setFolderPickerForTests(
            [parent](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return parent; });

        auto answer = [](const QString& url) {
            QTRY_VERIFY(shownDialog<CloneRepoDialog>());
            auto* dialog = shownDialog<CloneRepoDialog>();
            dialog->urlField()->setText(url);
            await(dialog->chooseFolder());
            dialog->cloneButton()->click();
        };
        f.layout->_cloneFromUrl();
        answer(origin);
        QTRY_VERIFY_WITH_TIMEOUT(!f.defaultOpen() && !openId(f.projects()).isEmpty(), 20000);
        const QString cloned = parent + QStringLiteral("/kite");
        QTRY_COMPARE(f.chat.chat->pinnedHostPath(), std::optional<QString>(cloned));
        QVERIFY(QFileInfo::exists(cloned + QStringLiteral("/README.md")));
        QTRY_COMPARE(Snack::lastText(), QStringLiteral("✓ Cloned into ") + cloned);
        QVERIFY(f.layout->leftOpen());

        f.layout->_cloneFromUrl();
        answer(f.disk.filePath(QStringLiteral("nowhere.git")));
        QTRY_VERIFY_WITH_TIMEOUT(Snack::lastText().startsWith(QStringLiteral("⚠️ Clone failed: ")),
                                 20000);
    }

    // Process-wide requests: a host file to show opens the files panel and the file view
    // (an empty path changes nothing); the planner chat opens a collapsed chat panel.
    void windowWideRequests() {
        Fixture f(1400, [](ProjectStore& s) { s.projects.push_back(projectJson("pa", "Atlas")); });
        QTRY_VERIFY(f.defaultOpen());
        WorkspaceFileOpener::instance().open(QString());
        QCoreApplication::processEvents();
        QVERIFY(!f.layout->leftOpen());
        QVERIFY(!f.layout->openFilePath());
        WorkspaceFileOpener::instance().open(QStringLiteral("C:\\src\\app\\readme.md"));
        QTRY_VERIFY(f.layout->openFilePath());
        QVERIFY(f.layout->leftOpen());
        QCOMPARE(f.layout->workspace()->selectedTab(), WorkspaceTabId::file);
        QCOMPARE(f.layout->workspace()->entry(WorkspaceTabId::file)->label(), QStringLiteral("readme.md"));
        // Opening a real project clears the file; the files panel stays open.
        f.projects()->selectProject(QStringLiteral("pa"));
        QTRY_COMPARE(openId(f.projects()), QStringLiteral("pa"));
        QTRY_VERIFY(!f.layout->openFilePath());
        QVERIFY(f.layout->leftOpen() && f.layout->leftBox()->isVisible());
        QTRY_VERIFY(f.layout->workspace()->entry(WorkspaceTabId::file) &&
                    f.layout->workspace()->entry(WorkspaceTabId::file)->isHidden());

        f.layout->setChatOpen(false);
        // The collapsed chat keeps its divider, which sets its rail apart from the workspace.
        QVERIFY(f.layout->chatDivider()->isVisible());
        QCOMPARE(f.layout->chatBox()->width(), DesktopHomeLayout::kRailWidth + 2);
        VisionChatCallbackServer::instance().notify();
        QTRY_VERIFY(f.layout->chatOpen());
        // The bridge's planner request travels the same way.
        f.layout->setChatOpen(false);
        Q_EMIT ProjectUiCallbackServer::instance().onOpenPlannerRequest();
        QTRY_VERIFY(f.layout->chatOpen());
    }

    // A file tab beside the boards' tabs takes only the room they leave: however long the
    // file's name, the window keeps its width and the chosen tab scrolls into view.
    void fileTabKeepsTheWindowWidth() {
        Fixture f(1264, [](ProjectStore& s) { s.projects.push_back(projectJson("pa", "Atlas")); });
        QTRY_VERIFY(f.defaultOpen());
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        const int width = f.window.width();
        WorkspaceFileOpener::instance().open(
            QStringLiteral("/src/app/a_file_whose_name_is_far_longer_than_any_tab_should_ever_be.md"));
        QTRY_VERIFY(f.layout->openFilePath());
        QVERIFY(f.layout->leftOpen());
        QCoreApplication::processEvents();
        QCOMPARE(f.window.width(), width);
        QVERIFY(f.window.minimumSizeHint().width() <= width);
        WorkspaceTabEntry* fileTab = f.layout->workspace()->entry(WorkspaceTabId::file);
        QTRY_VERIFY(fileTab->visibleRegion().boundingRect().width() > fileTab->width() / 2);
        WorkspaceFileOpener::instance().open(QString());
    }

    // The workspace tabs reach the notes and agents boards; chatting with an agent switches
    // the chat to it and opens the chat panel.
    void workspaceReachesTheBoards() {
        Fixture f;
        QTRY_VERIFY(f.defaultOpen());
        ProjectWorkspacePanel* ws = f.layout->workspace();
        QTRY_COMPARE(ws->shown(), ProjectWorkspacePanel::Shown::Workspace);
        QCOMPARE(ws->stripLabels(),
                 (QStringList{"Timeline", "Folder", "Notes", "Skills", "Agents", "Morvik"}));
        QTest::mouseClick(ws->entry(WorkspaceTabId::notes), Qt::LeftButton);
        auto* tab = qobject_cast<ProjectNotesTab*>(ws->tabContent(WorkspaceTabId::notes));
        auto* notes = tab ? qobject_cast<NotesBoard*>(tab->board()) : nullptr;
        QVERIFY(notes && notes->isVisible());
        // The project's notes load as soon as the workspace is made.
        QTRY_VERIFY(notes->body() != NotesBoard::Body::Spinner);
        QCOMPARE(ws->addButton()->text(), QStringLiteral("Note"));
        QTest::mouseClick(ws->addButton(), Qt::LeftButton);
        QTRY_VERIFY(notes->isCreating());
        QTest::mouseClick(ws->entry(WorkspaceTabId::skills), Qt::LeftButton);
        QVERIFY(ws->findChild<WorkspaceSkillsPanel*>() &&
                ws->findChild<WorkspaceSkillsPanel*>()->isVisible());
        QCOMPARE(ws->addButton()->text(), QStringLiteral("Skill"));
        QTest::mouseClick(ws->entry(WorkspaceTabId::agents), Qt::LeftButton);
        auto* agents = qobject_cast<AgentsBoard*>(ws->tabContent(WorkspaceTabId::agents));
        QVERIFY(agents && agents->isVisible());
        f.layout->setChatOpen(false);
        Q_EMIT agents->chatRequested(QStringLiteral("code-agent"));
        QVERIFY(f.layout->chatOpen());
        QCOMPARE(f.chat.repo()->selectedAgentName, std::optional<QString>(QStringLiteral("code-agent")));

        // Settings stand in front of the body, which waits behind them as it was: on the way
        // back the same workspace shows the same tab, and the user's notes are read again.
        const QPointer<ProjectWorkspacePanel> workspace = f.layout->workspace();
        const qsizetype noteReads = f.chat.standin.requestsTo("GET", "/api/v1/note").size();
        f.layout->setShowSettings(true);
        QVERIFY(f.layout->settingsView() && f.layout->settingsView()->isVisible());
        QVERIFY(!workspace->isVisible());
        f.layout->setShowSettings(false);
        QVERIFY(!f.layout->settingsView());
        QCOMPARE(f.layout->workspace(), workspace.data());
        QVERIFY(workspace->isVisible() && agents->isVisible());
        QCOMPARE(workspace->selectedTab(), int(WorkspaceTabId::agents));
        QTRY_VERIFY(f.chat.standin.requestsTo("GET", "/api/v1/note").size() > noteReads);
        QVERIFY(projectNotesOf(*workspace));
    }
};

KS_TEST_MAIN(TstDesktopHomeLayout)
} // namespace KS_TEST_UNIT

#include "tst_desktop_home_layout.moc"
