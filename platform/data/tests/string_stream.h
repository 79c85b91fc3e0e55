// A stream over a string it does not own: the BLOB stream of the test
// datasets that keep BLOB values beside their records.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/data/stream.h"

namespace qvx::testing {

class StringStream : public TStream {
  public:
    explicit StringStream(std::string& s) : s_(s) {}
    void SetSize(int64_t size) override { s_.resize(static_cast<size_t>(size)); }
    int32_t Read(void* buffer, int32_t count) override {
        int64_t n = std::min<int64_t>(count, static_cast<int64_t>(s_.size()) - pos_);
        if (n <= 0) return 0;
        std::memcpy(buffer, s_.data() + pos_, static_cast<size_t>(n));
        pos_ += n;
        return static_cast<int32_t>(n);
    }
    int32_t Write(const void* buffer, int32_t count) override {
        if (static_cast<size_t>(pos_ + count) > s_.size()) s_.resize(static_cast<size_t>(pos_ + count));
        std::memcpy(s_.data() + pos_, buffer, static_cast<size_t>(count));
        pos_ += count;
        return count;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : static_cast<int64_t>(s_.size());
        pos_ = base + offset;
        return pos_;
    }

  private:
    std::string& s_;
    int64_t pos_ = 0;
};

}  // namespace qvx::testing
