#include "engine/storage/sql_processor.h"

namespace qvx {

TQVXSQLProcessor::TQVXSQLProcessor(TQVXQuery* query)
    : Query(query), Params(std::make_unique<TQVXSQLParams>()) {}

void TQVXSQLProcessor::ExecSQL() {
    ParamsChanged = false;
    const int32_t hash = Params->GetCount() > 0 ? static_cast<int32_t>(Params->GetHash()) : 0;
    if (!ParseNeeded && hash != ParamsHash) RebindParams();
    ParamsHash = hash;
    RowsAffected = 0;
}

void TQVXSQLProcessor::RebindParams() {
    ParamsChanged = true;
}

void TQVXSQLProcessor::SetSQL(const char* text) {
    SQL = text ? std::string(text) : std::string();
}

}  // namespace qvx
