// The 12-byte head at the start of the first page's data area of every
// internal file: "QVKF", then the i32 Size (data bytes of the file), a flags
// byte (0) and three reserved bytes (0). Data position p of a file lies in
// chain page (p + 12) div PD at data offset (p + 12) mod PD, PD being the
// page data size.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace qvx {

constexpr int32_t kInternalFileHeadSize = 12;

// Writes "QVKF", the size and zero flags and reserved bytes.
void WriteInternalFileHead(uint8_t* head, int32_t size);
bool HasInternalFileSignature(const uint8_t* head);
int32_t ReadInternalFileSize(const uint8_t* head);
// The four signature bytes found, for messages.
std::string InternalFileSignatureText(const uint8_t* head);

// Pages a chain needs for `size` data bytes: ceil((size + 12) / pageDataSize).
int64_t InternalFilePageCount(int64_t size, int32_t pageDataSize);

// Whether a chain whose pages so far are `chain` reaches pageNo again. Short
// chains are searched; a long one fills `visited` (empty at the chain's start).
bool ChainRevisits(const std::vector<int32_t>& chain, int32_t pageNo,
                   std::unordered_set<int32_t>& visited);

}  // namespace qvx
