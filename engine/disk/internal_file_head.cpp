/*
 * Encodes and decodes the head of an internal file, and supplies the page count and loop check
 * used when its chain is walked. The head functions work on a caller's buffer of at least 12 bytes
 * and raise no errors, so callers test the signature before using the size.
 */
#include "engine/disk/internal_file_head.h"

#include <algorithm>
#include <cstring>

#include "platform/os/little_endian.h"

namespace qvx {

namespace {

constexpr char kSignature[4] = {'Q', 'V', 'K', 'F'};

}  // namespace

void WriteInternalFileHead(uint8_t* head, int32_t size) {
    std::memcpy(head, kSignature, 4);
    le::PutI32(head + 4, size);
    std::memset(head + 8, 0, 4);
}

bool HasInternalFileSignature(const uint8_t* head) {
    return std::memcmp(head, kSignature, 4) == 0;
}

int32_t ReadInternalFileSize(const uint8_t* head) { return le::GetI32(head + 4); }

std::string InternalFileSignatureText(const uint8_t* head) {
    return std::string(reinterpret_cast<const char*>(head), 4);
}

int64_t InternalFilePageCount(int64_t size, int32_t pageDataSize) {
    // With 100 data bytes per page, size 88 gives 199 / 100 = 1 page and size 89 gives 200 / 100 =
    // 2; size 0 still needs one page for the head.
    return (size + kInternalFileHeadSize + pageDataSize - 1) / pageDataSize;
}

bool ChainRevisits(const std::vector<int32_t>& chain, int32_t pageNo,
                   std::unordered_set<int32_t>& visited) {
    constexpr size_t kShortChain = 32;
    if (chain.size() < kShortChain) return std::find(chain.begin(), chain.end(), pageNo) != chain.end();
    // The set is seeded once, when the chain reaches 32 pages. After that each call adds only
    // pageNo, so the caller must append that page to the chain before asking about the next one.
    if (visited.empty()) visited.insert(chain.begin(), chain.end());
    return !visited.insert(pageNo).second;
}

}  // namespace qvx
