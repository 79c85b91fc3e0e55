// Holds an object's access, BeginAccess(forWrite) ... EndAccess(), for one
// scope, also when an exception passes. Any object with those two calls (a
// page cache, a record manager) can be held this way. TQVXFetchRunScope does
// the same for a run of fetches, BeginFetchRun() ... EndFetchRun() (a record
// manager's or an index manager's).
#pragma once

namespace qvx {

template <class T>
class TQVXAccessScope {
  public:
    TQVXAccessScope(T& owner, bool forWrite) : Owner(owner) { Owner.BeginAccess(forWrite); }
    ~TQVXAccessScope() { Owner.EndAccess(); }
    TQVXAccessScope(const TQVXAccessScope&) = delete;
    TQVXAccessScope& operator=(const TQVXAccessScope&) = delete;

  private:
    T& Owner;
};

template <class T>
class TQVXFetchRunScope {
  public:
    explicit TQVXFetchRunScope(T& owner) : Owner(owner) { Owner.BeginFetchRun(); }
    ~TQVXFetchRunScope() { Owner.EndFetchRun(); }
    TQVXFetchRunScope(const TQVXFetchRunScope&) = delete;
    TQVXFetchRunScope& operator=(const TQVXFetchRunScope&) = delete;

  private:
    T& Owner;
};

}  // namespace qvx
