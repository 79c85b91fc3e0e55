// An auto-increment sequence: a generator of 64-bit values with a step, an
// upper bound and an optional restart at its lower bound.
#pragma once

#include <cstdint>

#include "engine/foundation/schema_def.h"

namespace qvx {

class TQVXSequenceDef : public TQVXMetaObjectDef {
  public:
    void Assign(const TQVXMetaObjectDef& source) override;
    void LoadFromStream(TStream& stream) override;
    // LastValue + Increment (EIntOverflow, LastValue unchanged, on overflow);
    // past MaxValue a cycled sequence restarts at MinValue, another raises
    // 30009 and keeps the advanced value. No lower bound is checked.
    virtual int64_t GetNextValue();

    uint8_t BaseFieldType = 11;
    int64_t MinValue = 0;
    int64_t MaxValue = 4294967295LL;
    int64_t LastValue = 0;
    int64_t Increment = 1;
    bool Cycled = true;

  protected:
    void WriteStoredForm(TStream& stream) const override;
};

}  // namespace qvx
