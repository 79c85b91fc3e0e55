// Text formats of bytes: copy, hexadecimal, Base64 (MIME64), UU and XX, chosen
// by format ID through a process-wide registry.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qvx {

class EStringFormat : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

constexpr int32_t kFormatCopy = 1;
constexpr int32_t kFormatHEX = 16;
constexpr int32_t kFormatHEXL = 1016;
constexpr int32_t kFormatMIME64 = 4196;
constexpr int32_t kFormatUU = 21845;
constexpr int32_t kFormatXX = 22616;

// A format class; the library keeps one stateless instance of each.
class TStringFormat {
  public:
    virtual ~TStringFormat() = default;
    virtual std::string DecodeText(const char* value, int32_t len) const;
    virtual std::string EncodeBytes(const void* value, int32_t len) const;
    virtual std::string DisplayName() const;
    virtual int32_t FormatID() const { return kFormatCopy; }
    virtual bool IsValidInput(const char* value, int32_t len, bool decoding) const { return true; }
    // The character table: data alphabet first, then the characters skipped.
    virtual std::string_view Alphabet() const { return {}; }
    virtual const char* ClassName() const { return "TStringFormat"; }
};

class TStringFormat_HEX : public TStringFormat {
  public:
    std::string DecodeText(const char* value, int32_t len) const override;
    std::string EncodeBytes(const void* value, int32_t len) const override;
    std::string DisplayName() const override { return "Hexadecimal"; }
    int32_t FormatID() const override { return kFormatHEX; }
    bool IsValidInput(const char* value, int32_t len, bool decoding) const override;
    std::string_view Alphabet() const override;
    const char* ClassName() const override { return "TStringFormat_HEX"; }
};

class TStringFormat_HEXL : public TStringFormat_HEX {
  public:
    std::string DisplayName() const override { return "Hexadecimal lowercase"; }
    int32_t FormatID() const override { return kFormatHEXL; }
    std::string_view Alphabet() const override;
    const char* ClassName() const override { return "TStringFormat_HEXL"; }
};

class TStringFormat_MIME64 : public TStringFormat_HEX {
  public:
    std::string DecodeText(const char* value, int32_t len) const override;
    std::string EncodeBytes(const void* value, int32_t len) const override;
    std::string DisplayName() const override { return "MIME Base 64"; }
    int32_t FormatID() const override { return kFormatMIME64; }
    std::string_view Alphabet() const override;
    const char* ClassName() const override { return "TStringFormat_MIME64"; }
};

class TStringFormat_UU : public TStringFormat {
  public:
    std::string DecodeText(const char* value, int32_t len) const override;
    std::string EncodeBytes(const void* value, int32_t len) const override;
    std::string DisplayName() const override { return "UU Coding"; }
    int32_t FormatID() const override { return kFormatUU; }
    bool IsValidInput(const char* value, int32_t len, bool decoding) const override;
    std::string_view Alphabet() const override;
    const char* ClassName() const override { return "TStringFormat_UU"; }
};

class TStringFormat_XX : public TStringFormat_UU {
  public:
    std::string DisplayName() const override { return "XX Coding"; }
    int32_t FormatID() const override { return kFormatXX; }
    std::string_view Alphabet() const override;
    const char* ClassName() const override { return "TStringFormat_XX"; }
};

// Len < 0 takes the value as zero-terminated. Format ID 0 or no value gives "".
std::string EncodeStringFormat(const void* value, int32_t len, int32_t formatId);
std::string DecodeStringFormat(const char* value, int32_t len, int32_t formatId);
inline std::string EncodeStringFormat(std::string_view bytes, int32_t formatId) {
    return EncodeStringFormat(bytes.data(), static_cast<int32_t>(bytes.size()), formatId);
}
inline std::string DecodeStringFormat(std::string_view text, int32_t formatId) {
    return DecodeStringFormat(text.data(), static_cast<int32_t>(text.size()), formatId);
}

// -1 stands for DefaultStringFormatID(); none found gives nullptr.
const TStringFormat* FindStringFormat(int32_t formatId);
// Appends the formats, or replaces a registered one of the same ID in place.
void RegisterTextFormats(std::initializer_list<const TStringFormat*> formats);
constexpr int32_t DefaultStringFormatID() {
    return kFormatMIME64;
}

// Index of the first occurrence of c among the first n characters, else -1.
int32_t FindInTable(char c, std::string_view table, int32_t n);
// CR LF after every n characters; n <= 0 or n >= the length leaves the text.
std::string InsertLineBreaks(std::string_view text, int32_t n);
std::string RemoveLineBreaks(std::string_view text);
// The class name without everything up to and including its first '_'.
std::string ShortClassName(std::string_view className);

}  // namespace qvx
