// The athletes mirror: the in-memory table "AthletesSorted" that holds one
// row per athlete (its code and both display strings) and lists the athletes
// in the results windows' combos, searched by name without regard to case.
// It is built from Athletes at every start and kept in step by every window
// that creates, changes or deletes an athlete.
//
// Rows are found by code, never by the mirror's position: the combos move
// the mirror's current row, and its case-insensitive order is not that of
// the Athletes window. Values are copied as they are, so an empty display
// string stays empty (null).
#pragma once

#include <cstdint>
#include <string>

namespace qvx {
class TDataSet;
class TField;
class TQVXTable;
}  // namespace qvx

namespace qvx::app {

class TAthletesMirror {
  public:
    // The mirror must be open.
    explicit TAthletesMirror(TQVXTable& mirror) : mirror_(mirror) {}

    // Adds the athlete the Athletes dataset stands on: insert a row, copy
    // Code to code, LastFirst to LastFirst and FirstLast to firstLast, post.
    void Add(const TDataSet& athletes);
    // Adds a row with the values given (an athlete just posted, whatever row
    // the Athletes component stands on now).
    void Add(int32_t code, const std::string& lastFirst, const std::string& firstLast);
    // Puts the display strings of the athlete the Athletes dataset stands on
    // into its mirror row; adds the row when there is none.
    void Update(const TDataSet& athletes);
    // Removes the row of the code; false when there is none.
    bool Remove(int32_t code);
    // Stands on the row of the code; false when there is none (the mirror's
    // position is then undefined).
    bool Find(int32_t code);

    // Adds every athlete from the table's first row to its last, in the
    // table's order (the table ends past its last row), holding the table's
    // shared lock for the whole walk so that no row is locked on its own.
    // The mirror is expected empty, as it is right after it is defined.
    void Fill(TQVXTable& athletes);
    // Adds every athlete the table shows (its first row to its last, within
    // its range) that the mirror lacks; returns how many.
    int32_t AddMissing(TQVXTable& athletes);
    // Brings the mirror to exactly the athletes of the table, read as Fill
    // reads it: a missing athlete is added, changed display strings are put
    // right, a row whose athlete is no longer stored is removed; rows that
    // are right are not written. The athlete the mirror stood on stays its
    // current row while it is still there. Returns the rows written.
    int32_t Merge(TQVXTable& athletes);

  private:
    // The fields a mirror row is copied from and to.
    struct Fields {
        Fields(const TDataSet& athletes, const TDataSet& mirror);
        TField *Code, *LastFirst, *FirstLast;
        TField *MirrorCode, *MirrorLastFirst, *MirrorFirstLast;
    };
    static void Copy(const Fields& fields);
    // Copies the athlete into the mirror's row being inserted or edited and
    // posts it; a failure cancels the row and passes on.
    void CopyAndPost(const Fields& fields);
    void Insert(const Fields& fields);
    // Puts the athlete into its row, or a new row when there is none.
    void Update(const Fields& fields);
    // Walks the table from its first row to its last under its shared lock.
    template <typename Visit>
    static void WalkLocked(TQVXTable& athletes, Visit&& visit);

    TQVXTable& mirror_;
};

}  // namespace qvx::app
