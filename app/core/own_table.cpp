#include "app/core/own_table.h"

#include "app/core/data_module.h"
#include "engine/access/database_component.h"
#include "engine/access/table_component.h"

namespace qvx::app {

namespace {

// A rule's own table component: once it has posted or deleted a row, the
// data module learns of it when the component goes (own_table.h).
class TOwnTableComponent final : public TQVXTable {
  public:
    using TQVXTable::TQVXTable;
    ~TOwnTableComponent() override {
        try {
            if (writtenTo_ != nullptr) writtenTo_->TableWrittenAside(TableName());
        } catch (...) {
            // The shared component shows what it showed; its next move reads again.
        }
    }

  protected:
    void DoAfterPost() override {
        Written();
        TQVXTable::DoAfterPost();
    }
    void DoAfterDelete() override {
        Written();
        TQVXTable::DoAfterDelete();
    }

  private:
    // The module is the owner of the database component the table uses;
    // found while the table is open (its database link goes when it closes).
    void Written() {
        if (writtenTo_ == nullptr && Database() != nullptr)
            writtenTo_ = dynamic_cast<TDataMDL*>(Database()->Owner());
    }

    TDataMDL* writtenTo_ = nullptr;
};

// A component of the results database's table on the index, opened.
void OpenOnResults(TQVXTable& table, const std::string& tableName, const std::string& indexName) {
    table.SetDatabaseName(std::string(kResultsDatabaseName));
    table.SetTableName(tableName);
    table.SetIndexName(indexName);
    table.Open();
}

}  // namespace

TOwnTable::TOwnTable(const std::string& tableName, const std::string& indexName)
    : table_(std::make_unique<TOwnTableComponent>(nullptr)) {
    OpenOnResults(*table_, tableName, indexName);
}

TQVXTable& OpenOwnTable(TComponent& owner, const char* tableName, const char* indexName) {
    auto* table = new TOwnTableComponent(&owner);  // owner frees it
    OpenOnResults(*table, tableName, indexName);
    return *table;
}

TOwnTable::~TOwnTable() {
    try {
        table_->Close();
    } catch (...) {
    }
}

void RefreshIfBrowsing(TQVXTable& table) {
    if (table.Active() && table.State() == dsBrowse) table.Refresh();
}

}  // namespace qvx::app
