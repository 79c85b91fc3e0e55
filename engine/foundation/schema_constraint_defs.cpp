/*
 * Creates, loads, saves and copies the constraints of a list and keeps two flags telling whether
 * it holds foreign keys or foreign-key actions. AddByType turns a type byte into an object of the
 * matching class, and both loading and copying go through it, so the adders set the flags along
 * the way. Other methods choose their casts by ConstraintType, so that byte has to agree with the
 * object's class. HasUpdateActions and HasDeleteActions consult a flag before they scan.
 */
#include "engine/foundation/schema_constraint_defs.h"

#include <typeinfo>

#include "engine/foundation/exception.h"
#include "platform/os/platform_errors.h"

namespace qvx {

namespace {

// Every constraint type has a class of its own, which a type check finds at
// once; the general cast (some hundreds of instructions) is kept for any
// other object, so that it is refused as before.
const TQVXConstraintDef* AsConstraintDef(const TQVXMetaObjectDef* def) {
    // typeid on a dereferenced null pointer would throw std::bad_typeid, so null is answered
    // first.
    if (def == nullptr) return nullptr;
    const std::type_info& type = typeid(*def);
    if (type == typeid(TQVXConstraintDefNotNull) || type == typeid(TQVXConstraintDefCheck) ||
        type == typeid(TQVXConstraintDefUnique) || type == typeid(TQVXConstraintDefPrimary) ||
        type == typeid(TQVXConstraintDefForeignKey) ||
        type == typeid(TQVXConstraintDefForeignKeyAction) || type == typeid(TQVXConstraintDef))
        return static_cast<const TQVXConstraintDef*>(def);
    return dynamic_cast<const TQVXConstraintDef*>(def);
}

}  // namespace

template <class T>
T* TQVXConstraintDefs::AddNew() {
    auto owned = std::make_unique<T>();
    // The raw pointer is taken before ownership moves to the list; it stays usable only as long as
    // the list keeps the item.
    T* def = owned.get();
    InternalAdd(std::move(owned));
    return def;
}

TQVXConstraintDefNotNull* TQVXConstraintDefs::AddNotNull() {
    return AddNew<TQVXConstraintDefNotNull>();
}
TQVXConstraintDefCheck* TQVXConstraintDefs::AddCheck() {
    return AddNew<TQVXConstraintDefCheck>();
}
TQVXConstraintDefPrimary* TQVXConstraintDefs::AddPrimary() {
    return AddNew<TQVXConstraintDefPrimary>();
}
TQVXConstraintDefUnique* TQVXConstraintDefs::AddUnique() {
    return AddNew<TQVXConstraintDefUnique>();
}
TQVXConstraintDefForeignKey* TQVXConstraintDefs::AddForeignKey() {
    HasForeignKeys = true;
    return AddNew<TQVXConstraintDefForeignKey>();
}
TQVXConstraintDefForeignKeyAction* TQVXConstraintDefs::AddForeignKeyAction() {
    HasForeignKeyActions = true;
    return AddNew<TQVXConstraintDefForeignKeyAction>();
}

TQVXConstraintDef* TQVXConstraintDefs::AddByType(uint8_t constraintType) {
    switch (constraintType) {
        case kConstraintPrimary:
            return AddPrimary();
        case kConstraintForeignKey:
            return AddForeignKey();
        case kConstraintUnique:
            return AddUnique();
        case kConstraintNotNull:
            return AddNotNull();
        case kConstraintCheck:
            return AddCheck();
        case kConstraintForeignKeyAction:
            return AddForeignKeyAction();
        default:
            // Raised before anything is added, so a type byte of 6 leaves the list unchanged.
            throw EQVXException::CreateFmt(30316, "Unknown Constraint Type: '%d'", constraintType);
    }
}

void TQVXConstraintDefs::LoadFromStream(TStream& stream) {
    const int32_t count = ReadCount(stream);
    // Read into a collection of its own, so that a failure leaves this one as it was.
    TQVXConstraintDefs loaded;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t type = ReadFieldFromStream<uint8_t>(stream, 10220);
        // The adder picks the class from the type byte, and the new object then reads its own form
        // from where the byte ended.
        loaded.AddByType(type)->LoadFromStream(stream);
    }
    ReplaceItems(std::move(loaded.items_), count);
    // The flags are copied after ReplaceItems because that calls Clear, which sets both to false.
    // Moving the items out of the temporary list does not touch its flags.
    HasForeignKeys = loaded.HasForeignKeys;
    HasForeignKeyActions = loaded.HasForeignKeyActions;
}

void TQVXConstraintDefs::SaveToStream(TStream& stream) const {
    // Checks every name first, so one that is too long fails before even the count has been
    // written.
    CheckStoredNames(items_);
    TQVXMetaObjectDefs::SaveToStream(stream);
    for (int32_t i = 0; i < GetCount(); ++i) {
        const TQVXConstraintDef& def = *GetConstraintDef(i);
        WriteFieldToStream<uint8_t>(stream, def.ConstraintType, 10219);
        def.SaveToStream(stream);
    }
}

// Does not use the base Assign, which needs InternalAddCreated, and this class has no single item
// class to create. An error part way leaves the constraints copied before it.
void TQVXConstraintDefs::Assign(const TQVXMetaObjectDefs& source) {
    if (&source == this) return;
    Clear();
    HasForeignKeys = HasForeignKeyActions = false;
    for (int32_t i = 0; i < source.GetCount(); ++i) {
        const TQVXConstraintDef* constraint = AsConstraintDef(source.GetDef(i));
        // Reached for a null item as well as for a definition that is not a constraint.
        if (!constraint) throw EInvalidCast();
        const TQVXConstraintDef& item = *constraint;
        // Tested ahead of AddByType, so a copied type of 6 or more raises 30035 here and not
        // 30316.
        if (item.ConstraintType > kConstraintForeignKeyAction)
            throw EQVXException(30035, "Not implemented yet");
        AddByType(item.ConstraintType)->Assign(item);
    }
}

void TQVXConstraintDefs::Delete(int32_t position) {
    TQVXMetaObjectDefs::Delete(position);
    // One flag can stand for several constraints: after deleting one of two foreign keys,
    // HasForeignKeys must stay true, so the rest are scanned again.
    RecomputeFlags();
}

void TQVXConstraintDefs::Clear() {
    TQVXMetaObjectDefs::Clear();
    HasForeignKeys = HasForeignKeyActions = false;
}

void TQVXConstraintDefs::RecomputeFlags() {
    HasForeignKeys = HasForeignKeyActions = false;
    for (int32_t i = 0; i < GetCount(); ++i) {
        const uint8_t type = GetConstraintDef(i)->ConstraintType;
        if (type == kConstraintForeignKey) HasForeignKeys = true;
        if (type == kConstraintForeignKeyAction) HasForeignKeyActions = true;
    }
}

bool TQVXConstraintDefs::HasUpdateActions() const {
    if (!HasForeignKeyActions) return false;
    for (int32_t i = 0; i < GetCount(); ++i) {
        const TQVXConstraintDef* def = GetConstraintDef(i);
        // Only action entries count; a foreign key's own UpdateAction is ignored. raRestrict is 0
        // and differs from raNoAction, so an action entry with its default values already gives
        // true.
        if (def->ConstraintType == kConstraintForeignKeyAction &&
            static_cast<const TQVXConstraintDefForeignKeyAction*>(def)->UpdateAction != raNoAction)
            return true;
    }
    return false;
}

bool TQVXConstraintDefs::HasDeleteActions() const {
    if (!HasForeignKeyActions) return false;
    for (int32_t i = 0; i < GetCount(); ++i) {
        const TQVXConstraintDef* def = GetConstraintDef(i);
        // The type test must come first, as it is what makes the cast to the action class valid.
        if (def->ConstraintType == kConstraintForeignKeyAction &&
            static_cast<const TQVXConstraintDefForeignKeyAction*>(def)->DeleteAction != raNoAction)
            return true;
    }
    return false;
}

}  // namespace qvx
