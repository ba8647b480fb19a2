#pragma once

#include "models/vision_records.h"
#include "vision/vision_sheet_frame.h"

namespace ks::inline vision {

class EditableTextList;

// Rewrites the in-scope and out-of-scope items by hand. A stored item keeps its id and
// category (and stays exactly as it was when its text is unchanged); the boundaries and open
// questions the sheet does not show go back as they were loaded.
class ScopeEditSheet : public VisionSheetFrame {
    Q_OBJECT
public:
    ScopeEditSheet(VisionCubit* cubit, std::optional<ProjectScope> snapshot, bool dark,
                   QWidget* parent = nullptr);

    static ScopeEditSheet* show(QWidget* anchor, VisionCubit* cubit, std::optional<ProjectScope> snapshot,
                                bool dark);

    EditableTextList* inList() const { return m_in; }
    EditableTextList* outList() const { return m_out; }

protected:
    std::optional<Json> buildBody() override;
    QCoro::Task<std::optional<QString>> send(VisionCubit& cubit, Json body) override;

private:
    std::optional<ProjectScope> m_snapshot;
    EditableTextList* m_in;
    EditableTextList* m_out;
};

} // namespace ks::inline vision
