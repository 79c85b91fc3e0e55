/*
 * Implements what the hashes share beyond their own arithmetic: use as a protection over buffers,
 * password keying and the class registry. A digest is made by Reset, Update and Finish in that
 * order; Reset and Finish pass through ApplyProtection, where a chained TMAC alters the start
 * state and the result, and another protection only the result. ProcessChunk drives the same
 * methods to calculate, scramble or encode a buffer, sharing the live digest bytes with them.
 */
#include "engine/cipher/hash.h"


#include <algorithm>
#include <list>
#include <mutex>

#include "engine/cipher/checksums.h"
#include "engine/cipher/class_registry.h"
#include "engine/cipher/hash_family.h"
#include "engine/cipher/string_format.h"
#include "platform/os/secret.h"

namespace qvx {

const uint8_t* THashClass::KnownAnswer() const {
    // Computed on first use per class; the classes are few and static.
    static std::mutex lock;
    // The returned pointers point into these strings, and a short digest may be stored inside the
    // string object itself, so entries must not move when others are added.
    static std::list<std::pair<const THashClass*, std::string>> answers;  // stable addresses
    // Held while the digest is computed, so a class's constructor and hash methods must not call
    // KnownAnswer themselves.
    std::lock_guard guard(lock);
    for (auto& [cls, digest] : answers)
        if (cls == this) return reinterpret_cast<const uint8_t*>(digest.data());
    // No protection is passed, so the answer depends on the class alone.
    std::string digest = THash::DigestOfString(
        *this,
        std::string_view(reinterpret_cast<const char*>(LibraryTestInput()), kLibraryTestInputSize),
        nullptr, kFormatCopy);
    answers.emplace_back(this, std::move(digest));
    return reinterpret_cast<const uint8_t*>(answers.back().second.data());
}

uint8_t* THash::Digest() {
    return const_cast<uint8_t*>(LibraryTestInput());
}

void THash::ApplyProtection(bool atReset) {
    TProtection* chain = GetChained();
    if (!chain) return;
    // A TMAC takes part at both ends: it changes the start state at Reset and seals the result at
    // Finish.
    if (auto* mac = dynamic_cast<TMAC*>(chain)) {
        if (atReset)
            mac->KeyHash(*this);
        else
            mac->SealDigest(*this);
        return;
    }
    // Other protections leave the start state alone and scramble only the finished digest, in
    // place.
    if (!atReset) chain->ProcessBuffer(Digest(), DigestSize(), actScramble);
}

std::string THash::DigestOfString(const THashClass& cls, std::string_view data,
                                  TProtection* protection, int32_t formatId) {
    Ref<THash> hash = cls.create(protection);
    hash->Reset();
    // The length is passed as int32_t, so the data must be shorter than 2 GiB.
    hash->Update(data.data(), static_cast<int32_t>(data.size()));
    hash->Finish();
    return EncodeStringFormat(hash->Digest(), hash->DigestSize(), formatId);
}

void THash::BeginAction(TProtectionAction action) {
    Reset();
    // The noise has to follow Reset, which would overwrite it. It makes the wipe pattern depend on
    // the clock as well as on the buffer.
    if (action == actWipe) LcgScrambleBuffer(ClockSeed(), Digest(), DigestSize());
    TProtection::BeginAction(action);
}

void THash::EndAction(TProtectionAction action) {
    TProtection::EndAction(action);
    // A calculation leaves its finished digest for the caller to read; the other actions return
    // the hash to its start state.
    if (action == actCalculate)
        Finish();
    else
        Reset();
}

void THash::ProcessChunk(void* buffer, int32_t size, TProtectionAction action) {
    // The base class step comes first here but last for decoding, so that decoding undoes the
    // steps in reverse order.
    if (action != actDecode) TProtection::ProcessChunk(buffer, size, action);
    const int32_t b = DigestSize();
    if (Allows(action) && buffer && b > 0) {
        auto* p = static_cast<uint8_t*>(buffer);
        switch (action) {
            case actCalculate:
                Update(buffer, size);
                break;
            case actScramble:
            case actWipe:
                // Replaces each digest-sized piece with a digest that covers it, which cannot be
                // reversed. With a 16-byte digest, 40 bytes go as 16, 16 and 8; the hash is not
                // reset between pieces, so earlier ones affect later ones.
                for (int32_t done = 0; done < size;) {
                    int32_t n = std::min(b, size - done);
                    Update(p + done, n);
                    Finish();
                    std::copy_n(Digest(), n, p + done);
                    done += n;
                }
                break;
            case actEncode:
            case actDecode:
                // The digest is fed back into the hash to make a key stream. The buffer's bytes
                // never enter the hash, so the same XOR serves both directions.
                for (int32_t done = 0; done < size;) {
                    int32_t n = std::min(b, size - done);
                    Update(Digest(), b);
                    Finish();
                    XorBytes(p + done, Digest(), n, p + done);
                    done += n;
                }
                break;
        }
    }
    if (action == actDecode) TProtection::ProcessChunk(buffer, size, action);
}

// ---- TMAC

namespace {
void OverwriteText(std::string& s) {
    for (uint8_t fill : {0xAA, 0x55, 0x00}) std::fill(s.begin(), s.end(), static_cast<char>(fill));
    SecureZero(s.data(), s.size());
}
}  // namespace

TMAC::TMAC(std::string_view password, TProtection* chained)
    : TProtection(chained), macPassword_(password) {}

TMAC::~TMAC() {
    OverwriteText(macPassword_);
}

void TMAC::KeyHash(THash& hash) {
    if (macPassword_.empty()) return;
    // The inner hash gets this TMAC's own chained protection and not the TMAC itself, which would
    // call KeyHash again without end.
    std::string digest =
        THash::DigestOfString(hash.Class(), macPassword_, GetChained(), kFormatCopy);
    // Mixes the password digest into the start state, so it affects each block hashed afterwards.
    // An empty password has returned above and leaves the plain hash.
    XorBytes(hash.Digest(), digest.data(),
             std::min<int32_t>(hash.DigestSize(), static_cast<int32_t>(digest.size())),
             hash.Digest());
    OverwriteText(digest);
}

void TMAC::SealDigest(THash& hash) {
    if (TProtection* chain = GetChained())
        chain->ProcessBuffer(hash.Digest(), hash.DigestSize(), actScramble);
}

// ---- registry

namespace {

TClassRegistry<THashClass>& TheHashRegistry() {
    // Filled on first use, which the language makes thread-safe, and never deleted, so it stays
    // usable while other statics are destroyed.
    static auto* registry = [] {
        auto* r = new TClassRegistry<THashClass>;
        const std::pair<const THashClass*, const char*> builtin[] = {
            {&THash_MD4::kClass, "Message Digest 4"},
            {&THash_MD5::kClass, "Message Digest 5"},
            {&THash_SHA::kClass, "Secure Hash Algorithm"},
            {&THash_SHA1::kClass, "Secure Hash Algorithm 1"},
            {&THash_RipeMD128::kClass, "Ripe Message Digest 128"},
            {&THash_RipeMD160::kClass, "Ripe Message Digest 160"},
            {&THash_RipeMD256::kClass, "Ripe Message Digest 256"},
            {&THash_RipeMD320::kClass, "Ripe Message Digest 320"},
            {&THash_Square::kClass, "Square"},
        };
        for (auto& [cls, name] : builtin) r->Add(cls, name, "Hash");
        const std::pair<const THashClass*, const char*> checksums[] = {
            {&THash_XOR16::kClass, "XOR-16"},
            {&THash_XOR32::kClass, "XOR-32"},
            {&THash_CRC16_CCITT::kClass, "CRC-16 CCITT"},
            {&Thash_CRC16_Standard::kClass, "CRC-16 Standard"},
            {&THash_CRC32::kClass, "CRC-32"},
        };
        for (auto& [cls, name] : checksums) r->Add(cls, name, "Checksum");
        return r;
    }();
    return *registry;
}

}  // namespace

// The registry keeps the pointer, so the class must outlive it.
bool RegisterHashClass(const THashClass* cls, std::string_view name, std::string_view category) {
    if (!cls) return false;
    TheHashRegistry().Add(cls, name, category);
    return true;
}

std::vector<THashRegistryEntry> HashClassList() {
    return TheHashRegistry().List();
}

const THashClass& DefaultHashClass() {
    return THash_RipeMD256::kClass;
}

// Matches the class name and not the registered label: "ripemd256" is found, "Ripe Message Digest
// 256" is not.
const THashClass* FindHashClass(std::string_view shortName) {
    return TheHashRegistry().Find(shortName);
}

}  // namespace qvx
