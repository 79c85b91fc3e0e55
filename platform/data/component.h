// The component model: TPersistent (Assign) and TComponent (owner and
// ownership, Name, component state, Loaded, Notification and FreeNotification).
//
// Ownership: a component made with an owner is freed by that owner (owned
// components are freed last first when the owner is destroyed); deleting an
// owned component directly takes it out of its owner's list. A component
// without an owner belongs to whoever made it (hold it in a unique_ptr).
//
// Notification: when a component goes away, its owner (and through the owner,
// every component the owner owns) and every component that asked for a free
// notification receive Notification(component, opRemove) while the leaving
// component still exists as a TComponent; they must drop their references.
//
// Destructors never throw: a Notification handler that raises during a
// destruction has its error handed to HandleException.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/set.h"
#include "platform/os/platform_errors.h"

namespace qvx {

// A component's name refused.
class EComponentError : public EPlatformError {
  public:
    using EPlatformError::EPlatformError;
};

class TPersistent {
  public:
    virtual ~TPersistent() = default;
    // Copies source into this object. The default asks source to AssignTo this
    // object; that default raises EConvertError "Cannot assign a %s to a %s".
    virtual void Assign(const TPersistent& source);
    virtual std::string ClassName() const { return "TPersistent"; }

  protected:
    virtual void AssignTo(TPersistent& dest) const;
};

enum TComponentStateFlag {
    csLoading,
    csReading,
    csWriting,
    csDestroying,
    csDesigning,
    csAncestor,
    csUpdating,
    csFixups,
    csFreeNotification,
    csInline,
    csDesignInstance,
};
using TComponentState = TSet<TComponentStateFlag>;

enum TOperation { opInsert, opRemove };

class TComponent : public TPersistent {
  public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    std::string ClassName() const override { return "TComponent"; }

    TComponent* Owner() const { return owner_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const;
    // The owned component of this name (compared without regard to case), or nullptr.
    TComponent* FindComponent(std::string_view name) const;

    const std::string& Name() const { return name_; }
    // An identifier or ""; EComponentError for an invalid name or one that
    // another component of the same owner already has.
    virtual void SetName(const std::string& name);

    TComponentState ComponentState() const { return state_; }
    bool InState(TComponentStateFlag flag) const { return state_.Contains(flag); }
    // Designing state of this component and, by default, of what it owns.
    void SetDesigning(bool value, bool setChildren = true);

    // Loading as a stream reader drives it: BeginLoading marks this component
    // and what it owns csLoading and csReading; properties set meanwhile are
    // held by the components; EndLoading clears csReading and calls Loaded on
    // the owned components first, then on this one.
    void BeginLoading();
    void EndLoading();
    // Clears csLoading; descendants apply what they held while loading.
    virtual void Loaded();

    virtual void Notification(TComponent* component, TOperation operation);
    // Asks that component to tell this one when it goes away (both ways).
    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);

    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);
    // Marks this component and what it owns csDestroying.
    void Destroying();
    // Frees every owned component, the last first.
    void DestroyComponents();

    int64_t Tag = 0;

  private:
    void Insert(TComponent* component);
    void Remove(TComponent* component);
    void NotifyRemoval(TComponent* component) noexcept;

    TComponent* owner_ = nullptr;
    std::string name_;
    TComponentState state_;
    std::vector<TComponent*> components_;
    std::vector<TComponent*> freeNotifies_;
};

}  // namespace qvx
