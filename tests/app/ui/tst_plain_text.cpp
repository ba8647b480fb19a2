// Text from outside (a tool server's error, a provider's model id, a plan's title, description and
// objectives) reaches the real widgets as hostile markup and shows as the characters it is.
#include "fake_tool_server.h"
#include "plans/plan_card.h"
#include "plans/plan_dialogs.h"
#include "plans/plans_tab.h"
#include "routes/workspace_store.h"
#include "settings/llm_settings_page.h"
#include "settings/mcp_voice_panel.h"
#include "settings_state/llm_profiles_cubit.h"
#include "shared/json.h"
#include "shared/preferences.h"
#include "support/shown_dialog.h"
#include "support/test_env.h"
#include "ui/elided_label.h"
#include "ui/plain_tool_tips.h"
#include "ui/settings_ui.h"
#include "ui/text_label.h"

#include <QApplication>
#include <QDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

using namespace ks;

namespace KS_TEST_UNIT {

namespace {

void hostileRows() {
    QTest::addColumn<QString>("text");
    // Read as markup, each would read a device, lose its words or become a link.
    QTest::newRow("picture from a device") << QStringLiteral("<img src=\"/dev/zero\">");
    QTest::newRow("picture from a file") << QStringLiteral("<img src=\"file:///etc/hostname\" width=400>");
    QTest::newRow("bold words") << QStringLiteral("Replace <b>old</b> API");
    QTest::newRow("link") << QStringLiteral("<a href=\"https://example.com/x\">open</a> me");
    QTest::newRow("document") << QStringLiteral("<!DOCTYPE html><p style=\"font-size:90px\">big</p>");
}

// Every label under `root` that holds `text` (or the start of it, when cut to fit) shows it as
// plain text; a label of the app's own markup holds it only escaped. Returns how many hold it,
// so that a caller sees the text did reach the screen (-1: one shows it as markup).
int verifyShownAsText(QWidget* root, const QString& text) {
    int holding = 0;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->text().contains(text.left(12)))
            continue;
        ++holding;
        if (label->textFormat() != Qt::PlainText) {
            qWarning() << label->objectName() << label->textFormat() << label->text();
            return -1;
        }
    }
    return holding;
}

// Laid out as markup the tags would vanish (or a picture appear): as text, the line is at least
// as wide as its characters and one line high.
void verifyLaidOutAsText(QLabel* label, const QString& text) {
    const QFontMetrics metrics(label->font());
    const QSize hint = label->sizeHint();
    QVERIFY2(hint.width() >= metrics.horizontalAdvance(text) - 1, qPrintable(QString::number(hint.width())));
    QVERIFY2(hint.height() < 2 * metrics.height(), qPrintable(QString::number(hint.height())));
}

// A plan card draws its texts from a plain text layout instead of holding them in labels: the
// title and the first objective read as the text itself, tags and all, and no label of the
// card shows it as markup.
void verifyCardDrawsAsText(PlanCard& card, const QString& text) {
    QVERIFY(card.body()->accessibleName().startsWith(text));
    QVERIFY(!card.objectiveLines().isEmpty());
    QVERIFY2(card.objectiveLines().front().startsWith(text.left(12)),
             qPrintable(card.objectiveLines().front()));
    QVERIFY(verifyShownAsText(&card, text) >= 0);
}

QDialog* visibleDialog(const QString& name) {
    return shownDialog(name);
}

ProjectPlan hostilePlan(const QString& text) {
    const std::string t = text.toStdString();
    return ProjectPlan::fromJson(Json{
        {"projectPlanId", "h"}, {"title", t}, {"description", t}, {"status", "draft"}, {"objectives", {t}}});
}

} // namespace

class TstPlainText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void labels_data() { hostileRows(); }
    void labels() {
        QFETCH(QString, text);
        TestEnv env;
        TextLabel made(text);
        TextLabel later;
        later.setText(text);
        ElidedLabel elided(text);
        elided.resize(2000, 40);
        QWidget host;
        QLabel* settingsText = settingsUi::text(text, Qt::black, 13, 400, &host);
        for (QLabel* label : {static_cast<QLabel*>(&made), static_cast<QLabel*>(&later), settingsText}) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QCOMPARE(label->text(), text);
            verifyLaidOutAsText(label, text);
        }
        QCOMPARE(elided.text(), text);
        QCOMPARE(elided.textFormat(), Qt::PlainText);
    }

    // A tooltip keeps its text and shows it as that text.
    void toolTips_data() { hostileRows(); }
    void toolTips() {
        QFETCH(QString, text);
        PlainToolTips::install();
        QWidget widget;
        widget.setToolTip(text);
        widget.resize(100, 40);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), widget.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&widget, &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), plainToolTip(text));
        QCOMPARE(widget.toolTip(), text);
        QTextDocument shown;
        shown.setHtml(QToolTip::text());
        QCOMPARE(shown.toPlainText().replace(QChar::Nbsp, QLatin1Char(' ')), text);
        QToolTip::hideText();
    }

    void messageBox_data() { hostileRows(); }
    void messageBox() {
        QFETCH(QString, text);
        std::unique_ptr<QMessageBox> box(plainMessageBox(QMessageBox::Question, QStringLiteral("Link folder"),
                                                         text, QMessageBox::Ok, nullptr));
        box->show();
        QCOMPARE(verifyShownAsText(box.get(), text), 1);
    }

    // The voice playground's status line shows what the tool server says went wrong.
    void voicePlaygroundError_data() { hostileRows(); }
    void voicePlaygroundError() {
        QFETCH(QString, text);
        TestEnv env;
        tools::FakeToolServer speech;
        speech.makeSpeechServer();
        const auto lists = speech.onCall;
        speech.onCall = [lists, text](const QString& tool, const Json& arguments) {
            if (!tool.startsWith(QLatin1String("list_")))
                throw tools::FakeToolServer::CallError{text};
            return lists(tool, arguments);
        };
        QVERIFY(speech.listen());
        McpServerEntry entry;
        entry.id = QStringLiteral("v");
        entry.name = QStringLiteral("Voice");
        entry.url = speech.sseUrl().toString();
        McpVoicePanel panel(entry, nullptr);
        panel.resize(600, 700);
        panel.show();
        panel.setExpanded(true);
        QTRY_VERIFY_WITH_TIMEOUT(panel.isDiscovered(), 10000);
        panel.setSampleText(QStringLiteral("Hello"));
        await(panel.test());
        QVERIFY2(panel.status() && panel.status()->contains(text),
                 qPrintable(panel.status().value_or(QString())));
        QCOMPARE(verifyShownAsText(&panel, text), 1);
    }

    // The providers page shows the active model's id as the provider named it.
    void providerModelId_data() { hostileRows(); }
    void providerModelId() {
        QFETCH(QString, text);
        TestEnv env;
        env.backend().setToken(QStringLiteral("tok"));
        auto& profiles = WorkspaceStore::of(env.standin()).profiles;
        profiles.clear();
        profiles.push_back(
            Json{{"provider", "custom-lab"}, {"displayName", "Lab"}, {"modelsList", {text.toStdString()}}});
        Preferences::instance().setString(QStringLiteral("selected_provider"), QStringLiteral("custom-lab"));
        Preferences::instance().setString(QStringLiteral("selected_model"), text);
        LlmProfilesCubit holder(env.backend());
        LlmSettingsPage page(holder);
        page.resize(900, 700);
        page.show();
        QTRY_VERIFY(page.findChild<QLabel*>(QStringLiteral("activeModel")));
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("activeModel"))->text(), text);
        QVERIFY(verifyShownAsText(&page, text) >= 1);
    }

    // A plan's title, description and objectives on its card, on the board, in the viewer and in
    // the dialogs that name it. (The viewer's description is markdown: the renderer has it.)
    void plans_data() { hostileRows(); }
    void plans() {
        QFETCH(QString, text);
        const ProjectPlan plan = hostilePlan(text);
        PlanCard::Inputs in;
        in.plan = plan;
        PlanCard card(in);
        card.resize(300, 500);
        card.show();
        verifyCardDrawsAsText(card, text);

        PlansTab tab(PlansTab::Inputs{});
        tab.resize(900, 1000);
        tab.show();
        tab.setData({plan}, {}, std::nullopt);
        QTRY_COMPARE(tab.cards().size(), 1);
        verifyCardDrawsAsText(*tab.cards().front(), text);
        QVERIFY(verifyShownAsText(&tab, text) >= 0);
        tab.openPlan(plan);
        QCOMPARE(tab.shows(), PlansTab::Shows::Viewer);
        QVERIFY(verifyShownAsText(&tab, text) >= 1);

        auto asked = PlanDialogs::confirm(&tab, text, text, QStringLiteral("Delete"), Qt::red);
        QTRY_VERIFY(visibleDialog(QStringLiteral("planDialog")));
        QDialog* dialog = visibleDialog(QStringLiteral("planDialog"));
        QVERIFY(verifyShownAsText(dialog, text) >= 2);
        dialog->reject();
        QVERIFY(!await(std::move(asked)));
    }
};

KS_TEST_MAIN(TstPlainText)
} // namespace KS_TEST_UNIT

#include "tst_plain_text.moc"
