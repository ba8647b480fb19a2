// Built by scripts/fuzz (its line in CMakeLists.txt names the sources: the manifest reader, the
// version comparison and the core's JSON and errors). No event loop, no network, no files.
//
// The update manifest as the updater reads it once its signature held: UTF-8 text, a JSON object,
// the release's members under their rules, then its version against the running one. A
// code-intelligence manifest's version goes through the same comparison.
#include "shared/json.h"
#include "updates_state/update_info.h"
#include "updates_state/version_compare.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return 0; // refused before it is parsed
    try {
        const ks::Json manifest = ks::json::parse(bytes);
        if (!manifest.is_object())
            return 0;
        if (const std::optional<ks::UpdateInfo> info = ks::UpdateInfo::tryParse(manifest)) {
            if (!ks::UpdateInfo::isSafeVersion(info->version) || info->sha256.size() != 64)
                __builtin_trap(); // a release that breaks the rules it was judged by
            const int newer = ks::compareVersions(info->version, QStringLiteral("0.7.28"));
            const int older = ks::compareVersions(QStringLiteral("0.7.28"), info->version);
            if (newer != -older)
                __builtin_trap(); // the comparison must be antisymmetric
            if (info->fileName && !ks::UpdateInfo::isPlainFileName(*info->fileName))
                __builtin_trap();
        }
        // Any text may stand as a version: the comparison never fails and orders a text as
        // equal to itself.
        if (ks::compareVersions(text, text) != 0)
            __builtin_trap();
    } catch (const std::exception&) {
        // A refused manifest: the service reports it and goes on.
    }
    return 0;
}
