// Doubles and small builders shared by the field, BLOB-field, sequence and
// constraint manager tests: a database that only numbers objects, a session,
// field definitions by hand, and a check of an engine error's code and text.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/blob_stream.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_stream.h"
#include "engine/foundation/schema_field_defs.h"
#include "engine/foundation/table_access_services.h"
#include "engine/storage/database_data.h"
#include "engine/storage/tests/local_service_doubles.h"
#include "engine/storage/tests/session_test_double.h"

namespace qvx::testing {

// A database whose only use here is its object-ID sequence.
class ObjectIDDatabase : public TQVXDatabaseData {
  public:
    TQVXTableData* CreateTableData(TQVXCursor&) override { return nullptr; }
};

// The advanced field types the tests define fields with.
namespace field_types {
constexpr uint8_t kChar = 1, kVarchar = 2, kInteger = 7, kLargeInt = 8, kAutoInc = 12,
                  kAutoIncSmallInt = 14, kAutoIncInteger = 15, kAutoIncLargeInt = 16, kDouble = 21,
                  kMemo = 33;
}  // namespace field_types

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

class TestLocalBLOBStreamServices : public IQVXLocalBLOBStreamServices {
  public:
    std::unique_ptr<IQVXLocalBLOBStream> CreateLocalBLOBStream(
        std::unique_ptr<TQVXCompressedBLOBStream> compressedStream,
        std::unique_ptr<TStream> storageStream, int32_t fieldNo, uint8_t openMode,
        TQVXCursor& cursor) override {
        return std::make_unique<TestLocalBLOBStream>(
            std::move(compressedStream), std::move(storageStream), fieldNo, openMode, cursor);
    }
};

// Registers the BLOB-stream double for the life of the object.
class ScopedBLOBStreamServices {
  public:
    ScopedBLOBStreamServices() {
        TQVXTableAccessServices services = GetTableAccessServices();
        services.LocalBLOBStreams = &services_;
        RegisterTableAccessServices(services);
    }
    ~ScopedBLOBStreamServices() { RegisterTableAccessServices({}); }

  private:
    TestLocalBLOBStreamServices services_;
};

// Writes bytes through a stream (in pieces) and marks it written.
inline void WriteAll(IQVXLocalBLOBStream& stream, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const int32_t piece = static_cast<int32_t>(std::min<size_t>(bytes.size() - done, 70000));
        stream.WriteBuffer(bytes.data() + done, piece);
        done += static_cast<size_t>(piece);
    }
    stream.Modified = true;
}

inline std::vector<uint8_t> ReadAll(IQVXLocalBLOBStream& stream) {
    std::vector<uint8_t> bytes(static_cast<size_t>(stream.GetSize()));
    stream.SetPosition(0);
    if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
}

}  // namespace qvx::testing
