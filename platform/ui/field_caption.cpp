/*
 * Finds the words by which a window presents a field and puts them into the error for an empty
 * required field. The search goes from the field to a control or grid column bound to it, and from
 * a control on to its buddy label. The handler placed on a dataset runs that search when a post
 * fails, against the window active at that moment.
 */
#include "platform/ui/field_caption.h"

#include <QtCore/QRegularExpression>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include "platform/data/dataset.h"
#include "platform/data/db_error.h"
#include "platform/ui/data_control.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/ui_text.h"

namespace qvx {

QString ControlCaption(const QWidget& control, const TField* field) {
    for (const QLabel* label : control.window()->findChildren<QLabel*>()) {
        if (label->buddy() != &control) continue;
        QString caption = label->text();
        // Drops the mnemonic mark and keeps the character after it: "&Last:" gives "Last:", and a
        // doubled "&&" gives one "&".
        caption.replace(QRegularExpression(QStringLiteral("&(.)")), QStringLiteral("\\1"));
        caption = caption.trimmed();
        if (caption.endsWith(QLatin1Char(':'))) caption.chop(1);
        return caption.trimmed();
    }
    if (!control.accessibleName().isEmpty()) return control.accessibleName();
    return field != nullptr ? AnsiToQString(field->DisplayName()) : QString();
}

QString FieldCaptionIn(const QWidget& window, const TField& field) {
    // The controls declare no meta-object of their own: found by their C++ type.
    const QList<QWidget*> children = window.findChildren<QWidget*>();
    for (const QWidget* widget : children) {
        const auto* control = dynamic_cast<const TDataControl*>(widget);
        // Fields match by address, not by name. A control with neither label nor accessible name
        // answers with the display name, so the grids below are not tried.
        if (control != nullptr && control->Field() == &field) return ControlCaption(*widget, &field);
    }
    for (QWidget* widget : children) {
        auto* grid = dynamic_cast<TDBGrid*>(widget);
        if (grid == nullptr) continue;
        TDBGridModel& model = grid->Model();
        for (int column = 0; column < model.columnCount(); ++column)
            if (model.ColumnField(column) == &field) return model.headerData(column, Qt::Horizontal).toString();
    }
    return {};
}

QString RequiredFieldMessage(const QWidget& window, const TField& field) {
    QString caption = FieldCaptionIn(window, field);
    if (caption.isEmpty()) caption = AnsiToQString(field.DisplayName());
    return QStringLiteral("Field '%1' must have a value").arg(caption);
}

void NameRequiredFieldsByCaption(TDataSet& dataSet) {
    // The earlier handler moves into the closure before the assignment replaces it, so handlers
    // chain.
    dataSet.OnPostError = [before = std::move(dataSet.OnPostError)](TDataSet& refused, EDatabaseError& error,
                                                                      TDataAction& action) {
        // The post checks the required fields before anything else: with
        // one of them empty, that is what refused it.
        const QWidget* window = QApplication::activeWindow();
        // Throwing here bypasses the earlier handler and leaves action as it was; without an
        // active window the earlier handler gets this refusal too.
        if (const TField* field = refused.RequiredFieldWithoutValue(); field != nullptr && window != nullptr)
            throw EDatabaseError(QStringToAnsiLossy(RequiredFieldMessage(*window, *field)));
        if (before) before(refused, error, action);
    };
}

}  // namespace qvx
