// Keeps the athletes mirror in step with the athletes other instances of the
// program add to (or delete from) the same file: the mirror is filled once at
// start, and an athlete another instance added since would be missing from
// the results windows' athlete lists (and be typed again, created twice).
//
// The database file's change counter (its data part, which every commit of
// data pages by any process raises) tells when anything may have changed: as
// long as it reads what it read last time, nothing is read. Once it moved
// (a commit of any table, this process's own included), a few reads tell
// whether Athletes gained or lost rows: athletes whose code is above the
// mirror's highest are added; when the mirror then still holds another
// number of rows than the table, the mirror is compared with the whole table
// and put right (TAthletesMirror::Merge). A whole comparison reads every
// athlete, so it is kept for that case.
//
// An athlete another instance renamed keeps the name the mirror has until a
// whole comparison runs or the new name is typed (quick creation then finds
// the stored athlete and puts its row right). The counter's data part has
// 16 bits: exactly 65,536 commits between two calls would go unseen.
#pragma once

#include <cstdint>
#include <optional>

namespace qvx::app {

class TDataMDL;

class TAthletesMirrorSync {
  public:
    // The module must be started (connected, the mirror filled).
    explicit TAthletesMirrorSync(TDataMDL& module) : module_(module) {}

    // Puts the mirror in step when the file changed since the last call (at
    // the first call, always). A mirror that is being edited is left alone.
    // Returns whether the table was looked at.
    bool Sync();

  private:
    TDataMDL& module_;
    // The data part of the change counter when the mirror was last in step.
    std::optional<uint32_t> inStepAt_;
};

}  // namespace qvx::app
