// TQVXQuery: the dataset component over the engine's SQL. It holds an SQL
// text and its parameters, prepares the text through an SQL processor (made
// by the factory the SQL layer registers, sql_processor_factory.h), and
// either opens the result of a query as a read-only or live dataset or
// executes statements that return no records. Its parameters can follow the
// current record of a master dataset through DataSource: the query then
// reopens whenever the master moves to another record (not when a master
// field is edited).
//
// Life of the processor: made by Prepare, Open or ExecSQL (unprepared ->
// prepared); freed when the SQL text changes, by UnPrepare, and when the last
// link reason goes (an Open or ExecSQL of a query not prepared by Prepare
// leaves it unprepared afterwards). A query with parameters keeps its
// processor across Close and Open, so that a reopen with new values re-runs
// the prepared statements without parsing. The result cursor belongs to the
// processor: the query reads through it but never frees it.
//
// RowsAffected is -1 before any execution; while prepared it is the
// processor's count, afterwards the count the processor left when it was
// freed after a statement without result set.
//
// "?" placeholders are rewritten into the named parameters :QVX_MS_Param1,
// :QVX_MS_Param2, ... (counted from 1) whenever the text holds one.
//
// There is no component stream (form file) in this system: the streamed
// properties "Data" and "ParamData" have nowhere to come from or go to, so
// the query keeps neither; its parameters always come from parsing SQL.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/dataset_component.h"
#include "platform/data/data_source.h"
#include "platform/data/params.h"

namespace qvx {

class TQVXQuery;
class TQVXSQLProcessor;

// The link behind TQVXQuery::DataSource.
class TQVXQueryDataLink : public TDetailDataLink {
  public:
    explicit TQVXQueryDataLink(TQVXQuery* query) : query_(query) {}
    TDataSet* GetDetailDataSet() override;

  protected:
    // The master opened or closed: an open query takes the master's values.
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    // A move of the master (field nullptr) reopens an open query; an edit
    // of one master field does not.
    void RecordChanged(TField* field) override;

  private:
    TQVXQuery* query_;
};

class TQVXQuery : public TQVXDataSet {
  public:
    explicit TQVXQuery(TComponent* owner);
    ~TQVXQuery() override;
    std::string ClassName() const override { return "TQVXQuery"; }

    // ---- SQL text ----
    // The lines of the text; its Text is the lines joined by "\r\n".
    const std::vector<std::string>& SQL() const { return sql_; }
    std::string SQLText() const;
    // The text split at line breaks. A text equal to the current one changes
    // nothing (an open query stays open); any other closes and unprepares
    // the query, rewrites "?" placeholders and, with ParamCheck, parses the
    // parameters anew (keeping the values of parameters whose names stay).
    void SetSQLText(const std::string& text);
    void SetSQL(const std::vector<std::string>& lines);
    void AddSQLLine(const std::string& line);
    void ClearSQL() { SetSQL({}); }

    // ---- Parameters ----
    TParams& Params() { return params_; }
    const TParams& Params() const { return params_; }
    // Takes over the values of same-named parameters.
    void SetParams(const TParams& value) { params_.AssignValues(value); }
    TParam& ParamByName(const std::string& name) { return params_.ParamByName(name); }
    bool ParamCheck = true;

    bool RequestLive() const { return requestLive_; }
    void SetRequestLive(bool value) { requestLive_ = value; }

    TDataSource* DataSource() const { return dataLink_.DataSource(); }
    // DatabaseError "Circular datalinks are not allowed" for a source that
    // leads back to this query.
    void SetDataSource(TDataSource* value);

    // ---- Running ----
    void Prepare();
    void UnPrepare();
    bool Prepared() const { return prepared_; }
    // Runs statements that return no records; 30141-style checks as Open.
    void ExecSQL();
    // One run of a query for a reader of its result cursor alone (a nested
    // statement): the statement runs as Open runs it (database events,
    // parameters, the same errors; 20001 when it returns no records), but
    // the dataset stays closed and makes no field objects. The cursor is the
    // processor's; EndCursorRun ends the run as Close would (without
    // parameters the processor goes).
    TQVXLocalCursor* RunForCursor();
    void EndCursorRun();
    // ERangeError when the processor's 64-bit count does not fit.
    int32_t RowsAffected() const;
    // The processor while prepared, else nullptr (not owned by the caller).
    TQVXSQLProcessor* Processor() const { return processor_.get(); }

    // ---- Framework and provider operations ----
    void Disconnect() override;
    void SetDBFlag(TQVXDBLinkReason reason, bool value) override;
    TDataSource* GetMasterSource() override { return dataLink_.DataSource(); }
    void GetDetailLinkFields(std::vector<TField*>& masterFields,
                             std::vector<TField*>& detailFields) override;
    void PSExecute() override { ExecSQL(); }
    TParams* PSGetParams() override { return &params_; }
    // The first table named after FROM in the text, or "".
    std::string PSGetTableName() override;
    void PSSetParams(TParams& params) override;
    void PSSetCommandText(const std::string& commandText) override;

    // The master moved: close and reopen while the master is active.
    void RefreshParams();

  protected:
    TQVXLocalCursor* CreateHandle() override;
    // The cursor is the processor's: it is only dropped. Without parameters
    // the processor goes too (the query is unprepared).
    void DestroyHandle() override;

  private:
    void ReplaceText(std::vector<std::string> lines);
    void QueryChanged();
    void RewriteQuestionMarks();
    void SetPrepare(bool value);
    void CreateProcessor(const std::string& text);
    TQVXLocalCursor* ExecuteStatement(bool open);
    void SetParamsFromCursor();
    TQVXLocalCursor* RunStatement(bool open);
    void CopyParamsToProcessor();

    std::unique_ptr<TQVXSQLProcessor> processor_;
    std::vector<std::string> sql_;
    bool prepared_ = false;
    TParams params_;
    TQVXQueryDataLink dataLink_;
    int64_t rowsAffectedCache_ = -1;
    bool requestLive_ = false;
    bool noResultSet_ = false;
    bool rewriting_ = false;
};

}  // namespace qvx
