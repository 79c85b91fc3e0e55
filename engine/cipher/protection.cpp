/*
 * Runs data through a protection and whatever is chained behind it, for buffers, streams, files
 * and strings. Files and strings are turned into streams and end in ProcessStream, which, like
 * ProcessBuffer, brackets its ProcessChunk calls between BeginAction and EndAction. The three
 * default hooks only pass the call down the chain, so a descendant adds its own work and calls the
 * base to reach the next link. Each link holds a counted reference to the next.
 */
#include "engine/cipher/protection.h"

#include <strings.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "engine/cipher/string_format.h"
#include "platform/os/secret.h"

namespace qvx {
namespace {

constexpr int32_t kWorkBufferSize = 4096;

// Runs EndAction when the scope ends, also when the processing failed; a
// failure already on its way out wins over one raised by EndAction.
class ActionScope {
  public:
    ActionScope(TProtection& p, TProtectionAction action) : p_(p), action_(action) {}
    ~ActionScope() noexcept(false) {
        try {
            p_.EndAction(action_);
        } catch (...) {
            // While an exception unwinds the scope, the count is above the one stored at
            // construction and the new failure is dropped; throwing it then would end the program.
            // Equal counts mean a normal exit, where it may leave.
            if (std::uncaught_exceptions() == pending_) throw;
        }
    }

  private:
    TProtection& p_;
    TProtectionAction action_;
    int pending_ = std::uncaught_exceptions();
};

std::string Trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace

TProtection::TProtection(TProtection* chained) {
    SetChained(chained);
}

TProtection::~TProtection() {
    if (chained_) std::exchange(chained_, nullptr)->Release();
}

int32_t TProtection::Release() {
    int32_t count = --refCount_;
    // Nothing may touch a member after the delete, hence the local count.
    if (count == 0) delete this;
    return count;
}

void TProtection::SetChained(TProtection* value) {
    if (value == chained_) return;
    // Walks the new chain before anything changes, so a refused link leaves the old one in place.
    // Given A chained to B, B.SetChained(A) meets B again and throws, as does linking an object to
    // itself.
    for (TProtection* p = value; p; p = p->chained_)
        if (p == this)
            throw EProtection("Circular Protection detected, Protection Object is invalid.");
    // The new link is counted before the old one is released: in this -> B -> C, setting C
    // releases B, which may hold the only other reference to C.
    if (value) value->AddRef();
    if (TProtection* old = std::exchange(chained_, value)) old->Release();
}

void TProtection::BeginAction(TProtectionAction action) {
    if (chained_) chained_->BeginAction(action);
}

void TProtection::EndAction(TProtectionAction action) {
    if (chained_) chained_->EndAction(action);
}

void TProtection::ProcessChunk(void* buffer, int32_t size, TProtectionAction action) {
    if (chained_) chained_->ProcessChunk(buffer, size, action);
}

int32_t TProtection::ProcessBuffer(void* buffer, int32_t size, TProtectionAction action) {
    BeginAction(action);
    // Built only after BeginAction has returned, so a BeginAction that throws is not followed by
    // EndAction.
    ActionScope scope(*this, action);
    ProcessChunk(buffer, size, action);
    return size;
}

void TProtection::ProcessStream(TByteStream* source, TByteStream* dest, int32_t dataSize,
                                TProtectionAction action) {
    if (!source) return;
    if (!dest) dest = source;
    // A negative size means the whole source from its start; otherwise work begins at the current
    // position.
    if (dataSize < 0) {
        dataSize = static_cast<int32_t>(std::min<int64_t>(source->Size(), INT32_MAX));
        source->Seek(0);
    }
    BeginAction(action);
    ActionScope scope(*this, action);
    std::vector<uint8_t> work(kWorkBufferSize, 0);
    // Declared after work so that it runs while the vector still exists, on exceptions too.
    struct Wipe {
        std::vector<uint8_t>& w;
        ~Wipe() { SecureZero(w.data(), w.size()); }
    } wipe{work};

    int32_t remaining = dataSize;
    if (action == actCalculate) {
        while (remaining > 0) {
            int32_t n = source->Read(work.data(), std::min(remaining, kWorkBufferSize));
            if (n <= 0) break;
            ProcessChunk(work.data(), n, action);
            remaining -= n;
        }
        return;
    }
    // Source and dest may be one stream with a single position, so each side keeps its own and
    // seeks before use. In place, 10000 bytes are read and written back as 4096, 4096 and 1808.
    int64_t readPos = source->Position();
    int64_t writePos = dest->Position();
    while (remaining > 0) {
        source->Seek(readPos);
        int32_t n = source->Read(work.data(), std::min(remaining, kWorkBufferSize));
        readPos = source->Position();
        if (n <= 0) break;
        ProcessChunk(work.data(), n, action);
        dest->Seek(writePos);
        dest->Write(work.data(), n);
        writePos = dest->Position();
        remaining -= n;
    }
}

void TProtection::ProcessFile(const std::string& sourceName, const std::string& destName,
                              TProtectionAction action) {
    // A blank destination means overwriting the source, except for actCalculate, which writes
    // nothing and can open the file read-only.
    bool inPlace = strcasecmp(sourceName.c_str(), destName.c_str()) == 0 ||
                   (Trimmed(destName).empty() && action != actCalculate);
    if (inPlace) {
        TFileByteStream file(sourceName, TFileByteStream::OpenMode::ReadWrite);
        ProcessStream(&file, &file, -1, action);
        return;
    }
    TFileByteStream source(sourceName, TFileByteStream::OpenMode::Read);
    if (action == actCalculate) {
        ProcessStream(&source, nullptr, -1, action);
        return;
    }
    TFileByteStream dest(destName, TFileByteStream::OpenMode::Create);
    ProcessStream(&source, &dest, -1, action);
    dest.SetSize(dest.Position());
}

std::string TProtection::ProcessString(std::string_view source, TProtectionAction action,
                                       int32_t formatId) {
    if (source.empty()) return {};
    // Text formatting is always the outer layer: decoding removes it before processing, and the
    // other actions add it afterwards.
    std::string bytes =
        action == actDecode
            ? DecodeStringFormat(source.data(), static_cast<int32_t>(source.size()), formatId)
            : std::string(source);
    TMemoryByteStream stream(bytes);
    SecureZero(bytes.data(), bytes.size());
    ProcessStream(&stream, &stream, -1, action);
    if (action == actDecode) return stream.Bytes();
    return EncodeStringFormat(stream.Bytes().data(), static_cast<int32_t>(stream.Size()), formatId);
}

}  // namespace qvx
