/*
 * Holds the values given to a statement's parameters and rewrites SQL with named parameters into
 * text with '?' marks. ParseSQL can build the list from the names it meets; the setters or the
 * field assignments then give each parameter its type and value, and AssignValues carries those
 * over to another list by name. Names are matched through FindParam, without regard to case. The
 * list owns its parameters through pointers, so a reference to one survives later additions but
 * not Clear, Assign or a ParseSQL that creates parameters.
 */
#include "platform/data/params.h"

#include "platform/data/db_error.h"
#include "platform/data/field.h"
#include "platform/text/collation.h"

namespace qvx {

namespace {

// Chooses the type for a parameter that has none yet. An unsigned 32-bit value goes to ftLargeint
// because 4294967295 does not fit a signed 32-bit integer. Kinds not listed, null among them, give
// ftUnknown, which lets a later SetValue choose again.
TFieldType FieldTypeOfVariant(const Variant& v) {
    switch (v.VType) {
        case varSmallint:
        case varShortInt:
        case varByte:
            return ftSmallint;
        case varWord:
            return ftWord;
        case varInteger:
            return ftInteger;
        case varLongWord:
        case varInt64:
            return ftLargeint;
        case varSingle:
        case varDouble:
            return ftFloat;
        case varCurrency:
            return ftCurrency;
        case varDate:
            return ftDateTime;
        case varBoolean:
            return ftBoolean;
        case varString:
            return ftString;
        case varOleStr:
            return ftWideString;
        case varByteArray:
            return ftBlob;
        default:
            return ftUnknown;
    }
}

bool IsNameChar(char c) {
    // Bytes from 0x80 up count as name characters, so names with non-ASCII letters stay whole. The
    // cast matters where char is signed, since such bytes would compare as negative.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

// ---- TParam ----------------------------------------------------------------------------

void TParam::Set(TFieldType type, Variant value) {
    // Replaces any earlier type, whereas SetValue respects one that is already set.
    DataType = type;
    value_ = std::move(value);
    Bound = true;
}

void TParam::SetValue(const Variant& value) {
    if (DataType == ftUnknown) DataType = FieldTypeOfVariant(value);
    value_ = value;
    Bound = true;
}

void TParam::Clear() {
    // DataType and Bound stay as they are, so a parameter that was bound remains bound, now to
    // null.
    value_ = Variant::Null();
}

void TParam::SetAsString(const std::string& v) { Set(ftString, Variant(v)); }
void TParam::SetAsWideString(const std::u16string& v) { Set(ftWideString, Variant(v)); }
void TParam::SetAsInteger(int32_t v) { Set(ftInteger, Variant(v)); }
void TParam::SetAsSmallInt(int32_t v) { Set(ftSmallint, Variant::OfInteger(varSmallint, v)); }
void TParam::SetAsWord(int32_t v) { Set(ftWord, Variant::OfInteger(varWord, v)); }
void TParam::SetAsLargeInt(int64_t v) { Set(ftLargeint, Variant(v)); }
void TParam::SetAsFloat(double v) { Set(ftFloat, Variant(v)); }
void TParam::SetAsCurrency(TCurrency v) { Set(ftCurrency, Variant(v)); }
void TParam::SetAsBoolean(bool v) { Set(ftBoolean, Variant(v)); }
// Date, time and date-time values are held as the same kind of variant; only DataType tells them
// apart.
void TParam::SetAsDate(TDateTime v) { Set(ftDate, Variant::OfDate(v)); }
void TParam::SetAsTime(TDateTime v) { Set(ftTime, Variant::OfDate(v)); }
void TParam::SetAsDateTime(TDateTime v) { Set(ftDateTime, Variant::OfDate(v)); }
void TParam::SetAsMemo(const std::string& v) { Set(ftMemo, Variant(v)); }
void TParam::SetAsBlob(const std::string& v) { Set(ftBlob, Variant(v)); }

void TParam::AssignField(const TField& field) {
    // A name already set is kept, so a parameter created from SQL can still be found under the
    // name used there.
    if (Name.empty()) Name = field.FieldName();
    AssignFieldValue(field, field.Value());
}

void TParam::AssignFieldValue(const TField& field, const Variant& value) {
    // A parameter only carries the number, so an auto-increment field's value is passed as a plain
    // integer.
    DataType = field.DataType() == ftAutoInc ? ftInteger : field.DataType();
    Size = field.Size();
    value_ = value.IsClear() ? Variant::Null() : value;
    // A null field value counts as given too.
    Bound = true;
}

void TParam::Assign(const TPersistent& source) {
    // collection_ is left alone: the copy stays a member of its own list.
    if (auto* p = dynamic_cast<const TParam*>(&source)) {
        Name = p->Name;
        DataType = p->DataType;
        ParamType = p->ParamType;
        Bound = p->Bound;
        Size = p->Size;
        Precision = p->Precision;
        NumericScale = p->NumericScale;
        value_ = p->value_;
        return;
    }
    if (auto* f = dynamic_cast<const TField*>(&source)) {
        AssignField(*f);
        return;
    }
    TPersistent::Assign(source);
}

// ---- TParams ---------------------------------------------------------------------------

TParam& TParams::operator[](int index) const {
    if (index < 0 || index >= Count()) throw EListError(index);
    return *items_[index];
}

TParam& TParams::AddParam() {
    items_.push_back(std::make_unique<TParam>(this));
    return *items_.back();
}

TParam& TParams::CreateParam(TFieldType dataType, const std::string& name, TParamType paramType) {
    TParam& p = AddParam();
    p.Name = name;
    p.DataType = dataType;
    p.ParamType = paramType;
    return p;
}

TParam* TParams::FindParam(std::string_view name) const {
    // The scan is linear, and the first match wins if two parameters share a name.
    std::string upper = AnsiUpperCase(name);
    for (const auto& p : items_)
        if (AnsiUpperCase(p->Name) == upper) return p.get();
    return nullptr;
}

TParam& TParams::ParamByName(std::string_view name) const {
    TParam* p = FindParam(name);
    // The dereference below relies on this call throwing.
    if (p == nullptr) DatabaseErrorFmt("Parameter '%s' not found", nullptr, std::string(name));
    return *p;
}

void TParams::Clear() {
    items_.clear();
}

void TParams::Assign(const TPersistent& source) {
    if (auto* other = dynamic_cast<const TParams*>(&source)) {
        // Without this check, assigning a list to itself would empty it before the copy.
        if (other == this) return;
        items_.clear();
        for (const auto& p : other->items_) AddParam().Assign(*p);
        return;
    }
    TPersistent::Assign(source);
}

void TParams::AssignValues(const TParams& source) {
    for (const auto& p : source.items_) {
        TParam* mine = FindParam(p->Name);
        if (mine == nullptr) continue;
        // Set before SetValue, so that the type is derived from the value only when the source's
        // type is ftUnknown. ParamType, Size, Precision and NumericScale keep their own settings.
        mine->DataType = p->DataType;
        mine->Bound = p->Bound;
        mine->SetValue(p->Value());
        // SetValue has just turned Bound on; this restores the source's flag, so an unbound
        // parameter stays unbound.
        mine->Bound = p->Bound;
    }
}

// Makes one pass over the text, copying all but the parameters and doubled colons. For example
// "a=:id or b=:ID or c=::x" becomes "a=? or b=? or c=:x", and with doCreate the list holds the
// single parameter id.
std::string TParams::ParseSQL(std::string_view sql, bool doCreate) {
    if (doCreate) Clear();
    std::string out;
    out.reserve(sql.size());
    char quote = 0;  // the quote character of the literal we are in
    size_t i = 0;
    while (i < sql.size()) {
        char c = sql[i];
        if (quote != 0) {
            out += c;
            // A doubled quote inside a literal needs no special case: the first closes the literal
            // and the second reopens it at once, and both are copied.
            if (c == quote) quote = 0;
            ++i;
            continue;
        }
        if (c == '\'' || c == '"' || c == '`') {
            quote = c;
            out += c;
            ++i;
            continue;
        }
        if (c != ':') {
            out += c;
            ++i;
            continue;
        }
        // Tested before the name is read, and reached only outside literals, where "::" would be
        // copied unchanged.
        if (i + 1 < sql.size() && sql[i + 1] == ':') {
            out += ':';
            i += 2;
            continue;
        }
        // A parameter: a quoted name or a run of name characters. A name may
        // stand in single, double or back quotes (the "?" rewrite writes named
        // parameters as :`name`), its quote written twice inside it for one.
        size_t start = i + 1;
        std::string name;
        size_t end = start;
        if (start < sql.size() && (sql[start] == '"' || sql[start] == '\'' || sql[start] == '`')) {
            const char q = sql[start];
            end = start + 1;
            // The text :"a""b" yields the name a"b. If the closing quote is missing, the name runs
            // to the end of the text.
            while (end < sql.size()) {
                if (sql[end] != q) {
                    name += sql[end++];
                } else if (end + 1 < sql.size() && sql[end + 1] == q) {
                    name += q;
                    end += 2;
                } else {
                    ++end;  // past the closing quote
                    break;
                }
            }
        } else {
            while (end < sql.size() && IsNameChar(sql[end])) ++end;
            name = std::string(sql.substr(start, end - start));
        }
        if (name.empty()) {  // a lone colon stays as it is
            out += c;
            // Only the colon is consumed. After an empty quoted name, the two quotes are then read
            // as an ordinary empty literal.
            ++i;
            continue;
        }
        // A repeated name adds no parameter but still gets its own '?', so the marks can outnumber
        // the list. Code that binds by position cannot assume that mark n belongs to item n.
        if (doCreate && FindParam(name) == nullptr) AddParam().Name = name;
        out += '?';
        i = end;
    }
    return out;
}

}  // namespace qvx
