// The window registry and the single instances of one run.
#include "app/window_registry.h"

#include <QtWidgets/QDialog>

#include "platform/ui/dialogs.h"

namespace qvx::app {

// Maps each command to either a window maker or a command runner, and opens them for one run.
// Adding one kind erases the other, so an id is never in both maps. TWindowSet::Open asks for a
// runner first, then for a maker, and keeps the dialog made for later openings.
void TWindowRegistry::AddWindow(TWindowId id, TWindowMaker maker) {
    runners_.erase(id);
    makers_[id] = std::move(maker);
}

void TWindowRegistry::AddCommand(TWindowId id, TCommandRunner runner) {
    makers_.erase(id);
    runners_[id] = std::move(runner);
}

bool TWindowRegistry::Has(TWindowId id) const { return makers_.count(id) != 0 || runners_.count(id) != 0; }

// The pointer leads into the map: it stays valid while other ids are added, but not once this
// entry is erased.
const TWindowMaker* TWindowRegistry::Maker(TWindowId id) const {
    auto found = makers_.find(id);
    return found == makers_.end() ? nullptr : &found->second;
}

const TCommandRunner* TWindowRegistry::Runner(TWindowId id) const {
    auto found = runners_.find(id);
    return found == runners_.end() ? nullptr : &found->second;
}

TWindowRegistry& WindowRegistry() {
    // Made at the first call, so static initialisers in other files can register in whatever order
    // they run.
    static TWindowRegistry registry;
    return registry;
}

bool RegisterWindow(TWindowId id, TWindowMaker maker) {
    WindowRegistry().AddWindow(id, std::move(maker));
    // The value only lets a static constant be initialised by the call.
    return true;
}

bool RegisterCommand(TWindowId id, TCommandRunner runner) {
    WindowRegistry().AddCommand(id, std::move(runner));
    return true;
}

TWindowSet::TWindowSet(const TWindowRegistry& registry, TWindowContext context)
    : registry_(registry), context_(context) {}

// The windows go before the context's core does (the set is the main
// window's member, the core outlives the main window).
TWindowSet::~TWindowSet() = default;

int TWindowSet::Open(TWindowId id) {
    if (const TCommandRunner* runner = registry_.Runner(id)) {
        (*runner)(context_);
        return 0;
    }
    const TWindowMaker* maker = registry_.Maker(id);
    if (maker == nullptr) return -1;
    // The empty slot exists before the maker runs. If the maker throws, the slot stays null and
    // the next opening tries again.
    std::unique_ptr<QDialog>& window = windows_[id];
    if (!window) window = (*maker)(context_);
    return Dialogs().ExecModal(*window);
}

QDialog* TWindowSet::Window(TWindowId id) const {
    auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : found->second.get();
}

}  // namespace qvx::app
