#pragma once

#include "settings_state/mcp_server_entry.h"
#include "shared/json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ks::inline services {
class AudioPlayer;
}

namespace ks::inline settings {

class SettingsCubit;

// The "Voice & config" playground under a custom tool server's row: finds the server's
// speech tool when first opened, offers its languages, speakers and options, saves the choice
// on the entry and speaks a sample through the audio player. A testing aid only.
class McpVoicePanel : public QWidget {
    Q_OBJECT
public:
    McpVoicePanel(McpServerEntry entry, SettingsCubit* settings, QWidget* parent = nullptr);
    ~McpVoicePanel() override;

    // The entry as the settings hold it now (its URL is fixed for this panel).
    void setEntry(McpServerEntry entry) { m_entry = std::move(entry); }

    void setExpanded(bool expanded);
    bool isExpanded() const { return m_expanded; }
    bool isDiscovered() const { return m_discovered; }
    bool isDiscovering() const { return m_discovering; }
    bool isTesting() const { return m_testing; }
    bool freeTextMode() const { return m_freeText; }
    std::optional<QString> error() const { return m_error; }
    std::optional<QString> status() const { return m_status; }
    QStringList languages() const { return m_languages; }
    QStringList speakers() const { return m_speakers; }
    std::optional<QString> language() const { return m_language; }
    std::optional<QString> speaker() const { return m_speaker; }
    QString sampleText() const { return m_sample; }

    // What the controls do, for keyboard and tests alike.
    void chooseLanguage(const QString& language);
    void chooseSpeaker(const std::optional<QString>& speaker);
    void setSampleText(const QString& text);
    void setOptionChoice(const QString& option, const std::optional<QString>& value);
    void setOptionText(const QString& option, const QString& text);
    QCoro::Task<void> save();
    QCoro::Task<void> test();

    static bool isEnglish(const std::optional<QString>& language);

private:
    QCoro::Task<void> discover();
    void applySampleForLang();
    void initConfigFromSaved();
    Json collectConfig() const;
    QStringList optionNames() const;
    bool speakerValid() const;
    void rebuild();
    void rebuildBody();
    void showStatus();

    McpServerEntry m_entry;
    QPointer<SettingsCubit> m_settings;
    bool m_expanded = false;
    bool m_discovered = false;
    bool m_discovering = false;
    bool m_saving = false;
    bool m_testing = false;
    bool m_freeText = false;
    bool m_sampleAuto = true;
    std::optional<QString> m_error;
    std::optional<QString> m_status;
    std::optional<QString> m_tool;
    QStringList m_languages;
    QStringList m_speakers;
    std::optional<QString> m_language;
    std::optional<QString> m_speaker;
    Json m_schemaProps = Json::object();
    QHash<QString, std::optional<QString>> m_optionChoices;
    QHash<QString, QString> m_optionTexts;
    QString m_sample;
    std::unique_ptr<services::AudioPlayer> m_player;

    QVBoxLayout* m_bodyLayout = nullptr;
    QPointer<QWidget> m_body;
    QPointer<QLabel> m_statusLabel;
    QPushButton* m_header = nullptr;
};

} // namespace ks::inline settings
