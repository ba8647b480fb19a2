#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace ks::inline ui {
class ElidedLabel;
class IconButton;
class OverlaySheet;
class ProgressRing;
} // namespace ks::inline ui

namespace ks::inline file_share {

class LanFileShareServer;
class QrCodeView;

// Where the user shares a folder with a phone: pick a folder, scan the QR code of the share's
// link (or copy the link, or choose another of the computer's addresses), stop sharing. Shown
// as a modal sheet over the window; closing it in any state ends the share.
class LanFileShareDialog : public QWidget {
    Q_OBJECT
public:
    using AddressSource = std::function<QStringList()>;

    static constexpr int kMaxWidth = 380;

    // Shows the dialog over `window`; it deletes itself once closed.
    static LanFileShareDialog* open(QWidget* window, LanFileShareServer& server);

    explicit LanFileShareDialog(LanFileShareServer& server, QWidget* parent = nullptr);
    ~LanFileShareDialog() override;

    // The computer's addresses in the order offered (tests give their own).
    void setAddressSource(AddressSource source) { m_addressSource = std::move(source); }

    // Picks a folder, starts the share and shows its link.
    QCoro::Task<void> pickAndShare();
    void stopSharing();
    // Closes the sheet around the dialog; the share ends without waiting.
    void closeDialog();

    // The link shown, or none in the idle view.
    std::optional<QString> link() const;
    bool isStarting() const { return m_starting; }
    std::optional<QString> sharedFolder() const { return m_sharedFolder; }
    QStringList addresses() const { return m_addresses; }

    QWidget* idleView() const { return m_idle; }
    QWidget* sharingView() const { return m_sharing; }
    QPushButton* shareButton() const { return m_share; }
    QLabel* shareButtonLabel() const { return m_shareLabel; }
    QPushButton* stopButton() const { return m_stop; }
    QPlainTextEdit* linkField() const { return m_link; }
    QComboBox* addressBox() const { return m_addressBox; }
    QLabel* errorLabel() const { return m_error; }
    QrCodeView* qrCode() const { return m_qr; }
    IconButton* copyButton() const { return m_copy; }
    IconButton* closeButton() const { return m_close; }

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build();
    void applyTheme();
    void render();
    void chooseAddress(int index);
    void copyLink();
    void onClosed();
    void fitSheet();

    QPointer<LanFileShareServer> m_server;
    AddressSource m_addressSource;
    bool m_starting = false;
    bool m_closed = false;
    std::optional<QString> m_sharedFolder;
    std::optional<QString> m_errorText;
    QStringList m_addresses;
    std::optional<QString> m_chosenAddress;

    QLabel* m_phone = nullptr;
    QLabel* m_title = nullptr;
    IconButton* m_close = nullptr;
    QWidget* m_idle = nullptr;
    QLabel* m_intro = nullptr;
    QPushButton* m_share = nullptr;
    QLabel* m_shareGlyph = nullptr;
    ProgressRing* m_shareRing = nullptr;
    QLabel* m_shareLabel = nullptr;
    QWidget* m_sharing = nullptr;
    QWidget* m_qrPanel = nullptr;
    QrCodeView* m_qr = nullptr;
    QLabel* m_caption = nullptr;
    ElidedLabel* m_folder = nullptr;
    QPlainTextEdit* m_link = nullptr;
    IconButton* m_copy = nullptr;
    QLabel* m_chooserText = nullptr;
    QComboBox* m_addressBox = nullptr;
    QLabel* m_info = nullptr;
    QPushButton* m_stop = nullptr;
    QLabel* m_error = nullptr;
};

} // namespace ks::inline file_share
