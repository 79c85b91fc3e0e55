// Helpers shared by the schema tests: byte images of streams and the map of
// a stored form's fields with their read codes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_stream.h"

namespace qvx::schema_test {

using Bytes = std::vector<uint8_t>;

// The advanced field types the schema tests define fields with.
constexpr uint8_t kVarchar = 2, kInteger = 7, kAutoIncInteger = 15, kBlob = 31;

inline Bytes StreamBytes(TQVXMemoryStream& s) {
    return Bytes(s.Memory(), s.Memory() + s.Size());
}

inline void Fill(TQVXMemoryStream& s, const Bytes& bytes) {
    s.SetSize(0);
    if (!bytes.empty()) s.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    s.SetPosition(0);
}

template <class Saver>
Bytes Saved(const Saver& save) {
    TQVXMemoryStream s;
    save(s);
    return StreamBytes(s);
}

// One stored field: its width in bytes and the code its read raises when the
// stream ends inside it.
struct TStoredField {
    int32_t Width;
    int32_t ReadCode;
};

// The read code for a stream cut after `length` bytes, or 0 when the cut is
// past every field.
inline int32_t CodeAtCut(const std::vector<TStoredField>& map, int32_t length) {
    int32_t start = 0;
    for (const auto& f : map) {
        if (f.Width > 0 && length < start + f.Width) return f.ReadCode;
        start += f.Width;
    }
    return 0;
}

inline int32_t MapSize(const std::vector<TStoredField>& map) {
    int32_t n = 0;
    for (const auto& f : map) n += f.Width;
    return n;
}

// Loads every proper prefix of image and expects the code of the field the cut
// falls in; `load` reads from the stream it is given.
inline void ExpectTruncationCodes(const Bytes& image, const std::vector<TStoredField>& map,
                                  const std::function<void(TStream&)>& load) {
    ASSERT_EQ(MapSize(map), static_cast<int32_t>(image.size()));
    for (int32_t cut = 0; cut < static_cast<int32_t>(image.size()); ++cut) {
        TQVXMemoryStream s;
        Fill(s, Bytes(image.begin(), image.begin() + cut));
        try {
            load(s);
            ADD_FAILURE() << "no error at cut " << cut;
        } catch (const EQVXException& e) {
            EXPECT_EQ(e.NativeError, CodeAtCut(map, cut)) << "cut " << cut << ": " << e.Message();
        }
    }
}

inline int32_t NativeErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EQVXException& e) {
        return e.NativeError;
    }
    return 0;
}

}  // namespace qvx::schema_test
