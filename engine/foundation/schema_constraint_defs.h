// The constraint collection of a table. Constraints are added by kind; the
// stored form puts each constraint's type byte in front of its own form.
#pragma once

#include <cstdint>

#include "engine/foundation/schema_collection.h"
#include "engine/foundation/schema_constraint_def.h"

namespace qvx {

class TQVXConstraintDefs : public TQVXMetaObjectDefs {
  public:
    // Count, then per constraint its type byte and its form; a type byte
    // outside 0-5 raises 30316.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    // Copies each source constraint through the adder of its kind; another
    // type raises 30035. Names are not checked for duplicates.
    void Assign(const TQVXMetaObjectDefs& source) override;
    // Deletes, then recomputes both flags from the remaining constraints.
    void Delete(int32_t position) override;
    // Empties the list and clears both flags.
    void Clear() override;

    TQVXConstraintDef* GetConstraintDef(int32_t position) const {
        return static_cast<TQVXConstraintDef*>(GetDef(position));
    }
    TQVXConstraintDefNotNull* AddNotNull();
    TQVXConstraintDefCheck* AddCheck();
    TQVXConstraintDefPrimary* AddPrimary();
    TQVXConstraintDefUnique* AddUnique();
    TQVXConstraintDefForeignKey* AddForeignKey();
    TQVXConstraintDefForeignKeyAction* AddForeignKeyAction();
    // Creates and appends a constraint of the given type byte (30316 for another).
    TQVXConstraintDef* AddByType(uint8_t constraintType);

    // Some foreign-key action has an update (delete) action other than NO ACTION.
    bool HasUpdateActions() const;
    bool HasDeleteActions() const;

    bool HasForeignKeys = false;
    bool HasForeignKeyActions = false;

  protected:
    const char* ClassName() const override { return "TQVXConstraintDefs"; }

  private:
    template <class T>
    T* AddNew();
    void RecomputeFlags();
};

}  // namespace qvx
