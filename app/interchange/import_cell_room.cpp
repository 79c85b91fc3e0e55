#include "app/interchange/import_cell_room.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "app/core/results_schema.h"
#include "app/interchange/interchange_text.h"

namespace qvx::app {
namespace {

// The smallest size of the named fields ({table, field}).
size_t RoomOf(std::initializer_list<std::pair<const char*, const char*>> fields) {
    size_t room = SIZE_MAX;
    for (const auto& [tableName, fieldName] : fields) {
        const TSchemaTable& table = ResultsTable(tableName);
        room = std::min(room, static_cast<size_t>(table.Fields[static_cast<size_t>(table.FieldNo(fieldName))].Size));
    }
    return room;
}

struct TRooms {
    size_t Wind = RoomOf({{"ResultsMaster", "Wind"}});
    size_t Mark = RoomOf({{"ResultsDetails", "Score"}});
    size_t Comments = RoomOf({{"ResultsDetails", "Comments"}});
    size_t Surname = RoomOf({{"Athletes", "LastName"}, {"LastNamesHlp", "LastName"}});
    size_t FirstNames = RoomOf({{"Athletes", "FirstName"}, {"FirstNamesHlp", "FirstName"}});
    size_t Country = RoomOf({{"Countries", "Country"}});
};

const TRooms& Rooms() {
    static const TRooms rooms;
    return rooms;
}

// The check of one cell: nullopt when text fits its room.
std::optional<TRefusedCell> CheckRoom(size_t column, const std::string& name,
                                      const std::string& text, size_t room) {
    if (CharCount(text) <= room) return std::nullopt;
    return TRefusedCell{column, name + " \"" + MessageValue(text) + "\" is longer than " +
                                    std::to_string(room) + " characters"};
}

// An athlete's names at lastColumn and the column after it, each against
// its own field; prefix names the member in the relay grid. Their display
// strings are not checked: names within their fields are taken whole, and
// display strings longer than theirs are cut as everywhere (athlete_names.h).
std::optional<TRefusedCell> CheckNames(const std::string& prefix, size_t lastColumn,
                                       const std::string& last, const std::string& first) {
    const TRooms& rooms = Rooms();
    if (auto cell = CheckRoom(lastColumn, prefix + "Last", last, rooms.Surname)) return cell;
    return CheckRoom(lastColumn + 1, prefix + "First", first, rooms.FirstNames);
}

}  // namespace

std::optional<TRefusedCell> LongResultsCell(const TResultsGridRow& row, bool individualEvent) {
    const TRooms& rooms = Rooms();
    if (auto cell = CheckRoom(kResWind, "Wind", row[kResWind], rooms.Wind)) return cell;
    if (individualEvent)
        if (auto cell = CheckNames("", kResLast, row[kResLast], row[kResFirst])) return cell;
    if (auto cell = CheckRoom(kResMark, "Mark", row[kResMark], rooms.Mark)) return cell;
    return CheckRoom(kResComments, "Comments", row[kResComments], rooms.Comments);
}

std::optional<TRefusedCell> LongRelayCell(const TRelayGridRow& row) {
    for (size_t m = 0; m < 4; ++m) {
        const size_t code = kRelMember + 3 * m;
        if (auto cell = CheckNames(std::string(kRelayGridTitles[code]) + " ", code + 1, row[code + 1], row[code + 2]))
            return cell;
    }
    return CheckRoom(kRelCountry, "Country", row[kRelCountry], Rooms().Country);
}

}  // namespace qvx::app
