#include "shared/app_services.h"
#include "shared/clock.h"
#include "support/test_env.h"
#include "theme/app_theme.h"
#include "ui/snack.h"
#include "ui/toast.h"

#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// What happened to the objects of one test, in order.
QStringList& journal() {
    static QStringList lines;
    return lines;
}

struct Plain {
    Plain() { journal() << QStringLiteral("made plain"); }
    ~Plain() { journal() << QStringLiteral("gone plain"); }
    int value = 0;
};

// Made with the services it leans on, which it asks for while it is made.
struct Leaning {
    explicit Leaning(AppServices& services) : plain(services.get<Plain>()) {
        journal() << QStringLiteral("made leaning");
    }
    ~Leaning() { journal() << QStringLiteral("gone leaning"); }
    Plain& plain;
};

class ProbeService : public MachineService {
public:
    explicit ProbeService(AppServices&) {}
    QString serviceName() const override { return QStringLiteral("probe"); }
    QCoro::Task<void> start() override {
        m_state = State::Running;
        co_return;
    }
    QCoro::Task<void> stop() override {
        journal() << QStringLiteral("stopped ") + QString::number(m_order);
        m_state = State::Stopped;
        co_return;
    }
    State serviceState() const override { return m_state; }
    int m_order = 0;

private:
    State m_state = State::Stopped;
};
struct SecondProbe : ProbeService {
    using ProbeService::ProbeService;
};
} // namespace

class TstAppServices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { journal().clear(); }

    // Each object is made once, on first use, and everything goes with the services, the
    // last made first.
    void madeOnceAndGoneInReverse() {
        {
            AppServices services;
            QVERIFY(!services.find<Plain>());
            Leaning& leaning = services.get<Leaning>();
            QCOMPARE(&leaning.plain, &services.get<Plain>());
            QCOMPARE(&services.get<Leaning>(), &leaning);
            QCOMPARE(journal(), (QStringList{"made plain", "made leaning"}));
        }
        QCOMPARE(journal(), (QStringList{"made plain", "made leaning", "gone leaning", "gone plain"}));
    }

    // The faces forward to the services made last; when they go, to the ones before.
    void theCurrentServicesAreTheLatest() {
        AppServices outer;
        QCOMPARE(&AppServices::current(), &outer);
        outer.get<Plain>().value = 1;
        {
            AppServices inner;
            QCOMPARE(&AppServices::current(), &inner);
            QCOMPARE(AppServices::current().get<Plain>().value, 0);
        }
        QCOMPARE(&AppServices::current(), &outer);
        QCOMPARE(AppServices::current().get<Plain>().value, 1);
    }

    // What the application changes as it runs is kept with the services it ran with: other
    // services (another test's) start from the default and leave it as it was.
    void changedValuesStayWithTheirServices_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("last snack") << "snack";
        QTest::newRow("last toast") << "toast";
        QTest::newRow("theme variant") << "theme";
    }
    void changedValuesStayWithTheirServices() {
        QFETCH(QString, value);
        const auto set = [&value](const QString& to) {
            if (value == QLatin1String("snack"))
                Snack::show(nullptr, to, 1000);
            else if (value == QLatin1String("toast"))
                Toast::show(nullptr, to, 1000);
            else
                AppTheme::applyVariant(to);
        };
        const auto read = [&value]() -> QString {
            if (value == QLatin1String("snack"))
                return Snack::lastText();
            if (value == QLatin1String("toast"))
                return Toast::lastText();
            return AppTheme::active().id;
        };
        const bool theme = value == QLatin1String("theme");
        const QString outerValue = theme ? AppTheme::superThemes().last().id : QStringLiteral("outer");
        const QString untouched = theme ? AppTheme::superThemes().first().id : QString();
        QVERIFY(outerValue != untouched);
        AppServices outer;
        set(outerValue);
        QCOMPARE(read(), outerValue);
        {
            AppServices inner;
            QCOMPARE(read(), untouched);
            set(theme ? AppTheme::superThemes().first().id : QStringLiteral("inner"));
        }
        QCOMPARE(read(), outerValue);
    }

    // A test's clock goes in place of the system's and is gone with the test's services.
    void putReplacesAndRemoveForgets() {
        TestEnv env;
        auto* clock = new VirtualClock(1000);
        Clock::setInstance(std::unique_ptr<Clock>(clock));
        QCOMPARE(&Clock::instance(), clock);
        QCOMPARE(Clock::instance().nowMs(), 1000);
        Clock::setInstance(nullptr);
        QVERIFY(!env.services().find<Clock>());
        QVERIFY(&Clock::instance() != clock);
        QVERIFY(Clock::instance().nowMs() > 1000);
    }

    // The machine services are listed in the order they were made and stopped the other way.
    void machineServicesStopInReverse() {
        AppServices services;
        services.get<Plain>();
        ProbeService& first = services.get<ProbeService>();
        SecondProbe& second = services.get<SecondProbe>();
        first.m_order = 1;
        second.m_order = 2;
        await(first.start());
        QCOMPARE(services.machineServices(), (std::vector<MachineService*>{&first, &second}));
        QCOMPARE(first.serviceState(), MachineService::State::Running);
        journal().clear();
        await(services.stopMachineServices());
        QCOMPARE(journal(), (QStringList{"stopped 2", "stopped 1"}));
        QCOMPARE(first.serviceState(), MachineService::State::Stopped);
    }
};

KS_TEST_GUILESS_MAIN(TstAppServices)
} // namespace KS_TEST_UNIT

#include "tst_app_services.moc"
