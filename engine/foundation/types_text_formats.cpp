// Text forms of byte values (HEX, MIME64) for the engine, through the cipher
// library's string formats.
#include <cstring>

#include "engine/cipher/string_format.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/types.h"

namespace qvx {
namespace {

// Decodes into a string first, then copies it to a memory manager block that the caller owns and
// must free there.
void* DecodeToEngineBlock(std::string_view text, int32_t formatId, int32_t& size) {
    const std::string bytes = DecodeStringFormat(text, formatId);
    // Zeroed before the early return, so a null result comes with size 0, and the copy below has
    // at least one byte to move.
    size = 0;
    if (bytes.empty()) return nullptr;
    void* block = MemoryManager().GetMem(static_cast<int64_t>(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    size = static_cast<int32_t>(bytes.size());
    return block;
}

}  // namespace

std::string EncodeMIME64(const void* bytes, int32_t count) {
    return EncodeStringFormat(bytes, count, kFormatMIME64);
}

void* DecodeHEXToBuffer(std::string_view text, int32_t& size) {
    return DecodeToEngineBlock(text, kFormatHEX, size);
}

void* DecodeMIME64ToBuffer(std::string_view text, int32_t& size) {
    return DecodeToEngineBlock(text, kFormatMIME64, size);
}

}  // namespace qvx
