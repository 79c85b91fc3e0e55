// The lock and options editors of a database component: the tries and sleep
// for the database file's lock bytes and the table locks' wait budget, and the
// options a new database file is created with (after a connect, the open
// file's values).
//
// Their setters clamp or ignore a value out of range and never raise.
// GetLockParams / GetOptions hand the values to a new local session;
// SetOptions takes the values a connected session read from its file as they
// are, without the setters' clamps.
#pragma once

#include <cstdint>
#include <string>

#include "platform/data/component.h"

namespace qvx {

class TQVXLockParamsEditor : public TPersistent {
  public:
    static constexpr int32_t kDefaultRetryCount = 20000;
    static constexpr int32_t kDefaultDelay = 16;

    std::string ClassName() const override { return "TQVXLockParamsEditor"; }
    // Copies both values from another lock editor; any other source is the
    // framework's conversion error.
    void Assign(const TPersistent& source) override;

    int32_t RetryCount() const { return retryCount_; }
    // A value of 0 or less is ignored.
    void SetRetryCount(int32_t value);
    // Milliseconds.
    int32_t Delay() const { return delay_; }
    // A negative value is ignored.
    void SetDelay(int32_t value);

    void GetLockParams(int32_t& retryCount, int32_t& delay) const;

  private:
    int32_t retryCount_ = kDefaultRetryCount;
    int32_t delay_ = kDefaultDelay;
};

class TQVXOptionsEditor : public TPersistent {
  public:
    static constexpr int32_t kMaxMaxSessionCount = 1000000;
    static constexpr int32_t kMinPageSize = 128;
    static constexpr int32_t kMaxPageSize = 65535;
    static constexpr int32_t kMinExtentPageCount = 4;
    static constexpr int32_t kMaxExtentPageCount = 100;
    static constexpr int32_t kMaxRandomSearchRetryCount = 100;
    static constexpr int32_t kDefaultPageSize = 4096;
    static constexpr int32_t kDefaultExtentPageCount = 8;
    static constexpr int32_t kDefaultRandomSearchRetryCount = 10;

    TQVXOptionsEditor();

    std::string ClassName() const override { return "TQVXOptionsEditor"; }
    // Copies the four values from another options editor without the clamps;
    // any other source is the framework's conversion error.
    void Assign(const TPersistent& source) override;

    int32_t MaxSessionCount() const { return maxSessionCount_; }
    // 0 or less gives 1; above 1,000,000 gives 1,000,000.
    void SetMaxSessionCount(int32_t value);
    int32_t PageSize() const { return pageSize_; }
    // Bytes; below 128 gives 128, above 65,535 gives 65,535.
    void SetPageSize(int32_t value);
    int32_t ExtentPageCount() const { return extentPageCount_; }
    // Below 4 gives 4; above 100 gives 100.
    void SetExtentPageCount(int32_t value);
    int32_t RandomSearchRetryCount() const { return randomSearchRetryCount_; }
    // 0 or less gives 1; above 100 gives 100.
    void SetRandomSearchRetryCount(int32_t value);

    void GetOptions(int32_t& maxSessionCount, int32_t& pageSize, int32_t& extentPageCount,
                    int32_t& randomSearchRetryCount) const;
    // Takes the four values as they are (no clamps).
    void SetOptions(int32_t maxSessionCount, int32_t pageSize, int32_t extentPageCount,
                    int32_t randomSearchRetryCount);

  private:
    int32_t maxSessionCount_;
    int32_t pageSize_ = kDefaultPageSize;
    int32_t extentPageCount_ = kDefaultExtentPageCount;
    int32_t randomSearchRetryCount_ = kDefaultRandomSearchRetryCount;
};

}  // namespace qvx
