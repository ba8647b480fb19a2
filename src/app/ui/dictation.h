#pragma once

#include <QObject>
#include <QString>

namespace ks::inline ui {

// Dictation into a text field as its microphone control sees it: recording a clip, listening
// with the device's recognition, or waiting for a clip's transcript. It needs the machine's
// microphone, which the screens that show the control do not see: a layer that does makes it
// and hands it over through a registration point the shell fills.
class Dictation : public QObject {
    Q_OBJECT
public:
    // How the last start went: the backend transcribes, the device recognises, or neither can.
    enum class Mode { None, Server, OnDevice, Unavailable };

    using QObject::QObject;

    virtual bool recording() const = 0;
    virtual bool listening() const = 0;
    virtual bool transcribing() const = 0;
    virtual Mode voiceMode() const = 0;
    // Seconds since the recording or listening started.
    virtual int elapsed() const = 0;

    // The microphone button's action.
    virtual void _onMicTap() = 0;
    // The window went away or the user left: a running recording is dropped with its file
    // and listening ends; nothing is sent.
    virtual void abandon() = 0;

    // Minutes and seconds, each at least two digits: 65 gives "01:05".
    static QString elapsedText(int seconds);

Q_SIGNALS:
    // Any of the flags, the mode or the elapsed time changed.
    void changed();
};

} // namespace ks::inline ui
