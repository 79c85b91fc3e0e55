// The results-entry rules' tests: a started data module on a new results
// database (starting rows only) with a small fixture added through
// components of the test's own, so the shared components are untouched:
//
//   Games 14 "Northern Games" (heats), 15 "Southern Games" (a championship,
//   no heats).
//   Countries ARCADIA/ARC (results), CALDERA/CAL (results), DUNMORE/DUN
//   (athletes only), EMBERLY/EMB (nothing).
//   Athletes TAMSEL Orvin (ARC), ZELLER Ann (CAL), QUENNART Irsela (DUN; a
//   relay member only).
//   Championships: Northern 2025 (games 14, heats), Northern 2026 (games 14,
//   none), Southern 2025 (games 15, none).
//   Heats of Northern 2025: the 100M of category 1, round 1, heat 1, with
//   rows 1 TAMSEL and 2 ZELLER; the 4X100 of category 2, round 1, heat 1,
//   with rows 1 ARC and 2 CAL, each with a relay team running for its
//   row's country (TAMSEL in ARC's, QUENNART in CAL's).
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "app/core/heat_key.h"
#include "app/core/live_settings.h"
#include "app/core/own_table.h"
#include "app/core/tests/app_core_test_support.h"
#include "engine/access/table_component.h"

namespace qvx::app::testing {

class EntryTest : public AppCoreTest {
  protected:
    using Values = std::initializer_list<std::pair<const char*, Variant>>;

    // Appends a row through a component of the test's own; returns the
    // field's value after the post (the code of a new row).
    static int32_t AddRow(const char* table, Values values, const char* returned = nullptr) {
        TOwnTable own(table, "");
        own->Append();
        for (const auto& [field, value] : values) own->FieldByName(field).SetValue(value);
        own->Post();
        return returned ? own->FieldByName(returned).AsInteger() : 0;
    }
    // Rows of a table through a component of the test's own.
    static int32_t CountRows(const char* table) {
        TOwnTable own(table, "");
        return own->RecordCount();
    }
    static THeatKey Key(int32_t games, int32_t championship, int32_t category, const char* event,
                        int32_t round, int32_t heat) {
        return THeatKey{games, championship, category, event, round, heat};
    }
    static void AddHeat(const THeatKey& key) {
        TOwnTable own("ResultsMaster", "");
        own->Append();
        PutHeatKey(*own, key);
        own->Post();
    }
    static void AddResult(const THeatKey& key, int32_t cnt, int32_t country, int32_t athlete = 0,
                          const char* mark = nullptr) {
        TOwnTable own("ResultsDetails", "");
        own->Append();
        PutHeatKey(*own, key);
        own->FieldByName("Cnt").SetAsInteger(cnt);
        own->FieldByName("Position").SetAsInteger(cnt);
        own->FieldByName("Country").SetAsInteger(country);
        if (athlete != 0) own->FieldByName("Athlete").SetAsInteger(athlete);
        if (mark != nullptr) own->FieldByName("Score").SetAsString(mark);
        own->Post();
    }
    static void AddRelay(const THeatKey& key, int32_t cnt, int32_t athlete1, int32_t country1) {
        TOwnTable own("RelayDetails", "");
        own->Append();
        PutHeatKey(*own, key);
        own->FieldByName("Cnt").SetAsInteger(cnt);
        own->FieldByName("No").SetAsInteger(1);
        own->FieldByName("Athlete1").SetAsInteger(athlete1);
        own->FieldByName("Country1").SetAsInteger(country1);
        own->Post();
    }
    static int32_t AddAthlete(const char* last, const char* first, int32_t country,
                              int32_t category) {
        return AddRow("Athletes",
                      {{"LastName", Variant(last)},
                       {"FirstName", Variant(first)},
                       {"LastFirst", Variant(std::string(last) + ", " + first)},
                       {"FirstLast", Variant(std::string(first) + ", " + last)},
                       {"Country", Variant(country)},
                       {"Category", Variant(category)}},
                      "Code");
    }

    // Starts the module on the fixture; the shared tables and the mirror
    // see it.
    TDataMDL& StartOnFixture() {
        Start();
        AddRow("Games", {{"Code", Variant(14)}, {"Game", Variant("Northern Games")}});
        AddRow("Games", {{"Code", Variant(15)}, {"Game", Variant("Southern Games")}});
        arc_ = AddRow("Countries", {{"Country", Variant("ARCADIA")}, {"Abbrv", Variant("ARC")}}, "Code");
        cal_ = AddRow("Countries", {{"Country", Variant("CALDERA")}, {"Abbrv", Variant("CAL")}}, "Code");
        dun_ = AddRow("Countries", {{"Country", Variant("DUNMORE")}, {"Abbrv", Variant("DUN")}}, "Code");
        emb_ = AddRow("Countries", {{"Country", Variant("EMBERLY")}, {"Abbrv", Variant("EMB")}}, "Code");
        tamsel_ = AddAthlete("TAMSEL", "Orvin", arc_, 1);
        zeller_ = AddAthlete("ZELLER", "Ann", cal_, 2);
        quennart_ = AddAthlete("QUENNART", "Irsela", dun_, 2);
        auto championship = [](int32_t games, int32_t no, const char* title) {
            return AddRow("Championship", {{"Games", Variant(games)}, {"No", Variant(no)},
                                           {"SerNo", Variant(1)}, {"Title", Variant(title)}},
                          "Code");
        };
        north25_ = championship(14, 1, "Northern 2025");
        north26_ = championship(14, 2, "Northern 2026");
        south25_ = championship(15, 1, "Southern 2025");
        sprint_ = Key(14, north25_, 1, "100M", 1, 1);
        relay_ = Key(14, north25_, 2, "4X100", 1, 1);
        AddHeat(sprint_);
        AddResult(sprint_, 1, arc_, tamsel_);
        AddResult(sprint_, 2, cal_, zeller_);
        AddHeat(relay_);
        AddResult(relay_, 1, arc_);
        AddRelay(relay_, 1, tamsel_, arc_);
        AddResult(relay_, 2, cal_);
        AddRelay(relay_, 2, quennart_, cal_);
        // The shared components and the mirror as a start would have them.
        return Start();
    }

    TLiveSettings settings_;
    int32_t arc_ = 0, cal_ = 0, dun_ = 0, emb_ = 0;
    int32_t tamsel_ = 0, zeller_ = 0, quennart_ = 0;
    int32_t north25_ = 0, north26_ = 0, south25_ = 0;
    THeatKey sprint_, relay_;
};

}  // namespace qvx::app::testing
