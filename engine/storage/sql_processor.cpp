#include "engine/storage/sql_processor.h"

#include "platform/text/collation.h"

namespace qvx {

TQVXSQLProcessor::TQVXSQLProcessor(TQVXQuery* query)
    : Query(query), Params(std::make_unique<TQVXSQLParams>()) {}

TQVXSQLProcessor::~TQVXSQLProcessor() = default;

TQVXCursor* TQVXSQLProcessor::ExecSQL() {
    ParamsChanged = false;
    const int32_t hash = Params->GetCount() > 0 ? static_cast<int32_t>(Params->GetHash()) : 0;
    // A hash that moved means new values; an equal hash only probably means
    // the same ones, which the values themselves confirm.
    if (!ParseNeeded && (hash != ParamsHash || ValuesDifferFromLastRun())) RebindParams();
    ParamsHash = hash;
    KeepValuesOfThisRun();
    RowsAffected = 0;
    return nullptr;
}

void TQVXSQLProcessor::RebindParams() {
    ParamsChanged = true;
}

void TQVXSQLProcessor::SetSQL(const char* text) {
    SQL = text ? std::string(text) : std::string();
}

bool TQVXSQLProcessor::ValuesDifferFromLastRun() const {
    if (static_cast<size_t>(Params->GetCount()) != lastValues_.size()) return true;
    for (int32_t i = 0; i < Params->GetCount(); ++i) {
        const TQVXSQLParam& now = Params->GetParam(i);
        const TQVXSQLParam& last = *lastValues_[static_cast<size_t>(i)];
        if (CollateAnsi(now.Name(), last.Name(), true) != 0 || !now.SameHashedValue(last))
            return true;
    }
    return false;
}

void TQVXSQLProcessor::KeepValuesOfThisRun() {
    // The copies of the last run are reused (Assign replaces a value whole).
    lastValues_.resize(static_cast<size_t>(Params->GetCount()));
    for (int32_t i = 0; i < Params->GetCount(); ++i) {
        std::unique_ptr<TQVXSQLParam>& copy = lastValues_[static_cast<size_t>(i)];
        if (!copy) copy = std::make_unique<TQVXSQLParam>();
        copy->Assign(Params->GetParam(i), true);
    }
}

}  // namespace qvx
