#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace ks::inline ui_kit {

// What an input of a UI block does when fired. The prefixes are exact: case matters and
// nothing is trimmed; anything that is not a send is a dismiss.
class KsUiAction {
public:
    enum class Kind { Send, SendTemplate, Dismiss };
    virtual ~KsUiAction() = default;
    virtual Kind kind() const = 0;

    static std::shared_ptr<const KsUiAction> parse(const std::optional<QString>& text);
};

class KsSendAction final : public KsUiAction {
public:
    explicit KsSendAction(QString text) : text(std::move(text)) {}
    Kind kind() const override { return Kind::Send; }
    QString text;
};

class KsSendTemplateAction final : public KsUiAction {
public:
    explicit KsSendTemplateAction(QString text) : templateText(std::move(text)) {}
    Kind kind() const override { return Kind::SendTemplate; }
    QString templateText;
};

class KsDismissAction final : public KsUiAction {
public:
    Kind kind() const override { return Kind::Dismiss; }
};

} // namespace ks::inline ui_kit
