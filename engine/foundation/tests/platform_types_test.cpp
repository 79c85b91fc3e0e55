// The engine and the dataset framework share one definition of the platform
// types: a file that includes both sides compiles, and the engine's names are
// the framework's types.
#include <gtest/gtest.h>

#include <type_traits>

#include "engine/cipher/random.h"
#include "engine/foundation/stream.h"
#include "engine/foundation/types.h"
#include "engine/foundation/variant.h"
#include "platform/data/db_error.h"
#include "platform/data/field_type.h"
#include "platform/data/stream.h"
#include "platform/data/variant.h"

namespace qvx {
namespace {

static_assert(std::is_same_v<TPlatformVariant, Variant>);
static_assert(std::is_base_of_v<TStream, TQVXStream>);

TEST(PlatformTypes, EngineNamesAreTheFrameworksTypes) {
    // The engine's type-name table maps onto the framework's field types.
    EXPECT_EQ(AdvancedFieldTypeToFieldType(BaseToAdvancedFieldType(bftInt32)), ftInteger);
    EXPECT_EQ(FieldTypeName(ftInteger), "Integer");
    // A framework abort is the one the random generators raise.
    EXPECT_THROW(Abort(), EAbort);
}

}  // namespace
}  // namespace qvx
