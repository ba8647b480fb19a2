#include "chat_history_state/chat_history_cubit.h"
#include "routes/workspace_store.h"
#include "support/chat_fixture.h"

#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// chat is declared before history, so it is ready when the constructor body uses it. The
// destructor body deletes history while chat still exists.
struct HistoryFixture {
    HistoryFixture() {
        history = new ChatHistoryCubit(chat.home, chat.env.backend(), &ChatFixture::fixedToken);
    }
    ~HistoryFixture() { delete history; }

    // `count` sessions; session i ended at minute i, so the last one is the newest.
    void seed(int count) {
        auto& store = WorkspaceStore::of(chat.standin);
        for (int i = 0; i < count; ++i) {
            StandinSession& s = store.addSession(QStringLiteral("chat-agent"));
            s.title = QStringLiteral("chat %1").arg(i);
            // One minute apart: session 24 starts 1,440,000 ms after session 0. Distinct times
            // leave only one right newest-first order.
            s.startMs = 1'700'000'000'000 + i * 60'000;
            s.endMs = s.startMs;
        }
    }
    QStringList titles() const {
        QStringList out;
        for (const auto& [id, s] : history->repository()->sessions)
            out << s.title;
        return out;
    }

    ChatFixture chat;
    ChatHistoryCubit* history;
};

QStringList titlesFrom(int newest, int oldest) {
    QStringList out;
    // Both ends are included: titlesFrom(24, 5) gives 20 titles, one full page, and titlesFrom(24,
    // 0) gives all 25.
    for (int i = newest; i >= oldest; --i)
        out << QStringLiteral("chat %1").arg(i);
    return out;
}

} // namespace

class TstChatHistoryCubit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pagesComeNewestFirstUntilTheLast();
    void notFoundMeansNoMoreSessions();
    void failedFetchIsAnErrorThatKeepsTheList();
    void deletesOneOrMany();
};

void TstChatHistoryCubit::pagesComeNewestFirstUntilTheLast() {
    HistoryFixture f;
    f.seed(25);
    QSignalSpy emitted(f.history, &CubitBase::stateChanged);
    await(f.history->initChatHistory());
    QCOMPARE(emitted.size(), 2); // the fresh LOADING list, then the first page
    QCOMPARE(f.titles(), titlesFrom(24, 5));
    auto repo = f.history->repository();
    QCOMPARE(repo->stateConfig, EditorStateConfig::Home);
    QVERIFY(repo->hasMore);
    QCOMPARE(repo->page, 1);

    // Pages count from zero and the first load left page at 1, so this call asks for page 1 and
    // adds chats 4 to 0.
    await(f.history->fetchChatHistory());
    QCOMPARE(f.titles(), titlesFrom(24, 0));
    QVERIFY(!repo->hasMore);
    const auto requests = f.chat.standin.requestsTo("GET", "/api/v1/chat/session");
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[1].queryValue("page"), QStringLiteral("1"));
    QCOMPARE(requests[1].queryValue("size"), QStringLiteral("20"));

    // After the last page nothing more is asked for and nothing is emitted.
    emitted.clear();
    await(f.history->fetchChatHistory());
    QCOMPARE(emitted.size(), 0);
    QCOMPARE(f.chat.standin.requestsTo("GET", "/api/v1/chat/session").size(), 2);

    // The active project scopes the list.
    f.chat.home->setActiveProject(QStringLiteral("p-1"), QStringLiteral("Demo"));
    await(f.history->initChatHistory());
    QCOMPARE(f.chat.standin.lastRequest()->queryValue("projectId"), QStringLiteral("p-1"));
    // seed() gives no session a project, so the list for p-1 is empty. It also shows that
    // initChatHistory drops the titles loaded before.
    QVERIFY(f.titles().isEmpty());

    // The default project, open while no real project is, lists the personal chats.
    f.chat.home->setActiveProject(QStringLiteral("__default__"), QStringLiteral("Default"));
    await(f.history->initChatHistory());
    QCOMPARE(f.chat.standin.lastRequest()->queryValue("projectId"), QStringLiteral("__default__"));
    QCOMPARE(f.titles(), titlesFrom(24, 5));
}

void TstChatHistoryCubit::notFoundMeansNoMoreSessions() {
    HistoryFixture f;
    f.chat.standin.script("GET", "/api/v1/chat/session", StandinReply::json(404, "{\"error\":\"none\"}"));
    await(f.history->initChatHistory());
    auto repo = f.history->repository();
    QCOMPARE(repo->stateConfig, EditorStateConfig::Home);
    QVERIFY(!repo->hasMore);
    QVERIFY(repo->sessions.isEmpty());
}

void TstChatHistoryCubit::failedFetchIsAnErrorThatKeepsTheList() {
    HistoryFixture f;
    f.seed(25);
    await(f.history->initChatHistory());
    // The last argument limits the 500 to one request, so the retry below reaches the seeded
    // sessions again.
    f.chat.standin.script("GET", "/api/v1/chat/session", StandinReply::json(500, "{\"error\":\"down\"}"), 1);
    await(f.history->fetchChatHistory());
    auto repo = f.history->repository();
    QCOMPARE(repo->stateConfig, EditorStateConfig::Error);
    QCOMPARE(repo->lastError, std::optional<QString>(QStringLiteral("down")));
    QCOMPARE(f.titles().size(), 20);
    // Retry picks up where it failed.
    await(f.history->fetchChatHistory());
    QCOMPARE(repo->stateConfig, EditorStateConfig::Home);
    QCOMPARE(f.titles().size(), 25);
}

void TstChatHistoryCubit::deletesOneOrMany() {
    HistoryFixture f;
    f.seed(5);
    await(f.history->initChatHistory());
    // Taken before any delete, in list order: ids[0] is chat 4 and ids[4] is chat 0. Later steps
    // keep using these indexes while the list shrinks.
    const auto ids = f.history->repository()->sessions.keys();

    await(f.history->deleteChatSession(ids[0]));
    QCOMPARE(f.titles(), titlesFrom(3, 0));

    await(f.history->deleteManyChatSessions({ids[1], ids[2], ids[3]}));
    QCOMPARE(f.titles(), QStringList{"chat 0"});
    const auto bulk = f.chat.standin.requestsTo("DELETE", "/api/v1/chat/sessions");
    QCOMPARE(bulk.size(), 1);
    QCOMPARE(json::parseObject(bulk[0].body)["sessionIds"].size(), size_t(3));

    // A refused delete leaves the list as it was.
    await(f.history->deleteChatSession(QStringLiteral("unknown")));
    QCOMPARE(f.titles(), QStringList{"chat 0"});
    QCOMPARE(f.history->repository()->stateConfig, EditorStateConfig::Home);

    // Without a token the list turns to an error.
    f.history->setIdTokenSource([]() -> QCoro::Task<QString> {
        throw PlainException(QStringLiteral("Not signed in."));
        // Never reached, but a co_return makes the lambda a coroutine: the exception is then held
        // in the task and thrown at whoever awaits it, not at the call itself.
        co_return QString();
    });
    await(f.history->deleteChatSession(ids[4]));
    QCOMPARE(f.history->repository()->stateConfig, EditorStateConfig::Error);
    QCOMPARE(f.titles(), QStringList{"chat 0"});
}

KS_TEST_MAIN(TstChatHistoryCubit)
} // namespace KS_TEST_UNIT

#include "tst_chat_history_cubit.moc"
