#include "platform/ui/data_control.h"

#include "platform/data/dataset.h"

namespace qvx {

TDataControl::TDataControl() {
    link_.OnDataChange = [this] { RefreshFromData(); };
    link_.OnActiveChange = [this] { RefreshFromData(); };
    link_.OnEditingChange = [this] { RefreshFromData(); };
    link_.OnFocusControl = [this] { Widget().setFocus(Qt::OtherFocusReason); };
}

void TDataControl::SetReadOnly(bool value) {
    link_.ReadOnly = value;
    RefreshFromData();
}

bool TDataControl::ReadField(const std::function<void(TField& field)>& read) const {
    TField* field = link_.Field();
    if (field == nullptr || !link_.Active()) return false;
    if (link_.Row != nullptr && !link_.Row->IsActiveRow()) return link_.Row->ReadRow([&] { read(*field); });
    read(*field);
    return true;
}

bool IsLeavingReason(Qt::FocusReason reason) {
    switch (reason) {
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
        case Qt::MenuBarFocusReason:
            return false;
        default:
            return true;
    }
}

}  // namespace qvx
