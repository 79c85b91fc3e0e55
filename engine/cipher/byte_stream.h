// The small byte streams the cipher library processes and keeps state in.
// The engine's own streams live a layer up; these cover memory and plain files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvx {

class TByteStream {
  public:
    virtual ~TByteStream() = default;
    // Reads up to count bytes at the position; returns the bytes read.
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    // Writes count bytes at the position, growing the stream; returns the bytes written.
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    virtual void Seek(int64_t position) = 0;
    virtual int64_t Position() const = 0;
    virtual int64_t Size() const = 0;
    virtual void SetSize(int64_t size) = 0;
};

class TMemoryByteStream : public TByteStream {
  public:
    TMemoryByteStream() = default;
    explicit TMemoryByteStream(std::string_view bytes) : bytes_(bytes) {}
    ~TMemoryByteStream() override;

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    void Seek(int64_t position) override { position_ = position < 0 ? 0 : position; }
    int64_t Position() const override { return position_; }
    int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
    void SetSize(int64_t size) override;

    const std::string& Bytes() const { return bytes_; }

  private:
    std::string bytes_;
    int64_t position_ = 0;
};

// A plain file; throws std::system_error when it cannot be opened.
class TFileByteStream : public TByteStream {
  public:
    enum class OpenMode { Read, ReadWrite, Create };
    TFileByteStream(const std::string& name, OpenMode mode);
    ~TFileByteStream() override;
    TFileByteStream(const TFileByteStream&) = delete;
    TFileByteStream& operator=(const TFileByteStream&) = delete;

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    void Seek(int64_t position) override { position_ = position < 0 ? 0 : position; }
    int64_t Position() const override { return position_; }
    int64_t Size() const override;
    void SetSize(int64_t size) override;

  private:
    int fd_ = -1;
    int64_t position_ = 0;
};

}  // namespace qvx
