// The constraint definitions: NOT NULL, CHECK (a value range), UNIQUE, PRIMARY
// KEY, FOREIGN KEY and the foreign-key action that a foreign key leaves in the
// table it references. Each family stores its names in its own way; the
// collection writes the ConstraintType byte in front of each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/schema_def.h"
#include "engine/foundation/variant.h"

namespace qvx {

enum : uint8_t {
    kConstraintPrimary = 0,
    kConstraintForeignKey = 1,
    kConstraintUnique = 2,
    kConstraintNotNull = 3,
    kConstraintCheck = 4,
    kConstraintForeignKeyAction = 5,
};

// Referential actions and match types of foreign keys.
enum : uint8_t { raRestrict = 0, raCascade = 1, raSetNull = 2, raSetDefault = 3, raNoAction = 4 };
enum : uint8_t { mtSimple = 0, mtFull = 1, mtPartial = 2 };

// One key column of a unique, primary or foreign-key constraint.
struct TQVXConstraintColumn {
    std::string Name;
    int32_t FieldID = 0;
};

class TQVXConstraintDef : public TQVXMetaObjectDef {
  public:
    void Assign(const TQVXMetaObjectDef& source) override;
    uint8_t ConstraintType = 0;
};

// The three name/ID references of not-null, check and unique constraints. The
// table and constraint references are reserved (empty and 0); the target is the
// constrained field (not null, check) or the enforcing index (unique, primary).
struct TQVXConstraintReferences {
    std::string TableName;
    int32_t TableID = 0;
    std::string ConstraintName;
    int32_t ConstraintID = 0;
    std::string TargetName;
    int32_t TargetID = 0;
};

class TQVXConstraintDefNotNull : public TQVXConstraintDef, public TQVXConstraintReferences {
  public:
    TQVXConstraintDefNotNull();
    void Assign(const TQVXMetaObjectDef& source) override;
    void LoadFromStream(TStream& stream) override;

  protected:
    // Names are stored behind a one-byte count of length + 1: at most 254 characters.
    void CheckStoredNames() const override;
    void WriteStoredForm(TStream& stream) const override;
};

class TQVXConstraintDefCheck : public TQVXConstraintDef, public TQVXConstraintReferences {
  public:
    TQVXConstraintDefCheck();
    void Assign(const TQVXMetaObjectDef& source) override;
    void LoadFromStream(TStream& stream) override;

    TQVXVariant MinValue;  // a null bound is no bound
    TQVXVariant MaxValue;

  protected:
    void CheckStoredNames() const override;
    void WriteStoredForm(TStream& stream) const override;
};

class TQVXConstraintDefUnique : public TQVXConstraintDef, public TQVXConstraintReferences {
  public:
    TQVXConstraintDefUnique();
    void Assign(const TQVXMetaObjectDef& source) override;
    void LoadFromStream(TStream& stream) override;

    std::vector<TQVXConstraintColumn> Columns;

  protected:
    void CheckStoredNames() const override;
    void WriteStoredForm(TStream& stream) const override;
};

class TQVXConstraintDefPrimary : public TQVXConstraintDefUnique {
  public:
    TQVXConstraintDefPrimary();
};

class TQVXConstraintDefForeignKeyAction : public TQVXConstraintDef {
  public:
    TQVXConstraintDefForeignKeyAction();
    void Assign(const TQVXMetaObjectDef& source) override;
    void LoadFromStream(TStream& stream) override;

    // Foreign key: the referenced table and the action it created there.
    // Action: the referencing table (TableID -1) and the foreign key it serves.
    std::string TableName;
    int32_t TableID = 0;
    std::string ConstraintName;
    int32_t ConstraintID = 0;
    uint8_t DeleteAction = raRestrict;
    uint8_t UpdateAction = raRestrict;
    uint8_t MatchType = mtSimple;
    std::vector<TQVXConstraintColumn> Columns;  // in the referencing table

  protected:
    void CheckStoredNames() const override;
    void WriteStoredForm(TStream& stream) const override;
};

class TQVXConstraintDefForeignKey : public TQVXConstraintDefForeignKeyAction {
  public:
    TQVXConstraintDefForeignKey();
};

}  // namespace qvx
