#pragma once

#include "shared/json.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace ks::inline ui_kit {

// The document model of a UI block: a small tree of display and input elements that an
// agent proposes inside a reply. Parsed once, immutable afterwards. The block comes from a
// remote model, so the parse is bounded: at most six levels and 50 nodes are read, the rest
// become placeholders.
class KsUiNode;
using KsUiNodePtr = std::shared_ptr<const KsUiNode>;

enum class KsUiKind {
    Column,
    Row,
    Card,
    Text,
    Badge,
    Divider,
    Spacer,
    Button,
    ChipGroup,
    Slider,
    Image,
    ImageGrid,
    Unknown
};

// The nodes read so far in one document.
struct KsUiCounter {
    qint64 count = 0;
};

class KsUiNode {
public:
    virtual ~KsUiNode() = default;
    virtual KsUiKind kind() const = 0;

    static constexpr int kMaxDepth = 5;
    static constexpr int kMaxNodes = 50;
    // Lists that are not nodes (chip options, grid images) and texts are bounded too, so a
    // hostile block cannot build thousands of chips or lay out megabytes of text.
    static constexpr int kMaxListItems = 50;
    static constexpr int kMaxTextLength = 10'000;

    // Never fails for a wrong or unknown shape of the tree; a key holding a value of the
    // wrong JSON type throws FormatException (the whole block is then refused).
    static KsUiNodePtr fromJson(const Json& object);
    static KsUiNodePtr fromJson(const Json& object, int depth, KsUiCounter& counter);
};

struct ColumnNode final : KsUiNode {
    KsUiKind kind() const override { return KsUiKind::Column; }
    std::vector<KsUiNodePtr> children;
    double gap = 8;
};

struct RowNode final : KsUiNode {
    KsUiKind kind() const override { return KsUiKind::Row; }
    std::vector<KsUiNodePtr> children;
    double gap = 8;
    bool wrap = false;
};

struct CardNode final : KsUiNode {
    KsUiKind kind() const override { return KsUiKind::Card; }
    std::optional<QString> title;
    std::vector<KsUiNodePtr> children;
    double padding = 12;
};

struct TextNode final : KsUiNode {
    KsUiKind kind() const override { return KsUiKind::Text; }
    QString content;
    QString style = QStringLiteral("body");
    bool bold = false;
};

struct BadgeNode final : KsUiNode {
    KsUiKind kind() const override { return KsUiKind::Badge; }
    QString label;
    std::optional<QString> color;
};

struct DividerNode final : KsUiNode {
    KsUiKind kind() const override { return KsUiKind::Divider; }
    static KsUiNodePtr shared();
};

struct SpacerNode final : KsUiNode {
    KsUiKind kind() const override { return KsUiKind::Spacer; }
    double height = 8;
};

struct ButtonNode final : KsUiNode {
    KsUiKind kind() const override { return KsUiKind::Button; }
    QString label;
    std::optional<QString> action;
    std::optional<QString> variant;
};

struct ChipGroupNode final : KsUiNode {
    KsUiKind kind() const override { return KsUiKind::ChipGroup; }
    QString id = QStringLiteral("chips");
    QStringList options;
    bool multiSelect = true;
    std::optional<QString> onSubmit;
    std::optional<QString> prompt;
};

struct SliderNode final : KsUiNode {
    KsUiKind kind() const override { return KsUiKind::Slider; }
    QString id = QStringLiteral("slider");
    double min = 0;
    double max = 100;
    double value = 50;
    double step = 1;
    std::optional<QString> label;
};

struct ImageItem {
    QString url;
    std::optional<QString> caption;
    static ImageItem fromJson(const Json& object);
};

struct ImageNode final : KsUiNode {
    KsUiKind kind() const override { return KsUiKind::Image; }
    QString url;
    std::optional<QString> caption;
    double height = 200;
    QString fit = QStringLiteral("cover");
    std::optional<QString> action;
};

struct ImageGridNode final : KsUiNode {
    KsUiKind kind() const override { return KsUiKind::ImageGrid; }
    std::vector<ImageItem> images;
    double tileSize = 150;
    double aspect = 1;
    double gap = 6;
};

struct KsUnknownNode final : KsUiNode {
    explicit KsUnknownNode(QString name) : typeName(std::move(name)) {}
    KsUiKind kind() const override { return KsUiKind::Unknown; }
    QString typeName;
};

} // namespace ks::inline ui_kit
