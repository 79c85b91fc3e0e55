// TProtection: the common base of the library's generators, hashes and ciphers:
// counted ownership, a chain of further protections and generic processing.
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "engine/cipher/byte_stream.h"

namespace qvx {

enum TProtectionAction : uint8_t { actEncode, actDecode, actScramble, actCalculate, actWipe };

using TProtectionActions = uint8_t;  // one bit per action
constexpr TProtectionActions ActionBit(TProtectionAction a) {
    return uint8_t(1u << a);
}
constexpr TProtectionActions kAllActions = 0x1F;

class EProtection : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Counted reference to a protection (or a descendant).
template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    explicit Ref(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    Ref(const Ref& o) : Ref(o.p_) {}
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
    Ref(const Ref<U>& o) : Ref(static_cast<T*>(o.get())) {}
    template <class U>
    Ref(Ref<U>&& o) noexcept : p_(o.Detach()) {}
    ~Ref() { reset(); }
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    void reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Hands the counted reference over to the caller.
    T* Detach() { return std::exchange(p_, nullptr); }

  private:
    T* p_ = nullptr;
};

// Protections are created on the heap and owned by counted references; an
// object destroys itself when its count returns to 0.
template <class T, class... A>
Ref<T> MakeRef(A&&... args) {
    return Ref<T>(new T(std::forward<A>(args)...));
}

class TProtection {
  public:
    explicit TProtection(TProtection* chained = nullptr);
    TProtection(const TProtection&) = delete;
    TProtection& operator=(const TProtection&) = delete;

    int32_t AddRef() { return ++refCount_; }
    // Returns the new count; at 0 the object is destroyed.
    int32_t Release();
    int32_t RefCount() const { return refCount_; }

    // The class's name, as the library reports it ("TCipher_Rijndael").
    virtual const char* ClassName() const { return "TProtection"; }

    TProtection* GetChained() const { return chained_; }
    // Raises EProtection when the chain would lead back to this object.
    void SetChained(TProtection* value);

    TProtectionActions AllowedActions = kAllActions;
    bool Allows(TProtectionAction a) const { return (AllowedActions & ActionBit(a)) != 0; }

    virtual void BeginAction(TProtectionAction action);
    virtual void EndAction(TProtectionAction action);
    // Processes the buffer in place.
    virtual void ProcessChunk(void* buffer, int32_t size, TProtectionAction action);
    virtual void ProcessStream(TByteStream* source, TByteStream* dest, int32_t dataSize,
                               TProtectionAction action);
    virtual void ProcessFile(const std::string& sourceName, const std::string& destName,
                             TProtectionAction action);
    virtual std::string ProcessString(std::string_view source, TProtectionAction action,
                                      int32_t formatId);
    virtual int32_t ProcessBuffer(void* buffer, int32_t size, TProtectionAction action);

  protected:
    virtual ~TProtection();

  private:
    std::atomic<int32_t> refCount_{0};
    TProtection* chained_ = nullptr;  // holds a counted reference
};

}  // namespace qvx
