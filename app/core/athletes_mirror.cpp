#include "app/core/athletes_mirror.h"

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

void TAthletesMirror::CopyFrom(const TDataSet& athletes) {
    mirror_.FieldByName("code").SetValue(athletes.FieldByName("Code").Value());
    mirror_.FieldByName("LastFirst").SetValue(athletes.FieldByName("LastFirst").Value());
    mirror_.FieldByName("firstLast").SetValue(athletes.FieldByName("FirstLast").Value());
}

void TAthletesMirror::Add(const TDataSet& athletes) {
    mirror_.Insert();
    try {
        CopyFrom(athletes);
        mirror_.Post();
    } catch (...) {
        mirror_.Cancel();
        throw;
    }
}

void TAthletesMirror::Update(const TDataSet& athletes) {
    if (!Find(athletes.FieldByName("Code").AsInteger())) {
        Add(athletes);
        return;
    }
    mirror_.Edit();
    try {
        CopyFrom(athletes);
        mirror_.Post();
    } catch (...) {
        mirror_.Cancel();
        throw;
    }
}

bool TAthletesMirror::Remove(int32_t code) {
    if (!Find(code)) return false;
    mirror_.Delete();
    return true;
}

bool TAthletesMirror::Find(int32_t code) {
    return mirror_.Locate("code", Variant(code), {});
}

void TAthletesMirror::Fill(TDataSet& athletes) {
    ControlsOff mirrorOff(mirror_);
    ControlsOff athletesOff(athletes);
    for (athletes.First(); !athletes.Eof(); athletes.Next()) Add(athletes);
}

}  // namespace qvx::app
