/*
 * Keeps named values in an ordered list, finds them by name regardless of case, and stores them
 * with the name ahead of the value. SetName is the one place that changes a name, so the cached
 * hash stays in step with it; the lookups use that hash to pass over parameters cheaply.
 */
#include "engine/foundation/sql_params.h"

#include "engine/cipher/checksums.h"
#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/types.h"
#include "platform/os/little_endian.h"
#include "platform/text/collation.h"

namespace qvx {

void TQVXSQLParam::SetName(std::string name) {
    // The hash depends on the name alone.
    if (name == name_) return;
    name_ = std::move(name);
    nameHash_ = static_cast<int32_t>(GetNameHash(name_));
}

void TQVXSQLParam::Assign(const TQVXVariant& source, bool copyData) {
    TQVXVariant::Assign(source, copyData);
    // A source that is a plain value leaves the present name as it is.
    if (const auto* param = dynamic_cast<const TQVXSQLParam*>(&source)) SetName(param->name_);
}

void TQVXSQLParam::SaveToStream(TStream& stream) const {
    const auto length = static_cast<int32_t>(name_.size());
    // For the name "id" this writes the length 2 in four bytes, then the two characters, then the
    // value. LoadFromStream must read in the same order.
    WriteFieldToStream<int32_t>(stream, length, 11192);
    WriteToStream(name_.data(), length, stream, 11193);
    TQVXVariant::SaveToStream(stream);
}

void TQVXSQLParam::LoadFromStream(TStream& stream) {
    const auto length = ReadFieldFromStream<int32_t>(stream, 11190);
    if (length < 0) throw ERangeError();  // no stored name has a negative length
    // A length past the end of the stream is a short read; it is reported
    // before a buffer of that length is taken.
    const int64_t position = stream.Position();
    const int64_t size = stream.Size();
    // Subtracting keeps the comparison free of overflow. A position past the end gives a negative
    // rest, so even length 0 is refused.
    if (length > size - position) {
        throw EQVXException::CreateFmt(
            11191,
            "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes "
            "Read = %d",
            position, size, length, int32_t{0});
    }
    std::string name(static_cast<size_t>(length), '\0');
    ReadFromStream(name.data(), length, stream, 11191);
    // Goes through SetName so that the hash follows the loaded name.
    SetName(std::move(name));
    TQVXVariant::LoadFromStream(stream);
}

TQVXSQLParam& TQVXSQLParams::GetParam(int32_t position) const {
    if (position < 0 || position >= GetCount()) throw ERangeError();
    return *params_[static_cast<size_t>(position)];
}

TQVXSQLParam& TQVXSQLParams::AddParam() {
    // The list holds pointers, so references given out earlier stay valid as it grows, until
    // Clear.
    params_.push_back(std::make_unique<TQVXSQLParam>());
    return *params_.back();
}

TQVXSQLParam* TQVXSQLParams::FindParam(std::string_view name) const {
    const std::string upper = AnsiUpperCase(name);
    // Equal upper-cased names have equal hashes: a parameter whose hash
    // differs is passed over without upper-casing its name.
    const auto hash = static_cast<int32_t>(
        upper.empty() ? 0 : UpdateCRC32(0, upper.data(), static_cast<int32_t>(upper.size())));
    for (const auto& p : params_) {
        // Different names can share a hash, so the names are compared as well. An empty name
        // searches with hash 0, which is what a parameter has before it is named.
        if (p->NameHash() == hash && AnsiUpperCase(p->Name()) == upper) return p.get();
    }
    return nullptr;
}

// Compares hashes alone, so of two names with the same hash the first in the list is found; -1
// when there is none.
int32_t TQVXSQLParams::IndexOfNameHash(int32_t hash) const {
    for (size_t i = 0; i < params_.size(); ++i) {
        if (params_[i]->NameHash() == hash) return static_cast<int32_t>(i);
    }
    return -1;
}

uint32_t TQVXSQLParams::GetHash() const {
    if (params_.empty()) return 0;
    std::vector<uint8_t> words(params_.size() * 4);
    // The fixed byte order gives the same hash on any processor. Three parameters fill 12 bytes,
    // and exchanging two different hashes changes the input.
    for (size_t i = 0; i < params_.size(); ++i) le::PutU32(&words[i * 4], params_[i]->GetHash());
    return UpdateCRC32(kRowHashStart, words.data(), static_cast<int32_t>(words.size()));
}

}  // namespace qvx
