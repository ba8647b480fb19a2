// Built by scripts/fuzz (its line in CMakeLists.txt names the sources: the multipart reader and
// the upload name rules).
//
// The multipart reader of the file share's uploads, fed a body in pieces of a size the input
// chooses, and the part heads it hands on read for a file name as an upload would. The reader
// must keep its order (a part's bytes only between its begin and end, nothing after the end),
// never hand on more bytes than it was given, and a name that passes the name check must be one
// a folder can take.
#include "file_share_state/upload_names.h"
#include "shared/http/multipart_reader.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

class CheckingSink : public ks::MultipartReader::Sink {
public:
    bool inPart = false;
    qint64 bytes = 0;

    void partBegin(const ks::MultipartReader::Headers& headers) override {
        if (inPart)
            __builtin_trap();
        inPart = true;
        const QByteArray disposition = ks::MultipartReader::header(headers, "Content-Disposition");
        const QString name = ks::UploadNames::fromDisposition(disposition);
        if (ks::UploadNames::isAllowed(name) &&
            (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
             name.startsWith(QLatin1Char('.'))))
            __builtin_trap();
        (void)ks::UploadNames::parameters(disposition);
    }
    void partData(QByteArrayView piece) override {
        if (!inPart)
            __builtin_trap();
        bytes += piece.size();
    }
    void partEnd() override {
        if (!inPart)
            __builtin_trap();
        inPart = false;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks the piece size, so that boundaries split across pieces are reached.
    const qsizetype piece = qsizetype(data[0]) + 1;
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    ks::MultipartReader reader("fuzzb0undary");
    CheckingSink sink;
    ks::MultipartReader::Result result = ks::MultipartReader::Result::NeedMore;
    for (qsizetype at = 0; at < body.size() && result == ks::MultipartReader::Result::NeedMore; at += piece)
        result = reader.feed(QByteArrayView(body.constData() + at, std::min(piece, body.size() - at)), sink);
    if (sink.bytes > body.size())
        __builtin_trap();
    if (result == ks::MultipartReader::Result::Done && sink.inPart)
        __builtin_trap();
    // A content type is read for its boundary the same way.
    (void)ks::MultipartReader::boundaryOf(body.left(256));
    return 0;
}
