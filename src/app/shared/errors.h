#pragma once

#include <QString>
#include <exception>
#include <string>

namespace ks::inline shared {

// Base of the errors our asynchronous routines throw. The text forms are shown to the
// user and compared by tests, so each subclass keeps its exact form.
class KsError : public std::exception {
public:
    virtual QString toString() const = 0;
    const char* what() const noexcept override;

private:
    mutable std::string m_what;
};

// A failed backend call: what failed, the HTTP status (0 when no reply arrived) and the body.
class ApiException : public KsError {
public:
    ApiException(QString message, int statusCode, QString body = {})
        : message(std::move(message)), statusCode(statusCode), body(std::move(body)) {}
    QString toString() const override;

    QString message;
    int statusCode;
    QString body;
};

// A plain failure with a message: "Exception: <message>".
class PlainException : public KsError {
public:
    explicit PlainException(QString message) : message(std::move(message)) {}
    QString toString() const override { return QStringLiteral("Exception: ") + message; }

    QString message;
};

// A request the application declines itself, with a message for the user as it stands.
class RefusedException : public KsError {
public:
    explicit RefusedException(QString message) : message(std::move(message)) {}
    QString toString() const override { return message; }

    QString message;
};

// No usable reply: connection refused, reset, TLS failure. "SocketException: <message>".
class SocketException : public KsError {
public:
    explicit SocketException(QString message) : message(std::move(message)) {}
    QString toString() const override { return QStringLiteral("SocketException: ") + message; }

    QString message;
};

// A request or a wait ran out of time: "TimeoutException after <duration>: <message>".
class TimeoutException : public KsError {
public:
    TimeoutException(QString message, int msecs) : message(std::move(message)), msecs(msecs) {}
    QString toString() const override;

    QString message;
    int msecs;
};

// Text that should have been JSON (or a record) of a given shape and was not.
class FormatException : public KsError {
public:
    explicit FormatException(QString message) : message(std::move(message)) {}
    QString toString() const override { return QStringLiteral("FormatException: ") + message; }

    QString message;
};

// Text form of any caught exception, for logs and status-0 bodies.
QString errorText(const std::exception& e);

} // namespace ks::inline shared
