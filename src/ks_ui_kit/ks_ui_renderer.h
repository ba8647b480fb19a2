#pragma once

#include "ks_ui_kit/ks_ui_node.h"
#include "ks_ui_kit/ks_ui_theme.h"

#include <QHash>
#include <QList>
#include <QWidget>
#include <functional>
#include <map>

class QVBoxLayout;

namespace ks::inline ui_kit {

class KsUiFormState;

// One UI block of an agent reply, drawn natively. The block's JSON is parsed once, on first
// show; inputs keep their values in a form state, and a fired action either hides the block
// or hands a message text to `onAction` (the reply view sends it as the user's next message).
class KsUiRenderer : public QWidget {
    Q_OBJECT
public:
    KsUiRenderer(Json spec, std::function<void(const QString&)> onAction, QWidget* parent = nullptr);
    ~KsUiRenderer() override;

    // The reply view rebuilt with a new object: the first parse and all input state stay.
    void setSpec(Json spec) { m_spec = std::move(spec); }
    bool isDismissed() const { return m_dismissed; }
    KsUiFormState* formState() const { return m_form; }

    // Runs an action text: dismiss, send, or send with the form's values filled in.
    void fire(const std::optional<QString>& action);
    void openViewer(const std::vector<ImageItem>& images, int index);

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class KsUiRendererTestAccess;
    struct GridState {
        QList<int> selection;
        bool selecting = false;
    };

    void build();
    void seedSliderValues(const KsUiNodePtr& node);
    QWidget* buildNode(const KsUiNodePtr& node);
    QWidget* buildColumn(const ColumnNode& node);
    QWidget* buildRow(const RowNode& node);
    QWidget* buildCard(const CardNode& node);
    QWidget* buildText(const TextNode& node);
    QWidget* buildBadge(const BadgeNode& node);
    QWidget* buildButton(const ButtonNode& node);
    QWidget* buildChipGroup(const ChipGroupNode& node);
    QWidget* buildSlider(const SliderNode& node);
    QWidget* buildImage(const ImageNode& node);
    QWidget* buildImageGrid(const ImageGridNode& node);
    QWidget* buildUnknown(const QString& name);
    void pickChip(const ChipGroupNode& node, const QString& option);
    void moveSlider(const SliderNode& node, double value);
    void tapTile(const ImageGridNode* grid, int index, bool longPress);
    void askAboutSelected(const ImageGridNode* grid);
    void refresh();

    Json m_spec;
    std::function<void(const QString&)> m_onAction;
    KsUiFormState* m_form = nullptr;
    KsUiNodePtr m_root;
    bool m_built = false;
    bool m_dismissed = false;
    QHash<QString, double> m_sliderValues;
    // Picking order is kept: the form value lists the chips in the order they were picked.
    QHash<QString, QStringList> m_chipSelections;
    std::map<const ImageGridNode*, GridState> m_grids;
    // Redraws of the parts that show input state, run after every change of the form.
    std::vector<std::function<void()>> m_refreshers;
    KsUiTheme m_theme;
    QVBoxLayout* m_layout;
};

} // namespace ks::inline ui_kit
