// Start and stop of the engine's process-wide objects, as one explicit pair a
// program calls once (a second StartEngine or StopEngine does nothing):
//   start: the list of dataset components, the databases "MEMORY" and "TEMP"
//          in the engine's database list, the table-access services of this
//          layer, the session list and the session "Default";
//   stop:  the reverse: every session (the last first), every database
//          (disk databases still open included), the dataset list.
// Components a program made must be freed before StopEngine; sessions still
// listed are freed by it. Tests stop and start again between cases. A
// program that ends without StopEngine ends cleanly: the engine's objects
// are left as they stand to the end of the process, never freed by it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qvx {

class TQVXDataSetLink;

inline constexpr double kEngineVersion = 4.9;

// The engine version with two decimals and "." whatever the locale, then one
// blank: "4.90 ".
std::string CurrentVersionText();

void StartEngine();
void StopEngine();
bool EngineStarted();

// What a layer above this one installs into the engine (the SQL processor):
// StartEngine runs every registered Start after this layer's services, in
// the order of registration; StopEngine runs every Stop first, in reverse.
// The upper layer registers itself before main (a static object in a file
// its users compile), so this layer never links upward. Registering a pair
// already registered does nothing; registering while the engine runs starts
// it at once.
struct TQVXEngineExtension {
    void (*Start)() = nullptr;
    void (*Stop)() = nullptr;
};
void RegisterEngineExtension(TQVXEngineExtension extension);

// The dataset components of the process: each adds itself when created and
// removes itself when destroyed.
class TQVXEngineDataSets {
  public:
    void Add(TQVXDataSetLink* dataSet);
    void Remove(TQVXDataSetLink* dataSet);
    bool Contains(TQVXDataSetLink* dataSet);
    int32_t Count();

  private:
    std::mutex lock_;
    std::vector<TQVXDataSetLink*> dataSets_;
};

// EQVXException 20007 "Database Engine is not initialized" when not started.
TQVXEngineDataSets& EngineDataSets();

}  // namespace qvx
