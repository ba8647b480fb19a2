/*
 * Shows a page that calls the sandbox's tools by hand and prints what they answer. The chosen tool
 * in m_tool decides which fields buildParams() makes; execute() collects their texts, while a
 * quick test brings its own arguments. Both hand over to callAndShow(), which awaits call() and
 * turns the answer or the exception into m_result. call() connects first when m_connected is not
 * set. The callers set the page busy and callAndShow() ends that. The page can be closed during an
 * await, so the coroutines test a QPointer before they touch it again.
 */
#include "settings/sandbox_test_page.h"

#include "settings/settings_page.h"
#include "shared/errors.h"
#include "shared/icon_glyphs.h"
#include "shared/shown_error.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/settings_ui.h"
#include "ui/text_label.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace ks::inline settings {

namespace {
constexpr char32_t kTestPlay = IconGlyph::playArrow;
constexpr char32_t kCopy = IconGlyph::contentCopy;

// Keeps a pushed page over the whole of its host.
class FillHost : public QObject {
public:
    // The page is the filter's parent, so the filter is deleted with it, and Qt then takes it off
    // the host by itself.
    FillHost(QWidget* page, QWidget* host) : QObject(page), m_page(page) { host->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A page laid over its host is in no layout, so nothing else would resize it. The filter
        // is installed on the host alone, so watched is the host.
        if (event->type() == QEvent::Resize && m_page)
            m_page->setGeometry(static_cast<QWidget*>(watched)->rect());
        // The event is only observed; returning true would keep the host from handling its own
        // resize.
        return false;
    }

private:
    QPointer<QWidget> m_page;
};
} // namespace

// The tools in the order of the list, each with its parameters: name, hint and whether it is
// required. The hint is both the field's first text and its placeholder, so a tool can be run
// without typing anything. The required mark only adds a star to the label.
const QList<SandboxTestPage::Tool>& SandboxTestPage::catalogue() {
    static const QList<Tool> tools{
        {QStringLiteral("execute_command"),
         {{QStringLiteral("command"), QStringLiteral("ls -la /kestrova-files"), true},
          {QStringLiteral("timeout"), QStringLiteral("120"), false},
          {QStringLiteral("working_dir"), QStringLiteral("/kestrova-files"), false}}},
        {QStringLiteral("install_package"),
         {{QStringLiteral("package_name"), QStringLiteral("cowsay"), true},
          {QStringLiteral("pip_packages"), QStringLiteral("requests"), false}}},
        {QStringLiteral("read_file"),
         {{QStringLiteral("path"), QStringLiteral("/kestrova-files/test.txt"), true},
          {QStringLiteral("max_lines"), QStringLiteral("100"), false}}},
        {QStringLiteral("write_file"),
         {{QStringLiteral("path"), QStringLiteral("/kestrova-files/test.txt"), true},
          {QStringLiteral("content"), QStringLiteral("Hello from sandbox!"), true},
          {QStringLiteral("mode"), QStringLiteral("overwrite"), false}}},
        {QStringLiteral("list_directory"),
         {{QStringLiteral("path"), QStringLiteral("/kestrova-files"), false}}},
        {QStringLiteral("system_info"), {}},
        {QStringLiteral("process_status"), {}},
    };
    return tools;
}

// Ready-made calls. A test's place in the list is the number its button passes to runQuickTest().
// Some build on others: "read test.txt" reads the path that "write test.txt" writes, and "cowsay
// hello" needs the package from "install cowsay".
const QList<SandboxTestPage::QuickTest>& SandboxTestPage::quickTests() {
    static const QList<QuickTest> tests{
        {QStringLiteral("system_info"), QStringLiteral("system_info"), {}},
        {QStringLiteral("install cowsay"),
         QStringLiteral("install_package"),
         {{QStringLiteral("package_name"), QStringLiteral("cowsay")}}},
        {QStringLiteral("cowsay hello"),
         QStringLiteral("execute_command"),
         {{QStringLiteral("command"), QStringLiteral("cowsay hello")}}},
        {QStringLiteral("write test.txt"),
         QStringLiteral("write_file"),
         {{QStringLiteral("path"), QStringLiteral("/kestrova-files/test.txt")},
          {QStringLiteral("content"), QStringLiteral("test123")}}},
        {QStringLiteral("read test.txt"),
         QStringLiteral("read_file"),
         {{QStringLiteral("path"), QStringLiteral("/kestrova-files/test.txt")}}},
        {QStringLiteral("list /kestrova-files"),
         QStringLiteral("list_directory"),
         {{QStringLiteral("path"), QStringLiteral("/kestrova-files")}}},
        {QStringLiteral("install cowsay again"),
         QStringLiteral("install_package"),
         {{QStringLiteral("package_name"), QStringLiteral("cowsay")}}},
    };
    return tests;
}

// Builds the fixed parts of the page once; only the parameter fields are made anew later. The
// state is shown at the very end, when the widgets it goes to exist.
SandboxTestPage::SandboxTestPage(QString url, QWidget* parent) : QWidget(parent), m_client(url) {
    setObjectName(QStringLiteral("sandboxTestPage"));
    // The page lies over the settings screen, which would show through without a filled
    // background.
    setAutoFillBackground(true);
    const bool dark = settingsUi::dark();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new QWidget(this);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 8, 12, 8);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("testerBack"));
    back->setText(QString::fromUcs4(&settingsUi::kBack, 1));
    back->setFont(settingsUi::font(20));
    back->setStyleSheet(
        QStringLiteral("QToolButton { border: none; font-family: 'Material Icons'; color: %1; }")
            .arg(AppTheme::css(AppTheme::onBg(dark))));
    back->setToolTip(QStringLiteral("Back"));
    // The page does not close itself. It only sends the signal, and push() decides what closing
    // means.
    connect(back, &QToolButton::clicked, this, &SandboxTestPage::closeRequested);
    barRow->addWidget(back);
    barRow->addWidget(
        settingsUi::text(QStringLiteral("Sandbox Tool Tester"), AppTheme::onBg(dark), 17, 700, bar));
    barRow->addStretch(1);
    outer->addWidget(bar);
    auto* body = new QWidget(this);
    outer->addWidget(body, 1);
    QVBoxLayout* col = settingsUi::scrollingColumn(body, QStringLiteral("testerContent"), 10, 700);

    auto* urlRow = new QHBoxLayout();
    m_urlField = new QLineEdit(url, this);
    m_urlField->setObjectName(QStringLiteral("testerUrl"));
    m_urlField->setPlaceholderText(QStringLiteral("http://localhost:9090/sse"));
    m_urlField->setToolTip(QStringLiteral("MCP Server URL"));
    m_connectButton = new QPushButton(QStringLiteral("Connect"), this);
    m_connectButton->setObjectName(QStringLiteral("testerConnect"));
    connect(m_connectButton, &QPushButton::clicked, this, [this] { connectServer(); });
    // Enter goes through the button's click(), which does nothing on a disabled button, so it
    // cannot start a second connection while the page is busy.
    connect(m_urlField, &QLineEdit::returnPressed, m_connectButton, &QPushButton::click);
    urlRow->addWidget(
        settingsUi::text(QStringLiteral("MCP Server URL"), AppTheme::muted(dark), 12, 500, this));
    urlRow->addWidget(m_urlField, 1);
    urlRow->addWidget(m_connectButton);
    col->addLayout(urlRow);
    m_statusLabel = settingsUi::text(QString(), AppTheme::errorText(dark), 13, 500, this);
    m_statusLabel->setObjectName(QStringLiteral("testerStatus"));
    col->addWidget(m_statusLabel);

    col->addWidget(settingsUi::text(QStringLiteral("Tool"), AppTheme::onBg(dark), 14, 700, this));
    m_toolList = new QComboBox(this);
    m_toolList->setObjectName(QStringLiteral("testerTool"));
    for (const Tool& t : catalogue())
        m_toolList->addItem(t.name);
    // activated comes only from a choice by the user. selectTool() sets the list's index itself,
    // and that must not call it again.
    connect(m_toolList, &QComboBox::activated, this, [this](int i) { selectTool(m_toolList->itemText(i)); });
    col->addWidget(m_toolList);
    // An empty place in the column that buildParams() fills, so that new fields appear here and
    // not at the end of the page.
    m_paramsColumn = new QVBoxLayout();
    col->addLayout(m_paramsColumn);

    m_executeButton = new QPushButton(this);
    m_executeButton->setObjectName(QStringLiteral("testerExecute"));
    connect(m_executeButton, &QPushButton::clicked, this, [this] { execute(); });
    col->addWidget(m_executeButton);

    col->addWidget(settingsUi::text(QStringLiteral("Quick Tests"), AppTheme::onBg(dark), 14, 700, this));
    auto* quick = new QWidget(this);
    auto* quickRow = new QHBoxLayout(quick);
    quickRow->setContentsMargins(0, 0, 0, 0);
    auto* quickGrid = new QVBoxLayout();
    QHBoxLayout* line = nullptr;
    for (int i = 0; i < quickTests().size(); ++i) {
        // A new line starts at every fourth button: the seven tests give one line of four and one
        // of three.
        if (i % 4 == 0) {
            line = new QHBoxLayout();
            quickGrid->addLayout(line);
        }
        auto* b = new QPushButton(quickTests()[i].label, quick);
        b->setObjectName(QStringLiteral("quickTest_%1").arg(i));
        settingsUi::makeOutlined(b, AppTheme::primary(dark), AppTheme::primaryText(dark));
        connect(b, &QPushButton::clicked, this, [this, i] { runQuickTest(i); });
        m_quickButtons << b;
        line->addWidget(b);
    }
    // line is set only inside the loop, so this needs at least one quick test. The stretch keeps
    // the buttons of the last, shorter line to the left.
    line->addStretch(1);
    quickRow->addLayout(quickGrid);
    col->addWidget(quick);

    auto* resultHead = new QHBoxLayout();
    resultHead->addWidget(settingsUi::text(QStringLiteral("Result"), AppTheme::onBg(dark), 14, 700, this));
    resultHead->addStretch(1);
    m_copyButton = new QPushButton(this);
    m_copyButton->setObjectName(QStringLiteral("testerCopy"));
    settingsUi::setGlyphText(m_copyButton, kCopy, QString(), AppTheme::primary(dark));
    settingsUi::makeText(m_copyButton);
    m_copyButton->setToolTip(QStringLiteral("Copy"));
    // Copies m_result and not the label's text, so the placeholder for an empty result never
    // reaches the clipboard.
    connect(m_copyButton, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(m_result); });
    resultHead->addWidget(m_copyButton);
    col->addLayout(resultHead);
    m_resultLabel = new TextLabel(this);
    m_resultLabel->setObjectName(QStringLiteral("testerResult"));
    settingsUi::makeCodeBox(m_resultLabel, 12);
    m_resultLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_resultLabel->setMinimumHeight(120);
    col->addWidget(m_resultLabel);
    col->addStretch(1);

    // selectTool() needs the list and the parameter column from above. setBusy(false) also gives
    // the Execute button its text, as it was made without one.
    selectTool(m_tool);
    showStatus();
    showResult();
    setBusy(false);
}

// Opens the tester over the settings screen that holds the given widget. The host becomes the
// page's parent and so owns it; the returned pointer is valid until the page is closed or the host
// goes.
SandboxTestPage* SandboxTestPage::push(QWidget* from, const QString& url) {
    // A page of the settings screen: over the screen itself, not over the whole window.
    QWidget* host = from;
    while (host && !qobject_cast<SettingsPage*>(host))
        host = host->parentWidget();
    // The widget is not inside a settings page, so its window serves as the host.
    if (!host)
        host = from->window();
    auto* page = new SandboxTestPage(url, host);
    page->setGeometry(host->rect());
    // Kept alive by its parent, the page, so no pointer to it is needed.
    new FillHost(page, host);
    // The signal comes from a button inside the page, so the page is hidden now and deleted only
    // after the click has been handled.
    connect(page, &SandboxTestPage::closeRequested, page, [page] {
        page->hide();
        page->deleteLater();
    });
    page->show();
    page->raise();
    page->m_urlField->setFocus();
    return page;
}

// Turns an exception into a sentence for the user. The first matching type wins, so a class
// derived from one of these has to be tested before its base.
QString SandboxTestPage::failureText(const std::exception& e) {
    if (const auto* socket = dynamic_cast<const SocketException*>(&e)) {
        // The match is on the message's words, in any case: "Connection refused" gives the
        // question whether the sandbox is running, while "Host unreachable" is quoted in the
        // general sentence below.
        if (socket->message.contains(QLatin1String("refused"), Qt::CaseInsensitive))
            return QStringLiteral("Nothing answers at this address. Is the sandbox running?");
        return QStringLiteral("The sandbox could not be reached (%1).").arg(socket->message);
    }
    if (const auto* timeout = dynamic_cast<const TimeoutException*>(&e))
        return timeout->message;
    if (const auto* plain = dynamic_cast<const PlainException*>(&e))
        return plain->message;
    if (const auto* format = dynamic_cast<const FormatException*>(&e))
        return QStringLiteral("The answer could not be read (%1).").arg(format->message);
    return shownErrorText(e);
}

// Reads a field whichever of the two kinds it is. An unknown name gives a null pointer, which both
// casts pass on as null, so the answer is an empty text.
QString SandboxTestPage::paramText(const QString& name) const {
    const QWidget* field = m_paramFields.value(name);
    if (const auto* area = qobject_cast<const QPlainTextEdit*>(field))
        return area->toPlainText();
    if (const auto* line = qobject_cast<const QLineEdit*>(field))
        return line->text();
    return {};
}

// The counterpart of paramText(). A name without a field is ignored, so a caller need not know
// what the tool offers.
void SandboxTestPage::setParamText(const QString& name, const QString& text) {
    QWidget* field = m_paramFields.value(name);
    if (auto* area = qobject_cast<QPlainTextEdit*>(field))
        area->setPlainText(text);
    else if (auto* line = qobject_cast<QLineEdit*>(field))
        line->setText(text);
}

// The one way to change the tool: it keeps m_tool, the list and the fields in step. A name that is
// not in the list leaves the list without a selection, and buildParams() then shows no fields.
void SandboxTestPage::selectTool(const QString& tool) {
    m_tool = tool;
    m_toolList->setCurrentIndex(m_toolList->findText(tool));
    buildParams();
}

void SandboxTestPage::buildParams() {
    // The tool list may be what asked for new fields: the old ones go once its signal is done.
    if (QWidget* old = m_params.data()) {
        // Hidden widgets take no room in a layout, so the old fields are out of the way before
        // they are deleted.
        old->hide();
        old->deleteLater();
    }
    // The map points into the old widgets, which are about to be deleted. Cleared here, it holds
    // only fields of the current tool.
    m_paramFields.clear();
    const bool dark = settingsUi::dark();
    m_params = new QWidget(this);
    auto* col = new QVBoxLayout(m_params);
    col->setContentsMargins(0, 0, 0, 0);
    m_paramsColumn->addWidget(m_params);
    const Tool* found = nullptr;
    for (const Tool& t : catalogue()) {
        if (t.name == m_tool)
            found = &t;
    }
    // An unknown tool is treated like one without parameters.
    if (!found || found->params.isEmpty()) {
        col->addWidget(settingsUi::text(QStringLiteral("No parameters required."), AppTheme::muted(dark), 13,
                                        400, m_params));
        return;
    }
    col->addWidget(settingsUi::text(QStringLiteral("Parameters"), AppTheme::onBg(dark), 14, 700, m_params));
    for (const Param& p : found->params) {
        auto* row = new QHBoxLayout();
        auto* label = settingsUi::text(p.name + (p.required ? QStringLiteral(" *") : QString()),
                                       AppTheme::muted(dark), 12, 500, m_params);
        label->setMinimumWidth(120);
        row->addWidget(label);
        if (p.name == QLatin1String("content")) {
            // Several lines, and the text is sent as the field holds it, however long.
            auto* area = new QPlainTextEdit(p.hint, m_params);
            area->setObjectName(QStringLiteral("param_content"));
            area->setPlaceholderText(p.hint);
            // Tab moves on to the next field, as it does in the single-line ones, and is not typed
            // into the text.
            area->setTabChangesFocus(true);
            // Sized by the font, between three and eight lines and 12 pixels more: with a line
            // spacing of 16 that is 60 to 140 pixels. Longer text scrolls.
            const int line = area->fontMetrics().lineSpacing();
            area->setMinimumHeight(line * 3 + 12);
            area->setMaximumHeight(line * 8 + 12);
            // Both kinds of field go into the same map under the parameter's name; paramText()
            // tells them apart by type.
            m_paramFields.insert(p.name, area);
            row->addWidget(area, 1);
        } else {
            auto* field = new QLineEdit(p.hint, m_params);
            field->setObjectName(QStringLiteral("param_") + p.name);
            field->setPlaceholderText(p.hint);
            m_paramFields.insert(p.name, field);
            row->addWidget(field, 1);
        }
        col->addLayout(row);
    }
}

// Locks the buttons that start a call, so only one runs at a time. The tool list and the fields
// stay usable meanwhile. Each path that sets this to true has to set it back, or the page stays
// locked.
void SandboxTestPage::setBusy(bool busy) {
    m_busy = busy;
    m_connectButton->setEnabled(!busy);
    m_executeButton->setEnabled(!busy);
    if (busy)
        m_executeButton->setText(QStringLiteral("…"));
    else
        // On the filled button, the glyph takes the colour of the button's own label.
        settingsUi::setGlyphText(m_executeButton, kTestPlay, QStringLiteral("Execute"),
                                 AppliedTheme::instance().theme().scheme.onPrimary);
    for (QPushButton* b : m_quickButtons)
        b->setEnabled(!busy);
}

void SandboxTestPage::showStatus() {
    const bool dark = settingsUi::dark();
    m_statusLabel->setText(m_status);
    // The colour follows m_connected and not the text, so both have to be set before this is
    // called.
    const QColor c = m_connected ? AppTheme::primaryText(dark) : AppTheme::errorText(dark);
    m_statusLabel->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(c)));
}

void SandboxTestPage::showResult() {
    m_resultLabel->setText(m_result.isEmpty() ? QStringLiteral("(results appear here)") : m_result);
    // With no result there is nothing to copy, so the button goes too.
    m_copyButton->setVisible(!m_result.isEmpty());
}

// Makes a new client for the address in the field and tries it. A failure ends in the status line
// and is not thrown, so a caller that wants to know must look at m_connected.
QCoro::Task<void> SandboxTestPage::connectServer() {
    QPointer<SandboxTestPage> self(this);
    setBusy(true);
    m_status = QStringLiteral("Connecting...");
    showStatus();
    // An edited address takes effect only here; until then calls go on using the client of the
    // last connection.
    m_client = services::SandboxTestClient(m_urlField->text().trimmed());
    // A copy in the coroutine's own frame: the page, and m_client with it, may be gone before the
    // awaited work is done.
    const services::SandboxTestClient client = m_client;
    try {
        auto reach = client.connect();
        co_await std::move(reach);
        if (!self)
            co_return;
        m_connected = true;
        m_status = QStringLiteral("🟢 Connected");
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        m_connected = false;
        m_status = QStringLiteral("🔴 Failed: ") + failureText(e);
    }
    showStatus();
    setBusy(false);
}

// Calls one tool and hands its answer or its exception to callAndShow(). If connecting fails, the
// call is tried all the same, so the result box tells of the failure as well as the status line.
QCoro::Task<Json> SandboxTestPage::call(QString tool, Json arguments) {
    QPointer<SandboxTestPage> self(this);
    if (!m_connected) {
        auto reach = connectServer();
        co_await std::move(reach);
        // The empty value is never shown, since callAndShow() finds the page gone too.
        if (!self)
            co_return Json();
        // connectServer() has just ended the busy state, but the call itself is still to come.
        setBusy(true);
    }
    // Copied after connecting, because connectServer() replaces m_client.
    const services::SandboxTestClient client = m_client;
    auto run = client.callTool(std::move(tool), std::move(arguments));
    co_return co_await std::move(run);
}

// Runs the chosen tool with what the fields hold.
QCoro::Task<void> SandboxTestPage::execute() {
    if (m_tool.isEmpty())
        co_return;
    setBusy(true);
    m_result = QStringLiteral("Running...");
    showResult();
    Json arguments = Json::object();
    for (const Tool& t : catalogue()) {
        if (t.name != m_tool)
            continue;
        for (const Param& p : t.params) {
            const QString value = paramText(p.name).trimmed();
            // An empty field is left out and not sent as an empty text. With timeout cleared,
            // execute_command gets only command and working_dir.
            if (!value.isEmpty())
                arguments[json::toStd(p.name)] = json::toStd(value);
        }
    }
    auto shown = callAndShow(m_tool, std::move(arguments));
    co_await std::move(shown);
}

// Runs a ready-made call and shows it in the form, so that the user can change it and run it again
// with Execute.
QCoro::Task<void> SandboxTestPage::runQuickTest(int index) {
    if (index < 0 || index >= quickTests().size())
        co_return;
    const QuickTest test = quickTests()[index];
    setBusy(true);
    m_result = QStringLiteral("Running quick test: ") + test.label + QStringLiteral("...");
    showResult();
    // This fills the fields with their hints, so it has to come before the loop that writes the
    // test's own values over them.
    selectTool(test.tool);
    Json arguments = Json::object();
    // Only the test's arguments are sent. After "write test.txt" the form also shows the hint
    // "overwrite" for mode, but the call holds just path and content.
    for (const auto& [name, value] : test.arguments) {
        setParamText(name, value);
        arguments[json::toStd(name)] = json::toStd(value);
    }
    auto shown = callAndShow(test.tool, std::move(arguments));
    co_await std::move(shown);
}

// The common end of both ways to run a tool. It takes over a page already set busy and frees it
// after an answer and after an error alike.
QCoro::Task<void> SandboxTestPage::callAndShow(QString tool, Json arguments) {
    QPointer<SandboxTestPage> self(this);
    try {
        auto run = call(tool, std::move(arguments));
        const Json result = co_await std::move(run);
        if (!self)
            co_return;
        // The answer is printed as JSON, indented by two spaces.
        m_result = QString::fromUtf8(json::dumpIndented(result, 2));
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        // A refused connection, for example, reads "Error: Nothing answers at this address. Is the
        // sandbox running?".
        m_result = QStringLiteral("Error: ") + failureText(e);
    }
    showResult();
    setBusy(false);
}

} // namespace ks::inline settings

#include "moc_sandbox_test_page.cpp"
