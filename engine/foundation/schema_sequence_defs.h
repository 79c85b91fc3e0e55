// The sequence collection of a table. Its stored form is the count alone: the
// table stores its sequences one by one in their own form.
#pragma once

#include "engine/foundation/schema_collection.h"
#include "engine/foundation/schema_sequence_def.h"

namespace qvx {

class TQVXSequenceDefs : public TQVXMetaObjectDefs {
  public:
    TQVXMetaObjectDef* InternalAddCreated() override;

    TQVXSequenceDef* GetSequenceDef(int32_t position) const {
        return static_cast<TQVXSequenceDef*>(GetDef(position));
    }
    TQVXSequenceDef* AddSequenceDef() {
        return static_cast<TQVXSequenceDef*>(InternalAddCreated());
    }

  protected:
    const char* ClassName() const override { return "TQVXSequenceDefs"; }
};

}  // namespace qvx
