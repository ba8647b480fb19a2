#include "services/audio_engine_loader.h"

#include "shared/debug_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace ks::inline services {

namespace {
QString audioLibraryPath() {
    const QString name = QStringLiteral("libks_audio_engine.so");
    // Installed next to the program; the build tree's copy serves the programs and tests run
    // from their build folders.
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    if (QFileInfo::exists(beside))
        return beside;
#ifdef KS_AUDIO_ENGINE_BUILD_PATH
    return QStringLiteral(KS_AUDIO_ENGINE_BUILD_PATH);
#else
    return beside;
#endif
}
} // namespace

// Qt Multimedia and the sound libraries under it cost the start of every run; they are loaded
// with the first recording or playback instead. A failed load is logged and tried again next time.
const KsAudioEngineApi* loadAudioEngine() {
    static const ks::KsAudioEngineApi* loaded = nullptr;
    if (loaded)
        return loaded;
    // Never unloaded: the recorders and Qt Multimedia's threads live until the process ends.
    auto* library = new QLibrary(audioLibraryPath());
    library->setLoadHints(QLibrary::PreventUnloadHint);
    using Entry = const ks::KsAudioEngineApi* (*)();
    const auto entry = reinterpret_cast<Entry>(library->resolve(KS_AUDIO_ENGINE_ENTRY));
    if (!entry) {
        DebugLog::line(QStringLiteral("[AudioEngine] audio library not available: ") +
                       library->errorString());
        delete library;
        return nullptr;
    }
    const ks::KsAudioEngineApi* api = entry();
    if (!api || api->version != ks::kKsAudioEngineApiVersion) {
        DebugLog::line(QStringLiteral("[AudioEngine] audio library has another version: ") +
                       library->fileName());
        return nullptr;
    }
    loaded = api;
    return loaded;
}

} // namespace ks::inline services
