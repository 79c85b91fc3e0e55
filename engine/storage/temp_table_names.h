// Names of the temporary tables of the "TEMP" database: "TEMPORARY_TABLE_",
// a random number, "-" and the creating thread's ID, drawn again until no
// open table of the database carries the name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/storage/database_data.h"

namespace qvx {

constexpr std::string_view kTemporaryDatabaseName = "TEMP";
constexpr std::string_view kTemporaryTablePrefix = "TEMPORARY_TABLE_";

// A number below 2^31 - 1 from the system's random source, mixed with the tick count.
uint32_t DrawTemporaryTableNumber();

// A name no open table of the database has. The caller holds the database's
// write lock, so that no other table can take the name before it is used.
// drawNumber replaces the random source (tests).
std::string NewTemporaryTableName(TQVXDatabaseData& database,
                                  const std::function<uint32_t()>& drawNumber = {});

}  // namespace qvx
