// Doubles and small builders shared by the field, BLOB-field, sequence and
// constraint manager tests: a database that only numbers objects, a session,
// field definitions by hand, and a check of an engine error's code and text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_stream.h"
#include "engine/foundation/schema_field_defs.h"
#include "engine/storage/database_data.h"
#include "engine/storage/tests/session_test_double.h"

namespace qvx::testing {

// A database whose only use here is its object-ID sequence.
class ObjectIDDatabase : public TQVXDatabaseData {
  public:
    TQVXTableData* CreateTableData(TQVXCursor&) override { return nullptr; }
};

inline TQVXFieldDef& AddField(TQVXFieldDefs& defs, const std::string& name, uint8_t advancedType,
                              int32_t size = 0) {
    TQVXFieldDef& def = *defs.AddFieldDef();
    def.Name = name;
    def.SetDataType(advancedType, size);
    return def;
}

// Runs f and expects an EQVXException with the code and the filled text.
inline void ExpectEngineError(const std::function<void()>& f, int32_t code,
                              const std::string& text) {
    try {
        f();
        ADD_FAILURE() << "expected error " << code;
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, code) << e.Message();
        EXPECT_EQ(e.Message().substr(0, text.size()), text);
    }
}

inline std::vector<uint8_t> StreamBytes(TQVXMemoryStream& stream) {
    return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

// Little-endian pieces of an expected stored form.
struct ByteBuilder {
    std::vector<uint8_t> bytes;
    template <class T>
    ByteBuilder& Put(T value) {
        for (size_t i = 0; i < sizeof(T); ++i)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
        return *this;
    }
    ByteBuilder& ShortText(const std::string& text) {
        bytes.push_back(static_cast<uint8_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
};

}  // namespace qvx::testing
