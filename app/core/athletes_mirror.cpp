/*
 * Copies athletes into the in-memory mirror through a set of field pointers that is looked up once
 * per operation and reads whatever row each dataset stands on. The bulk operations switch off the
 * controls of both datasets, walk the table under its shared lock and hand each athlete to Insert
 * or Update. Those open a mirror row, copy the values and post, and cancel the row when a step
 * fails. Moving the mirror never disturbs the athlete being read, since the two are separate
 * datasets.
 */
#include "app/core/athletes_mirror.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/access/table_component.h"

namespace qvx::app {

namespace {

// Disables a dataset's controls for the life of the scope.
class ControlsOff {
  public:
    explicit ControlsOff(TDataSet& dataSet) : dataSet_(dataSet) { dataSet_.DisableControls(); }
    ~ControlsOff() { dataSet_.EnableControls(); }
    // A copy would enable the controls a second time when it went out of scope.
    ControlsOff(const ControlsOff&) = delete;
    ControlsOff& operator=(const ControlsOff&) = delete;

  private:
    TDataSet& dataSet_;
};

}  // namespace

TAthletesMirror::Fields::Fields(const TDataSet& athletes, const TDataSet& mirror)
    : Code(&athletes.FieldByName("Code")),
      LastFirst(&athletes.FieldByName("LastFirst")),
      FirstLast(&athletes.FieldByName("FirstLast")),
      MirrorCode(&mirror.FieldByName("code")),
      MirrorLastFirst(&mirror.FieldByName("LastFirst")),
      MirrorFirstLast(&mirror.FieldByName("firstLast")) {}

namespace {

// The value of one field into another as the dataset holds it (a null as a
// null). The mirror's fields have the native forms of the athletes' (a
// 32-bit number; text of 50 characters, zero-terminated), so the bytes go
// across without a conversion; fields of other forms go through a variant.
void CopyValue(const TField& from, TField& to) {
    uint8_t native[64];
    const int32_t size = from.DataSize();
    // A code takes 4 bytes and a display string 51 with its terminator, so both fit the buffer;
    // unequal or larger sizes must not reach the raw copy.
    if (size != to.DataSize() || size <= 0 || size > static_cast<int32_t>(sizeof native)) {
        to.SetValue(from.Value());
        return;
    }
    // GetData gives false for a null, and the null pointer then clears the target instead of
    // storing leftover bytes.
    to.SetData(from.GetData(native) ? native : nullptr);
}

}  // namespace

void TAthletesMirror::Copy(const Fields& fields) {
    CopyValue(*fields.Code, *fields.MirrorCode);
    CopyValue(*fields.LastFirst, *fields.MirrorLastFirst);
    CopyValue(*fields.FirstLast, *fields.MirrorFirstLast);
}

void TAthletesMirror::CopyAndPost(const Fields& fields) {
    try {
        Copy(fields);
        mirror_.Post();
    } catch (...) {
        // Takes the mirror out of insert or edit mode, so that the next operation does not meet a
        // half-filled row.
        mirror_.Cancel();
        throw;
    }
}

void TAthletesMirror::Insert(const Fields& fields) {
    mirror_.Insert();
    CopyAndPost(fields);
}

void TAthletesMirror::Add(const TDataSet& athletes) { Insert(Fields(athletes, mirror_)); }

void TAthletesMirror::Add(int32_t code, const std::string& lastFirst,
                          const std::string& firstLast) {
    // The code is not looked for first; Update is the one that copes with a row already there.
    mirror_.Insert();
    try {
        mirror_.FieldByName("code").SetAsInteger(code);
        mirror_.FieldByName("LastFirst").SetAsString(lastFirst);
        mirror_.FieldByName("firstLast").SetAsString(firstLast);
        mirror_.Post();
    } catch (...) {
        mirror_.Cancel();
        throw;
    }
}

void TAthletesMirror::Update(const TDataSet& athletes) { Update(Fields(athletes, mirror_)); }

void TAthletesMirror::Update(const Fields& fields) {
    // Find moves only the mirror, so the athlete's fields still read the same row, and Edit below
    // opens the row just found.
    if (!Find(fields.Code->AsInteger())) {
        Insert(fields);
        return;
    }
    mirror_.Edit();
    CopyAndPost(fields);
}

bool TAthletesMirror::Remove(int32_t code) {
    if (!Find(code)) return false;
    mirror_.Delete();
    return true;
}

bool TAthletesMirror::Find(int32_t code) {
    return mirror_.Locate("code", Variant(code), {});
}

template <typename Visit>
void TAthletesMirror::WalkLocked(TQVXTable& athletes, Visit&& visit) {
    // Taken before the try block, so a lock that was refused is not released. The visitor must
    // leave the table's position alone, as Next goes on from it.
    athletes.LockTableShared();
    try {
        for (athletes.First(); !athletes.Eof(); athletes.Next()) visit();
    } catch (...) {
        athletes.UnlockTableShared();
        throw;
    }
    athletes.UnlockTableShared();
}

void TAthletesMirror::Fill(TQVXTable& athletes) {
    ControlsOff mirrorOff(mirror_);
    ControlsOff athletesOff(athletes);
    const Fields fields(athletes, mirror_);
    WalkLocked(athletes, [&] { Insert(fields); });
}

int32_t TAthletesMirror::AddMissing(TQVXTable& athletes) {
    ControlsOff mirrorOff(mirror_);
    ControlsOff athletesOff(athletes);
    const Fields fields(athletes, mirror_);
    int32_t added = 0;
    WalkLocked(athletes, [&] {
        // Leaves only this visit; the walk goes on with the next athlete.
        if (Find(fields.Code->AsInteger())) return;
        Insert(fields);
        ++added;
    });
    return added;
}

namespace {

// A display string as a field holds it: a null apart from an empty text.
struct MirroredText {
    // Must stay declared before Text, whose initializer reads it.
    bool Null = true;
    std::string Text;
    explicit MirroredText(const TField& field) : Null(field.IsNull()), Text(Null ? std::string() : field.AsString()) {}
    bool operator==(const MirroredText&) const = default;
};

struct MirroredNames {
    MirroredText LastFirst, FirstLast;
    bool operator==(const MirroredNames&) const = default;
};

}  // namespace

// The held map starts with every code in the mirror and loses each one met in the table, so what
// remains has no athlete. With 1, 2 and 3 in the mirror and 2 (renamed), 3 and 4 in the table, 2
// is updated, 4 inserted and 1 removed, and the result is 3.
int32_t TAthletesMirror::Merge(TQVXTable& athletes) {
    ControlsOff mirrorOff(mirror_);
    ControlsOff athletesOff(athletes);
    const Fields fields(athletes, mirror_);
    std::optional<int32_t> current;
    // Remembered by code, because the walks below move the mirror.
    if (!mirror_.IsEmpty()) current = fields.MirrorCode->AsInteger();
    // What the mirror holds now, by code.
    std::unordered_map<int32_t, MirroredNames> held;
    for (mirror_.First(); !mirror_.Eof(); mirror_.Next())
        held.emplace(fields.MirrorCode->AsInteger(),
                     MirroredNames{MirroredText(*fields.MirrorLastFirst), MirroredText(*fields.MirrorFirstLast)});
    int32_t written = 0;
    WalkLocked(athletes, [&] {
        const int32_t code = fields.Code->AsInteger();
        const auto mirrored = held.find(code);
        if (mirrored == held.end()) {
            Insert(fields);
            ++written;
            return;
        }
        const MirroredNames stored{MirroredText(*fields.LastFirst), MirroredText(*fields.FirstLast)};
        if (mirrored->second != stored) {
            Update(fields);
            ++written;
        }
        held.erase(mirrored);
    });
    // Removal waits for the end of the walk: only then is it known which codes the table lacks.
    for (const auto& [code, names] : held) written += Remove(code) ? 1 : 0;
    // Find itself restores the old row; the first row is the fallback when that athlete is gone.
    // Controls are still off here, so they come back on the final row.
    if (current && !Find(*current)) mirror_.First();
    return written;
}

}  // namespace qvx::app
