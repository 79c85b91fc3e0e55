// A flag that takes a value for as long as a scope lives and gets its former
// value back when the scope ends, also on failure.
#pragma once

namespace qvx {

class TScopedFlag {
  public:
    TScopedFlag(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
    ~TScopedFlag() { flag_ = saved_; }
    TScopedFlag(const TScopedFlag&) = delete;
    TScopedFlag& operator=(const TScopedFlag&) = delete;

  private:
    bool& flag_;
    bool saved_;
};

}  // namespace qvx
