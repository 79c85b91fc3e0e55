#include "engine/access/expr_string_functions.h"

#include <algorithm>

#include "engine/foundation/exception.h"
#include "platform/text/collation.h"

namespace qvx {

namespace {

bool IsWideText(const TQVXVariant& v) {
    return IsWideTextBaseFieldType(v.BaseType);
}

std::string AnsiTextOf(const TQVXVariant& v) {
    return v.GetAsString();
}

std::u16string WideTextOf(const TQVXVariant& v) {
    return v.GetAsWideString();
}

// Stores the text in the value's own width (wide when `wide`).
void StoreText(TQVXVariant& result, bool wide, const std::string& ansi,
               const std::u16string& wideText) {
    result.Clear(0);  // a typed value would convert the text to its old type
    if (wide)
        result.SetAsWideString(wideText);
    else
        result.SetAsString(ansi);
}

template <class S>
S Trimmed(const S& s, bool left, bool right) {
    size_t begin = 0, end = s.size();
    auto blank = [](auto c) { return static_cast<uint32_t>(c) <= 32; };
    if (left)
        while (begin < end && blank(static_cast<std::make_unsigned_t<typename S::value_type>>(s[begin])))
            ++begin;
    if (right)
        while (end > begin && blank(static_cast<std::make_unsigned_t<typename S::value_type>>(s[end - 1])))
            --end;
    return s.substr(begin, end - begin);
}

}  // namespace

TQVXVariant& TQVXExprNodeStringFunction::Evaluate() {
    if (Kind == ekConcat) {
        EvaluateConcat();
        return Result;
    }
    if (Kind == ekPos) {
        EvaluatePos();
        return Result;
    }
    if (Kind == ekSubstring) {
        EvaluateSubstring();
        return Result;
    }
    TQVXVariant& s = Child(0)->Evaluate();
    if (Kind == ekLength) {
        if (s.IsNull()) {
            Result.SetAsInteger(0);
        } else if (IsWideText(s)) {
            Result.SetAsInteger(static_cast<int32_t>(WideTextOf(s).size()));
        } else {
            Result.SetAsInteger(static_cast<int32_t>(AnsiTextOf(s).size()));
        }
        return Result;
    }
    if (s.IsNull()) {
        Result.Clear(s.BaseType);
        return Result;
    }
    const bool wide = IsWideText(s);
    std::string a;
    std::u16string w;
    if (wide)
        w = WideTextOf(s);
    else
        a = AnsiTextOf(s);
    switch (Kind) {
        case ekUpper:
            if (wide) w = WideUpperCase(w); else a = AnsiUpperCase(a);
            break;
        case ekLower:
            if (wide) w = WideLowerCase(w); else a = AnsiLowerCase(a);
            break;
        case ekTrim:
        case ekLTrim:
        case ekRTrim: {
            const bool left = Kind != ekRTrim, right = Kind != ekLTrim;
            if (wide) w = Trimmed(w, left, right); else a = Trimmed(a, left, right);
            break;
        }
        default: RaiseUnknownOperator(30131, Kind);
    }
    StoreText(Result, wide, a, w);
    return Result;
}

void TQVXExprNodeStringFunction::EvaluateConcat() {
    TQVXVariant& first = Child(0)->Evaluate();
    if (!first.IsString()) {
        // A value of another type, null included, becomes an ANSI string.
        Result.Clear(bftString);
        if (!first.IsNull()) Result.SetAsString(first.GetAsString());
    } else {
        Result.Assign(first, true);
    }
    for (int32_t i = 1; i < ChildCount(); ++i) Result.Add(Child(i)->Evaluate());
}

void TQVXExprNodeStringFunction::EvaluatePos() {
    TQVXVariant& sub = Child(0)->Evaluate();
    TQVXVariant& s = Child(1)->Evaluate();
    if (sub.IsNull() || s.IsNull()) {
        Result.SetAsInteger(0);
        return;
    }
    size_t at;
    if (IsWideText(s)) {
        at = WideTextOf(s).find(WideTextOf(sub));
    } else {
        at = AnsiTextOf(s).find(AnsiTextOf(sub));
    }
    Result.SetAsInteger(at == std::string::npos ? 0 : static_cast<int32_t>(at) + 1);
}

void TQVXExprNodeStringFunction::EvaluateSubstring() {
    TQVXVariant& s = Child(0)->Evaluate();
    const int64_t start = std::max<int64_t>(1, Child(1)->Evaluate().GetAsLargeInt());
    const bool hasCount = ChildCount() > 2;
    const int64_t count = hasCount ? Child(2)->Evaluate().GetAsLargeInt() : 0;
    if (s.IsNull()) {
        Result.Clear(s.BaseType);
        return;
    }
    const bool wide = IsWideText(s);
    std::string a;
    std::u16string w;
    if (wide) w = WideTextOf(s); else a = AnsiTextOf(s);
    const int64_t length = wide ? static_cast<int64_t>(w.size()) : static_cast<int64_t>(a.size());
    const int64_t n = hasCount ? std::max<int64_t>(0, count) : length;
    const size_t from = static_cast<size_t>(std::min(start - 1, length));
    const size_t take = static_cast<size_t>(std::min(n, length - static_cast<int64_t>(from)));
    if (wide) w = w.substr(from, take); else a = a.substr(from, take);
    StoreText(Result, wide, a, w);
}

uint8_t TQVXExprNodeStringFunction::GetDataType() {
    switch (Kind) {
        case ekLength:
        case ekPos: return 7;  // Integer
        case ekConcat: return CommonChildType();
        default: return Child(0)->GetDataType();
    }
}

int32_t TQVXExprNodeStringFunction::GetDataSize() {
    switch (Kind) {
        case ekLength:
        case ekPos: return 0;
        case ekConcat: {
            int32_t total = 0;
            for (auto& c : Children) total += c->GetDataSize();
            return total;
        }
        default: return Child(0)->GetDataSize();
    }
}

}  // namespace qvx
