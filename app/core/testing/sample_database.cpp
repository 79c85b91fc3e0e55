/*
 * Fills a results database with invented rows and draws the bitmaps stored in them.
 * MakeSampleDatabase creates and connects a file, FillSampleDatabase runs one SampleWriter and
 * rolls back on failure, and the writer posts games, countries, athletes and heats in that order,
 * because later steps pick from the codes and lists that earlier ones collected. The writer's
 * choices come from one generator seeded by the options, so a draw that is added, dropped or moved
 * changes the values after it. Rows are committed in batches counted across all tables.
 */
#include "app/core/testing/sample_database.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/core/athlete_names.h"
#include "app/core/data_module.h"
#include "app/core/starting_rows.h"
#include "engine/access/database_component.h"
#include "engine/access/table_component.h"
#include "platform/data/fields.h"
#include "platform/os/datetime.h"

namespace qvx::app::testing {

namespace {

// splitmix64: the same sequence on every machine and library.
class Random {
  public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        // The state moves by a fixed odd step and is never mixed itself; the lines below scramble
        // a copy. The unsigned arithmetic wraps by definition, so overflow is part of the method.
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1; n > 0.
    int32_t Below(int32_t n) { return static_cast<int32_t>(Next() % static_cast<uint64_t>(n)); }
    // Takes one draw whatever the answer: 0 is never true, 100 always, and 85 is true for the
    // draws 0 to 84.
    bool Chance(int32_t percent) { return Below(100) < percent; }

  private:
    uint64_t state_;
};

// Country names with their abbreviations; a few hold Windows-1252 letters
// beyond ASCII, as typed names may.
struct CountryName {
    const char* Name;
    const char* Abbrv;
};
// AddCountries takes entries from the front, so a smaller sample holds the first ones and a change
// of order changes which countries it gets.
constexpr CountryName kCountries[] = {
    {"Norway", "NOR"},        {"Sweden", "SWE"},         {"Finland", "FIN"},
    {"Denmark", "DEN"},       {"Iceland", "ISL"},        {"Estonia", "EST"},
    {"Latvia", "LAT"},        {"Lithuania", "LTU"},      {"Poland", "POL"},
    {"Germany", "GER"},       {"Netherlands", "NED"},    {"Belgium", "BEL"},
    {"France", "FRA"},        {"Spain", "ESP"},          {"Portugal", "POR"},
    {"Italy", "ITA"},         {"Switzerland", "SUI"},    {"Austria", "AUT"},
    {"Czechia", "CZE"},       {"Slovakia", "SVK"},       {"Hungary", "HUN"},
    {"Slovenia", "SLO"},      {"Croatia", "CRO"},        {"Serbia", "SRB"},
    {"Greece", "GRE"},        {"Romania", "ROU"},        {"Bulgaria", "BUL"},
    {"Ukraine", "UKR"},       {"Ireland", "IRL"},        {"Great Britain", "GBR"},
    {"Canada", "CAN"},        {"United States", "USA"},  {"Mexico", "MEX"},
    {"Jamaica", "JAM"},       {"Cuba", "CUB"},           {"Brazil", "BRA"},
    {"Argentina", "ARG"},     {"Colombia", "COL"},       {"Kenya", "KEN"},
    {"Ethiopia", "ETH"},      {"Morocco", "MAR"},        {"South Africa", "RSA"},
    {"Nigeria", "NGR"},       {"Japan", "JPN"},          {"China", "CHN"},
    {"Australia", "AUS"},     {"New Zealand", "NZL"},    {"C\xF4te d'Ivoire", "CIV"},
};
constexpr int32_t kCountryCount = static_cast<int32_t>(std::size(kCountries));

constexpr const char* kMenFirstNames[] = {
    "Anders", "Bjorn",  "Carlos", "David",  "Erik",   "Felix",   "Gustav", "Henrik",
    "Ivan",   "Jakob",  "Karl",   "Lars",   "Marco",  "Nils",    "Oskar",  "Pavel",
    "Rafael", "Stefan", "Tomas",  "Viktor", "Yusuf",  "J\xF6rg", "Andr\xE9", "Mikkel"};
// The name written as two adjacent literals has to stay split: a hex escape takes in all hex
// digits that follow, so the closing e would become part of the escape.
constexpr const char* kWomenFirstNames[] = {
    "Anna",  "Birgit", "Clara",  "Dagny",  "Elena",  "Freya",    "Greta",  "Hanna",
    "Ingrid", "Julia", "Karin",  "Laura",  "Maria",  "Nora",     "Olga",   "Petra",
    "Rosa",  "Sofia",  "Tilde",  "Vera",   "Yasmin", "Ren\xE9" "e", "Zo\xEB", "Liv"};
constexpr const char* kLastNameStarts[] = {
    "AN",  "BER", "KAL", "MOR", "SAN", "TOR", "VAL", "LIN", "HAR", "MEL", "OST",
    "RIV", "DAN", "FER", "GAL", "KOV", "NOR", "PEL", "SIL", "WEN", "M\xDC", "J\xC4R"};
constexpr const char* kLastNameEnds[] = {"SEN", "GREN", "OVA", "ETTI", "DAL", "ERS",
                                         "IC",  "LUND", "EZ",  "INEN", "LLER", "BERG"};
constexpr const char* kCities[] = {"Oslo",    "Helsinki", "Berlin",  "Rome",    "Madrid",
                                   "Lisbon",  "Vienna",   "Prague",  "Budapest", "Athens",
                                   "Toronto", "Sydney",   "Nairobi", "Tokyo",   "G\xF6teborg"};
constexpr const char* kOwnGames[] = {"Nordic Games", "Baltic Cup", "Alpine Meeting",
                                     "Coastal Series", "Capital Classic"};

// The events the heats use, from the starting rows, with how their marks
// read: times as seconds (with minutes or hours from 60 s on), distances in
// metres, points as whole numbers.
enum class MarkKind { Time, Distance, Points };
// Best is the lower end of the range and Worst the upper end for every kind. Where the larger mark
// wins, AddRows turns the sorted marks round instead.
struct EventMarks {
    const char* Code;
    MarkKind Kind;
    double Best, Worst;
    bool Wind;  // a wind reading belongs to the heat
};
// AddHeats walks this table by position and uses its length to work out category, round and
// number, so adding or moving an entry changes the heats of every sample that reaches it.
constexpr EventMarks kEventMarks[] = {
    {"100M", MarkKind::Time, 9.85, 11.40, true},    {"200M", MarkKind::Time, 19.90, 23.50, true},
    {"400M", MarkKind::Time, 44.10, 52.00, false},  {"800M", MarkKind::Time, 103.5, 125.0, false},
    {"1500M", MarkKind::Time, 211.0, 260.0, false}, {"5000M", MarkKind::Time, 780.0, 960.0, false},
    {"110MH", MarkKind::Time, 12.95, 14.60, true},  {"400MH", MarkKind::Time, 47.2, 58.0, false},
    {"4X100", MarkKind::Time, 37.60, 44.00, false}, {"4X400", MarkKind::Time, 177.0, 212.0, false},
    {"HJ", MarkKind::Distance, 1.80, 2.40, false},  {"LJ", MarkKind::Distance, 6.20, 8.60, true},
    {"TJ", MarkKind::Distance, 13.5, 18.0, true},   {"SP", MarkKind::Distance, 15.0, 23.0, false},
    {"JT", MarkKind::Distance, 55.0, 92.0, false},  {"DEC", MarkKind::Points, 7000, 9000, false},
};

// The second test is needed because 400M and 400MH also begin with a 4. A one-character code is no
// problem, as the second character is then the terminator.
bool IsRelay(const char* code) { return code[0] == '4' && code[1] == 'X'; }

std::string MarkText(MarkKind kind, double value) {
    char text[32];
    if (kind == MarkKind::Points) {
        std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    } else if (kind == MarkKind::Distance || value < 60) {
        std::snprintf(text, sizeof text, "%.2f", value);
    } else {
        // Rounding to whole hundredths comes before the split, so a carry reaches the minutes:
        // 119.999 gives 12000 and reads 2:00.00, not 1:60.00. In the plain case 103.5 gives 10350,
        // then 103 seconds and 1 minute, and reads 1:43.50.
        const int hundredths = static_cast<int>(value * 100 + 0.5);
        const int seconds = hundredths / 100, minutes = seconds / 60;
        std::snprintf(text, sizeof text, "%d:%02d.%02d", minutes, seconds % 60, hundredths % 100);
    }
    return text;
}

// ---------------------------------------------------------------- pictures

struct Colour {
    uint8_t R, G, B;
};

// Each channel lies between 40 and 239, which avoids the darkest and lightest shades. The values
// stand in a braced list because that is evaluated left to right; as function arguments the three
// draws could come in another order.
Colour RandomColour(Random& random) {
    return {static_cast<uint8_t>(40 + random.Below(200)), static_cast<uint8_t>(40 + random.Below(200)),
            static_cast<uint8_t>(40 + random.Below(200))};
}

// Stores the lowest byte first, as BMP headers need on any host: 54 in four bytes becomes 36 00 00
// 00 in hex. The vector must already reach at + bytes, since nothing is appended.
void PutLE(std::vector<uint8_t>& out, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<uint8_t> SamplePicture(TSamplePictureKind kind, uint64_t seed, int32_t width,
                                   int32_t height) {
    // The upper bound also keeps the sizes within the 32-bit header fields: 4096 by 4096 pixels
    // take 50,331,648 bytes.
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096)
        throw std::invalid_argument("picture size out of range");
    // Mixing in the kind gives a flag and a logo of the same seed different colours.
    Random random(seed * 7919 + static_cast<uint64_t>(kind));
    const Colour background = RandomColour(random), first = RandomColour(random),
                 second = RandomColour(random);
    // BMP rows are padded to a multiple of four bytes: a width of 2 needs 6 bytes and gets (6 + 3)
    // / 4 * 4 = 8, while a width of 48 needs 144 and stays at 144.
    const size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    const size_t pixelBytes = rowBytes * static_cast<size_t>(height);
    // The zero fill matters: header fields not set below, such as the compression, mean their
    // default when zero, and the row padding is never written again.
    std::vector<uint8_t> bmp(54 + pixelBytes, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    PutLE(bmp, 2, static_cast<uint32_t>(bmp.size()), 4);
    // Pixels start after the 14-byte file header and the 40-byte info header.
    PutLE(bmp, 10, 54, 4);
    PutLE(bmp, 14, 40, 4);
    PutLE(bmp, 18, static_cast<uint32_t>(width), 4);
    PutLE(bmp, 22, static_cast<uint32_t>(height), 4);
    PutLE(bmp, 26, 1, 2);
    PutLE(bmp, 28, 24, 2);
    PutLE(bmp, 34, static_cast<uint32_t>(pixelBytes), 4);
    PutLE(bmp, 38, 2835, 4);  // 72 dots per inch
    PutLE(bmp, 42, 2835, 4);
    for (int32_t y = 0; y < height; ++y) {
        // Rows are stored from the bottom up.
        const int32_t top = height - 1 - y;
        for (int32_t x = 0; x < width; ++x) {
            Colour c = background;
            // Position of the pixel's centre as a fraction of the picture, with fy growing
            // downwards. In a flag 48 wide, x = 15 gives 0.323 and falls in the first band, x = 16
            // gives 0.344 and falls in the second, so each band is 16 pixels wide.
            const double fx = (x + 0.5) / width, fy = (top + 0.5) / height;
            switch (kind) {
                case TSamplePictureKind::Flag:
                    c = fx < 1.0 / 3 ? first : fx < 2.0 / 3 ? background : second;
                    break;
                case TSamplePictureKind::Portrait: {
                    // Two ellipses scaled to radius 1. The head reaches from 0.16 to 0.56 of the
                    // height; the shoulders are centred on the bottom edge and begin at 0.64, so a
                    // strip of background remains between them.
                    const double hx = (fx - 0.5) / 0.2, hy = (fy - 0.36) / 0.2;
                    const double sx = (fx - 0.5) / 0.42, sy = (fy - 1.0) / 0.36;
                    if (hx * hx + hy * hy <= 1)
                        c = {224, 188, 160};
                    else if (sx * sx + sy * sy <= 1)
                        c = first;
                    break;
                }
                case TSamplePictureKind::Logo: {
                    // Here r is the squared distance from the centre, which saves a square root:
                    // the limits 0.04, 0.1 and 0.16 are radii of 0.2, about 0.32, and 0.4.
                    const double dx = fx - 0.5, dy = fy - 0.5, r = dx * dx + dy * dy;
                    c = r < 0.04 ? first : r < 0.1 ? second : r < 0.16 ? first : background;
                    break;
                }
            }
            uint8_t* p = bmp.data() + 54 + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * 3;
            // BMP stores the channels as blue, green, red.
            p[0] = c.B;
            p[1] = c.G;
            p[2] = c.R;
        }
    }
    return bmp;
}

namespace {

// Writes the sample through table components of its own.
class SampleWriter {
  public:
    // Module and options are kept by reference and must outlive the writer.
    SampleWriter(TDataMDL& module, const TSampleOptions& options)
        : module_(module), options_(options), random_(options.Seed), owner_(nullptr) {}

    // On an exception the last transaction is left open for the caller to roll back. Countries
    // must come before athletes, who are given country codes, and athletes before heats, which
    // draw from the athlete lists.
    TSampleSummary Write() {
        Begin();
        AddGames();
        AddCountries();
        AddAthletes();
        AddHeats();
        Commit();
        return summary_;
    }

  private:
    TQVXTable& Open(const char* name) {
        // A reference to the map's slot, so the assignment below is what later calls find. Each
        // table is opened once and then shared by all steps that name it.
        TQVXTable*& table = tables_[name];
        if (!table) {
            table = new TQVXTable(&owner_);
            table->SetDatabaseName(std::string(kResultsDatabaseName));
            table->SetTableName(name);
            table->Open();
        }
        return *table;
    }

    void Begin() { module_.QVXDatabase1().StartTransaction(); }
    void Commit() {
        if (module_.QVXDatabase1().InTransaction()) module_.QVXDatabase1().Commit(true);
    }
    // Counts a written row; commits every RowsPerCommit rows.
    void Written() {
        // Call this after Post, so that the commit includes the row. Callers read the new row's
        // Code after this call, so the table must still stand on that row when a commit has
        // happened in between. A batch size of zero or less counts as 1, which commits after every
        // row.
        if (++pending_ >= std::max(1, options_.RowsPerCommit)) {
            Commit();
            Begin();
            pending_ = 0;
        }
    }

    // Takes one draw from the writer's generator whatever the picture's size, because the picture
    // runs a generator of its own. The field must be a blob field, as the cast is not checked.
    void SetPicture(TQVXTable& table, const char* field, TSamplePictureKind kind, int32_t width,
                    int32_t height) {
        static_cast<TBlobField&>(table.FieldByName(field))
            .SetAsBytes(SamplePicture(kind, random_.Next(), width, height));
    }

    TDateTime Date(int year, int month, int day) { return EncodeDate(year, month, day); }

    void AddGames() {
        TQVXTable& games = Open("Games");
        for (int32_t i = 0; i < options_.OwnGames; ++i) {
            // The codes follow the 13 reserved ones, and the list of codes built below repeats the
            // same formula, so the two must change together.
            const int32_t code = 14 + i;
            games.Append();
            games.FieldByName("Code").SetAsInteger(code);
            std::string game = kOwnGames[i % std::size(kOwnGames)];
            // The names repeat after five, so later games get their index added: i = 5 is Nordic
            // Games 5. The 5 has to match the length of kOwnGames.
            if (i >= 5) (game += ' ') += std::to_string(i);
            games.FieldByName("Game").SetAsString(game);
            if (options_.Logos) SetPicture(games, "Logo", TSamplePictureKind::Logo, 64, 64);
            games.Post();
            Written();
            ++summary_.Games;
        }
        std::vector<int32_t> gamesCodes;
        for (const TStartingGames& reserved : StartingGames()) gamesCodes.push_back(reserved.Code);
        for (int32_t i = 0; i < options_.OwnGames; ++i) gamesCodes.push_back(14 + i);

        TQVXTable& championships = Open("Championship");
        std::map<int32_t, int32_t> editions;
        for (int32_t i = 0; i < options_.Championships; ++i) {
            // Championships go round the games codes, reserved ones first, so games of the
            // sample's own get one only when there are more championships than reserved codes.
            const int32_t games = gamesCodes[static_cast<size_t>(i) % gamesCodes.size()];
            // The years step by three and wrap within 1990 to 2024: i = 11 gives 2023 and i = 12
            // gives 1991. As 3 and 35 share no factor, 35 championships pass before a year
            // repeats.
            const int32_t year = 1990 + (i * 3) % 35;
            const char* city = kCities[static_cast<size_t>(random_.Below(int32_t(std::size(kCities))))];
            championships.Append();
            championships.FieldByName("Games").SetAsInteger(games);
            // A games code not seen before starts at zero in the map, so its first championship is
            // number 1.
            championships.FieldByName("No").SetAsInteger(++editions[games]);
            championships.FieldByName("SerNo").SetAsInteger(1);
            championships.FieldByName("Title").SetAsString(std::string(city) + " " +
                                                           std::to_string(year));
            championships.FieldByName("Year").SetAsInteger(year);
            championships.FieldByName("City").SetAsString(city);
            // The day is at most 20, so the end four days later and the finals two days later stay
            // within the same month.
            const int month = 6 + random_.Below(3), day = 1 + random_.Below(20);
            championships.FieldByName("DateStart").SetAsDateTime(Date(year, month, day));
            championships.FieldByName("DateEnd").SetAsDateTime(Date(year, month, day + 4));
            if (options_.Logos) SetPicture(championships, "Logo", TSamplePictureKind::Logo, 64, 64);
            if (i % 3 == 0)
                championships.FieldByName("Comments").SetAsString("Held in " + std::string(city) +
                                                                  ".\r\nAll results official.");
            championships.Post();
            Written();
            // Code is not set above but read back from the posted row, since the heats need it for
            // their keys.
            championships_.push_back({games, championships.FieldByName("Code").AsInteger(), year,
                                      month, day});
            ++summary_.Championships;
        }
    }

    void AddCountries() {
        TQVXTable& countries = Open("Countries");
        const int32_t count = std::min(options_.Countries, kCountryCount);
        for (int32_t i = 0; i < count; ++i) {
            countries.Append();
            countries.FieldByName("Country").SetAsString(kCountries[i].Name);
            countries.FieldByName("Abbrv").SetAsString(kCountries[i].Abbrv);
            SetPicture(countries, "Flag", TSamplePictureKind::Flag, 48, 32);
            countries.Post();
            Written();
            countryCodes_.push_back(countries.FieldByName("Code").AsInteger());
            ++summary_.Countries;
        }
        // A zero or negative Countries option ends here. AddAthletes draws an index into this
        // list, and Below needs a number above zero.
        if (countryCodes_.empty()) throw std::invalid_argument("a sample needs a country");
    }

    struct Athlete {
        int32_t Code, Country, Category;
        std::string LastFirst;
    };

    // Serves first and second names alike, so both are counted in the summary's Athletes. The
    // returned copy carries the display name that AddAthletes later uses for the related record.
    Athlete PostAthlete(TQVXTable& athletes, const std::string& first, const std::string& last,
                        int32_t country, int32_t category, bool photo) {
        athletes.Append();
        athletes.FieldByName("FirstName").SetAsString(first);
        athletes.FieldByName("LastName").SetAsString(last);
        const TAthleteDisplayNames names = DisplayNamesOf(last, first);
        athletes.FieldByName("LastFirst").SetAsString(names.LastFirst);
        athletes.FieldByName("FirstLast").SetAsString(names.FirstLast);
        athletes.FieldByName("Country").SetAsInteger(country);
        athletes.FieldByName("Category").SetAsInteger(category);
        if (photo) {
            SetPicture(athletes, "Pic", TSamplePictureKind::Portrait, 48, 60);
            ++summary_.Photos;
        }
        if (random_.Chance(5)) athletes.FieldByName("Comments").SetAsString("Club athlete.");
        athletes.Post();
        Written();
        ++summary_.Athletes;
        return {athletes.FieldByName("Code").AsInteger(), country, category, names.LastFirst};
    }

    // The 22 beginnings and 12 endings make 264 surnames, BER and GREN giving BERGREN. Nothing
    // prevents two athletes from getting the same one.
    std::string LastName() {
        return std::string(kLastNameStarts[random_.Below(int32_t(std::size(kLastNameStarts)))]) +
               kLastNameEnds[random_.Below(int32_t(std::size(kLastNameEnds)))];
    }

    void AddAthletes() {
        TQVXTable& athletes = Open("Athletes");
        for (int32_t i = 0; i < options_.Athletes; ++i) {
            // Categories 1 and 2 (men and women) mostly, some juniors (3 and 4).
            const int32_t category = random_.Chance(85) ? 1 + i % 2 : 3 + i % 2;
            // Odd categories are the male ones, 1 and 3, and even ones the female, 2 and 4; the
            // formula above keeps to this by using the parity of i for both age groups.
            const bool man = category % 2 == 1;
            const std::string first =
                man ? kMenFirstNames[random_.Below(int32_t(std::size(kMenFirstNames)))]
                    : kWomenFirstNames[random_.Below(int32_t(std::size(kWomenFirstNames)))];
            const int32_t country = countryCodes_[static_cast<size_t>(
                random_.Below(static_cast<int32_t>(countryCodes_.size())))];
            // The first test also keeps a PhotoEvery of zero away from the remainder operation.
            const bool photo = options_.PhotoEvery > 0 && i % options_.PhotoEvery == 0;
            athletes_.push_back(PostAthlete(athletes, first, LastName(), country, category, photo));
        }
        // Related athletes: the same person under a second name.
        TQVXTable& related = Open("AthletesRel");
        const int32_t pairs = std::min<int32_t>(options_.RelatedPairs, int32_t(athletes_.size()));
        for (int32_t k = 0; k < pairs; ++k) {
            // Copied, not referenced, because the push_back below can move the vector's elements
            // while original is still in use. The list grows by one each turn, so the steps widen
            // a little: with 240 athletes and 12 pairs, k = 1 takes 241 / 12 = 20 and k = 11 takes
            // 11 * 251 / 12 = 230.
            const Athlete original = athletes_[static_cast<size_t>(k) * athletes_.size() /
                                               static_cast<size_t>(std::max(1, pairs))];
            // Recovers the first name as the text after the comma and space, so it depends on
            // DisplayNamesOf joining LastFirst that way.
            const std::string first = original.LastFirst.substr(original.LastFirst.find(", ") + 2);
            const Athlete alias =
                PostAthlete(athletes, first, LastName(), original.Country, original.Category, false);
            athletes_.push_back(alias);
            related.Append();
            related.FieldByName("AthleteI").SetAsInteger(original.Code);
            related.FieldByName("AthleteII").SetAsInteger(alias.Code);
            related.FieldByName("PreferedName").SetAsString(original.LastFirst);
            if (k % 2 == 0) related.FieldByName("Comments").SetAsString("Married name.");
            related.Post();
            Written();
            ++summary_.AthletesRel;
        }
        // Grouped after the second names were added, so these can be drawn for heats and relay
        // teams too.
        for (const Athlete& a : athletes_) {
            byCategory_[a.Category].push_back(a);
            byCountryCategory_[{a.Country, a.Category}].push_back(a);
        }
    }

    struct Championship {
        int32_t Games, Code, Year, Month, Day;
    };
    // A heat's key.
    struct Heat {
        // Refers into championships_, which must not grow while a Heat exists; AddGames has
        // finished filling it before the first heat.
        const Championship& Ch;
        const EventMarks& Event;
        int32_t Category, Round, Number;
    };

    // The heat's six key fields, the group number under the table's name for it.
    static void PutHeatKey(TQVXTable& table, const Heat& heat, const char* groupNoField) {
        table.FieldByName("Games").SetAsInteger(heat.Ch.Games);
        table.FieldByName("Championship").SetAsInteger(heat.Ch.Code);
        table.FieldByName("Event").SetAsString(heat.Event.Code);
        table.FieldByName("Category").SetAsInteger(heat.Category);
        table.FieldByName("Round").SetAsInteger(heat.Round);
        table.FieldByName(groupNoField).SetAsInteger(heat.Number);
    }

    // Heats of every championship in turn until the rows are there: heat h of
    // a championship is event h mod E, category 1 or 2, round 4 (heats) or
    // 1 (final), number h div 4E + 1, so no two heats share a key.
    void AddHeats() {
        // Without championships the remainder below would divide by zero, and without rows per
        // heat the row count would never rise and the loop would not end.
        if (championships_.empty() || options_.RowsPerHeat <= 0) return;
        TQVXTable& master = Open("ResultsMaster");
        TQVXTable& details = Open("ResultsDetails");
        TQVXTable& relays = Open("RelayDetails");
        const int32_t events = static_cast<int32_t>(std::size(kEventMarks));
        std::vector<int32_t> heatNo(championships_.size(), 0);
        int32_t rows = 0;
        // The total is checked before each heat, so the last heat may go past ResultRows. Only
        // rows of ResultsDetails count towards it: 1200 rows at 8 a heat take 150 heats, with
        // relay teams on top.
        for (int32_t h = 0; rows < options_.ResultRows; ++h) {
            const size_t c = static_cast<size_t>(h) % championships_.size();
            // Each championship numbers its own heats, so all of them go through the events from
            // the start. With 16 events, index 37 is event 5 (5000M), category 1 + 2 % 2 = 1,
            // round 1 because 37 / 32 is odd, and number 37 / 64 + 1 = 1; index 64 is 100M again,
            // with number 2.
            const int32_t index = heatNo[c]++;
            const EventMarks& event = kEventMarks[index % events];
            const int32_t category = 1 + index / events % 2;
            const int32_t round = index / (2 * events) % 2 == 0 ? 4 : 1;
            const int32_t number = index / (4 * events) + 1;
            const Championship& ch = championships_[c];
            const Heat heat{ch, event, category, round, number};
            master.Append();
            PutHeatKey(master, heat, "HeatGroupNo");
            master.FieldByName("DateEvent").SetAsDateTime(
                Date(ch.Year, ch.Month, ch.Day + (round == 4 ? 0 : 2)));
            if (event.Wind) {
                char wind[16];
                // From -2.0 to +2.0 in tenths. The sign is printed on its own because -5 / 10 is 0
                // in whole numbers and would lose the minus of -0.5.
                const int tenths = random_.Below(41) - 20;
                std::snprintf(wind, sizeof wind, "%c%d.%d", tenths < 0 ? '-' : '+',
                              std::abs(tenths) / 10, std::abs(tenths) % 10);
                master.FieldByName("Wind").SetAsString(wind);
            }
            master.Post();
            Written();
            ++summary_.Heats;
            rows += AddRows(details, relays, heat);
        }
    }

    // The result rows of one heat (and a relay team for each row of a relay).
    int32_t AddRows(TQVXTable& details, TQVXTable& relays, const Heat& heat) {
        const EventMarks& event = heat.Event;
        const std::vector<Athlete>& pool = byCategory_[heat.Category];
        // Limited to the choices there are, countries for a relay and athletes of the category
        // otherwise, so that a heat can do without repeats. A category without athletes gives a
        // heat without rows.
        const int32_t count = std::min<int32_t>(options_.RowsPerHeat,
                                                IsRelay(event.Code) ? int32_t(countryCodes_.size())
                                                                    : int32_t(pool.size()));
        std::vector<double> marks;
        // Marks run from Best up to just below Worst: for 100M a draw of 500 gives 9.85 + 1.55 *
        // 0.5 = 10.625. All are drawn before sorting, so the loop below can use the row's index as
        // its place.
        for (int32_t i = 0; i < count; ++i)
            marks.push_back(event.Best + (event.Worst - event.Best) * random_.Below(1000) / 1000.0);
        std::sort(marks.begin(), marks.end());
        if (event.Kind != MarkKind::Time) std::reverse(marks.begin(), marks.end());
        // Holds country codes in a relay and positions in the pool otherwise; one heat never mixes
        // the two.
        std::vector<int32_t> taken;
        for (int32_t i = 0; i < count; ++i) {
            details.Append();
            PutHeatKey(details, heat, "HeatGroupNo");
            details.FieldByName("Cnt").SetAsInteger(i + 1);
            // A row that did not finish still uses up its place, so if the third fails the
            // positions read 1, 2, 99, 4.
            const bool finished = !random_.Chance(3);
            details.FieldByName("Position").SetAsInteger(finished ? i + 1 : 99);
            details.FieldByName("Score").SetAsString(finished ? MarkText(event.Kind, marks[size_t(i)])
                                                              : std::string("DNF"));
            int32_t country;
            if (IsRelay(event.Code)) {
                country = PickUnused(countryCodes_, taken);
            } else {
                const Athlete& athlete = pool[size_t(PickUnusedAthlete(pool, taken))];
                details.FieldByName("Athlete").SetAsInteger(athlete.Code);
                country = athlete.Country;
            }
            details.FieldByName("Country").SetAsInteger(country);
            if (finished && random_.Chance(8))
                details.FieldByName("Comments").SetAsString(random_.Chance(50) ? "PB" : "SB");
            details.Post();
            Written();
            ++summary_.ResultRows;
            if (IsRelay(event.Code)) AddRelay(relays, heat, i + 1, country);
        }
        return count;
    }

    // Four members of the team's country where it has them, else any of the
    // category (who then run for another country).
    void AddRelay(TQVXTable& relays, const Heat& heat, int32_t cnt, int32_t country) {
        const std::vector<Athlete>& own = byCountryCategory_[{country, heat.Category}];
        // A country with fewer than four athletes in the category falls back to the whole
        // category, not to a mix of both.
        const std::vector<Athlete>& pool = own.size() >= 4 ? own : byCategory_[heat.Category];
        relays.Append();
        PutHeatKey(relays, heat, "HGNo");
        relays.FieldByName("Cnt").SetAsInteger(cnt);
        relays.FieldByName("No").SetAsInteger(1);
        std::vector<int32_t> taken;
        // A pool smaller than four leaves the remaining member fields unset.
        for (int member = 1; member <= 4 && member <= int(pool.size()); ++member) {
            const Athlete& a = pool[size_t(PickUnusedAthlete(pool, taken))];
            relays.FieldByName("Athlete" + std::to_string(member)).SetAsInteger(a.Code);
            relays.FieldByName("Country" + std::to_string(member)).SetAsInteger(a.Country);
        }
        relays.Post();
        Written();
        ++summary_.RelayRows;
    }

    // A position into pool not in taken (taken grows by it); pool not empty.
    int32_t PickUnusedAthlete(const std::vector<Athlete>& pool, std::vector<int32_t>& taken) {
        // Picks among positions and not athlete codes, so that the result can index the pool
        // directly.
        std::vector<int32_t> positions(pool.size());
        for (size_t i = 0; i < pool.size(); ++i) positions[i] = int32_t(i);
        return PickUnused(positions, taken);
    }
    int32_t PickUnused(const std::vector<int32_t>& values, std::vector<int32_t>& taken) {
        int32_t value = values[size_t(random_.Below(int32_t(values.size())))];
        // Redraws at most 64 times and then accepts a value already taken, so the loop ends even
        // when nothing is left. When one of 8 values is still free, all 65 draws miss it about
        // once in 6000 cases.
        for (int tries = 0; tries < 64 && std::find(taken.begin(), taken.end(), value) != taken.end();
             ++tries)
            value = values[size_t(random_.Below(int32_t(values.size())))];
        taken.push_back(value);
        return value;
    }

    TDataMDL& module_;
    const TSampleOptions& options_;
    Random random_;
    // Owner of the table components; tables_ holds plain pointers to them and frees nothing.
    TComponent owner_;
    std::map<std::string, TQVXTable*> tables_;
    // Rows of all tables written since the last batch commit.
    int32_t pending_ = 0;
    TSampleSummary summary_;
    std::vector<int32_t> countryCodes_;
    std::vector<Athlete> athletes_;
    std::map<int32_t, std::vector<Athlete>> byCategory_;
    std::map<std::pair<int32_t, int32_t>, std::vector<Athlete>> byCountryCategory_;
    std::vector<Championship> championships_;
};

}  // namespace

TSampleSummary FillSampleDatabase(TDataMDL& module, const TSampleOptions& options) {
    // Declared outside the try block, so its tables still exist during the rollback and are
    // destroyed afterwards.
    SampleWriter writer(module, options);
    try {
        return writer.Write();
    } catch (...) {
        // Takes back the rows of the open batch; batches already committed stay in the database.
        if (module.QVXDatabase1().InTransaction()) module.QVXDatabase1().Rollback();
        throw;
    }
}

TSampleSummary MakeSampleDatabase(TDataMDL& module, const std::string& fileName,
                                  const SecretBuffer& password, const TSampleOptions& options) {
    // Creating and connecting stand before the try block, so a failure in either passes straight
    // to the caller without a Disconnect.
    module.CreateDatabaseFile(fileName, password);
    module.Connect(fileName, password);
    TSampleSummary summary;
    try {
        summary = FillSampleDatabase(module, options);
    } catch (...) {
        // The writer and its tables are already gone here, as they end with FillSampleDatabase.
        // The file itself stays on disk after a failure.
        module.Disconnect();
        throw;
    }
    module.Disconnect();
    return summary;
}

}  // namespace qvx::app::testing
