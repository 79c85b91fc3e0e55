// THash: the incremental digest (Reset, Update, Finish, Digest) that is also a
// protection, the hash class registry and TMAC.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cipher/class_registry.h"
#include "engine/cipher/protection.h"

namespace qvx {

class THash;

// A hash class: its name, digest size, known answer and constructor.
struct THashClass {
    const char* className;  // "THash_RipeMD256"
    int32_t digestSize;
    Ref<THash> (*create)(TProtection* chained);
    // The class's digest of LibraryTestInput().
    const uint8_t* KnownAnswer() const;
};

// The constructor a hash class names: a new T chained to the protection.
template <class T>
Ref<THash> NewHashOf(TProtection* chained) {
    return Ref<THash>(new T(chained));
}

class THash : public TProtection {
  public:
    explicit THash(TProtection* chained = nullptr) : TProtection(chained) {}

    virtual const THashClass& Class() const = 0;
    const char* ClassName() const override { return Class().className; }

    virtual void Reset() { ApplyProtection(true); }
    virtual void Update(const void* data, int32_t size) {}
    virtual void Finish() { ApplyProtection(false); }
    // The live digest bytes; callers may read and overwrite them.
    virtual uint8_t* Digest();
    int32_t DigestSize() const { return Class().digestSize; }

    void ApplyProtection(bool atReset);

    // Digest of the bytes, as text of the format (1 gives the raw bytes).
    static std::string DigestOfString(const THashClass& cls, std::string_view data,
                                      TProtection* protection, int32_t formatId);

    void BeginAction(TProtectionAction action) override;
    void EndAction(TProtectionAction action) override;
    void ProcessChunk(void* buffer, int32_t size, TProtectionAction action) override;
};

// Keys a hash with the digest of a password and seals the final digest through
// its own chained protection.
class TMAC : public TProtection {
  public:
    explicit TMAC(std::string_view password, TProtection* chained = nullptr);
    const char* ClassName() const override { return "TMAC"; }
    virtual void KeyHash(THash& hash);
    virtual void SealDigest(THash& hash);

  protected:
    ~TMAC() override;

  private:
    std::string macPassword_;
};

// Registry of hash classes: entries "Name=Category" in registration order.
using THashRegistryEntry = TClassRegistryEntry<THashClass>;
bool RegisterHashClass(const THashClass* cls, std::string_view name, std::string_view category);
std::vector<THashRegistryEntry> HashClassList();
const THashClass& DefaultHashClass();

// Finds a class by its name without the "THash_" prefix ("RipeMD256"), case-insensitively.
const THashClass* FindHashClass(std::string_view shortName);

}  // namespace qvx
