// The UI block's document model: parse of every kind, limits, wrong types, actions and
// template filling.
#include "ks_ui_kit/ks_ui_action.h"
#include "ks_ui_kit/ks_ui_form_state.h"
#include "ks_ui_kit/ks_ui_node.h"

#include <QtTest>
#include <functional>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// A node of another type makes the reference cast throw std::bad_cast, which fails the test
// instead of reading the wrong fields. The result refers into the node, so the caller must keep
// the node alive while using it.
template <typename T> const T& as(const KsUiNodePtr& node) {
    return dynamic_cast<const T&>(*node);
}

// Gives a fixed text for any other kind, so a failed comparison prints a readable mismatch rather
// than throwing from the cast.
QString unknownName(const KsUiNodePtr& node) {
    return node->kind() == KsUiKind::Unknown ? as<KsUnknownNode>(node).typeName : QStringLiteral("<known>");
}

// Nests depth + 1 columns: column(0) is a single column without a children key, and column(6) has
// seven levels.
Json column(int depth) {
    Json node = {{"widget", "column"}};
    if (depth > 0)
        node["children"] = Json::array({column(depth - 1)});
    return node;
}

} // namespace

class TstKsUiModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Widget names match in any case, and fields left out take their defaults. One block covers
    // the kinds together, so the positions in the children list below must follow the order in the
    // JSON.
    void kindsAndDefaults() {
        const Json block = json::parse(R"({"__type":"ks_ui","widget":"Column","children":[
            {"widget":"TEXT"},
            {"widget":"button_row","children":[{"widget":"button","label":"Go","action":"send:go"}]},
            {"widget":"card","title":"T","children":[{"widget":"badge","label":"ok","color":"success"}]},
            {"widget":"divider"},{"widget":"spacer"},
            {"widget":"chip_group","options":["a",2,3.5,true,null]},
            {"widget":"slider"},
            {"widget":"image","url":"https:\/\/x/y.png","fit":"CONTAIN"},
            {"widget":"image_grid","images":[{"url":"https:\/\/x/1.png","caption":"one"},7,{"caption":"no url"}]}
        ]})");
        const KsUiNodePtr root = KsUiNode::fromJson(block);
        const auto& col = as<ColumnNode>(root);
        QCOMPARE(col.gap, 8.0);
        QCOMPARE(col.children.size(), std::size_t(9));
        const auto& text = as<TextNode>(col.children[0]);
        QCOMPARE(text.content, QString());
        QCOMPARE(text.style, QStringLiteral("body"));
        QVERIFY(!text.bold);
        const auto& row = as<RowNode>(col.children[1]);
        QVERIFY(!row.wrap);
        // The node keeps the action as raw text; splitting it into verb and payload is the work of
        // KsUiAction::parse.
        QCOMPARE(as<ButtonNode>(row.children[0]).action, std::optional<QString>(QStringLiteral("send:go")));
        QCOMPARE(as<CardNode>(col.children[2]).padding, 12.0);
        // Compares pointers: a divider has no fields of its own here, so parsing hands out one
        // shared node.
        QCOMPARE(col.children[3], DividerNode::shared());
        QCOMPARE(as<SpacerNode>(col.children[4]).height, 8.0);
        const auto& chips = as<ChipGroupNode>(col.children[5]);
        QCOMPARE(chips.id, QStringLiteral("chips"));
        // Options that are not text are written out as text, and null becomes the word "null"
        // instead of being dropped.
        QCOMPARE(chips.options, (QStringList{"a", "2", "3.5", "true", "null"}));
        QVERIFY(chips.multiSelect);
        QVERIFY(!chips.prompt);
        const auto& slider = as<SliderNode>(col.children[6]);
        QCOMPARE(slider.id, QStringLiteral("slider"));
        QCOMPARE(slider.min, 0.0);
        QCOMPARE(slider.max, 100.0);
        QCOMPARE(slider.value, 50.0);
        QCOMPARE(slider.step, 1.0);
        QVERIFY(!slider.label);
        // Unlike the widget name, the fit value keeps its capitals.
        QCOMPARE(as<ImageNode>(col.children[7]).fit, QStringLiteral("CONTAIN"));
        const auto& grid = as<ImageGridNode>(col.children[8]);
        // Of the three entries the number 7 is skipped, while the object without a url stays with
        // an empty one.
        QCOMPARE(grid.images.size(), std::size_t(2));
        QCOMPARE(grid.images[0].caption, std::optional<QString>(QStringLiteral("one")));
        QCOMPARE(grid.images[1].url, QString());
        QCOMPARE(grid.tileSize, 150.0);
    }

    // A block with a missing, null or unlisted widget does not fail; it becomes an Unknown node
    // that carries the name in lower case, or "unknown" when there is none.
    void placeholders_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("name");
        QTest::newRow("no widget") << QByteArray(R"({"label":"x"})") << "unknown";
        QTest::newRow("null widget") << QByteArray(R"({"widget":null})") << "unknown";
        QTest::newRow("unlisted, capitals") << QByteArray(R"({"widget":"Carousel"})") << "carousel";
    }
    void placeholders() {
        QFETCH(QByteArray, json);
        QFETCH(QString, name);
        QCOMPARE(unknownName(KsUiNode::fromJson(json::parse(json))), name);
    }

    void childrenSkipWhatIsNotAnObject() {
        const auto root =
            KsUiNode::fromJson(json::parse(R"({"widget":"column","children":[1,"x",{"widget":"divider"}]})"));
        QCOMPARE(as<ColumnNode>(root).children.size(), std::size_t(1));
        // An object where the list should be counts as no children. This is milder than a wrong
        // type in a plain field, which refuses the whole block.
        const auto notList =
            KsUiNode::fromJson(json::parse(R"({"widget":"row","children":{"widget":"text"}})"));
        QVERIFY(as<RowNode>(notList).children.empty());
    }

    // Six levels of columns are kept and the seventh becomes a placeholder. The loop steps down
    // once per kept level, so after six steps the node is the one that was cut.
    void depthLimit() {
        KsUiNodePtr node = KsUiNode::fromJson(column(6)); // seven levels
        for (int level = 0; level < 6; ++level) {
            QCOMPARE(node->kind(), KsUiKind::Column);
            node = as<ColumnNode>(node).children.at(0);
        }
        QCOMPARE(unknownName(node), QStringLiteral("depth_exceeded"));
    }

    // The root takes one node of the budget, which leaves room for 49 texts. The other 11 of the
    // 60 become a single placeholder, so the column has 49 + 1 = 50 children.
    void nodeLimit() {
        Json block = {{"widget", "column"}, {"children", Json::array()}};
        for (int i = 0; i < 60; ++i)
            block["children"].push_back({{"widget", "text"}, {"content", std::to_string(i)}});
        const KsUiNodePtr root = KsUiNode::fromJson(block);
        const auto& col = as<ColumnNode>(root);
        // The rest of the list past the budget is one placeholder, not one per child.
        QCOMPARE(col.children.size(), std::size_t(50));
        for (int i = 0; i < 49; ++i)
            QCOMPARE(col.children[static_cast<size_t>(i)]->kind(), KsUiKind::Text);
        QCOMPARE(unknownName(col.children[49]), QStringLiteral("nodes_exceeded"));
    }

    // Width is bounded like depth and count: however many children a block lists, and however
    // they are spread over nested lists, the tree holds at most the budget plus one placeholder
    // per list that was cut.
    void wideListsAreCut_data() {
        QTest::addColumn<int>("lists");
        QTest::addColumn<int>("perList");
        QTest::newRow("one list of fifty thousand") << 1 << 50000;
        QTest::newRow("forty lists of a thousand") << 40 << 1000;
        // The row itself counts too, so kMaxNodes - 1 children fill the budget without a cut.
        QTest::newRow("exactly the budget") << 1 << KsUiNode::kMaxNodes - 1;
    }
    void wideListsAreCut() {
        QFETCH(int, lists);
        QFETCH(int, perList);
        Json row = {{"widget", "row"}, {"children", Json::array()}};
        for (int i = 0; i < perList; ++i)
            row["children"].push_back({{"widget", "divider"}});
        // A single list is the root itself; several are copies of the same row under one column.
        Json root = row;
        if (lists > 1) {
            root = {{"widget", "column"}, {"children", Json::array()}};
            for (int l = 0; l < lists; ++l)
                root["children"].push_back(row);
        }
        // A std::function because the lambda calls itself. It descends into columns and rows, the
        // only containers that this test builds.
        std::function<int(const KsUiNodePtr&)> count = [&](const KsUiNodePtr& node) {
            int n = 1;
            if (node->kind() == KsUiKind::Column)
                for (const auto& c : as<ColumnNode>(node).children)
                    n += count(c);
            if (node->kind() == KsUiKind::Row)
                for (const auto& c : as<RowNode>(node).children)
                    n += count(c);
            return n;
        };
        const KsUiNodePtr parsed = KsUiNode::fromJson(root);
        const int nodes = count(parsed);
        // Allows the budget, one placeholder for each row and one for the outer column's own list:
        // with forty rows, kMaxNodes + 41.
        QVERIFY2(nodes <= KsUiNode::kMaxNodes + lists + 1, qPrintable(QString::number(nodes)));
        // Holds just for the row that fits the budget, where the tree is the row and its children.
        if (perList < KsUiNode::kMaxNodes)
            QCOMPARE(nodes, perList + 1); // nothing cut when it fits
    }

    // Oversized lists and texts are cut to their limit, not refused or emptied, so the sizes must
    // equal the limits exactly.
    void hostileSizesStayBounded() {
        Json chips = {{"widget", "chip_group"}, {"options", Json::array()}};
        for (int i = 0; i < 100000; ++i)
            chips["options"].push_back(i);
        QCOMPARE(as<ChipGroupNode>(KsUiNode::fromJson(chips)).options.size(), KsUiNode::kMaxListItems);
        Json text = {{"widget", "text"}, {"content", std::string(5'000'000, 'x')}};
        QCOMPARE(as<TextNode>(KsUiNode::fromJson(text)).content.size(), KsUiNode::kMaxTextLength);
    }

    // A field that is missing takes its default, but one present with the wrong type throws. The
    // "deep inside" row shows that a bad field in a child refuses the whole block, not just that
    // child. A number as widget throws too, although null gives a placeholder.
    void wrongTypesRefuseTheBlock_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("number for text") << QByteArray(R"({"widget":"text","content":5})");
        QTest::newRow("text for number") << QByteArray(R"({"widget":"column","gap":"8"})");
        QTest::newRow("text for boolean") << QByteArray(R"({"widget":"row","wrap":"yes"})");
        QTest::newRow("deep inside") << QByteArray(
            R"({"widget":"column","children":[{"widget":"slider","max":[1]}]})");
        QTest::newRow("widget as number") << QByteArray(R"({"widget":3})");
    }
    void wrongTypesRefuseTheBlock() {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(FormatException, KsUiNode::fromJson(json::parse(json)));
    }

    // The label wins if anything is left of it after trimming, then the question, also trimmed. A
    // label of three blanks therefore gives way to "Which one?".
    void chipPrompt_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("question when label blank")
            << QByteArray(R"({"widget":"chip_group","label":"   ","question":"  Which one?  "})")
            << "Which one?";
        QTest::newRow("label first") << QByteArray(
                                            R"({"widget":"chip_group","label":" Pick ","question":"Q"})")
                                     << "Pick";
        // The marker keeps an absent prompt apart from an empty one.
        QTest::newRow("neither") << QByteArray(R"({"widget":"chip_group"})") << "<none>";
    }
    void chipPrompt() {
        QFETCH(QByteArray, json);
        QFETCH(QString, prompt);
        QCOMPARE(as<ChipGroupNode>(KsUiNode::fromJson(json::parse(json)))
                     .prompt.value_or(QStringLiteral("<none>")),
                 prompt);
    }

    // The present column is needed because a QString cannot say that the action is missing, as
    // opposed to empty. The kind travels as an int, so the enum needs no meta type.
    void actions_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("payload");
        const int send = int(KsUiAction::Kind::Send), tmpl = int(KsUiAction::Kind::SendTemplate),
                  dismiss = int(KsUiAction::Kind::Dismiss);
        // The verb alone decides the kind; an empty payload is still a send.
        QTest::newRow("bare send") << "send:" << true << send << "";
        QTest::newRow("send") << "send:Hello there" << true << send << "Hello there";
        // Parsing leaves {size} as it is; filling it in is up to the form state.
        QTest::newRow("template") << "send_template:Size {size} please" << true << tmpl
                                  << "Size {size} please";
        QTest::newRow("dismiss") << "dismiss" << true << dismiss << "";
        // Whatever does not begin exactly with a known verb falls back to dismiss. Neither
        // capitals nor leading blanks are forgiven, as the next rows show.
        QTest::newRow("other verb") << "open:x" << true << dismiss << "";
        QTest::newRow("capitals") << "SEND:x" << true << dismiss << "";
        QTest::newRow("blank first") << " send:x" << true << dismiss << "";
        QTest::newRow("empty") << "" << true << dismiss << "";
        QTest::newRow("missing") << "" << false << dismiss << "";
    }
    void actions() {
        QFETCH(QString, text);
        QFETCH(bool, present);
        QFETCH(int, kind);
        QFETCH(QString, payload);
        const auto action = KsUiAction::parse(present ? std::optional<QString>(text) : std::nullopt);
        // Must come before the casts below: static_cast checks nothing, so the kind is what proves
        // the type.
        QCOMPARE(int(action->kind()), kind);
        if (action->kind() == KsUiAction::Kind::Send)
            QCOMPARE(static_cast<const KsSendAction&>(*action).text, payload);
        if (action->kind() == KsUiAction::Kind::SendTemplate)
            QCOMPARE(static_cast<const KsSendTemplateAction&>(*action).templateText, payload);
    }

    void interpolation() {
        KsUiFormState form;
        // Created before the first set, so that it sees both signals.
        QSignalSpy changes(&form, &KsUiFormState::changed);
        // This value is itself a placeholder, with blanks inside the braces.
        form.set(QStringLiteral("a.b"), QStringLiteral("{ size }"));
        // These look like capture references of a regular expression, but have to come out as
        // plain text.
        form.set(QStringLiteral("size"), QStringLiteral("$1 \\1"));
        QCOMPARE(changes.size(), 2);
        // {a.b} first becomes "{ size }", which the value of size then fills. In {axb} the x is
        // not taken for the dot of a.b, so the dot is matched literally. {axb} and {colour} have
        // no value and stay as written.
        QCOMPARE(form.interpolate(QStringLiteral("{a.b}|{ size}|{axb}|{colour}")),
                 QStringLiteral("$1 \\1|$1 \\1|{axb}|{colour}"));
        // An empty value still counts as set, so its placeholder disappears instead of staying
        // like an unknown one.
        form.set(QStringLiteral("size"), QString());
        QCOMPARE(form.interpolate(QStringLiteral("[{size}]")), QStringLiteral("[]"));
        // Setting size a second time replaced its value and added no second id.
        QCOMPARE(form.ids(), (QStringList{"a.b", "size"}));
    }
};

KS_TEST_MAIN(TstKsUiModel)
} // namespace KS_TEST_UNIT

#include "tst_ks_ui_model.moc"
