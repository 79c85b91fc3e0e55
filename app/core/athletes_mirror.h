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

    TQVXTable& mirror_;
};

}  // namespace qvx::app
