#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace ks::inline ui_kit {

// The values of one UI block's inputs (sliders, chip groups), by input id in the order the
// ids first got a value. Lives as long as its renderer; nothing is stored.
class KsUiFormState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void set(const QString& id, const QString& value);
    std::optional<QString> value(const QString& id) const;
    QStringList ids() const;

    // The template with "{id}" (blanks allowed inside the braces) filled for every id that
    // has a value, one id after the other on the growing text; unknown ids stay.
    QString interpolate(const QString& templateText) const;

Q_SIGNALS:
    void changed();

private:
    std::vector<std::pair<QString, QString>> m_values;
};

} // namespace ks::inline ui_kit
