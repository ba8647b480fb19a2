/*
 * Builds a tree of nodes from a JSON object by recursion: `fromJson` checks the limits,
 * `parseNode` builds the node for the type, and `parseChildren` calls `fromJson` again for the
 * children. One counter per document is passed by reference through the whole recursion, while the
 * depth is passed by value and grows by one per level. Children are read depth first, so the node
 * budget goes to what comes earlier in the document.
 */
#include "ks_ui_kit/ks_ui_node.h"

namespace ks::inline ui_kit {

namespace {

// A missing or null key gives the fallback, while a string such as "8" is refused, not converted.
// No range is applied: a gap of -5 comes back as -5.
double number(const Json& obj, const char* key, double fallback) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return fallback;
    if (!it->is_number())
        json::throwWrongType(key, "num", *it);
    return it->get<double>();
}

// A list key holding anything but an array counts as an empty list.
const Json* list(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_array())
        return nullptr;
    // Points into `obj`, so it must not be kept longer than `obj` lives.
    return &*it;
}

std::vector<KsUiNodePtr> parseChildren(const Json& obj, int depth, KsUiCounter& counter) {
    std::vector<KsUiNodePtr> children;
    if (const Json* items = list(obj, "children")) {
        for (const Json& item : *items) {
            // Dropped before the budget is looked at, so such an item neither uses it up nor
            // leaves a placeholder.
            if (!item.is_object())
                continue;
            // Past the document's node budget the rest of a list shows as one placeholder, not
            // one per item: a block of fifty thousand children stays as cheap as a small one.
            if (counter.count >= KsUiNode::kMaxNodes) {
                // Ends this list only. An enclosing list with objects still to read adds one
                // placeholder of its own, so their number grows with the open levels and not with
                // the items.
                children.push_back(std::make_shared<KsUnknownNode>(QStringLiteral("nodes_exceeded")));
                break;
            }
            children.push_back(KsUiNode::fromJson(item, depth + 1, counter));
        }
    }
    return children;
}

// The limit counts UTF-16 units, and a text of exactly 10,000 passes unchanged.
QString bounded(QString text) {
    if (text.size() > KsUiNode::kMaxTextLength)
        text.truncate(KsUiNode::kMaxTextLength);
    return text;
}
std::optional<QString> bounded(std::optional<QString> text) {
    if (text)
        *text = bounded(std::move(*text));
    return text;
}

// A text of nothing but blanks comes back as an empty string, not as nullopt, so callers have to
// test for both.
std::optional<QString> trimmedOrNone(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    return text->trimmed();
}

// Expects `type` in lower case, as `fromJson` hands it over. `depth` is the level of this node
// itself; `parseChildren` adds the one for its children.
KsUiNodePtr parseNode(const QString& type, const Json& obj, int depth, KsUiCounter& counter) {
    if (type == QLatin1String("column")) {
        auto node = std::make_shared<ColumnNode>();
        node->children = parseChildren(obj, depth, counter);
        node->gap = number(obj, "gap", 8);
        return node;
    }
    if (type == QLatin1String("row") || type == QLatin1String("button_row")) {
        auto node = std::make_shared<RowNode>();
        node->children = parseChildren(obj, depth, counter);
        node->gap = number(obj, "gap", 8);
        node->wrap = json::boolean(obj, "wrap", false);
        return node;
    }
    if (type == QLatin1String("card")) {
        auto node = std::make_shared<CardNode>();
        node->title = bounded(json::optText(obj, "title"));
        node->children = parseChildren(obj, depth, counter);
        node->padding = number(obj, "padding", 12);
        return node;
    }
    if (type == QLatin1String("text")) {
        auto node = std::make_shared<TextNode>();
        node->content = bounded(json::text(obj, "content"));
        node->style = json::text(obj, "style", QStringLiteral("body"));
        node->bold = json::boolean(obj, "bold", false);
        return node;
    }
    if (type == QLatin1String("badge")) {
        auto node = std::make_shared<BadgeNode>();
        node->label = bounded(json::text(obj, "label"));
        node->color = json::optText(obj, "color");
        return node;
    }
    // Dividers carry no data, so one shared node stands for them all; each still counts towards
    // the budget.
    if (type == QLatin1String("divider"))
        return DividerNode::shared();
    if (type == QLatin1String("spacer")) {
        auto node = std::make_shared<SpacerNode>();
        node->height = number(obj, "height", 8);
        return node;
    }
    if (type == QLatin1String("button")) {
        auto node = std::make_shared<ButtonNode>();
        node->label = bounded(json::text(obj, "label"));
        node->action = json::optText(obj, "action");
        node->variant = json::optText(obj, "variant");
        return node;
    }
    if (type == QLatin1String("chip_group")) {
        auto node = std::make_shared<ChipGroupNode>();
        node->id = json::text(obj, "id", QStringLiteral("chips"));
        if (const Json* options = list(obj, "options")) {
            for (const Json& option : *options) {
                // Tested before adding, so the list stops at exactly 50 options. Equal options are
                // kept as separate entries.
                if (node->options.size() >= KsUiNode::kMaxListItems)
                    break;
                node->options << bounded(json::textForm(option));
            }
        }
        node->multiSelect = json::boolean(obj, "multiSelect", true);
        node->onSubmit = json::optText(obj, "onSubmit");
        const std::optional<QString> label = trimmedOrNone(json::optText(obj, "label"));
        const std::optional<QString> question = trimmedOrNone(json::optText(obj, "question"));
        // A blank label counts as missing: label "  " with question " Size? " gives the prompt
        // "Size?". Without a usable label the question is taken as it is, even if empty or absent.
        node->prompt = bounded((label && !label->isEmpty()) ? label : question);
        return node;
    }
    if (type == QLatin1String("slider")) {
        auto node = std::make_shared<SliderNode>();
        node->id = json::text(obj, "id", QStringLiteral("slider"));
        node->min = number(obj, "min", 0);
        node->max = number(obj, "max", 100);
        node->value = number(obj, "value", 50);
        node->step = number(obj, "step", 1);
        node->label = bounded(json::optText(obj, "label"));
        json::optText(obj, "onSubmit"); // accepted, without effect
        return node;
    }
    if (type == QLatin1String("image")) {
        auto node = std::make_shared<ImageNode>();
        node->url = json::text(obj, "url");
        node->caption = bounded(json::optText(obj, "caption"));
        node->height = number(obj, "height", 200);
        node->fit = json::text(obj, "fit", QStringLiteral("cover"));
        node->action = json::optText(obj, "action");
        return node;
    }
    if (type == QLatin1String("image_grid")) {
        auto node = std::make_shared<ImageGridNode>();
        if (const Json* images = list(obj, "images")) {
            for (const Json& image : *images) {
                if (static_cast<int>(node->images.size()) >= KsUiNode::kMaxListItems)
                    break;
                // Entries that are not objects are skipped and do not count towards the 50 images.
                if (image.is_object())
                    node->images.push_back(ImageItem::fromJson(image));
            }
        }
        node->tileSize = number(obj, "tileSize", 150);
        node->aspect = number(obj, "aspect", 1);
        node->gap = number(obj, "gap", 6);
        return node;
    }
    // The lower-cased type name is kept in the placeholder; an empty one becomes "unknown".
    return std::make_shared<KsUnknownNode>(type.isEmpty() ? QStringLiteral("unknown") : type);
}

} // namespace

KsUiNodePtr DividerNode::shared() {
    // Built on first use and kept until the program ends. Sharing it between trees works because
    // the pointer is to a const node without state.
    static const KsUiNodePtr divider = std::make_shared<DividerNode>();
    return divider;
}

ImageItem ImageItem::fromJson(const Json& object) {
    ImageItem item;
    item.url = json::text(object, "url");
    item.caption = bounded(json::optText(object, "caption"));
    json::optText(object, "action"); // accepted, without effect
    return item;
}

KsUiNodePtr KsUiNode::fromJson(const Json& object) {
    KsUiCounter counter;
    // A fresh counter for each call, so one document never uses up the budget of another.
    return fromJson(object, 0, counter);
}

KsUiNodePtr KsUiNode::fromJson(const Json& object, int depth, KsUiCounter& counter) {
    // The root has depth 0, so depths 0 to 5 give the six levels. A node at depth 6 is replaced
    // before it is counted, and nothing below it is read.
    if (depth > kMaxDepth)
        return std::make_shared<KsUnknownNode>(QStringLiteral("depth_exceeded"));
    // The 50th node still passes and the 51st does not. `parseChildren` stops at the same limit
    // earlier, so this test matters for a caller that brings its own counter.
    if (++counter.count > kMaxNodes)
        return std::make_shared<KsUnknownNode>(QStringLiteral("nodes_exceeded"));
    // Matters for the root, because `parseChildren` passes on objects only.
    if (!object.is_object())
        return std::make_shared<KsUnknownNode>(QStringLiteral("unknown"));
    return parseNode(json::text(object, "widget").toLower(), object, depth, counter);
}

} // namespace ks::inline ui_kit
