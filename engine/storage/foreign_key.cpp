#include "engine/storage/foreign_key.h"

#include <string>

#include "engine/foundation/exception.h"
#include "platform/text/collation.h"

namespace qvx {
namespace {

constexpr std::string_view kTemporaryPrefix = "QVXFKTNP_";

int32_t FieldPosition(const TQVXFieldDefs& fieldDefs, int32_t objectID) {
    for (int32_t i = 0; i < fieldDefs.GetCount(); ++i)
        if (fieldDefs.GetFieldDef(i)->ObjectID == objectID) return i;
    return -1;
}

void StripTemporaryPrefix(std::string& name) {
    if (name.size() < kTemporaryPrefix.size() ||
        AnsiUpperCase(std::string_view(name).substr(0, kTemporaryPrefix.size())) !=
            kTemporaryPrefix)
        return;
    if (name.size() <= kTemporaryPrefix.size())
        throw EQVXException::CreateFmt(11585, "Invalid foreign key tempoaray name = %s", name);
    name.erase(0, kTemporaryPrefix.size());
}

}  // namespace

TQVXForeignKeyNulls CheckForeignKeyNulls(const TQVXFieldDefs& fieldDefs,
                                         const uint8_t* recordBuffer,
                                         const TQVXConstraintDefForeignKey& foreignKey,
                                         std::string_view tableName) {
    int32_t nulls = 0;
    int32_t values = 0;
    const int32_t count = static_cast<int32_t>(foreignKey.Columns.size());
    for (int32_t i = 0; i < count; ++i) {
        const TQVXConstraintColumn& column = foreignKey.Columns[static_cast<size_t>(i)];
        const int32_t position = FieldPosition(fieldDefs, column.FieldID);
        if (position < 0)
            throw EQVXException::CreateFmt(
                11422,
                "Error checking constraint foreign key '%s' in table '%s' - invalid column "
                "specification, column index = %d, column object id = %d",
                foreignKey.Name, std::string(tableName), i, column.FieldID);
        if (IsFieldNull(recordBuffer, position))
            ++nulls;
        else
            ++values;
    }
    switch (foreignKey.MatchType) {
        case mtSimple:
            return nulls > 0 ? TQVXForeignKeyNulls::Skip : TQVXForeignKeyNulls::Check;
        case mtFull:
            if (values == 0) return TQVXForeignKeyNulls::Skip;
            return nulls == 0 ? TQVXForeignKeyNulls::Check : TQVXForeignKeyNulls::Partial;
        case mtPartial:
            return values == 0 ? TQVXForeignKeyNulls::Skip : TQVXForeignKeyNulls::Check;
        default:
            throw EQVXException::CreateFmt(11421,
                                           "Error checking constraint foreign key '%s' in table "
                                           "'%s' - invalid match type = %d",
                                           foreignKey.Name, std::string(tableName),
                                           static_cast<int32_t>(foreignKey.MatchType));
    }
}

void RenameReferencedTableInDefs(TQVXConstraintDefs& constraintDefs, std::string_view oldName,
                                 std::string_view newName) {
    const std::string oldUpper = AnsiUpperCase(oldName);
    for (int32_t i = 0; i < constraintDefs.GetCount(); ++i) {
        TQVXConstraintDef* def = constraintDefs.GetConstraintDef(i);
        if (def->ConstraintType != kConstraintForeignKey &&
            def->ConstraintType != kConstraintForeignKeyAction)
            continue;
        auto& reference = static_cast<TQVXConstraintDefForeignKeyAction&>(*def);
        if (AnsiUpperCase(reference.TableName) == oldUpper)
            reference.TableName = std::string(newName.substr(0, 255));
        StripTemporaryPrefix(reference.Name);
        StripTemporaryPrefix(reference.ConstraintName);
    }
}

}  // namespace qvx
