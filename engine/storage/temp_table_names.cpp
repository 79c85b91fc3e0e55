/*
 * Joins the prefix, a drawn number and the current thread's ID, and draws again while a listed
 * table has the same name.
 */
#include "engine/storage/temp_table_names.h"

#include "engine/foundation/types.h"
#include "engine/storage/table_data.h"
#include "platform/os/clock.h"
#include "platform/os/system_random.h"

namespace qvx {

uint32_t DrawTemporaryTableNumber() {
    // The tick count can set bit 31 again, so the mask after the XOR is needed too.
    const uint32_t random = SystemRandom32() % 0x7FFFFFFFu;
    return (random ^ GetTickCount()) & 0x7FFFFFFFu;
}

std::string NewTemporaryTableName(TQVXDatabaseData& database,
                                  const std::function<uint32_t()>& drawNumber) {
    const std::string thread = std::to_string(GetCurrentThreadId());
    // Ends only on a free name, so a drawNumber passed in must not keep repeating a taken number.
    for (;;) {
        const uint32_t number = drawNumber ? drawNumber() : DrawTemporaryTableNumber();
        std::string name =
            std::string(kTemporaryTablePrefix) + std::to_string(number) + "-" + thread;
        const uint32_t hash = GetNameHash(name);
        bool taken = false;
        for (const TQVXTableData* table : database.TableDataListLocked())
            if (table && table->HasName(name, hash)) taken = true;
        if (!taken) return name;
    }
}

}  // namespace qvx
