/*
 * Codes each byte by how often it followed the bytes before it, and learns from it at once.
 * Contexts hold symbol states and link to a suffix context one symbol shorter; links are 32-bit
 * offsets, 0 for none. Each symbol is tried in MinContext_, escapes move to shorter contexts until
 * FoundState_ is set, and NextContext then updates the model. Encoder and decoder must make the
 * same updates in the same order, or their models drift apart. Full model memory restarts the
 * model, while Broken_ ends the call.
 */
#include "engine/foundation/ppm_model.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/os/little_endian.h"

namespace qvx::ppm {
namespace {

// Passing this makes the update functions call Rescale, which keeps a frequency within its one
// byte.
constexpr uint32_t MaxFreq = 124;
constexpr int BinBits = 14;
constexpr uint32_t BinScale = 1u << BinBits;
// A state is a symbol byte, a frequency byte and a 4-byte successor at offset 2.
constexpr uint32_t StateSize = 6;
constexpr int MaxChain = 64;

constexpr uint16_t InitBinEsc[16] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFB, 0x5545,
                                     0x63D1, 0x5D9D, 0x64A1, 0x5ABC, 0x6632, 0x6051,
                                     0x68F6, 0x549B, 0x6BCA, 0x3AB0};
// Indexed by the top four bits of a 14-bit binary probability: the surer the single symbol was,
// the smaller the escape share once a second one joins it.
constexpr uint8_t ExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

struct Tables {
    uint8_t SeeRow[256];     // by number of unmasked symbols - 1
    uint8_t BinColumn[256];  // by number of symbols of the suffix - 1
};

constexpr Tables MakeTables() {
    Tables t{};
    for (int n = 0; n < 256; ++n) {
        // Rows grow coarser with the count and join without gaps: 11 gives 7, 12 gives 8, 43 gives
        // 15, 44 gives 16.
        t.SeeRow[n] = static_cast<uint8_t>(n < 4    ? n
                                           : n < 12 ? (n >> 1) + 2
                                           : n < 44 ? (n >> 2) + 5
                                                    : ((n - 44) >> 3) + 16);
        // Even columns only, so that BinSumm can add PrevSuccess_ as the low bit.
        t.BinColumn[n] = static_cast<uint8_t>(n < 6 ? 2 * n : n < 50 ? 12 : 14);
    }
    return t;
}
constexpr Tables kTables = MakeTables();
static_assert(kTables.SeeRow[255] == 42, "43 rows of escape contexts");

}  // namespace

// The arena must come zero-filled and outlive the model. Text positions are numbered on from its
// end, though the bytes live in Text_, so one successor field can name either a context or a text
// position.
PPMModel::PPMModel(uint8_t* Arena, uint32_t MemorySize, uint32_t TextCapacity, int MaxOrder)
    : Arena_(Arena),
      TextStart_(UnitSize + MemorySize),
      TextCapacity_(TextCapacity),
      MaxOrder_(MaxOrder) {
    Alloc_.Attach(Arena, MemorySize);
    StartModel();
}

// ---- field access -----------------------------------------------------------

uint16_t PPMModel::NumStats(uint32_t Ctx) const {
    // A context holds its symbol count at 0, the frequency sum at 2, the states' offset at 4 and
    // the suffix at 8. With a single symbol the state lies in the context itself (OneState), and
    // the sum and the states' offset have no meaning.
    return le::GetU16(At(Ctx));
}
void PPMModel::SetNumStats(uint32_t Ctx, uint32_t V) {
    le::PutU16(At(Ctx), static_cast<uint16_t>(V));
}
uint16_t PPMModel::SummFreq(uint32_t Ctx) const {
    return le::GetU16(At(Ctx + 2));
}
void PPMModel::SetSummFreq(uint32_t Ctx, uint32_t V) {
    le::PutU16(At(Ctx + 2), static_cast<uint16_t>(V));
}
uint32_t PPMModel::StatsOf(uint32_t Ctx) const {
    return le::GetU32(At(Ctx + 4));
}
void PPMModel::SetStats(uint32_t Ctx, uint32_t V) {
    le::PutU32(At(Ctx + 4), V);
}
uint32_t PPMModel::Suffix(uint32_t Ctx) const {
    return le::GetU32(At(Ctx + 8));
}
void PPMModel::SetSuffix(uint32_t Ctx, uint32_t V) {
    le::PutU32(At(Ctx + 8), V);
}
uint32_t PPMModel::Successor(uint32_t St) const {
    return le::GetU32(At(St + 2));
}
void PPMModel::SetSuccessor(uint32_t St, uint32_t V) {
    le::PutU32(At(St + 2), V);
}

void PPMModel::SwapStates(uint32_t A, uint32_t B) {
    uint8_t tmp[StateSize];
    std::memcpy(tmp, At(A), StateSize);
    std::memmove(At(A), At(B), StateSize);
    std::memcpy(At(B), tmp, StateSize);
}

// Returns 0 when the symbol is absent. The symbols of a context all occur in its suffix too, so
// callers searching a suffix take 0 for a broken model.
uint32_t PPMModel::FindState(uint32_t Ctx, uint8_t Symbol) const {
    const uint32_t n = NumStats(Ctx);
    if (n == 1) return Sym(OneState(Ctx)) == Symbol ? OneState(Ctx) : 0;
    uint32_t s = StatsOf(Ctx);
    for (uint32_t k = 0; k < n; ++k, s += StateSize)
        if (Sym(s) == Symbol) return s;
    return 0;
}

// ---- start and restart ------------------------------------------------------

void PPMModel::StartModel() {
    Alloc_.Init();
    TextPos_ = 0;
    NumMasked_ = 0;
    PrevSuccess_ = 0;

    // Order 0: all 256 symbols at frequency 1.
    const uint32_t root = Alloc_.AllocContext();
    const uint32_t stats = Alloc_.AllocUnits(256 / 2);
    if (!root || !stats) {
        Broken_ = true;
        return;
    }
    SetNumStats(root, 256);
    // The 256 frequencies of 1, plus 1 for the escape.
    SetSummFreq(root, 257);
    SetStats(root, stats);
    SetSuffix(root, 0);
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t s = stats + i * StateSize;
        Arena_[s] = static_cast<uint8_t>(i);
        SetFreq(s, 1);
        SetSuccessor(s, 0);
    }
    // The initial chain: one context of each order 1..MaxOrder reached through
    // symbol 0, as if the data were preceded by MaxOrder zero bytes.
    uint32_t parentState = stats;
    uint32_t ctx = root;
    for (int order = 1; order <= MaxOrder_; ++order) {
        const uint32_t c = Alloc_.AllocContext();
        if (!c) {
            Broken_ = true;
            return;
        }
        SetNumStats(c, 1);
        Arena_[OneState(c)] = 0;
        SetFreq(OneState(c), 1);
        SetSuccessor(OneState(c), 0);
        SetSuffix(c, ctx);
        SetSuccessor(parentState, c);
        parentState = OneState(c);
        ctx = c;
    }
    // Coding starts at the longest context, so OrderFall_, the number of steps down from full
    // order, is 0.
    MinContext_ = MaxContext_ = ctx;
    FoundState_ = parentState;
    OrderFall_ = 0;

    // Row i serves frequency i + 1, and the escape share shrinks as it rises. Example: row 0,
    // column 0 starts at 16384 - 15581 / 2 = 8594.
    for (int i = 0; i < 128; ++i)
        for (int k = 0; k < 16; ++k)
            BinSumm_[i][k] = static_cast<uint16_t>(BinScale - InitBinEsc[k] / (i + 2));
    // Summ holds the mean escape estimate scaled by 8 to begin with: row 0 starts at 10, stored as
    // 80.
    for (int k = 0; k < 43; ++k)
        for (auto& see : See_[k]) see = See{static_cast<uint16_t>((4 * k + 10) << 3), 3, 3};
    DummySee_ = See{0, 7, 0};

    // A symbol is masked while its CharMask_ entry equals EscCount_, so raising EscCount_ unmasks
    // all of them at once.
    CharMask_.fill(0);
    EscCount_ = 1;
}

void PPMModel::RestartModel() {
    // Drops all that was learnt. Both sides run out of the same model memory at the same symbol,
    // so they restart together.
    ++Stats_.Restarts;
    std::memset(Arena_ + UnitSize, 0, TextStart_ - UnitSize);
    StartModel();
    EscCount_ = 0;  // the update that restarted clears the symbol mask next
}

void PPMModel::ClearMask() {
    EscCount_ = 1;
    CharMask_.fill(0);
}

// ---- frequency updates ------------------------------------------------------

void PPMModel::Rescale() {
    // Halves the frequencies of MinContext_, keeps its states in falling order and drops those
    // that reach 0. The states may move to another block, so FoundState_ is set anew and any state
    // offset a caller still holds is stale.
    const uint32_t mc = MinContext_;
    const uint32_t stats = StatsOf(mc);
    const uint32_t numStats = NumStats(mc);
    uint32_t s = FoundState_;
    {
        uint8_t tmp[StateSize];
        std::memcpy(tmp, At(s), StateSize);
        for (; s != stats; s -= StateSize) std::memcpy(At(s), At(s - StateSize), StateSize);
        std::memcpy(At(s), tmp, StateSize);
    }
    // What the sum holds beyond the symbols' own frequencies; the loop takes off the others.
    uint32_t escFreq = SummFreq(mc) - Freq(s);
    // After an escape halving rounds up, so a frequency of 1 survives; at full order it becomes 0
    // and the symbol goes.
    const uint32_t adder = OrderFall_ != 0;
    SetFreq(s, (Freq(s) + 4 + adder) >> 1);
    uint32_t sumFreq = Freq(s);

    uint32_t i = numStats - 1;
    do {
        s += StateSize;
        escFreq -= Freq(s);
        SetFreq(s, (Freq(s) + adder) >> 1);
        sumFreq += Freq(s);
        // An insertion sort step: the state moves forward past those that are now smaller.
        if (Freq(s) > Freq(s - StateSize)) {
            uint8_t tmp[StateSize];
            std::memcpy(tmp, At(s), StateSize);
            uint32_t s1 = s;
            do {
                std::memcpy(At(s1), At(s1 - StateSize), StateSize);
                s1 -= StateSize;
            } while (s1 != stats && tmp[1] > Freq(s1 - StateSize));
            std::memcpy(At(s1), tmp, StateSize);
        }
    } while (--i);

    // Sorting has put the zeros last. i is 0 here and counts them, and each one adds 1 to the
    // escape share.
    if (Freq(s) == 0) {
        do {
            ++i;
            s -= StateSize;
        } while (Freq(s) == 0);
        escFreq += i;
        const uint32_t remaining = numStats - i;
        SetNumStats(mc, remaining);
        if (remaining == 1) {
            // One symbol left: its state moves into the context, copied out before the block is
            // freed. Its frequency is halved along with the escape share: 66 with a share of 5
            // becomes 33, then 17.
            uint8_t tmp[StateSize];
            std::memcpy(tmp, At(stats), StateSize);
            do {
                tmp[1] = static_cast<uint8_t>(tmp[1] - (tmp[1] >> 1));
                escFreq >>= 1;
            } while (escFreq > 1);
            Alloc_.FreeUnits(stats, (numStats + 1) >> 1);
            std::memcpy(At(OneState(mc)), tmp, StateSize);
            FoundState_ = OneState(mc);
            return;
        }
        // Two states fill one unit, so an odd count rounds up.
        const uint32_t n0 = (numStats + 1) >> 1;
        const uint32_t n1 = (remaining + 1) >> 1;
        if (n0 != n1) SetStats(mc, Alloc_.ShrinkUnits(stats, n0, n1));
    }
    // About half of the escape share stays: 5 leaves 3.
    SetSummFreq(mc, sumFreq + escFreq - (escFreq >> 1));
    FoundState_ = StatsOf(mc);
}

// St must not be the first state, because the one before it is read. That one is within MaxFreq,
// so only a state that overtakes it can need rescaling.
void PPMModel::Update1(uint32_t St) {
    SetFreq(St, Freq(St) + 4);
    SetSummFreq(MinContext_, SummFreq(MinContext_) + 4);
    FoundState_ = St;
    if (Freq(St) > Freq(St - StateSize)) {
        SwapStates(St, St - StateSize);
        FoundState_ = St - StateSize;
        if (Freq(FoundState_) > MaxFreq) Rescale();
    }
}

void PPMModel::Update2(uint32_t St) {
    FoundState_ = St;
    SetFreq(St, Freq(St) + 4);
    SetSummFreq(MinContext_, SummFreq(MinContext_) + 4);
    if (Freq(St) > MaxFreq) Rescale();
    // Lifts the mask for the next symbol.
    ++EscCount_;
}

// Estimates the escape frequency from a cell shared by contexts in a like situation; Diff, the
// number of unmasked symbols, must be at least 1. The mean is taken out of Summ here, and the
// coding functions add the total back after an escape. Example: Summ 80 with Shift 3 gives 10 and
// leaves 70.
PPMModel::See* PPMModel::MakeEscFreq(uint32_t Diff, uint32_t& EscFreq) {
    const uint32_t mc = MinContext_;
    const uint32_t n = NumStats(mc);
    // The order-0 context and a full one get a fixed escape of 1; the dummy cell merely takes the
    // callers' updates.
    if (n == 256 || !Suffix(mc)) {
        EscFreq = 1;
        return &DummySee_;
    }
    const int suffixExtra = int(NumStats(Suffix(mc))) - int(n);
    // Three yes/no tests: are fewer symbols unmasked than the suffix adds, is the average
    // frequency below 11, and are more symbols masked than not.
    const uint32_t column =
        (int(Diff) < suffixExtra) + 2 * (SummFreq(mc) < 11 * n) + 4 * (NumMasked_ > Diff);
    See* see = &See_[kTables.SeeRow[Diff - 1]][column];
    const uint32_t r = see->Summ >> see->Shift;
    see->Summ = static_cast<uint16_t>(see->Summ - r);
    EscFreq = r & 0x3FF;
    // An escape of width 0 could not be coded.
    if (EscFreq == 0) EscFreq = 1;
    return see;
}

// Picks the cell by the state's frequency, PrevSuccess_ and the suffix's symbol count. Callers
// take the reference before they change any of these, or they would update another cell.
uint16_t& PPMModel::BinSumm(uint32_t Ctx) {
    const uint32_t freq = std::clamp<uint32_t>(Freq(OneState(Ctx)), 1, 128);
    const uint32_t suffix = Suffix(Ctx);
    const uint32_t suffixStats = suffix ? std::clamp<uint32_t>(NumStats(suffix), 1, 256) : 1;
    return BinSumm_[freq - 1][PrevSuccess_ + kTables.BinColumn[suffixStats - 1]];
}

// ---- model update -----------------------------------------------------------

// Builds the contexts that follow the found symbol down the chain of suffixes
// whose successor is still a text position. Returns the new context, 0 when
// memory ran out.
uint32_t PPMModel::CreateSuccessors(bool Skip) {
    uint32_t c = MinContext_;
    const uint32_t upBranch = Successor(FoundState_);
    const uint8_t symbol = Sym(FoundState_);
    uint32_t ps[MaxChain];
    int numPs = 0;
    // With Skip the caller sets the found state's successor itself.
    if (!Skip) ps[numPs++] = FoundState_;

    while (Suffix(c)) {
        c = Suffix(c);
        const uint32_t s = FindState(c, symbol);
        if (!s) {
            Broken_ = true;
            return 0;
        }
        const uint32_t successor = Successor(s);
        // A different successor means that from here down the following contexts exist already;
        // this one becomes the suffix of the new ones.
        if (successor != upBranch) {
            if (!IsContext(successor)) {
                Broken_ = true;
                return 0;
            }
            c = successor;
            if (numPs == 0) return c;
            break;
        }
        // Keeps a damaged suffix chain from running past the array.
        if (numPs == MaxChain) {
            Broken_ = true;
            return 0;
        }
        ps[numPs++] = s;
    }
    if (!IsText(upBranch) || upBranch + 1 >= TextStart_ + TextCapacity_) {
        Broken_ = true;
        return 0;
    }

    // Text not written yet reads as the zeros it started as.
    const size_t upAt = upBranch - TextStart_;
    const uint8_t upSymbol = upAt < Text_.size() ? Text_[upAt] : 0;
    // Each new context knows one symbol, the text byte at upBranch, and continues at the byte
    // after it.
    const uint32_t upSuccessor = upBranch + 1;
    uint32_t upFreq;
    if (NumStats(c) == 1) {
        upFreq = Freq(OneState(c));
    } else {
        const uint32_t s = FindState(c, upSymbol);
        if (!s) {
            Broken_ = true;
            return 0;
        }
        // The starting frequency follows how strongly c predicts the symbol. Example: frequency
        // 11, sum 17 and 3 symbols give cf 10 and s0 4, so upFreq is 1 + 31 / 8 = 4.
        const uint32_t cf = Freq(s) - 1u;
        uint32_t s0 = SummFreq(c) - NumStats(c) - cf;
        if (int32_t(s0) <= 0) s0 = 1;
        upFreq = 1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0)));
    }

    // Built from the shortest to the longest, so that each new context finds its suffix ready.
    do {
        const uint32_t c1 = Alloc_.AllocContext();
        // Broken_ stays unset: the callers answer this 0 with a restart, which discards the
        // half-built chain.
        if (!c1) return 0;
        SetNumStats(c1, 1);
        Arena_[OneState(c1)] = upSymbol;
        SetFreq(OneState(c1), upFreq);
        SetSuccessor(OneState(c1), upSuccessor);
        SetSuffix(c1, c);
        SetSuccessor(ps[--numPs], c1);
        c = c1;
    } while (numPs != 0);
    return c;
}

bool PPMModel::PutText(uint8_t Symbol) {
    if (TextPos_ >= Text_.size()) {
        // Doubling, from a small start, up to the capacity: the text costs
        // what the data really holds, whatever capacity was announced.
        const size_t wanted = std::max<size_t>(size_t{1} << 16, Text_.size() * 2);
        try {
            Text_.resize(std::min<size_t>(wanted, TextCapacity_));
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (TextPos_ >= Text_.size()) return false;
    }
    Text_[TextPos_++] = Symbol;
    return true;
}

void PPMModel::UpdateModel() {
    // Raises the symbol's frequency in the next shorter context, adds it to the contexts that
    // escaped (MaxContext_ down to MinContext_) and moves both to the context for the next symbol.
    const uint8_t symbol = Sym(FoundState_);
    uint32_t fSuccessor = Successor(FoundState_);

    if (Freq(FoundState_) < MaxFreq / 4 && Suffix(MinContext_)) {
        const uint32_t c = Suffix(MinContext_);
        if (NumStats(c) == 1) {
            const uint32_t s = OneState(c);
            if (Freq(s) < 32) SetFreq(s, Freq(s) + 1);
        } else {
            uint32_t s = FindState(c, symbol);
            if (!s) {
                Broken_ = true;
                return;
            }
            // A swap before the increase keeps the states roughly in falling order.
            if (s != StatsOf(c) && Freq(s) >= Freq(s - StateSize)) {
                SwapStates(s, s - StateSize);
                s -= StateSize;
            }
            // The result is at most 116, so the suffix never needs Rescale, which works on
            // MinContext_ alone.
            if (Freq(s) < MaxFreq - 9) {
                SetFreq(s, Freq(s) + 2);
                SetSummFreq(c, SummFreq(c) + 2);
            }
        }
    }

    // Nothing escaped, so no context lacks the symbol; only the contexts after it are missing.
    if (OrderFall_ == 0) {
        MinContext_ = MaxContext_ = CreateSuccessors(true);
        if (Broken_) return;
        if (!MinContext_) {
            RestartModel();
            return;
        }
        SetSuccessor(FoundState_, MinContext_);
        return;
    }

    if (TextPos_ + 2 >= TextCapacity_) {
        RestartModel();
        return;
    }
    if (!PutText(symbol)) {
        // Failing to grow the text depends on the machine, not on the data. A restart here would
        // put encoder and decoder out of step, so the call ends.
        Broken_ = true;
        return;
    }
    // PutText has advanced TextPos_, so this is the position after the symbol.
    uint32_t successor = TextStart_ + TextPos_;

    if (fSuccessor) {
        if (IsText(fSuccessor)) {
            const uint32_t cs = CreateSuccessors(false);
            if (Broken_) return;
            if (!cs) {
                RestartModel();
                return;
            }
            fSuccessor = cs;
        }
        // The next context is back at full order, so new states can point straight at it, and when
        // contexts are about to gain the symbol its text byte is given back.
        if (--OrderFall_ == 0) {
            successor = fSuccessor;
            TextPos_ -= (MaxContext_ != MinContext_);
        }
    } else {
        // First time the symbol is followed from here: its state points into the text, and coding
        // goes on from MinContext_.
        SetSuccessor(FoundState_, successor);
        fSuccessor = MinContext_;
    }

    const uint32_t ns = NumStats(MinContext_);
    const uint32_t fFreq = Freq(FoundState_);
    // The sum without one per symbol and without the found symbol's surplus.
    const uint32_t s0 = SummFreq(MinContext_) - ns - (fFreq - 1);

    for (uint32_t c = MaxContext_; c != MinContext_; c = Suffix(c)) {
        if (!c) {
            Broken_ = true;
            return;
        }
        const uint32_t ns1 = NumStats(c);
        if (ns1 != 1) {
            // Two states share a unit, so an odd count has room for one more.
            if ((ns1 & 1) == 0) {
                // The states fill their block: move them to a block one class larger.
                const uint32_t oldUnits = ns1 >> 1;
                const int i = PPMSubAllocator::UnitsToIndex(oldUnits);
                if (i != PPMSubAllocator::UnitsToIndex(oldUnits + 1)) {
                    const uint32_t block = Alloc_.AllocUnitsByIndex(i + 1);
                    if (!block) {
                        RestartModel();
                        return;
                    }
                    const uint32_t old = StatsOf(c);
                    std::memcpy(At(block), At(old), oldUnits * UnitSize);
                    Alloc_.InsertNode(old, i);
                    SetStats(c, block);
                }
            }
            // The sum grows by up to 3 where c has far fewer symbols than MinContext_, which
            // leaves more room for escapes.
            SetSummFreq(
                c, SummFreq(c) + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (SummFreq(c) <= 8 * ns1)));
        } else {
            const uint32_t s = Alloc_.AllocUnits(1);
            if (!s) {
                RestartModel();
                return;
            }
            // The inner state is copied first, because SetStats and SetSummFreq write over its
            // bytes.
            std::memcpy(At(s), At(OneState(c)), StateSize);
            SetStats(c, s);
            // Example: 29 becomes 58, while 30 and above become 120.
            SetFreq(s, Freq(s) < MaxFreq / 4 - 1 ? Freq(s) * 2 : MaxFreq - 4);
            SetSummFreq(c, Freq(s) + InitEsc_ + (ns > 3));
        }
        // The first frequency in c follows the symbol's weight in MinContext_, from 1 to 7.
        // Example: fFreq 5, sum 4 and s0 20 give cf 100 and sf 24; 100 is at least 4 * 24 but
        // below 6 * 24, so the frequency is 3.
        uint32_t cf = 2 * fFreq * (SummFreq(c) + 6);
        const uint32_t sf = s0 + SummFreq(c);
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf) + (cf >= 4 * sf);
            SetSummFreq(c, SummFreq(c) + 3);
        } else {
            cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
            SetSummFreq(c, SummFreq(c) + cf);
        }
        const uint32_t s = StatsOf(c) + ns1 * StateSize;
        SetSuccessor(s, successor);
        Arena_[s] = symbol;
        SetFreq(s, cf);
        SetNumStats(c, ns1 + 1);
    }
    MaxContext_ = MinContext_ = fSuccessor;
}

void PPMModel::NextContext() {
    const uint32_t successor = Successor(FoundState_);
    // At full order with the next context already built there is nothing to add, so the model only
    // moves on.
    if (OrderFall_ == 0 && IsContext(successor)) {
        MinContext_ = MaxContext_ = successor;
    } else {
        UpdateModel();
        // EscCount_ is 0 after a restart or when Update2 has wrapped it, and old marks could then
        // match a reused count. Update2 runs only after an escape, so OrderFall_ is above 0 and
        // this branch sees the wrap.
        if (EscCount_ == 0) ClearMask();
    }
}

// After an escape: moves to the first suffix that still has an unmasked
// symbol; false when the order-0 context was left.
bool PPMModel::LeaveForSuffix() {
    uint32_t mc = MinContext_;
    // A suffix holds all symbols of the longer context, so equal counts mean that all its symbols
    // are masked; it is passed without coding an escape.
    do {
        ++OrderFall_;
        mc = Suffix(mc);
        if (!mc) return false;
    } while (NumStats(mc) == NumMasked_);
    MinContext_ = mc;
    return true;
}

// ---- encoding ---------------------------------------------------------------

bool PPMModel::EncodeSymbol1(PPMRangeEncoder& Coder, int Symbol) {
    // For a context of two or more symbols with none masked. The states take their ranges in order
    // from 0, and what is left below SummFreq is the escape. Symbol -1 matches no state and so
    // always escapes.
    const uint32_t mc = MinContext_;
    const uint32_t scale = SummFreq(mc);
    const uint32_t n = NumStats(mc);
    uint32_t s = StatsOf(mc);
    if (Sym(s) == Symbol) {
        const uint32_t hi = Freq(s);
        if (!Coder.Encode(0, hi, scale)) return false;
        PrevSuccess_ = 2 * hi > scale;
        FoundState_ = s;
        SetFreq(s, hi + 4);
        SetSummFreq(mc, scale + 4);
        if (hi + 4 > MaxFreq) Rescale();
        return true;
    }
    PrevSuccess_ = 0;
    uint32_t lo = Freq(s);
    for (uint32_t k = 1; k < n; ++k) {
        s += StateSize;
        if (Sym(s) == Symbol) {
            if (!Coder.Encode(lo, Freq(s), scale)) return false;
            Update1(s);
            return true;
        }
        lo += Freq(s);
    }
    // Without room above the symbols the escape has no range.
    if (lo >= scale || !Coder.Encode(lo, scale - lo, scale)) return false;
    for (uint32_t k = 0, st = StatsOf(mc); k < n; ++k, st += StateSize)
        CharMask_[Sym(st)] = EscCount_;
    NumMasked_ = n;
    // 0 tells EncodeAll that an escape was coded.
    FoundState_ = 0;
    return true;
}

// bs is the chance out of 16384 that the context's only symbol comes again.
bool PPMModel::EncodeBinSymbol(PPMRangeEncoder& Coder, int Symbol) {
    const uint32_t s = OneState(MinContext_);
    uint16_t& bs = BinSumm(MinContext_);
    if (Sym(s) == Symbol) {
        if (!Coder.EncodeShift(0, bs, BinBits)) return false;
        // Moves about 1/128 of the way towards the outcome: 8594 becomes 8655 on a hit and 8527 on
        // an escape. Rounding stops it at 16352 and 95, so neither outcome loses its range.
        bs = static_cast<uint16_t>(bs + 128 - ((bs + 32) >> 7));
        SetFreq(s, Freq(s) + (Freq(s) < 128));
        FoundState_ = s;
        PrevSuccess_ = 1;
        return true;
    }
    if (!Coder.EncodeShift(bs, BinScale - bs, BinBits)) return false;
    bs = static_cast<uint16_t>(bs - ((bs + 32) >> 7));
    // Kept for UpdateModel, which adds it to the sum when this context gains its second symbol.
    InitEsc_ = ExpEscape[bs >> 10];
    NumMasked_ = 1;
    CharMask_[Sym(s)] = EscCount_;
    PrevSuccess_ = 0;
    FoundState_ = 0;
    return true;
}

// For a shorter context after an escape: masked symbols are left out, as the escape has ruled them
// out, and the total is the unmasked frequencies plus the estimate.
bool PPMModel::EncodeSymbol2(PPMRangeEncoder& Coder, int Symbol) {
    const uint32_t mc = MinContext_;
    const uint32_t n = NumStats(mc);
    if (n < 2 || n <= NumMasked_) return false;
    const uint32_t diff = n - NumMasked_;
    uint32_t escFreq;
    See* see = MakeEscFreq(diff, escFreq);

    uint32_t lo = 0, found = 0, foundLo = 0;
    uint32_t s = StatsOf(mc);
    for (uint32_t k = 0; k < n; ++k, s += StateSize) {
        if (CharMask_[Sym(s)] == EscCount_) continue;
        // Symbols are masked on the way, ready for an escape. Once the symbol is found this can
        // stop, as Update2 voids the marks.
        if (!found) {
            CharMask_[Sym(s)] = EscCount_;
            if (Sym(s) == Symbol) {
                found = s;
                foundLo = lo;
            }
        }
        lo += Freq(s);
    }
    const uint32_t total = lo + escFreq;
    if (found) {
        if (!Coder.Encode(foundLo, Freq(found), total)) return false;
        // After enough hits Summ and Shift grow together, which keeps the mean but makes it adapt
        // more slowly: from Shift 3 it goes to 4, with 24 hits until the next step.
        if (see->Shift < 7 && --see->Count == 0) {
            see->Summ = static_cast<uint16_t>(see->Summ * 2);
            see->Count = static_cast<uint8_t>(3 << see->Shift++);
        }
        Update2(found);
        return true;
    }
    if (!Coder.Encode(lo, escFreq, total)) return false;
    // An escape raises the estimate for later contexts that share the cell.
    see->Summ = static_cast<uint16_t>(see->Summ + total);
    NumMasked_ = n;
    FoundState_ = 0;
    return true;
}

bool PPMModel::EncodeAll(PPMRangeEncoder& Coder, const uint8_t* Data, int64_t Size) {
    if (Broken_) return false;
    for (int64_t i = 0;; ++i) {
        // After the last byte, -1 escapes through all orders; this marks the end, so no length
        // needs to be stored.
        const int symbol = i < Size ? Data[i] : -1;
        const bool ok = NumStats(MinContext_) != 1 ? EncodeSymbol1(Coder, symbol)
                                                   : EncodeBinSymbol(Coder, symbol);
        if (!ok) return false;
        Coder.Normalize();
        while (!FoundState_) {
            if (!LeaveForSuffix()) return symbol < 0;  // only the end of data leaves order 0
            if (!EncodeSymbol2(Coder, symbol)) return false;
            Coder.Normalize();
        }
        if (symbol < 0) return false;
        NextContext();
        if (Broken_ || Coder.Overflowed()) return false;
    }
}

// ---- decoding ---------------------------------------------------------------

bool PPMModel::DecodeSymbol1(PPMRangeDecoder& Coder) {
    // Mirrors EncodeSymbol1: count falls into one symbol's range or into the escape above them,
    // and the same updates follow.
    const uint32_t mc = MinContext_;
    const uint32_t scale = SummFreq(mc);
    const uint32_t n = NumStats(mc);
    uint32_t count;
    if (!Coder.GetFreq(scale, count)) return false;
    uint32_t s = StatsOf(mc);
    uint32_t hi = Freq(s);
    if (count < hi) {
        Coder.Decode(0, hi);
        PrevSuccess_ = 2 * hi > scale;
        FoundState_ = s;
        SetFreq(s, hi + 4);
        SetSummFreq(mc, scale + 4);
        if (hi + 4 > MaxFreq) Rescale();
        return true;
    }
    PrevSuccess_ = 0;
    for (uint32_t k = 1; k < n; ++k) {
        s += StateSize;
        hi += Freq(s);
        if (count < hi) {
            Coder.Decode(hi - Freq(s), Freq(s));
            Update1(s);
            return true;
        }
    }
    if (hi >= scale) return false;
    Coder.Decode(hi, scale - hi);
    for (uint32_t k = 0, st = StatsOf(mc); k < n; ++k, st += StateSize)
        CharMask_[Sym(st)] = EscCount_;
    NumMasked_ = n;
    FoundState_ = 0;
    return true;
}

bool PPMModel::DecodeBinSymbol(PPMRangeDecoder& Coder) {
    // Must use the same cell and the same arithmetic as EncodeBinSymbol.
    const uint32_t s = OneState(MinContext_);
    uint16_t& bs = BinSumm(MinContext_);
    uint32_t count;
    if (!Coder.GetFreqShift(BinBits, count)) return false;
    if (count < bs) {
        Coder.Decode(0, bs);
        bs = static_cast<uint16_t>(bs + 128 - ((bs + 32) >> 7));
        SetFreq(s, Freq(s) + (Freq(s) < 128));
        FoundState_ = s;
        PrevSuccess_ = 1;
        return true;
    }
    Coder.Decode(bs, BinScale - bs);
    bs = static_cast<uint16_t>(bs - ((bs + 32) >> 7));
    InitEsc_ = ExpEscape[bs >> 10];
    NumMasked_ = 1;
    CharMask_[Sym(s)] = EscCount_;
    PrevSuccess_ = 0;
    FoundState_ = 0;
    return true;
}

bool PPMModel::DecodeSymbol2(PPMRangeDecoder& Coder) {
    const uint32_t mc = MinContext_;
    const uint32_t n = NumStats(mc);
    if (n < 2 || n <= NumMasked_) return false;
    const uint32_t diff = n - NumMasked_;
    uint32_t escFreq;
    See* see = MakeEscFreq(diff, escFreq);

    // The total is needed before the coder can give a count, so the unmasked states are collected
    // first; they are masked only on an escape.
    uint32_t candidates[256];
    uint32_t numCandidates = 0;
    uint32_t hi = 0;
    uint32_t s = StatsOf(mc);
    for (uint32_t k = 0; k < n && numCandidates < 256; ++k, s += StateSize) {
        if (CharMask_[Sym(s)] == EscCount_) continue;
        candidates[numCandidates++] = s;
        hi += Freq(s);
    }
    const uint32_t total = hi + escFreq;
    uint32_t count;
    if (!Coder.GetFreq(total, count)) return false;
    if (count < hi) {
        // count is below hi, so the walk ends inside the list. Example: frequencies 3, 5 and 2
        // with count 6 stop at the second state, with lo 3.
        uint32_t lo = 0, k = 0;
        while (lo + Freq(candidates[k]) <= count) lo += Freq(candidates[k++]);
        const uint32_t found = candidates[k];
        Coder.Decode(lo, Freq(found));
        if (see->Shift < 7 && --see->Count == 0) {
            see->Summ = static_cast<uint16_t>(see->Summ * 2);
            see->Count = static_cast<uint8_t>(3 << see->Shift++);
        }
        Update2(found);
        return true;
    }
    Coder.Decode(hi, escFreq);
    see->Summ = static_cast<uint16_t>(see->Summ + total);
    for (uint32_t k = 0; k < numCandidates; ++k) CharMask_[Sym(candidates[k])] = EscCount_;
    NumMasked_ = n;
    FoundState_ = 0;
    return true;
}

bool PPMModel::DecodeAll(PPMRangeDecoder& Coder, PPMSink& Out, int64_t Capacity,
                         int64_t& Produced) {
    Produced = 0;
    if (Broken_) return false;
    for (;;) {
        const bool ok = NumStats(MinContext_) != 1 ? DecodeSymbol1(Coder) : DecodeBinSymbol(Coder);
        if (!ok) return false;
        Coder.Normalize();
        while (!FoundState_) {
            if (!LeaveForSuffix()) return !Coder.Overrun();  // the end of data
            if (!DecodeSymbol2(Coder)) return false;
            Coder.Normalize();
        }
        // The end arrives as an escape, so one more symbol at full capacity is a failure. Produced
        // keeps the number of bytes already written.
        if (Produced >= Capacity) return false;
        if (Produced >= Out.Room && !Out.Reserve(Produced + 1)) return false;
        Out.Data[Produced++] = Sym(FoundState_);
        NextContext();
        if (Broken_ || Coder.Overrun()) return false;
    }
}

}  // namespace qvx::ppm
