#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QUrl>
#include <functional>

namespace ks::inline updates {

// Time limits of one fetch from the update server, in milliseconds; 0 leaves a limit off.
struct FetchLimits {
    int connectMs = 0; // until the request is on its way
    int headMs = 0;    // until the response's head arrived
    int stallMs = 0;   // longest pause without any bytes moving
    int totalMs = 0;   // the whole exchange
};

struct FetchResult {
    int status = 0;
    qint64 contentLength = -1; // -1: not declared
    QByteArray body;           // empty when a sink took the body
};

// GET requests to the update server, as the updater and the code-intelligence download make
// them: "User-Agent: Kestrova", limits that fail a silent server instead of hanging, and only
// addresses that `isAllowedUrl` accepts, redirects included.
namespace UpdateFetch {

// https, or plain http to this machine (a development server on loopback).
bool isAllowedUrl(const QUrl& url);

// Called with each piece of a 200 response's body, in order; may throw to end the fetch.
using Sink = std::function<void(const QByteArray& chunk)>;
// Called once when a 200 response's head arrived, with its declared length (-1: none).
using HeadHandler = std::function<void(qint64 contentLength)>;

// Fetches `url`. Any HTTP status returns; the body of a 200 response goes to `sink` when one is
// given, otherwise into the result. No response (refused, reset, TLS failure) fails with
// SocketException, a limit reached with TimeoutException, a refused address with
// PlainException; what the sink throws ends the fetch and reaches the caller.
QCoro::Task<FetchResult> get(QNetworkAccessManager* nam, QUrl url, FetchLimits limits, Sink sink,
                             HeadHandler onHead);
// The same, with the body in the result.
QCoro::Task<FetchResult> get(QNetworkAccessManager* nam, QUrl url, FetchLimits limits);

} // namespace UpdateFetch

} // namespace ks::inline updates
