// The typed fields: text (TStringField, TWideStringField), integers of each
// width (TSmallintField, TIntegerField, TWordField, TAutoIncField,
// TLargeintField), floats and money (TFloatField, TCurrencyField), booleans,
// dates and times (TDateField, TTimeField, TDateTimeField,
// TSQLTimeStampField), bytes (TBytesField, TVarBytesField) and BLOBs
// (TBlobField, TMemoField, TGraphicField). Each owner of a field frees it.
#pragma once

#include "platform/data/field.h"

namespace qvx {

class TStream;

// Text of at most Size Windows-1252 characters (default 20); longer values are
// cut to Size. FixedChar marks a fixed-size column (ftFixedChar).
class TStringField : public TField {
  public:
    explicit TStringField(TComponent* owner) : TField(owner, ftString, 20) {}
    std::string ClassName() const override { return "TStringField"; }
    int32_t DataSize() const override { return Size() + 1; }
    bool FixedChar() const { return DataType() == ftFixedChar; }
    void SetFixedChar(bool value) { SetDataType(value ? ftFixedChar : ftString); }

  protected:
    void CheckTypeSize(int32_t size) const override;
    int32_t DefaultWidth() const override { return Size(); }
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& v) override;
    int32_t GetAsInteger() const override;
    void SetAsIntegerValue(int32_t v) override { SetAsStringValue(std::to_string(v)); }
    int64_t GetAsLargeInt() const override;
    void SetAsLargeIntValue(int64_t v) override { SetAsStringValue(std::to_string(v)); }
    double GetAsFloat() const override;
    void SetAsFloatValue(double v) override;
    bool GetAsBoolean() const override;
    void SetAsBooleanValue(bool v) override { SetAsStringValue(v ? "T" : "F"); }
    TDateTime GetAsDateTime() const override;
    void SetAsDateTimeValue(TDateTime v) override;
    Variant GetAsVariant() const override { return Variant(GetAsString()); }
    // A text value is written from the variant's own string, without a copy.
    void SetVarValue(const Variant& v) override {
        if (v.VType == varString)
            SetAsStringValue(v.Ansi);
        else
            SetAsStringValue(v.AsString());
    }
};

// Text of at most Size UTF-16 code units.
class TWideStringField : public TStringField {
  public:
    explicit TWideStringField(TComponent* owner) : TStringField(owner) { SetDataType(ftWideString); }
    std::string ClassName() const override { return "TWideStringField"; }
    int32_t DataSize() const override { return (Size() + 1) * 2; }

  protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& v) override;
    std::u16string GetAsWideString() const override;
    void SetAsWideStringValue(const std::u16string& v) override;
    Variant GetAsVariant() const override { return Variant(GetAsWideString()); }
    void SetVarValue(const Variant& v) override { SetAsWideStringValue(v.AsWideString()); }
};

// Numbers: MinValue and MaxValue, when either is set, bound what may be written
// ("%g is not a valid value for field '%s'. The allowed range is %g to %g").
class TNumericField : public TField {
  public:
    std::string ClassName() const override { return "TNumericField"; }

  protected:
    TNumericField(TComponent* owner, TFieldType type) : TField(owner, type, 0) {}
    [[noreturn]] void RangeError(double value, double min, double max) const;
};

class TIntegerField : public TNumericField {
  public:
    explicit TIntegerField(TComponent* owner) : TIntegerField(owner, ftInteger, INT32_MIN, INT32_MAX) {}
    std::string ClassName() const override { return "TIntegerField"; }
    int32_t DataSize() const override { return 4; }
    int32_t MinValue = 0;
    int32_t MaxValue = 0;

  protected:
    TIntegerField(TComponent* owner, TFieldType type, int32_t minRange, int32_t maxRange)
        : TNumericField(owner, type), minRange_(minRange), maxRange_(maxRange) {}
    // The stored value; the smallint and word fields narrow it.
    virtual bool ReadValue(int32_t& v) const;
    virtual void WriteValue(int32_t v);

    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& v) override;
    int32_t GetAsInteger() const override;
    void SetAsIntegerValue(int32_t v) override;
    int64_t GetAsLargeInt() const override { return GetAsInteger(); }
    void SetAsLargeIntValue(int64_t v) override;
    double GetAsFloat() const override { return GetAsInteger(); }
    void SetAsFloatValue(double v) override;
    Variant GetAsVariant() const override { return Variant(GetAsInteger()); }
    void SetVarValue(const Variant& v) override { SetAsIntegerValue(v.AsInteger()); }

  private:
    int32_t minRange_;
    int32_t maxRange_;
};

class TSmallintField : public TIntegerField {
  public:
    explicit TSmallintField(TComponent* owner) : TIntegerField(owner, ftSmallint, -32768, 32767) {}
    std::string ClassName() const override { return "TSmallintField"; }
    int32_t DataSize() const override { return 2; }

  protected:
    bool ReadValue(int32_t& v) const override;
    void WriteValue(int32_t v) override;
};

class TWordField : public TIntegerField {
  public:
    explicit TWordField(TComponent* owner) : TIntegerField(owner, ftWord, 0, 65535) {}
    std::string ClassName() const override { return "TWordField"; }
    int32_t DataSize() const override { return 2; }

  protected:
    bool ReadValue(int32_t& v) const override;
    void WriteValue(int32_t v) override;
};

// A 32-bit number that the table gives to a new row.
class TAutoIncField : public TIntegerField {
  public:
    explicit TAutoIncField(TComponent* owner) : TIntegerField(owner, ftAutoInc, INT32_MIN, INT32_MAX) {}
    std::string ClassName() const override { return "TAutoIncField"; }
};

class TLargeintField : public TNumericField {
  public:
    explicit TLargeintField(TComponent* owner) : TNumericField(owner, ftLargeint) {}
    std::string ClassName() const override { return "TLargeintField"; }
    int32_t DataSize() const override { return 8; }
    int64_t MinValue = 0;
    int64_t MaxValue = 0;

  protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& v) override;
    int32_t GetAsInteger() const override;
    void SetAsIntegerValue(int32_t v) override { SetAsLargeIntValue(v); }
    int64_t GetAsLargeInt() const override;
    void SetAsLargeIntValue(int64_t v) override;
    double GetAsFloat() const override { return static_cast<double>(GetAsLargeInt()); }
    void SetAsFloatValue(double v) override;
    Variant GetAsVariant() const override { return Variant(GetAsLargeInt()); }
    void SetVarValue(const Variant& v) override { SetAsLargeIntValue(v.AsInt64()); }
};

// A double. Text uses Precision significant digits (default 15), "." as the
// decimal separator.
class TFloatField : public TNumericField {
  public:
    explicit TFloatField(TComponent* owner) : TNumericField(owner, ftFloat) {}
    std::string ClassName() const override { return "TFloatField"; }
    int32_t DataSize() const override { return 8; }
    double MinValue = 0;
    double MaxValue = 0;
    int32_t Precision = 15;

  protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& v) override;
    int32_t GetAsInteger() const override;
    void SetAsIntegerValue(int32_t v) override { SetAsFloatValue(v); }
    int64_t GetAsLargeInt() const override;
    void SetAsLargeIntValue(int64_t v) override { SetAsFloatValue(static_cast<double>(v)); }
    double GetAsFloat() const override;
    void SetAsFloatValue(double v) override;
    TCurrency GetAsCurrency() const override { return TCurrency::FromFloat(GetAsFloat()); }
    void SetAsCurrencyValue(TCurrency v) override { SetAsFloatValue(v.ToDouble()); }
    Variant GetAsVariant() const override { return Variant(GetAsFloat()); }
    void SetVarValue(const Variant& v) override { SetAsFloatValue(v.AsDouble()); }
};

// Money held as a double; AsCurrency rounds it to four decimals.
class TCurrencyField : public TFloatField {
  public:
    explicit TCurrencyField(TComponent* owner) : TFloatField(owner) { SetDataType(ftCurrency); }
    std::string ClassName() const override { return "TCurrencyField"; }

  protected:
    std::string GetAsString() const override;
    Variant GetAsVariant() const override { return Variant(GetAsCurrency()); }
    void SetVarValue(const Variant& v) override { SetAsCurrencyValue(v.AsCurrency()); }
};

// Text "True" / "False"; any prefix of either (without regard to case) writes.
class TBooleanField : public TField {
  public:
    explicit TBooleanField(TComponent* owner) : TField(owner, ftBoolean, 0) {}
    std::string ClassName() const override { return "TBooleanField"; }
    int32_t DataSize() const override { return 2; }

  protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& v) override;
    bool GetAsBoolean() const override;
    void SetAsBooleanValue(bool v) override;
    int32_t GetAsInteger() const override { return GetAsBoolean() ? 1 : 0; }
    void SetAsIntegerValue(int32_t v) override { SetAsBooleanValue(v != 0); }
    Variant GetAsVariant() const override { return Variant(GetAsBoolean()); }
    void SetVarValue(const Variant& v) override { SetAsBooleanValue(v.AsBoolean()); }
};

// A date and time; its text is the platform's fixed form.
class TDateTimeField : public TField {
  public:
    explicit TDateTimeField(TComponent* owner) : TField(owner, ftDateTime, 0) {}
    std::string ClassName() const override { return "TDateTimeField"; }
    int32_t DataSize() const override { return 8; }

  protected:
    TDateTimeField(TComponent* owner, TFieldType type) : TField(owner, type, 0) {}
    virtual std::string FormatValue(TDateTime v) const { return DateTimeToText(v); }
    virtual TDateTime ParseValue(const std::string& text) const { return TextToDateTime(text); }

    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& v) override;
    double GetAsFloat() const override { return GetAsDateTime(); }
    void SetAsFloatValue(double v) override { SetAsDateTimeValue(v); }
    TDateTime GetAsDateTime() const override;
    void SetAsDateTimeValue(TDateTime v) override;
    Variant GetAsVariant() const override { return Variant::OfDate(GetAsDateTime()); }
    void SetVarValue(const Variant& v) override { SetAsDateTimeValue(v.AsDateTime()); }
};

class TDateField : public TDateTimeField {
  public:
    explicit TDateField(TComponent* owner) : TDateTimeField(owner, ftDate) {}
    std::string ClassName() const override { return "TDateField"; }
    int32_t DataSize() const override { return 4; }

  protected:
    std::string FormatValue(TDateTime v) const override { return DateToText(v); }
    TDateTime ParseValue(const std::string& text) const override { return TextToDate(text); }
};

class TTimeField : public TDateTimeField {
  public:
    explicit TTimeField(TComponent* owner) : TDateTimeField(owner, ftTime) {}
    std::string ClassName() const override { return "TTimeField"; }
    int32_t DataSize() const override { return 4; }

  protected:
    std::string FormatValue(TDateTime v) const override { return TimeToText(v); }
    TDateTime ParseValue(const std::string& text) const override { return TextToTime(text); }
};

// A time stamp; its native form is TSQLTimeStamp.
class TSQLTimeStampField : public TDateTimeField {
  public:
    explicit TSQLTimeStampField(TComponent* owner) : TDateTimeField(owner, ftTimeStamp) {}
    std::string ClassName() const override { return "TSQLTimeStampField"; }
    int32_t DataSize() const override { return 16; }
    TSQLTimeStamp AsSQLTimeStamp() const;
    void SetAsSQLTimeStamp(const TSQLTimeStamp& v);

  protected:
    TDateTime GetAsDateTime() const override;
    void SetAsDateTimeValue(TDateTime v) override;
};

// Size raw bytes (TBytesField), or up to Size bytes behind a 16-bit length
// (TVarBytesField). The value is a byte array.
class TBytesField : public TField {
  public:
    explicit TBytesField(TComponent* owner) : TField(owner, ftBytes, 16) {}
    std::string ClassName() const override { return "TBytesField"; }
    int32_t DataSize() const override { return Size(); }

  protected:
    TBytesField(TComponent* owner, TFieldType type) : TField(owner, type, 16) {}
    void CheckTypeSize(int32_t size) const override;
    virtual std::vector<uint8_t> ReadBytes() const;
    virtual void WriteBytes(const std::vector<uint8_t>& bytes);
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& v) override;
    Variant GetAsVariant() const override { return Variant::OfBytes(ReadBytes()); }
    void SetVarValue(const Variant& v) override;
};

class TVarBytesField : public TBytesField {
  public:
    explicit TVarBytesField(TComponent* owner) : TBytesField(owner, ftVarBytes) {}
    std::string ClassName() const override { return "TVarBytesField"; }
    int32_t DataSize() const override { return Size() + 2; }

  protected:
    std::vector<uint8_t> ReadBytes() const override;
    void WriteBytes(const std::vector<uint8_t>& bytes) override;
};

// A BLOB: its value lives behind the dataset's BLOB stream (CreateBlobStream);
// the record buffer holds no bytes of it (DataSize 0). Modified is set when
// the value was written.
class TBlobField : public TField {
  public:
    explicit TBlobField(TComponent* owner) : TField(owner, ftBlob, 0) {}
    std::string ClassName() const override { return "TBlobField"; }
    bool IsBlob() const override { return true; }
    TFieldType BlobType() const { return DataType(); }
    void SetBlobType(TFieldType type) { SetDataType(type); }
    bool Modified = false;

    void Clear() override;
    // The whole value, through a read stream; an empty value when the dataset
    // gives no stream.
    std::vector<uint8_t> AsBytes() const;
    void SetAsBytes(const std::vector<uint8_t>& bytes);
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;

  protected:
    TBlobField(TComponent* owner, TFieldType type) : TField(owner, type, 0) {}
    void CheckTypeSize(int32_t size) const override;
    // DisplayText "(MEMO)", "(GRAPHIC)", "(BLOB)", in lower case when null;
    // the edit text is the value itself.
    std::string GetText(bool displayText) const override;
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& v) override;
    Variant GetAsVariant() const override { return Variant(GetAsString()); }
    void SetVarValue(const Variant& v) override;
};

class TMemoField : public TBlobField {
  public:
    explicit TMemoField(TComponent* owner) : TBlobField(owner, ftMemo) {}
    std::string ClassName() const override { return "TMemoField"; }
};

class TGraphicField : public TBlobField {
  public:
    explicit TGraphicField(TComponent* owner) : TBlobField(owner, ftGraphic) {}
    std::string ClassName() const override { return "TGraphicField"; }
};

// A new field of the class that the framework uses for a data type, owned by
// owner; DatabaseError "Field '%s' is of an unknown type" for a type without one.
TField* CreateFieldOfType(TFieldType type, TComponent* owner, const std::string& nameForError);

}  // namespace qvx
