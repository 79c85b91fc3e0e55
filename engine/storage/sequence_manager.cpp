/*
 * Creates, draws from, loads and saves the sequences behind a table's AutoInc fields. A field and
 * its sequence are tied by object ID: creation stores the new ID in the field, and saving follows
 * it back to the definition. Drawing advances the definition's LastValue and records the result in
 * the session under the sequence's name, where the last-value query looks for it. SequenceDefs is
 * the state all of these share, and the class takes no lock around it.
 */
#include "engine/storage/sequence_manager.h"

#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/schema_stream.h"
#include "engine/foundation/types.h"
#include "engine/storage/database_data.h"
#include "engine/storage/session.h"
#include "platform/os/system_random.h"

namespace qvx {

namespace {

constexpr size_t kMaxSequenceNameLength = 255;

// An unknown ID gives nullptr, which passes through the cast unchanged. Each caller tests for it
// and raises its own error code.
TQVXSequenceDef* FindSequence(const TQVXSequenceDefs& defs, int32_t sequenceID) {
    return static_cast<TQVXSequenceDef*>(defs.FindByID(sequenceID));
}

}  // namespace

TQVXBaseSequenceManager::TQVXBaseSequenceManager(TQVXDatabaseData* databaseData)
    : databaseData_(databaseData) {}

// The reference points into SequenceDefs, so it must not be kept across LoadSequences, which
// clears that list.
TQVXSequenceDef& TQVXBaseSequenceManager::GetSequenceDef(int32_t sequenceID) const {
    TQVXSequenceDef* def = FindSequence(SequenceDefs, sequenceID);
    if (!def) throw EQVXException::CreateFmt(30013, "Sequence #%d not found", sequenceID);
    return *def;
}

int64_t TQVXBaseSequenceManager::GetNextVal(TQVXBaseSession& session, int32_t sequenceID) {
    TQVXSequenceDef* def = FindSequence(SequenceDefs, sequenceID);
    if (!def) throw EQVXException::CreateFmt(30010, "Sequence #%d not found", sequenceID);
    // The definition keeps an advanced value when it refuses; a refused draw
    // must leave the sequence where it was.
    const int64_t saved = def->LastValue;
    int64_t value;
    // For a sequence that is not cycled, with LastValue 99, Increment 5 and MaxValue 100, the step
    // to 104 is refused and LastValue goes back to 99. The session store is inside the try as
    // well, so a value that could not be remembered is not used up.
    try {
        value = def->GetNextValue();
        // A damaged state (a cycled sequence restarting above its maximum)
        // would hand out the same out-of-range value again and again.
        if (value > def->MaxValue)
            throw EQVXException::CreateFmt(30009, "Sequence '%s' overflow", def->Name);
        session.SetSequenceValue(def->Name, value);
    } catch (...) {
        def->LastValue = saved;
        throw;
    }
    return value;
}

// Advances nothing. The answer comes from the session, not from the definition's LastValue, so
// draws made by other sessions do not show.
int64_t TQVXBaseSequenceManager::GetSequenceLastValue(const TQVXBaseSession& session,
                                                      int32_t sequenceID) const {
    const TQVXSequenceDef* def = FindSequence(SequenceDefs, sequenceID);
    if (!def) throw EQVXException::CreateFmt(30011, "Sequence #%d not found", sequenceID);
    const TQVXSessionNamedObjectSequenceValue* value = session.FindSequenceValue(def->Name);
    if (!value)
        throw EQVXException::CreateFmt(
            30012, "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first",
            def->Name);
    return value->Value;
}

void TQVXBaseSequenceManager::MakeSequenceName(bool /*isAutoInc*/, std::string_view fieldName,
                                               std::string_view tableName,
                                               std::string& name) const {
    std::string base(kAutoIncSequencePrefix);
    base.append(tableName).append("$").append(fieldName);
    name = base;
    // Each retry starts again from base, so suffixes replace one another and do not pile up:
    // "$S_Autoinc$Orders$Id" may become "$S_Autoinc$Orders$Id41", then "$S_Autoinc$Orders$Id7".
    while (SequenceDefs.IndexOfName(name) >= 0)
        name = base + std::to_string(SystemRandom32() % schema_stream::kNameSuffixLimit);
}

void TQVXBaseSequenceManager::CreateAutoIncSequences(TQVXFieldDefs& fieldDefs,
                                                     std::string_view tableName) {
    for (int32_t i = 0; i < fieldDefs.GetCount(); ++i) {
        TQVXFieldDef& field = *fieldDefs.GetFieldDef(i);
        if (!IsAutoIncAdvancedFieldType(field.AdvancedFieldType)) continue;
        // Tested only once an AutoInc field turns up, so a manager without a database still
        // accepts field lists that have none.
        if (!databaseData_)
            throw std::logic_error("sequence manager without a database to number sequences");
        std::string name;
        MakeSequenceName(true, field.Name, tableName, name);
        if (name.size() > kMaxSequenceNameLength) name.resize(kMaxSequenceNameLength);
        // Drawn before the definition is added, so a failure to get an ID leaves no half-filled
        // sequence in the list.
        const int32_t objectID = databaseData_->GetNextObjectID();
        TQVXSequenceDef& def = *SequenceDefs.AddSequenceDef();
        def.Name = name;
        def.ObjectID = objectID;
        def.BaseFieldType = field.BaseFieldType;
        def.MinValue = field.AutoIncMinValue;
        def.MaxValue = field.AutoIncMaxValue;
        // The initial value counts as already drawn: with 0 and an increment of 1, the first
        // record gets 1.
        def.LastValue = field.AutoIncInitialValue;
        def.Increment = field.AutoIncIncrement;
        def.Cycled = field.AutoIncCycled;
        field.SequenceID = objectID;
    }
}

void TQVXBaseSequenceManager::LoadSequences(TStream& stream) {
    // Read everything before anything is replaced, and add the sequences one
    // by one as they are read: a damaged count costs no more than the stream holds.
    const int32_t count = schema_stream::ReadItemCount(stream, 10218);
    std::vector<std::unique_ptr<TQVXSequenceDef>> loaded;
    for (int32_t i = 0; i < count; ++i) {
        auto def = std::make_unique<TQVXSequenceDef>();
        def->LoadFromStream(stream);
        loaded.push_back(std::move(def));
    }
    SequenceDefs.Clear();
    for (auto& def : loaded) SequenceDefs.InternalAdd(std::move(def));
}

void TQVXBaseSequenceManager::SaveSequences(TStream& stream, const TQVXFieldDefs& fieldDefs) const {
    std::vector<const TQVXSequenceDef*> sequences;
    for (int32_t i = 0; i < fieldDefs.GetCount(); ++i) {
        const TQVXFieldDef& field = *fieldDefs.GetFieldDef(i);
        if (!IsAutoIncAdvancedFieldType(field.AdvancedFieldType)) continue;
        const TQVXSequenceDef* def = &GetSequenceDef(field.SequenceID);
        bool seen = false;
        // Compares definition addresses, so two fields with the same SequenceID lead to one saved
        // sequence.
        for (const TQVXSequenceDef* s : sequences) seen = seen || s == def;
        if (!seen) sequences.push_back(def);
    }
    // All names are checked before the count is written, so a name refused here leaves the stream
    // untouched. The count is that of the collected sequences, not of the fields, because
    // LoadSequences reads exactly that many.
    for (const TQVXSequenceDef* def : sequences) def->CheckStoredNames();
    WriteFieldToStream<int32_t>(stream, static_cast<int32_t>(sequences.size()), 10205);
    for (const TQVXSequenceDef* def : sequences) def->SaveToStream(stream);
}

}  // namespace qvx
