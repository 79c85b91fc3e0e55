/*
 * Supplies expressions with sub-queries and with tables read for their last autoinc value. Each
 * request builds a new object and hands it to the caller, so an opened table stays open as long as
 * the caller keeps its wrapper.
 */
#include "engine/sql/sql_query_services.h"

#include <memory>
#include <string>
#include <string_view>

#include "engine/access/query_component.h"
#include "engine/access/table_component.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/types.h"
#include "engine/sql/sql_subquery.h"

namespace qvx {

namespace {

// The table stays open from the node's parse until the node goes.
class TQVXAutoIncTable : public IQVXAutoIncTable {
  public:
    explicit TQVXAutoIncTable(std::unique_ptr<TQVXTable> table) : table_(std::move(table)) {}
    ~TQVXAutoIncTable() override {
        // An exception leaving a destructor would end the program, so a failed Close is swallowed.
        try {
            table_->Close();
        } catch (...) {
        }
    }
    uint8_t FieldType(std::string_view fieldName) override {
        const TQVXAdvFieldDef* def = table_->AdvFieldDefs().Find(fieldName);
        // An unknown column gives 0, not an error.
        return def != nullptr ? def->DataType : 0;
    }
    int64_t GetLastAutoInc(std::string_view fieldName) override {
        return table_->GetLastAutoInc(std::string(fieldName));
    }

  private:
    std::unique_ptr<TQVXTable> table_;
};

}  // namespace

std::unique_ptr<IQVXSubQuery> TQVXSQLQueryServices::PrepareSubQuery(
    const std::string& sql, const std::string& databaseName, const std::string& sessionName,
    bool inMemory, const TQVXSQLParams* params) {
    return std::make_unique<TQVXSQLSubQuery>(
        PrepareNestedQuery(sql, databaseName, sessionName, inMemory, params));
}

std::unique_ptr<IQVXAutoIncTable> TQVXSQLQueryServices::OpenAutoIncTable(
    const std::string& databaseName, const std::string& sessionName, const std::string& tableName,
    bool inMemory) {
    auto table = std::make_unique<TQVXTable>(nullptr);
    table->SetDatabaseName(databaseName);
    table->SetSessionName(sessionName);
    if (inMemory) table->SetInMemory(true);
    table->SetTableName(tableName);
    table->SetReadOnly(true);
    // Open comes after the names and modes it works from; if it throws, the unique_ptr frees the
    // table and no wrapper is made.
    table->Open();
    return std::make_unique<TQVXAutoIncTable>(std::move(table));
}

TQVXSQLQueryServices& SQLQueryServicesInstance() {
    // Built on the first call and kept until program exit, so the pointer InstallSQLProcessor
    // registers stays valid.
    static TQVXSQLQueryServices services;
    return services;
}

}  // namespace qvx
