#include "app/core/athletes_mirror.h"

#include <cstdint>

#include "engine/access/table_component.h"

namespace qvx::app {

namespace {

// Disables a dataset's controls for the life of the scope.
class ControlsOff {
  public:
    explicit ControlsOff(TDataSet& dataSet) : dataSet_(dataSet) { dataSet_.DisableControls(); }
    ~ControlsOff() { dataSet_.EnableControls(); }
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
    if (size != to.DataSize() || size <= 0 || size > static_cast<int32_t>(sizeof native)) {
        to.SetValue(from.Value());
        return;
    }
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
        mirror_.Cancel();
        throw;
    }
}

void TAthletesMirror::Insert(const Fields& fields) {
    mirror_.Insert();
    CopyAndPost(fields);
}

void TAthletesMirror::Add(const TDataSet& athletes) { Insert(Fields(athletes, mirror_)); }

void TAthletesMirror::Update(const TDataSet& athletes) {
    const Fields fields(athletes, mirror_);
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

void TAthletesMirror::Fill(TQVXTable& athletes) {
    ControlsOff mirrorOff(mirror_);
    ControlsOff athletesOff(athletes);
    const Fields fields(athletes, mirror_);
    athletes.LockTableShared();
    try {
        for (athletes.First(); !athletes.Eof(); athletes.Next()) Insert(fields);
    } catch (...) {
        athletes.UnlockTableShared();
        throw;
    }
    athletes.UnlockTableShared();
}

}  // namespace qvx::app
