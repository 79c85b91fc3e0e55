/*
 * Maps a dataset's records to table rows and keeps that map in step with the dataset. Rebuild
 * collects the bookmarks in rows_ and their positions in rowOf_; the row of a record being
 * inserted is not stored there but laid over them through insertRow_, so view rows and stored
 * indexes differ from that row on. Notifications from link_ either act at once (current row, edit
 * state) or are gathered by ScheduleSync into one Synchronize. Cell values come live from the
 * fields for the active row, and through the values_ cache for the others.
 */
#include "platform/ui/db_grid_model.h"

#include <QtCore/QMetaObject>
#include <QtWidgets/QApplication>

#include "platform/data/dataset.h"
#include "platform/data/fields.h"
#include "platform/ui/field_link.h"
#include "platform/ui/ui_guard.h"
#include "platform/ui/ui_text.h"

namespace qvx {

namespace {

// The bookmark's bytes as a map key; the length is given, so zero bytes inside a bookmark count
// too.
std::string KeyOf(const TBookmark& bookmark) {
    return std::string(reinterpret_cast<const char*>(bookmark.data()), bookmark.size());
}

bool IsNumeric(const TField* field) {
    switch (field->DataType()) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
        case ftLargeint:
        case ftFloat:
        case ftCurrency:
            return true;
        default:
            return false;
    }
}

// Characters at most of a column without a width of its own.
constexpr int kDefaultMaxWidth = 30;

// Values read aside are kept for this many rows at most, then forgotten.
constexpr size_t kValueCacheRows = 4096;

}  // namespace

TDBGridModel::TDBGridModel(QObject* parent) : QAbstractTableModel(parent) {
    // The current record and its neighbours: what RowsStillAgree compares.
    link_.SetBufferCount(3);
}

// link_ is declared first and so destroyed last, after the containers its callbacks use. Detaching
// it here lets a callback that this sets off still find them alive.
TDBGridModel::~TDBGridModel() {
    link_.SetDataSource(nullptr);
}

// The rows are not read here: they follow with the queued call, or earlier if Synchronize is
// called.
void TDBGridModel::SetDataSource(TDataSource* source) {
    link_.SetDataSource(source);
    ScheduleSync(true);
}

// Cached values are stored by column position, so they cannot outlive a change of columns. The
// known rows stay as they are.
void TDBGridModel::SetColumns(std::vector<TDBGridColumn> columns) {
    beginResetModel();
    columns_ = std::move(columns);
    ResolveColumns();
    ForgetValues();
    endResetModel();
}

void TDBGridModel::SetReadOnly(bool value) {
    if (readOnly_ == value) return;
    beginResetModel();
    readOnly_ = value;
    endResetModel();
}

TField* TDBGridModel::ColumnField(int column) const {
    return column >= 0 && column < static_cast<int>(info_.size()) ? info_[static_cast<size_t>(column)].Field
                                                                   : nullptr;
}

// A width set on the column is returned as it is, without limits. Otherwise a field 50 wide with a
// title of 12 characters gives 30, a title of 45 raises that to 45, and one of 70 is cut to 60.
int TDBGridModel::ColumnWidth(int column) const {
    if (column < 0 || column >= static_cast<int>(info_.size())) return 10;
    const TColumnInfo& c = info_[static_cast<size_t>(column)];
    if (c.Column.Width > 0) return c.Column.Width;
    // A long text field is shown narrower than its size; its title fits.
    int width = std::min(c.Field != nullptr ? c.Field->DisplayWidth() : 10, kDefaultMaxWidth);
    int title = static_cast<int>(headerData(column, Qt::Horizontal).toString().size());
    return std::clamp(std::max(width, title), 3, 60);
}

// Changes the column count and the field pointers, so callers run it inside a model reset.
// Configured columns keep their place even when their field is not found, with a null Field that
// the other methods test for; invisible fields are left out only when the columns are made from
// the dataset.
void TDBGridModel::ResolveColumns() {
    info_.clear();
    TDataSet* ds = link_.Active() ? link_.DataSet() : nullptr;
    if (!columns_.empty()) {
        for (const TDBGridColumn& c : columns_) {
            TColumnInfo info;
            info.Column = c;
            if (ds != nullptr) info.Field = ds->FindField(c.FieldName);
            info.CheckBox = info.Field != nullptr && info.Field->DataType() == ftBoolean;
            info_.push_back(info);
        }
        return;
    }
    if (ds == nullptr) return;
    for (int i = 0; i < ds->FieldCount(); ++i) {
        TField* f = ds->Fields()[i];
        if (!f->Visible) continue;
        TColumnInfo info;
        info.Column.FieldName = f->FieldName();
        info.Field = f;
        info.CheckBox = f->DataType() == ftBoolean;
        info_.push_back(info);
    }
}

// ---- Following the dataset -------------------------------------------------------------------

void TDBGridModel::ActiveChanged() {
    // Fields may have gone (a closed or destroyed dataset, fields made anew):
    // they are found again at once, while the rows wait for the operation's end.
    beginResetModel();
    ResolveColumns();
    ForgetValues();
    // A closed dataset has no records to show, so the rows go at once. With an open one the old
    // rows stay until the queued rebuild replaces them.
    if (!link_.Active()) {
        rows_.clear();
        rowOf_.clear();
        insertRow_ = -1;
        currentRow_ = -1;
    }
    endResetModel();
    ScheduleSync(true);
}

// Several changes in one operation end in one synchronization. A request to rebuild is kept once
// made: calls with false, true and false queue a single call that rebuilds. Values are forgotten
// at once, so that a repaint before then does not show old ones.
void TDBGridModel::ScheduleSync(bool rebuild) {
    rebuildPending_ = rebuildPending_ || rebuild;
    ForgetValues();
    if (syncPending_) return;
    syncPending_ = true;
    // Synchronize called directly in the meantime clears syncPending_, and the queued call then
    // does nothing. With the model as context, Qt drops the call if the model is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (syncPending_) Synchronize();
        },
        Qt::QueuedConnection);
}

void TDBGridModel::Synchronize() {
    // Both flags are cleared before the work starts, so a change reported during it queues a new
    // synchronization instead of being lost.
    syncPending_ = false;
    bool rebuild = rebuildPending_;
    rebuildPending_ = false;
    // The link must be active before RowsStillAgree is asked, as that uses the dataset without
    // testing for null.
    if (rebuild || !link_.Active() || !RowsStillAgree()) {
        Rebuild();
    } else {
        ForgetValues();
        if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
    UpdateCurrentRow();
}

void TDBGridModel::Rebuild() {
    beginResetModel();
    rows_.clear();
    rowOf_.clear();
    ForgetValues();
    insertRow_ = -1;
    ResolveColumns();
    TDataSet* ds = link_.Active() ? link_.DataSet() : nullptr;
    if (ds != nullptr) {
        ds->ScanAside({}, [this](const TBookmark& bookmark) {
            // The position is taken before the bookmark is added, so the first record gets row 0.
            rowOf_.emplace(KeyOf(bookmark), static_cast<int>(rows_.size()));
            rows_.push_back(bookmark);
            return true;
        });
        // insertRow_ is -1 here, so RowOfBookmark gives the plain stored index. With five stored
        // records and an insert at index 2, the new row is 2 and the old record 2 shows as row 3;
        // without a known position the new row is 5, the last.
        if (ds->State() == dsInsert && !storedRowsOnly_) {
            int at = RowOfBookmark(ds->InsertPositionBookmark());
            insertRow_ = at >= 0 ? at : static_cast<int>(rows_.size());
        }
        lastState_ = ds->State();
    } else {
        lastState_ = dsInactive;
    }
    // Makes the UpdateCurrentRow that follows in Synchronize see a move and tell the view, even if
    // the record has the same row number as before the reset.
    currentRow_ = -1;
    endResetModel();
}

// A cheap test in place of a full scan: it compares the record count and, outside an insert, the
// place of the current record and its neighbours in the link's buffer.
bool TDBGridModel::RowsStillAgree() {
    TDataSet* ds = link_.DataSet();
    if (ds->RecordCount() != static_cast<int32_t>(rows_.size())) return false;
    if (ds->State() == dsInsert) return true;
    if (rows_.empty()) return true;
    int row = RowOfBookmark(ds->GetBookmark());
    if (row < 0) return false;
    // The ring's neighbours of the current record must be the rows' neighbours.
    int active = link_.ActiveRecord();
    // Points the link at another buffered record just long enough to read its bookmark, then back
    // at the active one.
    auto ringBookmark = [&](int i) {
        link_.SetActiveRecord(i);
        TBookmark b = ds->GetBookmark();
        link_.SetActiveRecord(active);
        return b;
    };
    // With active 1 in a buffer of three and row 7, buffer record 0 must be stored row 6 and
    // record 2 stored row 8. Where the buffer holds no neighbour, the row is checked only if the
    // dataset reports its beginning or end.
    if (active > 0) {
        if (row == 0 || ringBookmark(active - 1) != rows_[static_cast<size_t>(row - 1)]) return false;
    } else if (ds->Bof() && row != 0) {
        return false;
    }
    if (active + 1 < link_.RecordCount()) {
        if (row + 1 >= static_cast<int>(rows_.size()) ||
            ringBookmark(active + 1) != rows_[static_cast<size_t>(row + 1)])
            return false;
    } else if (ds->Eof() && row + 1 != static_cast<int>(rows_.size())) {
        return false;
    }
    return true;
}

// During an insert the current row is insertRow_, which stays -1 when only stored rows are shown.
// Both the old and the new row are repainted, and the callback comes last, when currentRow_
// already holds the new value.
void TDBGridModel::UpdateCurrentRow(bool force) {
    int row = -1;
    TDataSet* ds = link_.Active() ? link_.DataSet() : nullptr;
    if (ds != nullptr) row = ds->State() == dsInsert ? insertRow_ : RowOfBookmark(ds->GetBookmark());
    if (row == currentRow_) {
        if (force && OnCurrentRowChanged) OnCurrentRowChanged(row);
        return;
    }
    int old = currentRow_;
    currentRow_ = row;
    // The current row reads the dataset itself, the others read aside.
    for (int r : {old, row}) {
        // The old row may lie past the end once rows have been removed.
        if (r < 0 || r >= rowCount()) continue;
        values_.erase(r);
        emit dataChanged(index(r, 0), index(r, std::max(0, columnCount() - 1)));
        emit headerDataChanged(Qt::Vertical, r, r);
    }
    if (OnCurrentRowChanged) OnCurrentRowChanged(row);
}

// Only announces the change: the active row is read live, so its cache needs no clearing. With
// storedRowsOnly_ the row goes on showing its stored values.
void TDBGridModel::ActiveRecordChanged() {
    if (currentRow_ < 0 || currentRow_ >= rowCount()) return;
    emit dataChanged(index(currentRow_, 0), index(currentRow_, std::max(0, columnCount() - 1)));
    emit headerDataChanged(Qt::Vertical, currentRow_, currentRow_);
}

// Compares the dataset's state with lastState_ to find the start or end of an edit, and adds or
// removes the insert row to match. The editor callback runs before any row is removed, and
// currentRow_ is shifted by hand so that it still names the same record.
void TDBGridModel::EditingChanged() {
    TDataSet* ds = link_.Active() ? link_.DataSet() : nullptr;
    TDataSetState state = ds != nullptr ? ds->State() : dsInactive;
    // Editing over (posted or cancelled): an open cell editor closes while
    // its row still stands.
    const bool ended = (lastState_ == dsEdit || lastState_ == dsInsert) && state != dsEdit && state != dsInsert;
    if (ended && OnEditingEnded) OnEditingEnded();
    const bool addRow = state == dsInsert && insertRow_ < 0 && !storedRowsOnly_;
    const bool removeRow = state != dsInsert && insertRow_ >= 0;
    changingRows_ = addRow || removeRow;
    if (addRow) {
        // There is no insert row yet, so this is a stored index, which is also the row the new
        // record takes.
        int at = RowOfBookmark(ds->InsertPositionBookmark());
        if (at < 0) at = static_cast<int>(rows_.size());
        beginInsertRows(QModelIndex(), at, at);
        insertRow_ = at;
        // The rows from `at` on moved down one place, the current one with
        // them: it is still the row of the record that was current, so that
        // the move to the new row below is seen as one.
        if (currentRow_ >= at) ++currentRow_;
        // Cached values are kept by view row, and those numbers have just shifted. They must be
        // gone before endInsertRows, when views may read the cells again.
        ForgetValues();
        endInsertRows();
    } else if (removeRow) {
        const int removed = insertRow_;
        beginRemoveRows(QModelIndex(), removed, removed);
        insertRow_ = -1;
        // Removing row 2 turns a current row 4 into 3. If the removed row was the current one,
        // there is none until UpdateCurrentRow finds the dataset's record.
        if (currentRow_ == removed)
            currentRow_ = -1;
        else if (currentRow_ > removed)
            --currentRow_;
        ForgetValues();
        endRemoveRows();
    }
    // A post may have moved the record or added one: the rows are read again.
    if (ended && state == dsBrowse) ScheduleSync(true);
    lastState_ = state;
    // Cleared before UpdateCurrentRow, so that its callback finds the rows settled.
    changingRows_ = false;
    UpdateCurrentRow(addRow || removeRow);
    ActiveRecordChanged();
}

// Stored index to view row, and -1 for an empty or unknown bookmark. With insertRow_ at 2, stored
// index 1 stays row 1 and stored index 2 becomes row 3.
int TDBGridModel::RowOfBookmark(const TBookmark& bookmark) const {
    if (bookmark.empty()) return -1;
    auto it = rowOf_.find(KeyOf(bookmark));
    if (it == rowOf_.end()) return -1;
    return insertRow_ >= 0 && it->second >= insertRow_ ? it->second + 1 : it->second;
}

// The reverse of RowOfBookmark's shift: with insertRow_ at 2, row 1 is stored index 1, row 2 gives
// -1 and row 3 is stored index 2.
int TDBGridModel::StoredIndex(int row) const {
    if (insertRow_ < 0 || row < insertRow_) return row;
    return row == insertRow_ ? -1 : row - 1;
}

TBookmark TDBGridModel::BookmarkAt(int row) const {
    int stored = StoredIndex(row);
    if (stored < 0 || stored >= static_cast<int>(rows_.size())) return {};
    return rows_[static_cast<size_t>(stored)];
}

// The current row needs no move, even when it is the insert row. From elsewhere the insert row
// cannot be reached, as it has no bookmark to go to.
bool TDBGridModel::MoveToRow(int row) {
    if (row == currentRow_) return true;
    TDataSet* ds = link_.Active() ? link_.DataSet() : nullptr;
    TBookmark bookmark = BookmarkAt(row);
    if (ds == nullptr || bookmark.empty()) return false;
    return RunGuarded(DataSource(), [&] { ds->GotoBookmark(bookmark); });
}

bool TDBGridModel::BeginEditAt(int row) {
    if (!IsActiveRow(row) && !MoveToRow(row)) return false;
    TDataSet* ds = link_.DataSet();
    return RunGuarded(DataSource(), [&] { StartControlEdit([ds] { ds->Edit(); }); });
}

void TDBGridModel::FillUntickedChecks() {
    TDataSet* ds = link_.Active() ? link_.DataSet() : nullptr;
    // Only a record the user changed: an untouched new record is dropped, not posted.
    if (ds == nullptr || ds->State() != dsInsert || !ds->Modified()) return;
    // A box the user could not have ticked, because the grid, the column or the field is
    // read-only, leaves its field null.
    for (const TColumnInfo& c : info_)
        if (c.CheckBox && !readOnly_ && !c.Column.ReadOnly && c.Field != nullptr && c.Field->CanModify() &&
            c.Field->IsNull())
            c.Field->SetAsBoolean(false);
}

// ---- Values ----------------------------------------------------------------------------------

void TDBGridModel::ForgetValues() {
    values_.clear();
}

// Reads whatever record the fields stand on, so it serves both the active record and the one
// ReadAside presents. Both lists run parallel to info_, with fillers where a column has no such
// value; a null boolean reads as unticked.
TDBGridModel::TRowValues TDBGridModel::ReadValues() const {
    TRowValues v;
    v.Texts.reserve(info_.size());
    v.Checks.reserve(info_.size());
    for (const TColumnInfo& c : info_) {
        if (c.Field == nullptr) {
            v.Texts.emplace_back();
            v.Checks.push_back(-1);
        } else if (c.CheckBox) {
            v.Texts.emplace_back();
            v.Checks.push_back(!c.Field->IsNull() && c.Field->AsBoolean() ? Qt::Checked : Qt::Unchecked);
        } else {
            v.Texts.push_back(AnsiToQString(c.Field->DisplayText()));
            v.Checks.push_back(-1);
        }
    }
    return v;
}

// The reference holds only until values_ is next cleared or the row erased, so callers use it at
// once. An unreadable row gives empty_, whose Texts are empty, and is not cached, so the next
// request tries again.
const TDBGridModel::TRowValues& TDBGridModel::ValuesOf(int row) const {
    auto it = values_.find(row);
    if (it != values_.end()) return it->second;
    int stored = StoredIndex(row);
    TDataSet* ds = link_.Active() ? link_.DataSet() : nullptr;
    if (ds == nullptr || stored < 0 || stored >= static_cast<int>(rows_.size())) return empty_;
    TRowValues v;
    bool read = false;
    RunGuarded(DataSource(), [&] {
        read = ds->ReadAside(rows_[static_cast<size_t>(stored)], [&] { v = ReadValues(); });
    });
    if (!read) return empty_;
    // The whole cache is dropped when full, and before the new entry goes in, so that the returned
    // reference stays good.
    if (values_.size() >= kValueCacheRows) values_.clear();
    return values_.emplace(row, std::move(v)).first->second;
}

// ---- The model ---------------------------------------------------------------------------------

int TDBGridModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return static_cast<int>(rows_.size()) + (insertRow_ >= 0 ? 1 : 0);
}

int TDBGridModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return static_cast<int>(info_.size());
}

QVariant TDBGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() >= static_cast<int>(info_.size())) return {};
    const TColumnInfo& c = info_[static_cast<size_t>(index.column())];
    if (role == Qt::TextAlignmentRole) {
        if (c.Column.Alignment) return QVariant::fromValue(*c.Column.Alignment);
        Qt::Alignment a = Qt::AlignVCenter;
        a |= c.Field != nullptr && IsNumeric(c.Field) ? Qt::AlignRight : Qt::AlignLeft;
        // Centres a check column whatever its field; an alignment set on the column has already
        // been returned above.
        if (c.CheckBox) a = Qt::AlignCenter;
        return QVariant::fromValue(a);
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::CheckStateRole) return {};
    // A check column answers only the check role, and a text column never does; the delegate tells
    // them apart by this.
    if (c.CheckBox != (role == Qt::CheckStateRole)) return {};
    if (IsActiveRow(index.row()) && !storedRowsOnly_) {
        if (c.Field == nullptr) return {};
        // Editing starts from the field's Text, while display uses DisplayText.
        if (role == Qt::EditRole) return AnsiToQString(c.Field->Text());
        TRowValues live = ReadValues();
        if (c.CheckBox) return live.Checks[static_cast<size_t>(index.column())];
        return live.Texts[static_cast<size_t>(index.column())];
    }
    const TRowValues& v = ValuesOf(index.row());
    // A row that could not be read still gives a check column a valid state, so that the delegate
    // draws a box there.
    if (v.Texts.empty()) return c.CheckBox ? QVariant(Qt::Unchecked) : QVariant(QString());
    if (c.CheckBox) return v.Checks[static_cast<size_t>(index.column())];
    return v.Texts[static_cast<size_t>(index.column())];
}

QVariant TDBGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) {
        if (role != Qt::DisplayRole || section != currentRow_) return {};
        TDataSet* ds = link_.DataSet();
        TDataSetState state = ds != nullptr ? ds->State() : dsInactive;
        if (state == dsInsert) return QStringLiteral("*");
        if (state == dsEdit) return QString(QChar(0x270E));
        return QString(QChar(0x25B8));
    }
    if (section < 0 || section >= static_cast<int>(info_.size())) return {};
    const TColumnInfo& c = info_[static_cast<size_t>(section)];
    if (role == Qt::DisplayRole) {
        if (!c.Column.Title.isEmpty()) return c.Column.Title;
        // Without a field, as when the dataset is closed, the configured field name serves as
        // title.
        return c.Field != nullptr ? AnsiToQString(c.Field->DisplayName()) : AnsiToQString(c.Column.FieldName);
    }
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(c.Column.TitleAlignment);
    return {};
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.column() >= static_cast<int>(info_.size())) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const TColumnInfo& c = info_[static_cast<size_t>(index.column())];
    bool editable = !readOnly_ && !c.Column.ReadOnly && c.Field != nullptr && c.Field->CanModify();
    // A check column is never ItemIsEditable, so no text editor opens on it.
    if (editable) f |= c.CheckBox ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return f;
}

bool TDBGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable))) return false;
    const TColumnInfo& c = info_[static_cast<size_t>(index.column())];
    if (c.CheckBox != (role == Qt::CheckStateRole) || (!c.CheckBox && role != Qt::EditRole)) return false;
    std::optional<std::string> text;
    if (!c.CheckBox) {
        // The text is converted before the edit starts, so input that cannot be converted does not
        // put the record into edit mode.
        text = QStringToAnsi(value.toString());
        if (!text) {
            QApplication::beep();
            return false;
        }
    }
    if (!BeginEditAt(index.row())) return false;
    TField* field = c.Field;
    // Sets the field's pending value only; nothing is posted here.
    return RunGuarded(DataSource(), [&] {
        if (c.CheckBox)
            field->SetAsBoolean(value.toInt() == Qt::Checked);
        else
            field->SetText(*text);
    });
}

}  // namespace qvx
