#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

namespace ks::inline chat {

// "Session context: used / window", coloured by the backend's warning level.
class ContextIndicatorWidget : public QWidget {
    Q_OBJECT
public:
    ContextIndicatorWidget(qint64 contextUsed, qint64 contextWindow, const QString& warnLevel,
                           QWidget* parent = nullptr);

    void set(qint64 contextUsed, qint64 contextWindow, const QString& warnLevel);
    QString text() const;

    static QString _fmt(qint64 n);
    static QColor _color(const QString& level);

private:
    QLabel* m_icon;
    QLabel* m_text;
};

} // namespace ks::inline chat
