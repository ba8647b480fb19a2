/*
 * Fetches tag data and decodes it into records. Both queries go through getChecked, which obtains
 * the headers, sends a one-off GET and checks the reply with ProjectApi's helpers before anything
 * is decoded.
 */
#include "api/tags_api.h"

#include "api/backend_session.h"
#include "api/project_api.h"
#include "shared/errors.h"
#include "shared/uri.h"

#include <cstring>

namespace ks::inline api {

QCoro::Task<HttpReply> TagsApi::getChecked(QString encodedPath, QString operation) {
    // The headers come first: without a token this await throws, before a URL is built or a
    // request sent.
    HeaderList headers = co_await _headers();
    const QUrl url = m_session.uri(QStringLiteral("/api/v1/tags") + encodedPath);
    HttpReply reply = co_await m_session.sendOneOff("GET", url, std::move(headers));
    ProjectApi::_check(reply, operation);
    co_return reply;
}

QCoro::Task<HeaderList> TagsApi::_headers() {
    if (!m_session.token())
        throw ApiException(QStringLiteral("Auth token not set"), 401, QString());
    co_return co_await m_session.headers();
}

QString TagsApi::encodeTag(const QString& tag) {
    // "%2E" is read back as "." when the URL is built, so a tag of one or two dots would still
    // climb the path: the shared segment rule keeps it one (unknown) segment.
    if (tag == QLatin1String(".") || tag == QLatin1String(".."))
        return Uri::pathSegment(tag);
    const QByteArray utf8 = tag.toUtf8();
    QString out;
    for (const char ch : utf8) {
        // The cast keeps bytes above 127 positive; a negative value would not give two hex digits.
        const auto c = static_cast<unsigned char>(ch);
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        // strchr also finds the string's closing zero, so a zero byte is ruled out first and
        // becomes "%00".
        const bool mark = c != 0 && std::strchr("-_.!~*'()", c) != nullptr;
        if (alnum || mark)
            out += QLatin1Char(char(c));
        else
            out += QLatin1Char('%') + QString::number(c, 16).rightJustified(2, QLatin1Char('0')).toUpper();
    }
    return out;
}

QCoro::Task<std::vector<TagSummary>> TagsApi::getTagCloud() {
    const HttpReply reply = co_await getChecked(QString(), QStringLiteral("getTagCloud"));
    co_return json::readObjectList<TagSummary>(ProjectApi::_decode(reply), &TagSummary::fromJson);
}

QCoro::Task<TagEntriesByType> TagsApi::getByTag(QString tag) {
    const QString path = QLatin1Char('/') + encodeTag(tag);
    const HttpReply reply = co_await getChecked(path, QStringLiteral("getByTag"));
    const Json body = ProjectApi::_decodeObject(reply);
    TagEntriesByType out;
    // Each key of the reply object is a type name, and its value the list of entries of that type.
    for (auto it = body.begin(); it != body.end(); ++it)
        out.emplace_back(json::toQString(it.key()),
                         json::readObjectList<TagEntry>(it.value(), &TagEntry::fromJson));
    co_return out;
}

} // namespace ks::inline api
