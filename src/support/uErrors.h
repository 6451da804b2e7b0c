#pragma once
// Errors that reach the caller instead of becoming log lines: bad conversions
// and file access. Protocol outcomes are states and booleans, never these.

#include <QString>
#include <stdexcept>

class EMirdoError : public std::runtime_error {
public:
    explicit EMirdoError(const QString &msg) : std::runtime_error(msg.toStdString()), FMessage(msg) {}
    const QString &Message() const { return FMessage; }

private:
    QString FMessage;
};

class EConvertError : public EMirdoError { using EMirdoError::EMirdoError; };
class EInOutError : public EMirdoError { using EMirdoError::EMirdoError; };
