// The component model: owners free what they own, removal reaches the owner's
// components and every free-notification subscriber, names are checked, and
// loading defers Loaded until the end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/data/component.h"
#include "platform/data/db_error.h"

namespace qvx {
namespace {

// Holds the log of the LogScope now alive, or null. Probe and Hearer test it before writing, so
// tests without a LogScope can use them too.
std::vector<std::string>* gLog = nullptr;

class Probe : public TComponent {
  public:
    Probe(TComponent* owner, std::string tag) : TComponent(owner), tag_(std::move(tag)) {}
    // Runs before the base destructor, so a component's own line comes ahead of whatever its
    // removal causes: "free a" before "b saw removal", "free owner" before "free c".
    ~Probe() override {
        if (gLog) gLog->push_back("free " + tag_);
    }
    void Notification(TComponent* c, TOperation op) override {
        TComponent::Notification(c, op);
        // By the time opRemove arrives, the Probe part of a dying component is already destroyed.
        // That is why c is only compared by address and not cast or asked for its tag.
        if (op == opRemove && c == watched) {
            watched = nullptr;
            if (gLog) gLog->push_back(tag_ + " saw removal");
        }
    }
    void Loaded() override {
        TComponent::Loaded();
        // The " reading" suffix would show Loaded running while csReading is still set. The
        // loading test expects plain lines, so the flag must be cleared first.
        if (gLog) gLog->push_back("loaded " + tag_ + (InState(csReading) ? " reading" : ""));
    }
    TComponent* watched = nullptr;

  private:
    std::string tag_;
};

// Declare it before the components it listens to: locals die in reverse order, so their
// destructors still find the log. The global points into this object, so it must not be copied or
// moved, and two must not overlap.
struct LogScope {
    std::vector<std::string> log;
    LogScope() { gLog = &log; }
    ~LogScope() { gLog = nullptr; }
};

TEST(Component, OwnerFreesOwnedLastFirstAndSiblingsLearnOfRemoval) {
    LogScope s;
    {
        auto owner = std::make_unique<Probe>(nullptr, "owner");
        auto* a = new Probe(owner.get(), "a");
        auto* b = new Probe(owner.get(), "b");
        b->watched = a;
        EXPECT_EQ(owner->ComponentCount(), 2);
        EXPECT_EQ(a->Owner(), owner.get());
        delete a;  // an owned component deleted directly leaves its owner
        EXPECT_EQ(owner->ComponentCount(), 1);
        EXPECT_EQ(b->watched, nullptr);
        // Left to the owner to free at the end of the block. Being the newest, c must go before b.
        new Probe(owner.get(), "c");
    }
    EXPECT_EQ(s.log, (std::vector<std::string>{"free a", "b saw removal", "free owner", "free c", "free b"}));
}

// Hears every insertion; one of them may free a sibling while it hears.
class Hearer : public Probe {
  public:
    using Probe::Probe;
    void Notification(TComponent* c, TOperation op) override {
        Probe::Notification(c, op);
        // Deleting the victim sends opRemove to the siblings in turn; returning here keeps those
        // nested calls out of the log.
        if (op != opInsert) return;
        if (gLog) gLog->push_back(Name() + " heard");
        if (TComponent* v = victim) {
            // Cleared before the delete, so a later or nested insertion cannot free the same
            // component twice.
            victim = nullptr;
            delete v;
        }
    }
    TComponent* victim = nullptr;
};

TEST(Component, ASiblingFreedWhileTheOwnerNotifiesHearsNothingMore) {
    LogScope s;
    auto owner = std::make_unique<Probe>(nullptr, "owner");
    auto* r = new Hearer(owner.get(), "r");
    auto* v = new Hearer(owner.get(), "v");
    auto* w = new Hearer(owner.get(), "w");
    // Names are set by hand because Hearer logs Name(), which the constructor's tag does not fill.
    r->SetName("r");
    v->SetName("v");
    w->SetName("w");
    r->victim = v;
    // Drops what was logged while the siblings themselves were being inserted, so only the arrival
    // of x is compared.
    s.log.clear();
    new Probe(owner.get(), "x");
    // r frees v on hearing: the list shifts under the walk, v hears nothing
    // and w, now in v's place, still hears once.
    EXPECT_EQ(s.log, (std::vector<std::string>{"r heard", "free v", "w heard"}));
    // r, w and x remain: x is counted although a sibling left in the middle of its own insertion.
    EXPECT_EQ(owner->ComponentCount(), 3);
}

TEST(Component, FreeNotificationReachesComponentsOfOtherOwners) {
    LogScope s;
    auto form = std::make_unique<TComponent>(nullptr);
    auto module = std::make_unique<TComponent>(nullptr);
    auto* table = new Probe(module.get(), "table");
    auto* source = new Probe(form.get(), "source");
    source->watched = table;
    // The two components have different owners, so without this subscription source would keep a
    // dangling pointer once module frees table.
    source->FreeNotification(table);
    module.reset();
    EXPECT_EQ(source->watched, nullptr);
    EXPECT_EQ(s.log, (std::vector<std::string>{"free table", "source saw removal"}));
    s.log.clear();
    // The subscription is gone both ways: freeing the subscriber later is quiet.
    form.reset();
    EXPECT_EQ(s.log, (std::vector<std::string>{"free source"}));
}

TEST(Component, NamesAreIdentifiersUniqueWithinTheOwner) {
    TComponent owner(nullptr);
    auto* a = new TComponent(&owner);
    auto* b = new TComponent(&owner);
    a->SetName("Table1");
    EXPECT_EQ(owner.FindComponent("TABLE1"), a);
    try {
        // Differs from Table1 only in case, which still counts as a duplicate. The message quotes
        // the spelling that was asked for, not the one in use.
        b->SetName("table1");
        // Fails the test when SetName does not throw; without it a missing check would pass
        // unnoticed.
        FAIL();
    } catch (const EComponentError& e) {
        EXPECT_STREQ(e.what(), "A component named table1 already exists");
    }
    EXPECT_THROW(b->SetName("1abc"), EComponentError);
    EXPECT_THROW(b->SetName("a b"), EComponentError);
    b->SetName("Table2");
    // The empty string is no identifier, yet it is accepted: it takes the name away again.
    b->SetName("");
    EXPECT_EQ(b->Name(), "");
}

TEST(Component, LoadingDefersLoadedUntilEveryComponentIsRead) {
    LogScope s;
    Probe owner(nullptr, "owner");
    auto* a = new Probe(&owner, "a");
    owner.BeginLoading();
    EXPECT_TRUE(a->InState(csLoading));
    EXPECT_TRUE(a->InState(csReading));
    owner.EndLoading();
    EXPECT_FALSE(a->InState(csLoading));
    EXPECT_FALSE(owner.InState(csLoading));
    // Owned components come before their owner, so an owner's Loaded can count on its components
    // being ready.
    EXPECT_EQ(s.log, (std::vector<std::string>{"loaded a", "loaded owner"}));
}

TEST(Component, DatabaseErrorNamesTheComponent) {
    TComponent c(nullptr);
    try {
        // A component without a name adds no prefix to the message; once named, it is put in front
        // as "QVXGames: ".
        DatabaseError("Dataset not in edit or insert mode", &c);
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Dataset not in edit or insert mode");
    }
    c.SetName("QVXGames");
    try {
        DatabaseErrorFmt("Field '%s' not found", &c, "Code");
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "QVXGames: Field 'Code' not found");
    }
}

TEST(Component, HandleExceptionGoesToTheInjectedHandlerButNeverForAbort) {
    std::vector<std::string> seen;
    SetExceptionHandler([&](TComponent*, std::exception_ptr e) {
        try {
            // The handler gets an exception_ptr, which can only be read by rethrowing it and
            // catching the result.
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            seen.push_back(x.what());
        }
    });
    try {
        DatabaseError("boom");
    } catch (...) {
        // Called inside the catch block because it takes no exception argument: the one being
        // handled is the one it passes on.
        HandleException(nullptr);
    }
    try {
        Abort();
    } catch (...) {
        HandleException(nullptr);
    }
    // The handler captures seen by reference, so it is taken out before that vector goes out of
    // scope.
    SetExceptionHandler(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"boom"}));
}

}  // namespace
}  // namespace qvx
