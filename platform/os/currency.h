// The platform's currency: a 64-bit integer counting ten-thousandths, used in
// arithmetic and text conversions (the engine stores amounts as doubles).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvx {

class TCurrency {
  public:
    static constexpr int64_t kScale = 10000;

    constexpr TCurrency() = default;
    static constexpr TCurrency FromScaled(int64_t scaled) { return TCurrency(scaled); }
    // Rounded to 4 decimals with halves to even; EOverflow outside the range,
    // EInvalidOp for NaN.
    static TCurrency FromFloat(long double amount);
    // "[-]digits[.digits]", surrounding spaces allowed; more than 4 decimals are
    // rounded (halves to even). The platform's conversion error otherwise.
    static TCurrency FromText(std::string_view text);

    int64_t Scaled() const { return scaled_; }
    long double ToFloat() const { return static_cast<long double>(scaled_) / kScale; }
    double ToDouble() const { return static_cast<double>(ToFloat()); }
    // Shortest text: no trailing zeros and no point for whole amounts ("2.5", "-3").
    std::string ToText() const;

    friend bool operator==(TCurrency, TCurrency) = default;

  private:
    constexpr explicit TCurrency(int64_t scaled) : scaled_(scaled) {}
    int64_t scaled_ = 0;
};

}  // namespace qvx
