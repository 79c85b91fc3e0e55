// Deleting result rows with their relay teams. No foreign key ties a relay
// row to its result row, so every deletion of result rows deletes the
// RelayDetails rows of the same key (HGNo for HeatGroupNo, the same Cnt) in
// the same transaction: a relay team never outlives its row, and never
// reappears under a later heat that takes the same key.
//
// The rows are deleted through components of their own (own_table.h), so a
// range or filter a window left on the shared components neither hides a row
// nor is disturbed; the shared ResultsDetails and RelayDetails are read again
// once the deletion's transaction ends (own_table.h).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "app/core/heat_key.h"

namespace qvx::app {

class TDataMDL;
class THeatClaims;

// The refusal of a result row's deletion while another running copy of the
// program enters the row's heat in Add New Results.
inline constexpr std::string_view kRowInOtherCopyMessage =
    "This result belongs to a heat that is being entered in another copy of the program.\r\n"
    "It was not deleted; save or cancel the heat there first.";

// Each deletion below is whole or nothing: a row or relay team another
// session holds for a change refuses it with ERecordBusyError.

// Deletes every result row of the heat and every relay row of the heat.
// Returns the number of result rows deleted.
int32_t DeleteHeatRows(TDataMDL& module, const THeatKey& heat);

// Deletes the result rows of the heat numbered in cnts (numbers with no
// stored row are skipped) and their relay rows. Returns the number of
// result rows deleted.
int32_t DeleteResultRows(TDataMDL& module, const THeatKey& heat, const std::set<int32_t>& cnts);

// Deletes the relay teams of the heat numbered in cnts whose result row is
// not stored (left behind by a program that deleted the row alone), in one
// transaction.
void DeleteTeamsWithoutRow(TDataMDL& module, const THeatKey& heat, const std::set<int32_t>& cnts);

// The rows' navigator's Delete, after "Delete record?", begins here: a
// pending change of the shared ResultsDetails is cancelled (a row being
// inserted is so dropped, and nothing else is to be deleted: nullopt), and
// the key of the stored row it then stands on is returned (nullopt when it
// shows none).
std::optional<std::pair<THeatKey, int32_t>> StoredRowToDelete(TDataMDL& module);

// Deletes the result row of the heat numbered cnt with its relay team, in
// one transaction, under the heat's claim (taken through claims, and left
// there for the caller to release) so that no other copy starts entering
// the heat meanwhile. Refused with nothing deleted: kRowInOtherCopyMessage
// is returned when another copy enters the heat. When the row the shared
// ResultsDetails shows (the row numbered cnt) is no longer stored as shown
// (another copy deleted the row, or moved it under another key, or stored
// another row in its place or under its key, or changed it, since the
// window read it), no row is deleted (a team left without its row goes),
// kRecordDeletedMessage is returned and the shared ResultsDetails is read
// again, so that the screen shows what is stored. A heat being edited in the
// shared ResultsMaster stays so, with what was typed in it.
std::optional<std::string> DeleteResultRow(TDataMDL& module, THeatClaims& claims, const THeatKey& heat,
                                           int32_t cnt);

}  // namespace qvx::app
