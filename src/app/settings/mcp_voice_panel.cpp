/*
 * Drives one server's voice playground from member state: expanding the panel starts discovery,
 * whose results fill the language, speaker and option members from which the body is drawn. The
 * controls write straight back into those members, and saving or testing reads them, never the
 * widgets. Network, storage and playback steps are coroutines that a QPointer guards, because the
 * panel may be destroyed while one is suspended. After a state change, the whole body is thrown
 * away and rebuilt, except where only the status line changes or the user is typing.
 */
#include "settings/mcp_voice_panel.h"

#include "services/audio_player.h"
#include "services/mcp_voice_client.h"
#include "settings_state/settings_cubit.h"
#include "shared/errors.h"
#include "shared/icon_glyphs.h"
#include "shared/shown_error.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/settings_ui.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ks::inline settings {

namespace {
constexpr char32_t kVoice = IconGlyph::recordVoiceOver;
constexpr char32_t kExpand = IconGlyph::expandMore;
constexpr char32_t kVoiceCollapse = IconGlyph::expandLess;
constexpr char32_t kVoicePlay = IconGlyph::playArrow;
constexpr char32_t kSave = IconGlyph::save;
// Schema properties with these names get no option control. The text, language and speaker have
// their own fields, and optionNames() leaves out the rest as well.
const char* const kReserved[] = {"text", "language", "speaker", "output_filename", "output_dir", "format"};

// Used for labels only; the unchanged name stays the key in the option maps and in the saved
// config, so "speed" is shown as "Speed" but stored as "speed".
QString upperFirst(const QString& s) {
    return s.isEmpty() ? s : s.left(1).toUpper() + s.mid(1);
}

// A missing voice object, a voice that is not an object, an absent key and a JSON null all give
// none, so callers need only one test for "nothing saved".
std::optional<QString> savedText(const McpServerEntry& entry, const char* key) {
    if (!entry.voice || !entry.voice->is_object() || !entry.voice->contains(key) ||
        (*entry.voice)[key].is_null())
        return std::nullopt;
    return json::textForm((*entry.voice)[key]);
}

QString failureText(const std::exception& e) {
    return shownErrorText(e);
}
} // namespace

// The saved language must be read before the sample text is chosen, since that depends on it. The
// header and the body layout must exist before rebuild(), which writes to the first and whose
// rebuildBody() fills the second. The panel starts collapsed, so no body is built and no request
// is made here.
McpVoicePanel::McpVoicePanel(McpServerEntry entry, SettingsCubit* settings, QWidget* parent)
    : QWidget(parent), m_entry(std::move(entry)), m_settings(settings) {
    setObjectName(QStringLiteral("voicePanel"));
    m_language = savedText(m_entry, "language");
    m_speaker = savedText(m_entry, "speaker");
    applySampleForLang();
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(36, 0, 8, 8);
    col->setSpacing(6);
    m_header = new QPushButton(this);
    m_header->setObjectName(QStringLiteral("voiceHeader"));
    settingsUi::makeText(m_header);
    connect(m_header, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });
    col->addWidget(m_header, 0, Qt::AlignLeft);
    m_bodyLayout = new QVBoxLayout();
    col->addLayout(m_bodyLayout);
    rebuild();
}

// Defined here, where AudioPlayer is a complete type, because the header only forward-declares it
// and the unique_ptr needs the full type to delete it. The player exists only once a test got as
// far as playing.
McpVoicePanel::~McpVoicePanel() {
    if (m_player)
        m_player->stop();
}

// Matches the whole word in any case: "English" and "ENGLISH" pass, while "en", "English (US)" and
// none do not.
bool McpVoicePanel::isEnglish(const std::optional<QString>& language) {
    return language && language->toLower() == QLatin1String("english");
}

void McpVoicePanel::setExpanded(bool expanded) {
    m_expanded = expanded;
    // Discovery runs once per panel. A failed run also sets m_discovered, so collapsing and
    // expanding again shows the same error without a new request.
    if (m_expanded && !m_discovered && !m_discovering)
        discover();
    rebuild();
}

// Fills the sample only until the user has edited it. English gets a ready sentence; other
// languages get an empty field, and test() then asks for text.
void McpVoicePanel::applySampleForLang() {
    if (!m_sampleAuto)
        return;
    m_sample = isEnglish(m_language) ? QStringLiteral("This is a test of the selected voice.") : QString();
}

// Asks the server in turn for its speech tool, languages, speakers of the current language and
// option schema. The client is a local, so it lives in the coroutine frame across every
// suspension. After each await, `self` must be checked before a member is touched.
QCoro::Task<void> McpVoicePanel::discover() {
    QPointer<McpVoicePanel> self(this);
    m_discovering = true;
    m_error.reset();
    rebuild();
    const services::McpVoiceClient client(m_entry.url);
    try {
        auto detect = client.detectTtsTool();
        const std::optional<QString> tool = co_await std::move(detect);
        if (!self)
            co_return;
        // Having no speech tool is a final answer, not a failed call: the panel counts as
        // discovered, and the error keeps rebuildBody() from adding controls.
        if (!tool) {
            m_discovered = true;
            m_discovering = false;
            m_error = QStringLiteral("This server does not expose a text-to-speech tool.");
            rebuild();
            co_return;
        }
        m_tool = tool;
        auto listLanguages = client.listLanguages();
        const QStringList languages = co_await std::move(listLanguages);
        if (!self)
            co_return;
        m_languages = languages;
        // A server that lists no languages switches the panel to typed language and speaker, and
        // no speaker list is requested.
        if (m_languages.isEmpty()) {
            m_freeText = true;
        } else {
            // A saved language wins even if the server does not list it; the first listed one is
            // used only when nothing was saved.
            if (!m_language || m_language->isEmpty())
                m_language = m_languages.first();
            auto listSpeakers = client.listSpeakers(*m_language);
            const QStringList speakers = co_await std::move(listSpeakers);
            if (!self)
                co_return;
            m_speakers = speakers;
        }
        auto schema = client.speakSchemaProps();
        const Json props = co_await std::move(schema);
        if (!self)
            co_return;
        m_schemaProps = props;
        // Needs m_schemaProps, because the option names come from it. The sample is refreshed
        // after it because the language may have just been defaulted to the first listed one.
        initConfigFromSaved();
        applySampleForLang();
        m_discovered = true;
        m_discovering = false;
    } catch (const std::exception& e) {
        // The panel may also have gone while the failing call was pending, so the check is
        // repeated before the error is stored.
        if (!self)
            co_return;
        m_discovered = true;
        m_discovering = false;
        m_error = QStringLiteral("Could not reach the server: ") + failureText(e);
    }
    rebuild();
}

QStringList McpVoicePanel::optionNames() const {
    QStringList names;
    for (auto it = m_schemaProps.begin(); it != m_schemaProps.end(); ++it) {
        if (std::find(std::begin(kReserved), std::end(kReserved), it.key()) != std::end(kReserved))
            continue;
        names << json::toQString(it.key());
    }
    return names;
}

// Splits the options by kind: those with an enum array go to m_optionChoices, where none means no
// choice, and the others to m_optionTexts. A text already present is kept over the saved one.
void McpVoicePanel::initConfigFromSaved() {
    for (const QString& name : optionNames()) {
        const Json schema = m_schemaProps[json::toStd(name)];
        const std::optional<QString> saved = savedText(m_entry, json::toStd(name).c_str());
        if (schema.is_object() && schema.contains("enum") && schema["enum"].is_array()) {
            m_optionChoices[name] = saved;
        } else if (!m_optionTexts.contains(name)) {
            m_optionTexts[name] = saved.value_or(QString());
        }
    }
}

// Gathers only options that have a value; an empty one is left out altogether instead of being
// sent as "". Values go out as JSON strings, so a typed " 1.5 " becomes "1.5". Texts are written
// second and win if a name is in both maps.
Json McpVoicePanel::collectConfig() const {
    Json out = Json::object();
    for (const QString& name : optionNames()) {
        const auto it = m_optionChoices.find(name);
        if (it != m_optionChoices.end() && it.value() && !it.value()->isEmpty())
            out[json::toStd(name)] = json::toStd(*it.value());
    }
    for (const QString& name : optionNames()) {
        const auto it = m_optionTexts.find(name);
        if (it != m_optionTexts.end() && !it.value().trimmed().isEmpty())
            out[json::toStd(name)] = json::toStd(it.value().trimmed());
    }
    return out;
}

// With a speaker list, the speaker must be in the list for the current language, so a saved one
// that is no longer offered does not count. In free-text mode, any non-empty speaker does.
bool McpVoicePanel::speakerValid() const {
    if (!m_speaker || m_speaker->isEmpty())
        return false;
    return m_freeText || m_speakers.contains(*m_speaker);
}

void McpVoicePanel::chooseLanguage(const QString& language) {
    // Runs on each keystroke in this mode, so it must not rebuild the body: that would replace the
    // field being typed in. Blank input is stored as none.
    if (m_freeText) {
        const QString t = language.trimmed();
        m_language = t.isEmpty() ? std::nullopt : std::optional<QString>(t);
        return;
    }
    m_language = language;
    // Speakers belong to a language, so the old choice and list are dropped at once. Until the new
    // list arrives, the body offers only "Default voice".
    m_speaker.reset();
    m_speakers.clear();
    applySampleForLang();
    rebuildBody();
    QPointer<McpVoicePanel> self(this);
    // The lambda captures nothing and takes its values as parameters, because a coroutine copies
    // parameters into its frame. Captures would live in the temporary lambda object, which is gone
    // after this statement.
    [](QPointer<McpVoicePanel> self, QString url, QString language) -> QCoro::Task<void> {
        const services::McpVoiceClient client(url);
        auto list = client.listSpeakers(language);
        const QStringList speakers = co_await std::move(list);
        // Drops an outdated reply: if German is picked and then French, a German list that arrives
        // late no longer matches m_language and cannot overwrite the French one.
        if (!self || self->m_language != language)
            co_return;
        self->m_speakers = speakers;
        self->rebuildBody();
    }(self, m_entry.url, language);
}

void McpVoicePanel::chooseSpeaker(const std::optional<QString>& speaker) {
    if (m_freeText) {
        const QString t = speaker.value_or(QString()).trimmed();
        m_speaker = t.isEmpty() ? std::nullopt : std::optional<QString>(t);
        return;
    }
    m_speaker = speaker;
}

// Any edit, even clearing the field, ends the automatic sample, so a later language change leaves
// the user's text alone.
void McpVoicePanel::setSampleText(const QString& text) {
    m_sample = text;
    m_sampleAuto = false;
}

void McpVoicePanel::setOptionChoice(const QString& option, const std::optional<QString>& value) {
    m_optionChoices[option] = value;
}

void McpVoicePanel::setOptionText(const QString& option, const QString& text) {
    m_optionTexts[option] = text;
}

// Stores language, speaker and options side by side in one flat object, the same layout
// savedText() reads back. Empty values and a speaker that fails speakerValid() are left out.
QCoro::Task<void> McpVoicePanel::save() {
    QPointer<McpVoicePanel> self(this);
    m_saving = true;
    m_status.reset();
    showStatus();
    Json voice = Json::object();
    if (m_language && !m_language->isEmpty())
        voice["language"] = json::toStd(*m_language);
    if (speakerValid())
        voice["speaker"] = json::toStd(*m_speaker);
    const Json config = collectConfig();
    // Cannot overwrite the language or speaker set above, since optionNames() skips the reserved
    // names.
    for (auto it = config.begin(); it != config.end(); ++it)
        voice[it.key()] = it.value();
    if (m_settings) {
        auto update = m_settings->updateServerVoice(m_entry.id, voice);
        co_await std::move(update);
    }
    if (!self)
        co_return;
    m_saving = false;
    m_status = QStringLiteral("Saved (playground memory).");
    rebuildBody();
}

// Checks the language and the sample text before any request; each failed check only sets the
// status and returns. Otherwise it synthesizes the sample with the current, possibly unsaved,
// choices and plays the result.
QCoro::Task<void> McpVoicePanel::test() {
    QPointer<McpVoicePanel> self(this);
    if (!m_language || m_language->isEmpty()) {
        m_status = QStringLiteral("Pick a language first.");
        showStatus();
        co_return;
    }
    // Local copies, so the status messages keep naming the language that was sent, even if the
    // user picks another during the wait.
    const QString language = *m_language;
    const QString sample = m_sample.trimmed();
    if (sample.isEmpty()) {
        m_status = QStringLiteral("Type sample text in ") + language + QStringLiteral(" to test the voice.");
        showStatus();
        co_return;
    }
    std::optional<QString> speaker;
    if (m_freeText)
        speaker = m_speaker;
    else if (speakerValid())
        speaker = m_speaker;
    // Without a speaker, the status reads, for example, "Synthesizing (German · default voice)…".
    const QString label = speaker && !speaker->isEmpty() ? *speaker : QStringLiteral("default voice");
    m_testing = true;
    m_status =
        QStringLiteral("Synthesizing (") + language + QStringLiteral(" · ") + label + QStringLiteral(")…");
    // A full rebuild, not just showStatus(), because the Test button must be redrawn as disabled
    // while m_testing is set.
    rebuildBody();
    try {
        const services::McpVoiceClient client(m_entry.url);
        auto speak = client.speak(m_tool.value_or(QStringLiteral("speak")), sample, language, speaker,
                                  collectConfig());
        const QString audioUrl = co_await std::move(speak);
        if (!self)
            co_return;
        m_status =
            QStringLiteral("Playing (") + language + QStringLiteral(" · ") + label + QStringLiteral(")…");
        showStatus();
        // The player is created on the first successful synthesis and reused afterwards; stopping
        // it first ends a sound still playing from an earlier test.
        if (!m_player)
            m_player = services::AudioPlayer::create();
        m_player->stop();
        auto play = m_player->play(audioUrl);
        co_await std::move(play);
        if (!self)
            co_return;
        m_status = QStringLiteral("Played · ") + language + QStringLiteral(" · ") + label;
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        m_status = QStringLiteral("Test failed: ") + failureText(e);
    }
    // Reached after success and failure alike, so the Test button is enabled again either way.
    m_testing = false;
    rebuildBody();
}

// The label exists only while the body shows its controls. Otherwise the text stays in m_status,
// and rebuildBody() puts it into the next label.
void McpVoicePanel::showStatus() {
    if (m_statusLabel)
        m_statusLabel->setText(m_status.value_or(QString()));
}

void McpVoicePanel::rebuild() {
    const bool dark = settingsUi::dark();
    settingsUi::setGlyphText(
        m_header, kVoice,
        // "&&": a lone ampersand would turn the title into a keyboard shortcut and vanish.
        QStringLiteral("Voice && config  ·  For testing — videos use what you request in chat  ") +
            QString::fromUcs4(m_expanded ? &kVoiceCollapse : &kExpand, 1),
        AppTheme::primary(dark));
    m_header->setToolTip(QStringLiteral("For testing — videos use what you request in chat"));
    rebuildBody();
}

// Draws the body afresh from the members. Nothing is carried over from the old widgets, so a new
// control must write its value to a member on each change or lose it at the next rebuild.
void McpVoicePanel::rebuildBody() {
    if (m_body) {
        // Deleted once the event that replaced it (a list's choice) has returned.
        m_body->hide();
        // Detaching removes the old body from the layout at once, so it takes no space beside the
        // new one while its deletion is pending.
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    if (!m_expanded)
        return;
    const bool dark = settingsUi::dark();
    m_body = new QWidget(this);
    m_bodyLayout->addWidget(m_body);
    auto* col = new QVBoxLayout(m_body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    if (m_discovering) {
        auto* bar = new QProgressBar(m_body);
        // An empty range makes Qt show a busy indicator, as the discovery has no measurable
        // progress.
        bar->setRange(0, 0);
        bar->setFixedHeight(3);
        bar->setTextVisible(false);
        col->addWidget(bar);
    }
    if (m_error) {
        auto* error = settingsUi::text(
            *m_error, AppTheme::readableInk(AppTheme::warnAccent(), settingsUi::dark()), 12, 400, m_body);
        error->setObjectName(QStringLiteral("voiceError"));
        error->setWordWrap(true);
        col->addWidget(error);
    }
    // Controls appear only after a successful discovery, so by the time they can be used, the tool
    // name and the option schema are known.
    if (!m_discovered || m_error)
        return;

    auto labelled = [this, col](const QString& label, QWidget* control) {
        auto* row = new QHBoxLayout();
        auto* l = settingsUi::text(label, AppTheme::muted(settingsUi::dark()), 12, 500, m_body);
        l->setMinimumWidth(150);
        row->addWidget(l);
        row->addWidget(control, 1);
        col->addLayout(row);
    };
    if (m_freeText) {
        auto* lang = new QLineEdit(m_language.value_or(QString()), m_body);
        lang->setObjectName(QStringLiteral("voiceLanguageField"));
        lang->setPlaceholderText(QStringLiteral("as the server expects, e.g. English"));
        connect(lang, &QLineEdit::textChanged, this, [this](const QString& t) { chooseLanguage(t); });
        labelled(QStringLiteral("Language"), lang);
        auto* spk = new QLineEdit(m_speaker.value_or(QString()), m_body);
        spk->setObjectName(QStringLiteral("voiceSpeakerField"));
        connect(spk, &QLineEdit::textChanged, this, [this](const QString& t) { chooseSpeaker(t); });
        labelled(QStringLiteral("Speaker / voice (optional)"), spk);
    } else {
        auto* lang = new QComboBox(m_body);
        lang->setObjectName(QStringLiteral("voiceLanguageList"));
        lang->addItems(m_languages);
        // A saved language that the server does not list gives -1, which leaves the list without a
        // selection.
        lang->setCurrentIndex(m_language ? int(m_languages.indexOf(*m_language)) : -1);
        connect(lang, &QComboBox::activated, this,
                [this, lang](int i) { chooseLanguage(lang->itemText(i)); });
        labelled(QStringLiteral("Language"), lang);
        auto* spk = new QComboBox(m_body);
        spk->setObjectName(QStringLiteral("voiceSpeakerList"));
        spk->addItem(QStringLiteral("Default voice"));
        spk->addItems(m_speakers);
        const int at = m_speaker ? int(m_speakers.indexOf(*m_speaker)) : -1;
        // Shifted by one for the "Default voice" entry: with speakers Anna and Ben, Ben is found
        // at 1 and selected at 2. An unknown or missing speaker selects 0.
        spk->setCurrentIndex(at >= 0 ? at + 1 : 0);
        connect(spk, &QComboBox::activated, this, [this, spk](int i) {
            chooseSpeaker(i == 0 ? std::nullopt : std::optional<QString>(spk->itemText(i)));
        });
        labelled(QStringLiteral("Speaker (optional)"), spk);
    }
    for (const QString& name : optionNames()) {
        const Json raw = m_schemaProps[json::toStd(name)];
        // A property's schema need not be an object; an empty one stands in, so the lookups below
        // find nothing and the option becomes a plain text field.
        const Json schema = raw.is_object() ? raw : Json::object();
        const Json choices = schema.value("enum", Json());
        if (choices.is_array() && !choices.empty()) {
            auto* list = new QComboBox(m_body);
            list->setObjectName(QStringLiteral("voiceOption_") + name);
            list->addItem(QStringLiteral("Default"));
            for (const Json& c : choices)
                list->addItem(json::textForm(c));
            const std::optional<QString> current = m_optionChoices.value(name);
            const int at = current ? list->findText(*current) : -1;
            list->setCurrentIndex(at > 0 ? at : 0);
            connect(list, &QComboBox::activated, this, [this, name, list](int i) {
                // The first entry stands for no choice and is stored as none, which
                // collectConfig() leaves out.
                setOptionChoice(name, i == 0 ? std::nullopt : std::optional<QString>(list->itemText(i)));
            });
            labelled(upperFirst(name), list);
        } else {
            auto* field = new QLineEdit(m_optionTexts.value(name), m_body);
            field->setObjectName(QStringLiteral("voiceOption_") + name);
            if (schema.contains("description") && !schema["description"].is_null())
                field->setPlaceholderText(json::textForm(schema["description"]));
            connect(field, &QLineEdit::textChanged, this,
                    [this, name](const QString& t) { setOptionText(name, t); });
            labelled(upperFirst(name) + QStringLiteral(" (optional)"), field);
        }
    }
    auto* sample = new QLineEdit(m_sample, m_body);
    sample->setObjectName(QStringLiteral("voiceSampleField"));
    if (!isEnglish(m_language) && m_language)
        sample->setPlaceholderText(QStringLiteral("Type text in ") + *m_language + QStringLiteral(" — a ") +
                                   *m_language + QStringLiteral(" voice can't read English"));
    // textEdited fires only for the user's own typing, so text set by the program cannot switch
    // off the automatic sample.
    connect(sample, &QLineEdit::textEdited, this, [this](const QString& t) { setSampleText(t); });
    labelled(QStringLiteral("Sample text"), sample);

    auto* buttons = new QHBoxLayout();
    auto* saveButton = new QPushButton(m_body);
    saveButton->setObjectName(QStringLiteral("voiceSaveButton"));
    settingsUi::setGlyphText(saveButton, kSave, QStringLiteral("Save"), AppTheme::primary(dark));
    settingsUi::makeOutlined(saveButton, AppTheme::primary(dark), AppTheme::primaryText(dark));
    saveButton->setEnabled(!m_saving);
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    auto* testButton = new QPushButton(m_body);
    testButton->setObjectName(QStringLiteral("voiceTestButton"));
    if (m_testing)
        testButton->setText(QStringLiteral("… Test"));
    else
        // A filled button: its glyph in the colour of its label, not the fill's own.
        settingsUi::setGlyphText(testButton, kVoicePlay, QStringLiteral("Test"),
                                 AppliedTheme::instance().theme().scheme.onPrimary);
    testButton->setEnabled(!m_testing);
    connect(testButton, &QPushButton::clicked, this, [this] { test(); });
    // Enter goes through the button's click, which does nothing while the button is disabled, so
    // it cannot start a second test during a running one.
    connect(sample, &QLineEdit::returnPressed, testButton, &QPushButton::click);
    buttons->addWidget(saveButton);
    buttons->addWidget(testButton);
    m_statusLabel = settingsUi::text(m_status.value_or(QString()), AppTheme::muted(dark), 12, 400, m_body);
    m_statusLabel->setObjectName(QStringLiteral("voiceStatus"));
    // Ignoring the label's preferred width keeps a long status, such as an error message, from
    // widening the panel.
    m_statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    buttons->addWidget(m_statusLabel, 1);
    col->addLayout(buttons);
}

} // namespace ks::inline settings

#include "moc_mcp_voice_panel.cpp"
