#include "app/core/data_module.h"

#include <cctype>
#include <stdexcept>
#include <utility>

#include "app/core/athletes_mirror.h"
#include "app/core/deleted_elsewhere.h"
#include "app/core/read_again.h"
#include "app/core/table_definitions.h"
#include "engine/access/database_component.h"
#include "engine/access/table_component.h"
#include "platform/data/data_source.h"
#include "platform/data/fields.h"

namespace qvx::app {

namespace {

std::string Key(std::string_view name) {
    std::string key(name);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// Tables whose fields are persistent objects named QVX<table><field>.
constexpr std::string_view kPersistentFieldTables[] = {"Events", "Countries", "ResultsMaster",
                                                       "ResultsDetails", "RelayDetails"};

struct LookupSpec {
    const char* Table;
    const char* Name;
    int32_t Size;
    const char* KeyField;
    const char* Source;  // looked up by its Code
    const char* Result;
};

// Read-only text from another table, in each table's field order after its
// own fields. A result longer than the field is cut to the field's size.
constexpr LookupSpec kLookups[] = {
    {"ResultsMaster", "GamesName", 50, "Games", "Games", "Game"},
    {"ResultsMaster", "ChampionshipName", 50, "Championship", "Championship", "Title"},
    {"ResultsMaster", "EventName", 30, "Event", "Events", "Title"},
    {"ResultsMaster", "CategoryName", 10, "Category", "Categories", "Category"},
    {"ResultsMaster", "RoundName", 30, "Round", "Rounds", "Round"},
    {"ResultsDetails", "FirstName", 20, "Athlete", "Athletes", "FirstName"},
    {"ResultsDetails", "LastName", 30, "Athlete", "Athletes", "LastName"},
    {"ResultsDetails", "CountryName", 30, "Country", "Countries", "Country"},
    {"ResultsDetails", "LastFirst", 50, "Athlete", "Athletes", "LastFirst"},
    {"ResultsDetails", "FirstLast", 50, "Athlete", "Athletes", "FirstLast"},
    {"ResultsDetails", "CountryAbbrv", 3, "Country", "Countries", "Abbrv"},
    {"RelayDetails", "Athlete1Last", 30, "Athlete1", "Athletes", "LastName"},
    {"RelayDetails", "Athlete2Last", 30, "Athlete2", "Athletes", "LastName"},
    {"RelayDetails", "Athlete3Last", 30, "Athlete3", "Athletes", "LastName"},
    {"RelayDetails", "Athlete4Last", 30, "Athlete4", "Athletes", "LastName"},
    {"RelayDetails", "Athlete1First", 20, "Athlete1", "Athletes", "FirstName"},
    {"RelayDetails", "Athlete2First", 20, "Athlete2", "Athletes", "FirstName"},
    {"RelayDetails", "Athlete3First", 20, "Athlete3", "Athletes", "FirstName"},
    {"RelayDetails", "Athlete4First", 20, "Athlete4", "Athletes", "FirstName"},
    {"RelayDetails", "Country1Abbrv", 3, "Country1", "Countries", "Abbrv"},
    {"RelayDetails", "Country2Abbrv", 3, "Country2", "Countries", "Abbrv"},
    {"RelayDetails", "Country3Abbrv", 3, "Country3", "Countries", "Abbrv"},
    {"RelayDetails", "Country4Abbrv", 3, "Country4", "Countries", "Abbrv"},
};

// The master-detail chain: the detail shows the rows of the master's current
// row and a new detail row takes the master's key values.
constexpr const char* kHeatKey = "Games;Championship;Category;Event;Round;HeatGroupNo";
constexpr const char* kResultRowKey = "Games;Championship;Category;Event;Round;HeatGroupNo;Cnt";

}  // namespace

TDataMDL::TDataMDL(TComponent* owner) : TComponent(owner) {
    SetName("DataMDL");
    database_ = new TQVXDatabase(this);
    database_->SetName("QVXDatabase1");
    database_->SetDatabaseName(std::string(kResultsDatabaseName));
    database_->SetSessionName("Default");
    database_->Exclusive = false;
    TQVXCryptoParamsEditor& crypto = database_->CryptoParams();
    crypto.CryptoAlgorithm = craRijndael_256;
    crypto.CryptoMode = acmCTS;
    crypto.SetKeySize(56);
    crypto.UseInitVector = false;
    TQVXOptionsEditor& options = database_->Options();
    options.SetPageSize(4096);
    options.SetExtentPageCount(8);
    options.SetMaxSessionCount(367);
    options.SetRandomSearchRetryCount(10);
    database_->LockParams().SetDelay(kLockDelayMs);
    database_->LockParams().SetRetryCount(kLockRetryCount);

    for (const TSchemaTable& schema : ResultsTables()) MakeTable(schema);
    MakeLookupFields();
    MakeMasterDetailLinks();
    RelayDetails().OnNewRecord = [](TDataSet& relay) {
        relay.FieldByName("No").SetAsInteger(1);
    };

    athletesSorted_ = new TQVXTable(this);
    athletesSorted_->SetName("MySQLMemTable");
    athletesSorted_->SetDatabaseName("MEMORY");
    athletesSorted_->SetTableName(std::string(kAthletesSortedName));
    athletesSorted_->SetIndexName(AthletesSortedTable().InitialIndex);
    athletesSorted_->SetReadOnly(false);
    athletesSorted_->SetExclusive(false);
    athletesSorted_->MemoryTableAllocBy = 1000;
    athletesSortedSource_ = new TDataSource(this);
    athletesSortedSource_->SetName("DSMySQLMemTable");
    athletesSortedSource_->SetDataSet(athletesSorted_);
}

TDataMDL::~TDataMDL() {
    try {
        athletesSorted_->Close();
        Disconnect();
    } catch (...) {
        // Nothing to report to at this point; the components free what is left.
    }
    DropAthletesSorted();
}

void TDataMDL::MakeTable(const TSchemaTable& schema) {
    auto* table = new TQVXTable(this);
    table->SetName(std::string("QVX") + schema.Name);
    table->SetDatabaseName(std::string(kResultsDatabaseName));
    table->SetTableName(schema.Name);
    DefineTable(*table, schema);
    if (*schema.InitialIndexFields)
        table->SetIndexFieldNames(schema.InitialIndexFields);
    else
        table->SetIndexName(schema.InitialIndex);
    table->SetReadOnly(false);
    table->SetExclusive(false);
    table->MemoryTableAllocBy = 1000;
    table->AfterOpen = [this](TDataSet& dataSet) { dateFormat_.ApplyToDateFields(dataSet); };
    // An edit or delete of a record another copy deleted (its place may
    // hold another record now) or changed since the window read it is
    // refused, told in words and the table read again.
    table->RefusesChangedRecord = true;
    table->OnEditError = RecordDeletedElsewhere;
    table->OnDeleteError = RecordDeletedElsewhere;
    for (std::string_view name : kPersistentFieldTables)
        if (Key(name) == Key(schema.Name)) MakePersistentFields(*table, schema);
    tables_[Key(schema.Name)] = table;

    auto* source = new TDataSource(this);
    source->SetName(std::string("DS") + schema.Name);
    source->SetDataSet(table);
    sources_[Key(schema.Name)] = source;
}

void TDataMDL::MakePersistentFields(TQVXTable& table, const TSchemaTable& schema) {
    for (int i = 0; i < table.FieldDefs().Count(); ++i) {
        TField* field = table.FieldDefs()[i].CreateField(this, &table);
        field->SetName(std::string("QVX") + schema.Name + field->FieldName());
        if (field->DataType() == ftDate) dateFormat_.Apply(*field);
    }
}

void TDataMDL::MakeLookupFields() {
    for (const LookupSpec& spec : kLookups) {
        auto* field = new TStringField(this);
        field->SetName(std::string("QVX") + spec.Table + spec.Name);
        field->SetFieldName(spec.Name);
        field->SetSize(spec.Size);
        field->SetFieldKind(fkLookup);
        field->LookupDataSet = &Table(spec.Source);
        field->KeyFields = spec.KeyField;
        field->LookupKeyFields = "Code";
        field->LookupResultField = spec.Result;
        field->SetDataSet(&Table(spec.Table));
    }
}

void TDataMDL::MakeMasterDetailLinks() {
    ResultsDetails().SetMasterSource(&Source("ResultsMaster"));
    ResultsDetails().SetMasterFields(kHeatKey);
    RelayDetails().SetMasterSource(&Source("ResultsDetails"));
    RelayDetails().SetMasterFields(kResultRowKey);
}

TQVXTable& TDataMDL::Table(std::string_view tableName) const {
    const auto found = tables_.find(Key(tableName));
    if (found == tables_.end())
        throw std::out_of_range("the data module has no table " + std::string(tableName));
    return *found->second;
}

TDataSource& TDataMDL::Source(std::string_view tableName) const {
    const auto found = sources_.find(Key(tableName));
    if (found == sources_.end())
        throw std::out_of_range("the data module has no table " + std::string(tableName));
    return *found->second;
}

// ---------------------------------------------------------------- the database file

void TDataMDL::RunWithPassword(const SecretBuffer& password, const std::function<void()>& step) {
    database_->CryptoParams().SetPassword(password.view());
    try {
        step();
    } catch (...) {
        database_->CryptoParams().SetPassword({});
        throw;
    }
    database_->CryptoParams().SetPassword({});
}

void TDataMDL::Connect(const std::string& fileName, const SecretBuffer& password) {
    database_->SetConnected(false);
    database_->SetDatabaseFileName(fileName);
    RunWithPassword(password, [&] { database_->SetConnected(true); });
}

void TDataMDL::Disconnect() {
    for (const auto& [name, table] : tables_) table->Close();
    database_->SetConnected(false);
}

void TDataMDL::OpenTables() {
    for (std::string_view name : kTableOpenOrder) Table(name).Open();
}

void TDataMDL::DefineAthletesSorted() {
    athletesSorted_->Close();
    DropAthletesSorted();
    DefineTable(*athletesSorted_, AthletesSortedTable());
    athletesSorted_->CreateTable();
    athletesSorted_->SetReadOnly(false);
    athletesSorted_->Open();
}

void TDataMDL::FillAthletesSorted() {
    // Read through a component of its own in the order of the codes, which is
    // the order the records lie in the file: each page is read once, where
    // the shared component's name order would visit the pages at random and
    // read one again for nearly every athlete. What the mirror holds, and the
    // order it lists, do not depend on the order it is filled in.
    TQVXTable reader(nullptr);
    reader.SetDatabaseName(std::string(kResultsDatabaseName));
    reader.SetTableName("Athletes");
    reader.SetIndexName("key");
    reader.Open();
    TAthletesMirror(*athletesSorted_).Fill(reader);
    reader.Close();
    // The shared component ends where a walk over it would have left it.
    Athletes().Last();
}

// ---------------------------------------------------------------- rows written aside

void TDataMDL::TableWrittenAside(std::string_view tableName) {
    const std::string key = Key(tableName);
    if (tables_.count(key) == 0) return;
    writtenAside_.insert(key);
    ShowTablesWrittenAside();
}

void TDataMDL::ShowTablesWrittenAside() noexcept {
    if (writtenAside_.empty()) return;
    try {
        // Rows of an open transaction may still be rolled back.
        if (database_->Connected() && database_->InTransaction()) return;
    } catch (...) {
        return;
    }
    const std::set<std::string> written = std::move(writtenAside_);
    writtenAside_.clear();
    ReadAgainInOpenOrder(*this, [&written](std::string_view name) { return written.count(Key(name)) > 0; });
}

void TDataMDL::DropAthletesSorted() noexcept {
    try {
        if (athletesSorted_->Exists()) athletesSorted_->DeleteTable(false);
    } catch (...) {
        // A mirror that cannot be dropped is replaced when the next one is made.
    }
}

}  // namespace qvx::app
