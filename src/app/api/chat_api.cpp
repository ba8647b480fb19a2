/*
 * Sends chat messages and hands the streamed replies to callbacks, and also aborts streams and
 * uploads recordings for transcription. sendMessageStream gathers its arguments into one
 * StreamRequest and runs one or two attempts on it. Each attempt opens its own connection, moves
 * through phases as the status and body arrive, feeds the body to a ChatStreamReader and waits
 * until a single final outcome is decided. Failures of a stream reach the caller through onError,
 * those of an abort only the log, and those of a transcription are thrown.
 */
#include "api/chat_api.h"

#include "api/api_call.h"
#include "api/backend_session.h"
#include "api/chat_stream_reader.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/http/http_stream_client.h"
#include "shared/wake_signal.h"

#include <QCoro/QCoroSignal>
#include <QHttpMultiPart>
#include <QPointer>
#include <memory>

namespace ks::inline api {

using namespace ApiCall;

namespace {

QHttpPart formField(const QByteArray& disposition, const QByteArray& body) {
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
    part.setBody(body);
    return part;
}

// Everything one stream request was asked to do; the retry sends it again unchanged but
// for the client context.
struct StreamRequest {
    // The session may be gone by the time an attempt starts, so runAttempt tests this pointer
    // before it sends.
    QPointer<BackendSession> session;
    QUrl url;
    std::optional<QString> agentName;
    std::optional<ClientContext> clientContext;
    QString message;
    std::optional<QString> sessionId;
    QString bearerToken;
    ChatApi::StreamOptions options;
    ChatStreamCallbacks callbacks;
    ChatApi::DoneCallback onDone;
};

// Ended covers success and failure alike, because the callbacks have already been told which it
// was. RetryWithoutContext means that no callback has heard of an outcome yet, so the caller still
// owes one.
enum class AttemptEnd { Ended, RetryWithoutContext };

Json jsonList(const std::vector<Json>& items) {
    Json list = Json::array();
    for (const Json& item : items)
        list.push_back(item);
    return list;
}

void putNonEmpty(Json& body, const char* key, const std::optional<QString>& value) {
    if (value && !value->isEmpty())
        body[key] = json::toStd(*value);
}

// Optional keys are left out when they have nothing to say, with one difference: an empty
// agentName, projectId, modelName or provider is dropped, but a sessionId that is set is sent even
// when empty. With withContext false the body differs only by the missing clientContext.
QByteArray requestBody(const StreamRequest& r, bool withContext) {
    Json body = Json::object();
    body["message"] = json::toStd(r.message);
    if (r.sessionId)
        body["sessionId"] = json::toStd(*r.sessionId);
    if (withContext && r.clientContext)
        body["clientContext"] = r.clientContext->toJson();
    putNonEmpty(body, "agentName", r.agentName);
    if (r.options.attachments && !r.options.attachments->empty())
        body["attachments"] = jsonList(*r.options.attachments);
    if (r.options.contextRefs && !r.options.contextRefs->empty())
        body["contextRefs"] = jsonList(*r.options.contextRefs);
    putNonEmpty(body, "projectId", r.options.projectId);
    putNonEmpty(body, "modelName", r.options.modelName);
    putNonEmpty(body, "provider", r.options.provider);
    return json::dump(body);
}

// The callback gets a reference to an exception that lives only for the duration of the call, so a
// receiver that needs it later has to take what it wants from it at once.
void reportError(const StreamRequest& r, const std::exception& e) {
    if (r.callbacks.onError)
        r.callbacks.onError(e);
}

// One POST of the request and the reading of its reply, on a connection of its own that is
// closed when the attempt returns.
QCoro::Task<AttemptEnd> runAttempt(const StreamRequest& r, bool withContext) {
    HttpStreamClient client;
    try {
        HeaderList headers;
        headers.emplace_back(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
        headers.emplace_back(QByteArrayLiteral("Authorization"), "Bearer " + r.bearerToken.toUtf8());
        headers.emplace_back(QByteArrayLiteral("Accept"), QByteArrayLiteral("text/event-stream"));
        headers.emplace_back(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
        // No transfer time-out: a reply may stay quiet for long while the agent works. No
        // redirect is followed: the message and its token are not re-sent elsewhere.
        if (!r.session || r.session->hasEnded())
            throw PlainException(BackendSession::endedText());
        client.post(r.url, headers, requestBody(r, withContext));
    } catch (const std::exception& e) {
        // Nothing was sent, so there is no reply to wait for and a retry without the context would
        // not help.
        reportError(r, e);
        co_return AttemptEnd::Ended;
    }

    // A 200 leads from AwaitingStatus to Reading, where the body is parsed as it arrives. Other
    // statuses lead to Draining, where it is only collected for the error text. A 401, or a 400 to
    // a request with context, completes the attempt directly and leaves the phase unchanged.
    enum class Phase { AwaitingStatus, Reading, Draining };
    Phase phase = Phase::AwaitingStatus;
    int status = 0;
    bool completed = false;
    AttemptEnd outcome = AttemptEnd::Ended;
    ChatStreamReader reader(r.callbacks);
    QByteArray drained; // the body of a failed request, for its error
    WakeSignal ended;   // declared after `client`, so its connections go first

    // The first of stream end, stream failure or a status that ends the request decides;
    // whatever arrives after it does nothing.
    auto complete = [&](auto&& lastAction) {
        // The flag is set before lastAction runs because that action calls the user's callbacks,
        // and one of them may end the session. The `ending` signal then comes back here while the
        // first action is still running, and must not report a second outcome.
        if (completed)
            return;
        completed = true;
        lastAction();
        ended.wake();
    };
    // Once the reader holds a done record the answer is complete, so a connection that breaks
    // after it still counts as success and goes to onDone. Without the record the same break is
    // reported as an error.
    auto streamFailed = [&](const std::exception& failure) {
        complete([&] {
            if (reader.doneRecord())
                r.onDone(*reader.doneRecord());
            else
                reportError(r, failure);
        });
    };
    auto readStatus = [&] {
        // A status of 0 means that none has arrived yet. Several handlers call this, and the phase
        // test makes the status count once.
        if (phase != Phase::AwaitingStatus || client.status() == 0)
            return;
        status = client.status();
        // The order matters for 400: with context it asks for a retry, but on the second attempt
        // withContext is false, so the same 400 falls through to Draining and is reported as
        // "Stream failed". That limits a message to two attempts.
        if (status == 401) {
            complete([&] { reportError(r, ApiException(QStringLiteral("Token expired"), 401, QString())); });
        } else if (status == 400 && withContext) {
            complete([&] { outcome = AttemptEnd::RetryWithoutContext; });
        } else if (status == 200) {
            phase = Phase::Reading;
        } else {
            phase = Phase::Draining;
        }
    };
    auto readBody = [&] {
        if (completed)
            return;
        if (phase == Phase::Draining) {
            drained += client.readAll();
            return;
        }
        if (phase != Phase::Reading)
            return;
        // Feeding can run the user's callbacks, and these may complete the attempt. The
        // streamFailed call that may follow is then ignored by complete().
        if (!reader.feed(client.readAll()))
            streamFailed(FormatException(reader.failure()));
    };

    // The user's session ended: whatever the stream still brings belongs to nobody signed in.
    QObject::connect(r.session, &BackendSession::ending, &ended,
                     [&] { complete([&] { reportError(r, PlainException(BackendSession::endedText())); }); });
    // `ended` is the context object of these connections, so they vanish when it is destroyed. The
    // lambdas capture this coroutine's locals by reference and must not be called after that.
    QObject::connect(&client, &HttpStreamClient::headReceived, &ended, [&] {
        if (!completed)
            readStatus();
    });
    QObject::connect(&client, &HttpStreamClient::readyRead, &ended, [&] {
        if (completed)
            return;
        readStatus();
        readBody();
    });
    QObject::connect(&client, &HttpStreamClient::finished, &ended, [&] {
        if (completed)
            return;
        // The stream can finish before another handler has seen the status, so it is read here
        // once more before the phase decides.
        readStatus();
        switch (phase) {
        case Phase::AwaitingStatus:
            complete([&] { reportError(r, SocketException(client.errorString())); });
            break;
        case Phase::Reading:
            readBody();
            // The last bytes are read first because they may hold the done record that turns a
            // broken connection into a success. A stream that ends without error and without that
            // record still calls onDone, with a default AgentResponse.
            if (client.hasError())
                streamFailed(SocketException(client.errorString()));
            else
                complete([&] { r.onDone(reader.doneRecord().value_or(AgentResponse{})); });
            break;
        case Phase::Draining: {
            // Takes what is left of the body before the error is built from it: a 500 whose body
            // is "busy" gives an ApiException with status 500 and the text "busy".
            readBody();
            const QString body = QString::fromUtf8(drained);
            complete([&] { reportError(r, ApiException(QStringLiteral("Stream failed"), status, body)); });
            break;
        }
        }
    });

    // If the outcome is already decided, the wake-up has been emitted with nobody listening, and
    // waiting for another would never return.
    if (!completed)
        co_await qCoro(&ended, &WakeSignal::woke);
    // Disconnected before the abort, so that nothing the abort emits reaches the handlers. The
    // abort is needed where the outcome came before the end of the stream, as with a 401, a retry
    // or an ended session.
    client.disconnect(&ended);
    if (!client.isFinished())
        client.abort();
    co_return outcome;
}
} // namespace

QUrl ChatApi::_chatUri(const QString& path) const {
    return m_session.uri(QStringLiteral("/api/v1/chat") + path);
}

QCoro::Task<void> ChatApi::sendMessageStream(std::optional<QString> agentName,
                                             std::optional<ClientContext> clientContext, QString message,
                                             TextCallback onText, DoneCallback onDone, ErrorCallback onError,
                                             WebSearchCallback onWebSearch, StatusCallback onStatus,
                                             JsonCallback onUiPayload, std::optional<QString> sessionId,
                                             QString bearerToken, StreamOptions options) {
    // Lives in this coroutine's frame, which outlasts both attempts, so runAttempt can take it by
    // reference across its waits.
    StreamRequest r;
    r.session = &m_session;
    r.url = _chatUri(QStringLiteral("/stream"));
    r.agentName = std::move(agentName);
    r.clientContext = std::move(clientContext);
    r.message = std::move(message);
    r.sessionId = std::move(sessionId);
    r.bearerToken = std::move(bearerToken);
    // Three callbacks are copied out of `options` here, so this has to come before `options` is
    // moved into the request below.
    r.callbacks = ChatStreamCallbacks{std::move(onText),   std::move(onError),     std::move(onWebSearch),
                                      std::move(onStatus), std::move(onUiPayload), options.onStreamId,
                                      options.onAborted,   options.onPlanConfirm};
    // An empty onDone is replaced by one that does nothing, because runAttempt calls it without a
    // check, unlike onError.
    r.onDone = onDone ? std::move(onDone) : [](const AgentResponse&) {};
    r.options = std::move(options);

    // A backend that cannot take the client context answers 400; the message still goes
    // through once without it.
    if (co_await runAttempt(r, r.clientContext.has_value()) == AttemptEnd::RetryWithoutContext)
        co_await runAttempt(r, false);
}

QCoro::Task<void> ChatApi::abortStream(QString streamId, QString bearerToken) {
    // The caller is not told whether the abort worked: a refusing status such as 404 is logged
    // like a 200, and an exception ends in the log too.
    try {
        const QUrl url = m_session.uri(QStringLiteral("/api/v1/chat/stream/") + Uri::pathSegment(streamId) +
                                       QStringLiteral("/abort"));
        // The one header; no body, so the request is sent with a zero length.
        HeaderList headers;
        headers.emplace_back(QByteArrayLiteral("Authorization"), "Bearer " + bearerToken.toUtf8());
        const HttpReply reply =
            co_await m_session.sendOneOff("POST", url, std::move(headers), QByteArray(""));
        DebugLog::line("[KsAiApis]", QStringLiteral("abortStream streamId=") + streamId +
                                         QStringLiteral(" status=") + QString::number(reply.status));
    } catch (const std::exception& e) {
        DebugLog::line("[KsAiApis]", QStringLiteral("abortStream error: ") + errorText(e));
    }
}

QCoro::Task<std::optional<QString>> ChatApi::transcribeAudio(QByteArray wavAudio, QString sessionId) {
    // The audio and session id are captured by value because the closure is moved into the
    // coroutine of `throwing` and used there after this function has returned.
    return throwing<std::optional<QString>>(
        [this, wavAudio, sessionId]() -> QCoro::Task<std::optional<QString>> {
            HeaderList headers = co_await m_session.headers();
            auto form = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
            if (!sessionId.isEmpty())
                form->append(formField(R"(form-data; name="sessionId")", sessionId.toUtf8()));
            // The recording is WAV, and its name says so: a name that claims another format
            // makes the upload unreadable for servers that go by the extension.
            QHttpPart audio = formField(R"(form-data; name="audio"; filename="recording.wav")", wavAudio);
            audio.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("audio/wav"));
            form->append(audio);

            const HttpReply reply = co_await m_session.postMultipart(_chatUri(QStringLiteral("/transcribe")),
                                                                     headers, std::move(form));
            // Being an ApiException, this passes through `throwing` with its status and body,
            // whereas a 200 whose body is no JSON object surfaces as "Network error".
            if (reply.status != 200)
                throw ApiException(QStringLiteral("Failed to transcribe audio"), reply.status, reply.text());
            const Json answer = json::parseObject(reply.body);
            // Only a real boolean true counts: {"transcribed": "true"} is treated as not
            // transcribed. The type is tested before get<bool>(), which would throw on a string.
            const auto transcribed = answer.find("transcribed");
            if (transcribed != answer.end() && transcribed->is_boolean() && transcribed->get<bool>())
                co_return json::optText(answer, "text");
            // A recording that could not be transcribed is a normal answer and no failure, so the
            // reason goes to the log and the caller gets an empty optional.
            const auto reason = answer.find("reason");
            DebugLog::line(kApi + QStringLiteral(" transcribeAudio: not transcribed (") +
                           (reason == answer.end() ? QStringLiteral("null") : json::textForm(*reason)) +
                           QLatin1Char(')'));
            co_return std::nullopt;
        });
}

} // namespace ks::inline api
