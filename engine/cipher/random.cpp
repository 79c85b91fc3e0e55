/*
 * Implements two random generators, one on a 32-bit linear congruential state and one on a shift
 * register of up to 254 bytes, which also serve as XOR stream ciphers. Reseed sets the state from
 * a seed, the clock or the basic seed, and FillRandom draws from it and advances it; a chained
 * protection scrambles the results of both. BeginAction and EndAction reseed around each run, so
 * encoding and decoding draw the same bytes. The state can be saved as checksummed text and
 * restored, with each class supplying its own fields.
 */
#include "engine/cipher/random.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/cipher/checksums.h"
#include "engine/cipher/string_format.h"
#include "platform/os/format.h"
#include "platform/os/little_endian.h"
#include "platform/os/secret.h"

namespace qvx {
namespace {

constexpr const char* kInvalidData = "Invalid Random Data detected.";
// Part of the cipher's result, not just a tuning value: the register generator fills each request
// from its end, so cutting a long buffer into other pieces would give different bytes.
constexpr int32_t kWorkSize = 4096;

// Register sizes in bits and their tap bytes.
struct LfsrRow {
    int32_t bits;
    uint8_t taps;
};
// Must stay in ascending order for RowFor. Each size is a multiple of 8, and the largest, 2032
// bits, takes 254 of the 256 bytes in register_.
constexpr LfsrRow kLfsrRows[34] = {
    {32, 0x8D},  {40, 0xA3},  {48, 0xB5},  {56, 0xC7},   {64, 0x9B},   {72, 0xE1},  {80, 0xD3},
    {96, 0xAF},  {120, 0x87}, {128, 0xF5}, {144, 0xB9},  {152, 0xCB},  {160, 0x95}, {176, 0xE7},
    {200, 0xA9}, {216, 0xD9}, {304, 0x8F}, {320, 0xBD},  {336, 0xC3},  {352, 0xF1}, {400, 0x9D},
    {408, 0xAB}, {440, 0xE5}, {480, 0xC9}, {488, 0xB1},  {504, 0xDD},  {536, 0x93}, {672, 0xF9},
    {712, 0xA7}, {728, 0xCF}, {824, 0xB7}, {1128, 0xE9}, {1232, 0x99}, {2032, 0xD5}};
constexpr int kDefaultRow = 9;  // 128 bits

// Picks the largest row not above the request: 100 gives 96 and 5000 gives 2032. Zero, negative
// and too small sizes give 128.
const LfsrRow& RowFor(int32_t bits) {
    if (bits <= 0) bits = 128;
    if (bits < kLfsrRows[0].bits) return kLfsrRows[kDefaultRow];
    const LfsrRow* row = &kLfsrRows[0];
    for (const auto& r : kLfsrRows)
        if (r.bits <= bits) row = &r;
    return *row;
}

std::string Tag(const char* className) {
    std::string_view name = className;
    if (!name.empty() && name[0] == 'T') name.remove_prefix(1);
    return ShortClassName(name);
}

void PutLE(std::string& out, uint32_t v) {
    char b[4];
    le::PutU32(b, v);
    out.append(b, 4);
}

}  // namespace

// ---- TRandom

TRandom::TRandom(std::string_view seedText, int32_t size, bool randomize, TProtection* protection)
    : TProtection(protection), seedText_(seedText) {
    Start(size, randomize);
}

// Lets a descendant call Start from its own constructor. Virtual calls made while the base is
// being constructed would reach TRandom's versions, not the descendant's.
TRandom::TRandom(NoStart, std::string_view seedText, TProtection* protection)
    : TProtection(protection), seedText_(seedText) {}

TRandom::~TRandom() {
    SecureZero(&state_, sizeof state_);
    SecureZero(seedText_.data(), seedText_.size());
}

void TRandom::Start(int32_t size, bool randomize) {
    SetRegisterSize(size);
    if (size <= 0) return;
    if (randomize)
        Reseed(nullptr, -1);
    else
        ReseedFromSeedText();
}

void TRandom::ReseedFromSeedText() {
    Reseed(seedText_.empty() ? nullptr : seedText_.data(), static_cast<int32_t>(seedText_.size()));
}

void TRandom::ScrambleWithChain(void* buffer, int32_t size) {
    if (TProtection* chain = GetChained()) chain->ProcessBuffer(buffer, size, actScramble);
}

void TRandom::SetRegisterSize(int32_t) {
    registerBits_ = 32;
}

// A positive size folds the seed into four bytes by addition, a negative one seeds from the clock,
// and zero or a missing buffer goes back to basicSeed_. The bytes 41 42 43 44 45 (hex) fold to 86
// 42 43 44, which is state 0x44434286.
void TRandom::Reseed(const void* buffer, int32_t size) {
    if (size > 0 && buffer) {
        uint8_t s[4] = {};
        auto* p = static_cast<const uint8_t*>(buffer);
        for (int32_t i = 0; i < size; ++i) s[i % 4] = static_cast<uint8_t>(s[i % 4] + p[i]);
        state_ = le::GetU32(s);
    } else if (size < 0) {
        // Counting the bytes drawn lets two reseeds at the same clock value differ if something
        // was drawn in between.
        state_ = ClockSeed() + static_cast<uint32_t>(drawnCount_) + 1;
    } else {
        state_ = basicSeed_;
    }
    ScrambleWithChain(&state_, 4);
}

void TRandom::FillRandom(void* buffer, int32_t size) {
    if (size <= 0 || !buffer) return;
    // Clears the old contents so that the output depends on the state alone.
    std::memset(buffer, 0, static_cast<size_t>(size));
    state_ = LcgScrambleBuffer(state_, buffer, size);
    drawnCount_ += size;
    ScrambleWithChain(buffer, size);
}

// A positive range gives 0 to range inclusive, a negative one gives either sign up to its
// magnitude, and 0 returns the raw value. For a raw -25, range 9 gives 5 and range -9 gives -5.
int32_t TRandom::RandomInRange(int32_t range) {
    uint8_t raw[4];
    FillRandom(raw, 4);
    int32_t v = le::GetI32(raw);
    if (range == 0 || v == 0) return v;
    // In 64 bits neither the absolute value of INT32_MIN nor range + 1 at INT32_MAX can overflow.
    int64_t wide = v;
    int64_t result = range > 0 ? std::llabs(wide) % (int64_t(range) + 1)
                               : wide % (std::llabs(int64_t(range)) + 1);
    drawnCount_ += 4;
    return static_cast<int32_t>(result);
}

// Field order and widths must match the offsets in LoadStateFields, here 0, 4 and 8.
std::string TRandom::StateFields() {
    std::string out;
    PutLE(out, basicSeed_);
    PutLE(out, static_cast<uint32_t>(drawnCount_));
    PutLE(out, state_);
    return out;
}

void TRandom::LoadStateFields(const uint8_t* f, size_t) {
    basicSeed_ = le::GetU32(f);
    drawnCount_ = le::GetI32(f + 4);
    state_ = le::GetU32(f + 8);
}

// Builds the record as 2 clock-seeded bytes, the register size, the class's fields, a CRC and 2
// flag bytes, then encodes it as MIME64. The CRC covers all that precedes it. For the plain
// generator this is 2 + 4 + 12 + 2 + 2 = 22 bytes.
std::string TRandom::GetStateText() {
    std::string record(2, '\0');
    LcgScrambleBuffer(ClockSeed(), record.data(), 2);
    PutLE(record, static_cast<uint32_t>(registerBits_));
    std::string fields = StateFields();
    record += fields;
    SecureZero(fields.data(), fields.size());
    uint16_t check = static_cast<uint16_t>(
        ~UpdateCRC16(0xFFFF, record.data(), static_cast<int32_t>(record.size())));
    record += static_cast<char>(check & 0xFF);
    record += static_cast<char>(check >> 8);
    // The high byte is the format mark that SetStateText insists on; bit 0 says that the chain
    // encoded the record. The flags are appended after that encoding because the reader needs them
    // before it can decode.
    uint16_t flags = 0x0100;
    if (TProtection* chain = GetChained()) {
        TMemoryByteStream stream(record);
        chain->ProcessStream(&stream, &stream, -1, actEncode);
        SecureZero(record.data(), record.size());
        record = stream.Bytes();
        flags |= 1;
    }
    record += static_cast<char>(flags & 0xFF);
    record += static_cast<char>(flags >> 8);
    std::string text = EncodeStringFormat(record, kFormatMIME64);
    SecureZero(record.data(), record.size());
    return text;
}

void TRandom::SetStateText(std::string_view text) {
    std::string record = DecodeStringFormat(text, kFormatMIME64);
    struct Wipe {
        std::string& s;
        ~Wipe() { SecureZero(s.data(), s.size()); }
    } wipe{record};
    const size_t expected = 2 + 4 + StateFieldsSize() + 2 + 2;
    if (record.size() < 2) throw ERandom(kInvalidData);
    uint16_t flags = le::GetU16(record.data() + record.size() - 2);
    if ((flags >> 8) != 0x01) throw ERandom(kInvalidData);
    std::string body = record.substr(0, record.size() - 2);
    struct WipeBody {
        std::string& s;
        ~WipeBody() { SecureZero(s.data(), s.size()); }
    } wipeBody{body};
    if (flags & 1) {
        TProtection* chain = GetChained();
        if (!chain) throw ERandom("Random Data are protected.");
        TMemoryByteStream stream(body);
        chain->ProcessStream(&stream, &stream, -1, actDecode);
        body = stream.Bytes();
    }
    // A record of another length cannot be this class's state.
    if (record.size() != expected) throw ERandom(kInvalidData);
    auto* p = reinterpret_cast<const uint8_t*>(body.data());
    uint16_t check =
        static_cast<uint16_t>(~UpdateCRC16(0xFFFF, p, static_cast<int32_t>(body.size() - 2)));
    if (le::GetU16(p + body.size() - 2) != check) throw ERandom(kInvalidData);
    int32_t bits = le::GetI32(p + 2);
    // Checked while this generator still has its old state, so rejected fields change nothing in
    // it.
    ValidateState(bits, p + 6, StateFieldsSize());
    // Has to come before LoadStateFields: a change of size in the register generator rebuilds its
    // step table and reseeds, which would overwrite a register already loaded.
    SetRegisterSize(bits);
    LoadStateFields(p + 6, StateFieldsSize());
}

void TRandom::WriteStateStream(TByteStream& stream) {
    std::string tag = Tag(ClassName());
    std::string body = InsertLineBreaks(GetStateText(), 64);
    // The four hex digits count the body with its line breaks, since the reader fetches that many
    // bytes before removing them.
    std::string out = tag + Format("%.4X", static_cast<int32_t>(body.size())) + "\r\n" + body;
    stream.Write(out.data(), static_cast<int32_t>(out.size()));
    SecureZero(body.data(), body.size());
    SecureZero(out.data(), out.size());
}

void TRandom::ReadStateStream(TByteStream& stream) {
    std::string tag = Tag(ClassName());
    std::string got(tag.size(), '\0');
    got.resize(static_cast<size_t>(
        std::max(0, stream.Read(got.data(), static_cast<int32_t>(got.size())))));
    // State saved by a class with another tag ends here, as does a stream too short to hold the
    // tag.
    if (got != tag) throw EAbort();
    // Four length digits and the line end. The zero fill makes a short read fail the digit check
    // below; "01A0" gives 416.
    char header[6] = {};
    stream.Read(header, 6);
    int32_t length = 0;
    for (int i = 0; i < 4; ++i) {
        char c = header[i];
        int32_t digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                               : -1;
        if (digit < 0) throw ERandom(kInvalidData);
        length = length * 16 + digit;
    }
    std::string body(static_cast<size_t>(length), '\0');
    body.resize(static_cast<size_t>(std::max(0, stream.Read(body.data(), length))));
    SetStateText(RemoveLineBreaks(body));
    SecureZero(body.data(), body.size());
}

void TRandom::BeginAction(TProtectionAction action) {
    // Starting from the seed text puts encoding and decoding at the same point; wiping takes the
    // clock instead. The reseed can run a complete ProcessBuffer on the chain, so it is done
    // before the chain's own action is opened.
    if (action == actWipe)
        Reseed(nullptr, -1);
    else
        ReseedFromSeedText();
    TProtection::BeginAction(action);
}

void TRandom::EndAction(TProtectionAction action) {
    // The chain's action is closed first, in mirror order to BeginAction. The reseed then makes
    // the next run independent of how much this one drew.
    TProtection::EndAction(action);
    if (action == actWipe)
        Reseed(nullptr, -1);
    else
        ReseedFromSeedText();
}

void TRandom::ProcessChunk(void* buffer, int32_t size, TProtectionAction action) {
    // Encoding passes through the chain first and the XOR second, so decoding has to undo the XOR
    // before the chain. If the action is not allowed, only the XOR is skipped.
    if (action != actDecode) TProtection::ProcessChunk(buffer, size, action);
    if (Allows(action) && buffer && size > 0) {
        std::vector<uint8_t> work(static_cast<size_t>(std::min(size, kWorkSize)));
        auto* p = static_cast<uint8_t*>(buffer);
        for (int32_t done = 0; done < size;) {
            int32_t n = std::min(size - done, kWorkSize);
            FillRandom(work.data(), n);
            // Leaves the caller's buffer alone, yet the draw above still advances the generator.
            if (action == actCalculate)
                XorBytes(work.data(), work.data(), n, work.data());
            else
                XorBytes(p + done, work.data(), n, p + done);
            done += n;
        }
        SecureZero(work.data(), work.size());
    }
    if (action == actDecode) TProtection::ProcessChunk(buffer, size, action);
}

void TRandom::ValidateState(int32_t, const uint8_t*, size_t) {}

// ---- TRandom_LFSR

TRandom_LFSR::TRandom_LFSR(std::string_view seedText, int32_t size, bool randomize,
                           TProtection* protection)
    : TRandom(NoStart{}, seedText, protection) {
    Start(size, randomize);
}

TRandom_LFSR::~TRandom_LFSR() {
    // Leave no drawn state behind (the chain is not called from a destructor).
    SecureZero(register_, sizeof register_);
    position_ = 0;
}

uint8_t TRandom_LFSR::TapByte(int32_t bits) {
    return RowFor(bits).taps;
}

// Asking for the current size returns early and keeps the state; any other request rebuilds the
// table and restarts the register, even if it rounds to the same row.
void TRandom_LFSR::SetRegisterSize(int32_t bits) {
    if (bits <= 0) bits = 128;
    if (bits == registerBits_) return;
    const LfsrRow& row = RowFor(bits);
    registerBits_ = row.bits;
    lastIndex_ = row.bits / 8 - 1;
    uint8_t r = 0;
    // Mirrors the tap byte, so 0x8D becomes 0xB1.
    for (int k = 0; k < 8; ++k)
        if (row.taps >> k & 1) r |= static_cast<uint8_t>(0x80 >> k);
    // Tabulates the product of i and r without carries, at most 15 bits wide. With r = 0xB1, entry
    // 3 is 0xB1 ^ 0x162 = 0x1D3: FillRandom keeps 0xD3 in place and XORs 0x01 into the
    // neighbouring byte.
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t v = 0;
        for (int k = 0; k < 8; ++k)
            if (i >> k & 1) v ^= uint32_t(r) << k;
        stepTable_[i] = static_cast<uint16_t>(v);
    }
    Reseed(nullptr, 0);
}

void TRandom_LFSR::Reseed(const void* buffer, int32_t size) {
    position_ = 0;
    if (size > 0 && buffer) {
        std::memset(register_, 0, sizeof register_);
        const int32_t n = registerBits_ / 8;
        auto* p = static_cast<const uint8_t*>(buffer);
        // Seeds longer than the register wrap round and add up: with 16 bytes in use, seed byte 16
        // is added to byte 0.
        for (int32_t i = 0; i < size; ++i)
            register_[i % n] = static_cast<uint8_t>(register_[i % n] + p[i]);
    } else if (size < 0) {
        LcgScrambleBuffer(ClockSeed() + static_cast<uint32_t>(drawnCount_) + 1, register_, 256);
    } else {
        std::memset(register_, 0, sizeof register_);
    }
    // Applied to every kind of seed. A register left at zero would yield nothing but zeros,
    // because stepTable_[0] is 0.
    LcgScrambleBuffer(basicSeed_, register_, 256);
    ScrambleWithChain(register_, 256);
}

void TRandom_LFSR::FillRandom(void* buffer, int32_t size) {
    if (size <= 0 || !buffer) return;
    auto* out = static_cast<uint8_t*>(buffer);
    const int32_t n = lastIndex_ + 1;
    int32_t pos = position_;
    // Fills from the last byte to the first, so two requests for 4 bytes do not equal one for 8.
    // Both sides of a cipher run must cut the data alike.
    for (int32_t i = size - 1; i >= 0; --i) {
        uint8_t b = register_[pos];
        uint16_t v = stepTable_[b];
        register_[pos] = static_cast<uint8_t>(v);
        // The byte before position 0 is the last one in use, n - 1, not the end of the 256-byte
        // array.
        register_[pos == 0 ? n - 1 : pos - 1] ^= static_cast<uint8_t>(v >> 8);
        out[i] = b;
        if (++pos == n) pos = 0;
    }
    position_ = pos;
    ScrambleWithChain(buffer, size);
    drawnCount_ += size;
}

// The register takes bytes 0 to 255, followed by the seed at 256, the count at 260, the position
// at 264 and the last index at 268, 272 bytes in all. ValidateState and LoadStateFields rely on
// these offsets.
std::string TRandom_LFSR::StateFields() {
    std::string out(reinterpret_cast<const char*>(register_), sizeof register_);
    PutLE(out, basicSeed_);
    PutLE(out, static_cast<uint32_t>(drawnCount_));
    PutLE(out, static_cast<uint32_t>(position_));
    PutLE(out, static_cast<uint32_t>(lastIndex_));
    return out;
}

void TRandom_LFSR::ValidateState(int32_t bits, const uint8_t* f, size_t) {
    // A position outside the register would step bytes that are not part of it.
    const int32_t lastIndex = RowFor(bits).bits / 8 - 1;
    int32_t position = le::GetI32(f + 264), storedLast = le::GetI32(f + 268);
    if (storedLast != lastIndex || position < 0 || position > lastIndex)
        throw ERandom(kInvalidData);
}

void TRandom_LFSR::LoadStateFields(const uint8_t* f, size_t) {
    std::memcpy(register_, f, sizeof register_);
    basicSeed_ = le::GetU32(f + 256);
    drawnCount_ = le::GetI32(f + 260);
    position_ = le::GetI32(f + 264);
    lastIndex_ = le::GetI32(f + 268);
}

}  // namespace qvx
