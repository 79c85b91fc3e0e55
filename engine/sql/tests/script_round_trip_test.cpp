// The table script run back through the query component: random tables of
// every column kind and option (AutoInc options, defaults, NOT NULL, check
// bounds, BLOB options, primary keys with DESC and NOCASE, UNIQUE columns,
// secondary indexes, foreign keys), filled through the dataset's fields
// with rows holding quotes, nulls, signs, fractions, dates, bytes and BLOBs,
// are scripted (with and without brackets, on disk and in MEMORY), dropped,
// and rebuilt by running the script. The rebuilt table must have the same
// field definitions, indexes, foreign keys, sequences and rows, and script
// back to the same text.
#include <cstdio>
#include <cstdlib>
#include <random>

#include "engine/access/definition_lists.h"
#include "engine/access/local_cursor.h"
#include "engine/access/table_sql_script.h"
#include "engine/access/table_sql_script_cursor.h"
#include "engine/sql/tests/sql_test_support.h"
#include "platform/data/variant.h"

namespace qvx::testing::sql {
namespace {

// Groups of declared types that share one way of making values, coarser than the SQL types:
// SHORTINT and LARGEINT are both SignedInt. RandomColumn chooses the options by it and SetValue
// the value, so a new kind needs a case in both.
enum class ScriptKind { Text, WideText, SignedInt, UnsignedInt, AutoInc, Float, Currency, Logical, Date,
                  Time, Stamp, Bytes, VarBytes, Blob, Memo };

// Ties a column's declaration to the values that may go into it. The flags have to agree with the
// text in Type, because SetValue looks at the flags alone and never parses the declaration.
struct ScriptColumn {
    std::string Name;
    ScriptKind What = ScriptKind::Text;
    // RandomColumn and RoundTrip append the options here too, so this is everything that follows
    // the name in CREATE TABLE.
    std::string Type;  // as declared
    // The declared length for text and byte kinds. It stays 0 where the declaration has none, and
    // SetValue does not read it for those kinds.
    int32_t Size = 0;
    // Set only by RandomColumn. The key column K has NOT NULL in its Type but leaves this false;
    // Key is what keeps SetValue from clearing it.
    bool NotNull = false;
    bool Unique = false;   // values must differ
    bool Key = false;      // a primary-key column: unique and never null
    // RoundTrip fills such a column itself with a parent key or leaves it alone; it never goes
    // through SetValue.
    bool Parent = false;   // refers to the parent table's keys
};

ScriptColumn NamedColumn(std::string name, ScriptKind what, std::string type) {
    ScriptColumn c;
    c.Name = std::move(name);
    c.What = what;
    c.Type = std::move(type);
    return c;
}

// RoundTrip drives everything here: it draws a definition, creates and fills the table, keeps its
// definitions, rows and script as strings, runs the script and compares. All random choices come
// from the one generator, so adding, removing or moving a draw changes every later choice of the
// same seed.
class ScriptRoundTripTest : public SqlTest {
  protected:
    // Reseeded at the start of each RoundTrip, so a case depends on its seed and not on the cases
    // run before it.
    std::mt19937 rng_;

    // Gives 0 to n - 1; n must be positive, since the remainder by zero is undefined. A plain
    // remainder is used because the results of the standard distributions differ between
    // libraries, while those of mt19937 do not.
    int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    // Takes one draw whenever it is called. Behind && or || it may not be called at all, and then
    // the generator does not advance.
    bool Chance(int percent) { return Pick(100) < percent; }

    // Also runs a whole table script with its several statements. Errors come out as exceptions,
    // which RoundTrip catches only around the script run.
    void Exec(const std::string& database, const std::string& sql) {
        TQVXQuery& query = NewQuery(database, sql);
        query.ExecSQL();
    }

    // Makes a new component on each call, owned by owner_. The name SRC for a disk table is only a
    // placeholder: RoundTrip sets the real database name before it opens the table.
    TQVXTable& Component(const std::string& name, bool memory) {
        auto* table = new TQVXTable(owner_.get());
        table->SetDatabaseName(memory ? "MEMORY" : "SRC");
        if (memory) table->SetInMemory(true);
        table->SetTableName(name);
        return *table;
    }

    // ---- The random definition ----
    std::string TextLiteral() {
        // These are already in SQL form with their quotes doubled: it''s stands for it's, and
        // q'''' for q followed by two quotes. The semicolon, dashes and brackets would mislead a
        // script reader that looked for them inside literals.
        static const char* texts[] = {"it''s", "a;b", "--x", "[y]", "-1.5", "Z", "q''''", "(p)"};
        return std::string("'") + texts[Pick(8)] + "'";
    }

    // Draws the kind first, with its type and size, then the options that kind may have. Bounds
    // and numeric defaults are chosen to fit together and to admit whatever SetValue makes, so
    // that Post is not refused by the table's own checks.
    ScriptColumn RandomColumn(int n) {
        ScriptColumn c;
        c.Name = "C" + std::to_string(n);
        switch (Pick(15)) {
            case 0: c.What = ScriptKind::Text; c.Size = 1 + Pick(12);
                c.Type = std::string(Chance(50) ? "VARCHAR" : "CHAR") + "(" + std::to_string(c.Size) + ")";
                break;
            case 1: c.What = ScriptKind::WideText; c.Size = 1 + Pick(12);
                c.Type = std::string(Chance(50) ? "WIDEVARCHAR" : "WIDECHAR") + "(" + std::to_string(c.Size) + ")";
                break;
            case 2: c.What = ScriptKind::SignedInt;
                c.Type = std::vector<const char*>{"SHORTINT", "SMALLINT", "INTEGER", "LARGEINT"}[Pick(4)];
                break;
            case 3: c.What = ScriptKind::UnsignedInt;
                c.Type = std::vector<const char*>{"BYTE", "WORD", "CARDINAL"}[Pick(3)];
                break;
            case 4: {
                c.What = ScriptKind::AutoInc;
                const char* types[] = {"SHORTINT", "SMALLINT", "INTEGER", "LARGEINT", "BYTE", "WORD", "CARDINAL"};
                const int t = Pick(7);
                // The start is at most 49 and the step at most 3, so the six rows RoundTrip can
                // add bring the sequence to 67 at most. That stays below the smallest MAXVALUE of
                // 100: CYCLED is carried through the script, but the sequence never wraps here.
                c.Type = std::string("AUTOINC(") + types[t] + " INCREMENT " + std::to_string(1 + Pick(3)) +
                         " INITIALVALUE " + std::to_string(Pick(50));
                // The first four entries of types are the signed ones; only they can take a
                // negative minimum.
                if (t < 4 && Chance(50)) c.Type += " MINVALUE -" + std::to_string(1 + Pick(9));
                if (Chance(50)) c.Type += " MAXVALUE " + std::to_string(100 + Pick(20));
                if (Chance(50)) c.Type += " CYCLED";
                c.Type += ")";
                break;
            }
            case 5: c.What = ScriptKind::Float;
                c.Type = std::vector<const char*>{"SINGLE", "DOUBLE", "EXTENDED"}[Pick(3)];
                break;
            case 6: c.What = ScriptKind::Currency; c.Type = "CURRENCY"; break;
            case 7: c.What = ScriptKind::Logical; c.Type = "BOOLEAN"; break;
            case 8: c.What = ScriptKind::Date; c.Type = "DATE"; break;
            case 9: c.What = ScriptKind::Time; c.Type = "TIME"; break;
            case 10: c.What = ScriptKind::Stamp; c.Type = Chance(50) ? "DATETIME" : "TIMESTAMP"; break;
            case 11: c.What = ScriptKind::Bytes; c.Size = 1 + Pick(8);
                c.Type = "BYTES(" + std::to_string(c.Size) + ")";
                break;
            // At least 4, because SetValue fills no more than Size - 2 bytes and RandomBytes needs
            // a positive limit.
            case 12: c.What = ScriptKind::VarBytes; c.Size = 4 + Pick(8);
                c.Type = "VARBYTES(" + std::to_string(c.Size) + ")";
                break;
            case 13: c.What = ScriptKind::Blob;
                c.Type = std::vector<const char*>{"BLOB", "GRAPHIC"}[Pick(2)];
                // Block sizes run from 512 to 4096 in steps of 512, and compression modes from 0
                // to 9.
                c.Type += " BLOBBLOCKSIZE " + std::to_string(512 * (1 + Pick(8))) +
                          " BLOBCOMPRESSIONALGORITHM " + (Chance(50) ? "ZLIB" : "NONE") +
                          " BLOBCOMPRESSIONMODE " + std::to_string(Pick(10));
                break;
            default: c.What = ScriptKind::Memo;
                c.Type = std::vector<const char*>{"MEMO", "WIDEMEMO", "FORMATTEDMEMO"}[Pick(3)];
                break;
        }
        std::string options;
        // The kinds that may get numeric bounds. AutoInc is left out because its MINVALUE and
        // MAXVALUE are written inside the parentheses of its own type.
        const bool bounded = c.What == ScriptKind::SignedInt || c.What == ScriptKind::UnsignedInt ||
                             c.What == ScriptKind::Float || c.What == ScriptKind::Currency;
        if (bounded && Chance(40)) {
            const bool sign = c.What != ScriptKind::UnsignedInt;
            options += sign ? (c.What == ScriptKind::SignedInt ? " MINVALUE -100" : " MINVALUE -100.5")
                            : " MINVALUE 0";
            // Integer kinds get a whole bound and the others a fraction. SetValue stays between
            // -100 and 100, or 0 and 100 for unsigned kinds, so both upper bounds leave room. A
            // maximum is drawn only when there is a minimum.
            if (Chance(50)) options += c.What == ScriptKind::SignedInt || !sign ? " MAXVALUE 120" : " MAXVALUE 100.25";
        }
        // Kinds without a case below get no default even when the chance comes up. The numeric
        // defaults lie inside the bounds above: a signed one is -99 at the lowest, against a
        // minimum of -100.
        if (Chance(30)) {
            switch (c.What) {
                case ScriptKind::Text: options += " DEFAULT " + TextLiteral(); break;
                case ScriptKind::SignedInt: options += " DEFAULT -" + std::to_string(Pick(100)); break;
                case ScriptKind::UnsignedInt: options += " DEFAULT " + std::to_string(Pick(100)); break;
                case ScriptKind::Float: options += " DEFAULT -2.5"; break;
                case ScriptKind::Currency: options += " DEFAULT 12.34"; break;
                case ScriptKind::Logical: options += Chance(50) ? " DEFAULT TRUE" : " DEFAULT FALSE"; break;
                case ScriptKind::Date: options += " DEFAULT TODATE('12/31/1999','M/D/YYYY')"; break;
                default: break;
            }
        }
        // Text bounds compare by the locale's sort, which weighs punctuation
        // its own way: an upper bound of letters stays above every value made.
        if (c.What == ScriptKind::Text && c.Size >= 3 && Chance(20)) options += " MAXVALUE 'zzz'";
        if (c.What != ScriptKind::AutoInc && Chance(20)) {
            // The flag has to be set together with the option, or SetValue would clear a field
            // that Post must then refuse.
            c.NotNull = true;
            options += " NOT NULL";
        }
        c.Type += options;
        return c;
    }

    // ---- Values, written through the dataset's fields ----
    std::string RandomBytes(int maxLength, bool allowEmpty) {
        // The bytes are ones that are hard to carry in a text script: a zero, a quote, 0xff, a
        // semicolon and line breaks.
        std::string bytes;
        // With a limit of 8 the length is 1 to 8, or 0 to 8 when allowEmpty is set. Without
        // allowEmpty the limit must be at least 1, or Pick would divide by zero.
        const int n = (allowEmpty ? 0 : 1) + Pick(maxLength + (allowEmpty ? 1 : 0));
        for (int i = 0; i < n; ++i) bytes += std::vector<char>{0, '\'', 'a', '\xff', ';', '\r', '\n'}[Pick(7)];
        return bytes;
    }

    // Writes one field of the row being appended. Key and unique columns take their value from the
    // row number so that no two rows clash; the others are random within the bounds RandomColumn
    // may have declared.
    void SetValue(TField& f, const ScriptColumn& c, int row) {
        // One value in five is null where the column allows it. An AutoInc field is not even
        // cleared, so that it is left wholly to the sequence.
        if (!c.NotNull && !c.Key && !c.Unique && c.What != ScriptKind::AutoInc && Chance(20)) {
            f.Clear();
            return;
        }
        // Joins one or more pieces and cuts the result to size, so it is never empty for a size of
        // 1 or more. The cut may fall inside a piece: "it's" at size 3 becomes "it'", which leaves
        // a quote at the end.
        auto text = [&](int size) {
            static const char* pieces[] = {"it's", "a;b", "--", "''", "x y", "[q]", "-0.5", "E"};
            std::string s;
            while (s.empty() || Chance(40)) s += pieces[Pick(8)];
            return s.substr(0, static_cast<size_t>(size));
        };
        switch (c.What) {
            case ScriptKind::Text:
            case ScriptKind::WideText:
                if (c.Key || c.Unique) {
                    // Gives '0 to '5, each with a leading quote, so key values need escaping in
                    // the script as well. Two characters fit K's VARCHAR(6), so the cut cannot
                    // make two keys equal.
                    f.SetAsString(("'" + std::to_string(row)).substr(0, static_cast<size_t>(c.Size)));
                } else {
                    f.SetAsString(text(c.Size));
                }
                break;
            case ScriptKind::SignedInt:
                // Rows 0 to 5 give -3 to 2, so keys include negative numbers and zero.
                f.SetAsInteger(c.Key || c.Unique ? row - 3 : Pick(201) - 100);
                break;
            case ScriptKind::UnsignedInt:
                f.SetAsInteger(c.Key || c.Unique ? row : Pick(101));
                break;
            case ScriptKind::AutoInc:
                break;  // the sequence fills it
            case ScriptKind::Float:
                // Quarters from -100 to 100. They are exact in binary, so even a SINGLE column
                // holds them without rounding.
                f.SetAsFloat((Pick(801) - 400) / 4.0);
                break;
            case ScriptKind::Currency:
                // Hundredths from -100.00 to 100.00, inside the bounds of -100.5 and 100.25.
                f.SetAsFloat((Pick(20001) - 10000) / 100.0);
                break;
            case ScriptKind::Logical:
                f.SetAsBoolean(Chance(50));
                break;
            case ScriptKind::Date:
                // Day numbers from 36000 to 55999. One time in ten 40000 is taken off, which gives
                // -4000 to 15999 and so reaches negative dates as well.
                f.SetAsDateTime(36000 + Pick(20000) - 40000 * Chance(10));
                break;
            case ScriptKind::Time:
                // A whole number of milliseconds as a fraction of a day, always below 1.
                f.SetAsDateTime(Pick(86400000) / 86400000.0);
                break;
            case ScriptKind::Stamp:
                // A whole day number plus a time of day in whole seconds.
                f.SetAsDateTime(30000 + Pick(20000) + Pick(86400) / 86400.0);
                break;
            case ScriptKind::Bytes:
            case ScriptKind::VarBytes: {
                // A BYTES value is padded with zeros to the full column length, while a VARBYTES
                // value keeps its own length of 1 to Size - 2.
                std::string b = RandomBytes(c.What == ScriptKind::Bytes ? c.Size : c.Size - 2, false);
                if (c.What == ScriptKind::Bytes) b.resize(static_cast<size_t>(c.Size), '\0');
                f.SetValue(Variant::OfBytes(std::vector<uint8_t>(b.begin(), b.end())));
                break;
            }
            case ScriptKind::Blob:
                // At most 300 bytes, which is less than the smallest BLOBBLOCKSIZE declared above,
                // 512.
                f.SetAsString(RandomBytes(300, false));
                break;
            case ScriptKind::Memo:
                // The line break in the middle makes the script carry control characters inside a
                // text value.
                f.SetAsString(text(40) + "\r\n" + text(40));
                break;
        }
    }

    // ---- What must come back ----
    static std::string Show(const TQVXVariant& v) {
        // The type number goes in front, so a default or bound that comes back with the same text
        // but another type counts as a difference.
        if (v.IsNull()) return "null";
        return std::to_string(v.BaseType) + ":" + v.GetAsString();
    }
    // The sequence's last value; a sequence that gave no value yet has none.
    static std::string LastAutoInc(TQVXTable& t, int32_t field) {
        try {
            return std::to_string(t.GetLastAutoIncByIndex(field));
        } catch (const EQVXException& e) {
            // Only this error becomes a result, so that a table without rows can be compared too;
            // any other is a real failure and goes on to the caller.
            if (e.NativeError != 30012) throw;
            return "none";
        }
    }
    // Puts what must survive into one text, so that a mismatch prints both sides in full. Fields
    // are listed by position, so a changed column order is a difference as well. An option that is
    // not written here can get lost in the script without the definitions check noticing.
    static std::string Definitions(TQVXTable& t) {
        std::string out;
        for (int32_t i = 0; i < t.AdvFieldDefs().GetCount(); ++i) {
            const TQVXAdvFieldDef& d = *t.AdvFieldDefs().GetItem(i);
            out += d.Name + " " + std::to_string(d.DataType) + " " + std::to_string(d.Size) +
                   (d.Required ? " required" : "") + " default " + Show(d.DefaultValue) + " min " +
                   Show(d.MinValue) + " max " + Show(d.MaxValue);
            // The last value is part of the comparison: the script has to restore where the
            // sequence stands, not just the numbers already in the rows.
            if (IsAutoIncAdvancedFieldType(d.DataType))
                out += " seq " + std::to_string(d.AutoincIncrement) + "/" +
                       std::to_string(d.AutoincInitialValue) + "/" + std::to_string(d.AutoincMinValue) +
                       "/" + std::to_string(d.AutoincMaxValue) + "/" + std::to_string(d.AutoincCycled) +
                       " last " + LastAutoInc(t, i);
            if (IsBLOBAdvancedFieldType(d.DataType))
                out += " blob " + std::to_string(d.BlobBlockSize) + "/" +
                       std::to_string(d.BlobCompressionAlgorithm) + "/" +
                       std::to_string(d.BlobCompressionMode);
            out += "\n";
        }
        for (int i = 0; i < t.IndexDefs().Count(); ++i) {
            const TIndexDef& x = t.IndexDefs()[i];
            // The option set goes in as its bits, so a flag gained or lost shows without naming
            // each one.
            out += "index " + x.Name() + " (" + x.Fields + ") desc (" + x.DescFields + ") nocase (" +
                   x.CaseInsFields + ") " + std::to_string(x.Options.Bits()) + "\n";
        }
        for (int32_t i = 0; i < t.ForeignKeyDefs().GetCount(); ++i) {
            const TQVXForeignKeyDef& k = *t.ForeignKeyDefs().GetItem(i);
            out += "foreign " + k.Name + " (" + k.Columns + ") " + k.ReferencedTable + " " +
                   std::to_string(k.MatchType) + "/" + std::to_string(k.DeleteAction) + "/" +
                   std::to_string(k.UpdateAction) + "\n";
        }
        return out;
    }
    static std::string Hex(const std::string& bytes) {
        std::string out;
        char two[3];
        // The byte must be unsigned: as a signed char 0x80 would widen to ffffff80, and the two
        // digits kept would be ff.
        for (unsigned char b : bytes) {
            std::snprintf(two, sizeof two, "%02x", b);
            out += two;
        }
        return out;
    }
    // Writes the rows in the order First and Next visit them, so a different order fails too. It
    // leaves the table at its end.
    static std::string Content(TQVXTable& t) {
        std::string out;
        t.First();
        while (!t.Eof()) {
            for (int i = 0; i < t.FieldCount(); ++i) {
                TField& f = *t.Fields()[i];
                if (f.IsNull()) {
                    // Null gets a word of its own, so it differs from an empty value, which leaves
                    // nothing before the bar.
                    out += "null|";
                    continue;
                }
                switch (f.DataType()) {
                    case ftBytes:
                    case ftVarBytes: {
                        // Bytes are shown as hex because they can hold zeros and line breaks,
                        // which would garble the printed text.
                        const Variant v = f.Value();
                        out += Hex(std::string(v.Bytes.begin(), v.Bytes.end()));
                        break;
                    }
                    case ftBlob:
                    case ftGraphic:
                        out += Hex(f.AsString());
                        break;
                    case ftFloat:
                    case ftDate:
                    case ftTime:
                    case ftDateTime:
                    case ftTimeStamp: {
                        char number[40];
                        // Seventeen significant digits identify a double exactly, so a change in
                        // the last bit on the way through the script is caught.
                        std::snprintf(number, sizeof number, "%.17g", f.AsFloat());
                        out += number;
                        break;
                    }
                    default:
                        out += f.AsString();
                }
                out += "|";
            }
            out += "\n";
            t.Next();
        }
        return out;
    }
    // The table must be open, since the script is made from its cursor. BLOB contents are asked
    // for along with the rows, and only the brackets vary, so the source and rebuilt scripts can
    // be compared directly.
    static std::string Script(TQVXTable& t, bool brackets) {
        std::string script;
        GetCursorSQLScript(*t.Cursor(), kSQLScriptTableDefinition | kSQLScriptIndexes |
                                            kSQLScriptData | kSQLScriptBlobData |
                                            (brackets ? kSQLScriptBrackets : 0),
                           script);
        return script;
    }

    // One case: create and fill the table, record it, run its script and compare. No draw depends
    // on memory or brackets, so a seed gives the same columns and rows in all four modes; a
    // failure in just one of them points at that mode.
    void RoundTrip(unsigned seed, bool memory, bool brackets) {
        rng_.seed(seed);
        const std::string where = "seed " + std::to_string(seed) + (memory ? " memory" : " disk") +
                                  (brackets ? " brackets" : "");
        const std::string mem = memory ? "MEMORY " : "";
        // Seed 3 in memory with brackets gives SRC3MB, tables TSRC3MB and PSRC3MB, and SRC3MB_DST.
        // The cases need separate names because they share one fixture and in-memory tables are
        // visible engine-wide.
        const std::string src = "SRC" + std::to_string(seed) + (memory ? "M" : "D") + (brackets ? "B" : "");
        const std::string dst = src + "_DST";
        AddDiskDatabase(src);
        AddDiskDatabase(dst);
        const std::string table = "T" + src;
        const std::string parent = "P" + src;

        std::vector<ScriptColumn> columns;
        const int count = 1 + Pick(8);
        for (int i = 0; i < count; ++i) columns.push_back(RandomColumn(i));
        // Each constraint starts with its own comma, so the text can follow the last column
        // directly, even when it is empty.
        std::string constraints;
        const int keyForm = Pick(3);  // none, column option, table constraint
        if (keyForm > 0) {
            ScriptColumn k;
            k.Name = "K";
            k.What = Chance(50) ? ScriptKind::SignedInt : ScriptKind::Text;
            k.Type = k.What == ScriptKind::Text ? "VARCHAR(6)" : "INTEGER";
            k.Size = 6;
            k.Key = true;
            // NOCASE is offered only for a text key; DESC may go with either type.
            const std::string options = std::string(Chance(50) ? " DESC" : "") +
                                        (k.What == ScriptKind::Text && Chance(50) ? " NOCASE" : "");
            if (keyForm == 1) {
                k.Type += " NOT NULL PRIMARY KEY" + options;
            } else {
                k.Type += " NOT NULL";
                constraints += std::string(", PRIMARY KEY ") + (Chance(50) ? "PK_" + table + " " : "") +
                               "(K" + options + ")";
            }
            columns.push_back(k);
        }
        if (Chance(40)) {
            ScriptColumn u = NamedColumn("U", ScriptKind::SignedInt, "LARGEINT UNIQUE");
            u.Unique = true;
            columns.push_back(u);
        }
        // Remembered because the parent table has to be there again before the script runs, and in
        // memory has to be dropped at the end.
        const bool foreign = Chance(40);
        if (foreign) {
            ScriptColumn f = NamedColumn("F", ScriptKind::SignedInt, "INTEGER");
            f.Parent = true;
            columns.push_back(f);
            static const char* actions[] = {"", " ON DELETE CASCADE", " ON UPDATE SET NULL",
                                            " ON DELETE NO ACTION ON UPDATE CASCADE",
                                            " ON UPDATE SET DEFAULT ON DELETE SET NULL"};
            constraints += std::string(", FOREIGN KEY ") + (Chance(50) ? "FK_" + table + " " : "") +
                           "(F) REFERENCES " + parent + (Chance(50) ? " MATCH FULL" : "") +
                           actions[Pick(5)];
            // The script covers only the child table, so on disk the parent must exist in both
            // databases. In memory both names would reach the same table, and a second CREATE
            // would fail; hence the break.
            for (const std::string& db : {src, dst}) {
                Exec(db, "CREATE TABLE " + mem + parent + " (PK INTEGER PRIMARY KEY)");
                if (memory) break;
            }
            // The keys 1 to 3 are the ones the row loop below draws for F.
            for (int v = 1; v <= 3; ++v)
                for (const std::string& db : {src, dst}) {
                    Exec(db, "INSERT INTO " + mem + parent + " VALUES (" + std::to_string(v) + ")");
                    if (memory) break;
                }
        }
        // The closing parenthesis is left off so that the constraints can be added; the failure
        // message below puts the statement together the same way.
        std::string sql = "CREATE TABLE " + mem + table + " (";
        for (size_t i = 0; i < columns.size(); ++i)
            sql += (i ? ", " : "") + columns[i].Name + " " + columns[i].Type;
        Exec(src, sql + constraints + ")");
        // BLOB, memo and byte columns are kept out of the secondary index; K, U and F may be in
        // it.
        std::vector<std::string> indexable;
        for (const ScriptColumn& c : columns)
            if (c.What != ScriptKind::Blob && c.What != ScriptKind::Memo && c.What != ScriptKind::Bytes &&
                c.What != ScriptKind::VarBytes)
                indexable.push_back(c.Name);
        if (!indexable.empty() && Chance(60)) {
            const std::string a = indexable[static_cast<size_t>(Pick(static_cast<int>(indexable.size())))];
            const std::string b = indexable[static_cast<size_t>(Pick(static_cast<int>(indexable.size())))];
            // Both columns are drawn independently, and when they turn out the same the index has
            // just one. NOCASE may fall on a column that is not text.
            Exec(src, "CREATE INDEX IX_" + table + " ON " + mem + table + " (" + a +
                          (Chance(50) ? " DESC" : "") + (Chance(50) ? " NOCASE" : "") +
                          (a != b ? ", " + b : "") + ")");
        }

        TQVXTable& source = Component(table, memory);
        if (!memory) source.SetDatabaseName(src);
        source.Open();
        // Zero to six rows. An empty table is a case of its own: its script has no rows, and a
        // sequence has no last value.
        const int rows = Pick(7);
        for (int r = 0; r < rows; ++r) {
            source.Append();
            for (const ScriptColumn& c : columns) {
                TField& f = source.FieldByName(c.Name);
                if (c.Parent) {
                    // Otherwise the field is left untouched. F declares no default, so about three
                    // rows in ten refer to no parent.
                    if (Chance(70)) f.SetAsInteger(1 + Pick(3));
                    continue;
                }
                SetValue(f, c, r);
            }
            source.Post();
        }
        // All three must be taken while the source is open. In memory the table itself is dropped
        // next, and these strings are all that is left to compare with.
        const std::string definitions = Definitions(source);
        const std::string content = Content(source);
        const std::string script = Script(source, brackets);
        source.Close();
        if (memory) {
            // In-memory tables are engine-wide: the script rebuilds this one in place.
            Exec(src, "DROP TABLE MEMORY " + table + " CASCADE");
            // The script refers to the parent without creating it, so if it is gone after the drop
            // it is made again with the same three keys.
            if (foreign && !Component(parent, true).Exists()) {
                Exec(src, "CREATE TABLE MEMORY " + parent + " (PK INTEGER PRIMARY KEY)");
                for (int v = 1; v <= 3; ++v)
                    Exec(src, "INSERT INTO MEMORY " + parent + " VALUES (" + std::to_string(v) + ")");
            }
        }

        // A script that fails to run is reported with the statement that made the table, and the
        // return lets the remaining cases go on.
        try {
            Exec(memory ? src : dst, script);
        } catch (const std::exception& e) {
            ADD_FAILURE() << where << ": the script did not run: " << e.what() << "\n" << sql
                          << constraints << ")\n" << script;
            return;
        }
        // A new component, so what it shows is read from the rebuilt table and not kept over from
        // the source.
        TQVXTable& rebuilt = Component(table, memory);
        if (!memory) rebuilt.SetDatabaseName(dst);
        rebuilt.Open();
        // The definitions are compared besides the script because the scripts alone could agree
        // wrongly: an option the script leaves out is missing from the rebuilt table and so from
        // its script too.
        EXPECT_EQ(Definitions(rebuilt), definitions) << where << "\n" << script;
        EXPECT_EQ(Content(rebuilt), content) << where << "\n" << script;
        EXPECT_EQ(Script(rebuilt, brackets), script) << where;
        rebuilt.Close();
        // In-memory tables are not tied to this case's databases, so they are dropped here, the
        // child before the parent it refers to.
        if (memory) {
            Exec(src, "DROP TABLE MEMORY " + table + " CASCADE");
            if (foreign) Exec(src, "DROP TABLE MEMORY " + parent + " CASCADE");
        }
    }
};

TEST_F(ScriptRoundTripTest, RandomTablesComeBackWithTheirDefinitionsAndRows) {
    // Twelve seeds in four modes make 48 round trips, and the long run makes 240. The variable
    // only has to be set; its value is not read.
    const unsigned seeds = std::getenv("QVX_LONG_TESTS") ? 60 : 12;
    for (unsigned seed = 1; seed <= seeds; ++seed)
        for (bool memory : {false, true})
            for (bool brackets : {false, true}) RoundTrip(seed, memory, brackets);
}

}  // namespace
}  // namespace qvx::testing::sql
