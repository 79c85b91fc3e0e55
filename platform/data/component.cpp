/*
 * Keeps a tree of owned components and a two-way web of free notifications consistent while
 * components are inserted, named, loaded and destroyed. Insert and Remove change the owner's list
 * and owner_ together; InsertComponent and RemoveComponent wrap them with checks and
 * notifications. Insertion is announced after the list changed and removal before it, so a handler
 * sees the component still owned in both cases. A destructor marks its subtree, tells its
 * free-notification partners, frees its children and then leaves its owner.
 */
#include "platform/data/component.h"

#include <algorithm>

#include "platform/data/db_error.h"
#include "platform/text/collation.h"

namespace qvx {

namespace {

// ASCII letters, digits and '_' with no leading digit: "Item1" passes, "1Item" does not. The empty
// test also protects s[0].
bool IsValidIdent(std::string_view s) {
    if (s.empty()) return false;
    auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!alpha(s[0])) return false;
    return std::all_of(s.begin() + 1, s.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

// A missing entry is no error. Erasing one match is enough because the lists are kept free of
// duplicates.
void EraseOne(std::vector<TComponent*>& list, TComponent* c) {
    auto it = std::find(list.begin(), list.end(), c);
    if (it != list.end()) list.erase(it);
}

}  // namespace

void TPersistent::Assign(const TPersistent& source) {
    source.AssignTo(*this);
}

void TPersistent::AssignTo(TPersistent& dest) const {
    throw EConvertError("Cannot assign a " + ClassName() + " to a " + dest.ClassName());
}

TComponent::TComponent(TComponent* owner) {
    // Runs before derived constructors, with the name still empty, so the duplicate-name check is
    // skipped and opInsert handlers see a plain TComponent.
    if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
    Destroying();
    std::vector<TComponent*> notifies;
    // Handlers may call RemoveFreeNotification, which edits freeNotifies_; the swapped-out list
    // being walked stays unchanged.
    notifies.swap(freeNotifies_);
    for (auto it = notifies.rbegin(); it != notifies.rend(); ++it) {
        TComponent* other = *it;
        EraseOne(other->freeNotifies_, this);
        try {
            other->Notification(this, opRemove);
        } catch (...) {
            // Caught per partner, so one failing handler does not keep the others from being told.
            HandleException(this);
        }
    }
    DestroyComponents();
    if (owner_ != nullptr) {
        // A handler may already have called RemoveComponent, which clears owner_. The local
        // pointer still serves, and the second Remove then finds nothing to erase.
        TComponent* owner = owner_;
        owner->NotifyRemoval(this);
        owner->Remove(this);
    }
}

TComponent* TComponent::Components(int index) const {
    if (index < 0 || index >= ComponentCount()) throw EListError(index);
    return components_[index];
}

TComponent* TComponent::FindComponent(std::string_view name) const {
    // Unnamed components hold "", so an empty search must not match one of them.
    if (name.empty()) return nullptr;
    for (TComponent* c : components_)
        if (AnsiSameText(c->name_, name)) return c;
    return nullptr;
}

void TComponent::SetName(const std::string& name) {
    if (name == name_) return;
    if (!name.empty() && !IsValidIdent(name))
        throw EComponentError("'" + name + "' is not a valid component name");
    // A change of case only, "Edit1" to "EDIT1", finds this component itself and is allowed.
    if (owner_ != nullptr && !name.empty()) {
        TComponent* other = owner_->FindComponent(name);
        if (other != nullptr && other != this)
            throw EComponentError("A component named " + name + " already exists");
    }
    name_ = name;
}

void TComponent::SetDesigning(bool value, bool setChildren) {
    state_.Set(csDesigning, value);
    if (setChildren)
        for (TComponent* c : components_) c->SetDesigning(value, true);
}

void TComponent::BeginLoading() {
    state_.Include(csLoading);
    state_.Include(csReading);
    for (TComponent* c : components_) c->BeginLoading();
}

void TComponent::EndLoading() {
    for (TComponent* c : components_) c->state_.Exclude(csReading);
    state_.Exclude(csReading);
    // Loaded overrides may change the list of owned components, so a copy is walked.
    std::vector<TComponent*> owned = components_;
    for (TComponent* c : owned) c->EndLoading();
    Loaded();
}

void TComponent::Loaded() {
    state_.Exclude(csLoading);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
    // Also runs for RemoveComponent, where the component lives on: its free-notification link with
    // this one is dropped too.
    if (operation == opRemove && component != nullptr) RemoveFreeNotification(component);
    // A component that an earlier notification removed hears nothing more.
    // While the list is as it was, a component is still in it at its place;
    // only a changed list is searched.
    std::vector<TComponent*> owned = components_;
    for (size_t i = 0; i < owned.size(); ++i) {
        TComponent* c = owned[i];
        const bool inPlace = i < components_.size() && components_[i] == c;
        if (inPlace || std::find(components_.begin(), components_.end(), c) != components_.end())
            c->Notification(component, operation);
    }
}

void TComponent::FreeNotification(TComponent* component) {
    if (component == nullptr || component == this) return;
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end())
        freeNotifies_.push_back(component);
    if (std::find(component->freeNotifies_.begin(), component->freeNotifies_.end(), this) ==
        component->freeNotifies_.end())
        component->freeNotifies_.push_back(this);
    // RemoveFreeNotification leaves this flag set.
    state_.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
    if (component == nullptr) return;
    EraseOne(freeNotifies_, component);
    EraseOne(component->freeNotifies_, this);
}

void TComponent::InsertComponent(TComponent* component) {
    if (component == nullptr || component->owner_ == this) return;
    if (!component->name_.empty() && FindComponent(component->name_) != nullptr)
        throw EComponentError("A component named " + component->name_ + " already exists");
    // The name was checked first, so a refused component stays with its old owner.
    if (component->owner_ != nullptr) component->owner_->RemoveComponent(component);
    Insert(component);
    Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
    if (component == nullptr || component->owner_ != this) return;
    NotifyRemoval(component);
    Remove(component);
}

void TComponent::Destroying() {
    if (state_.Contains(csDestroying)) return;
    state_.Include(csDestroying);
    for (TComponent* c : components_) c->Destroying();
}

void TComponent::DestroyComponents() {
    while (!components_.empty()) {
        TComponent* c = components_.back();
        // Taken out before the delete, so the child's destructor finds no owner and sends it no
        // removal notification. The list is read afresh on each pass, as a child's destructor may
        // change it.
        Remove(c);
        delete c;
    }
}

void TComponent::Insert(TComponent* component) {
    components_.push_back(component);
    component->owner_ = this;
}

void TComponent::Remove(TComponent* component) {
    EraseOne(components_, component);
    component->owner_ = nullptr;
}

void TComponent::NotifyRemoval(TComponent* component) noexcept {
    try {
        Notification(component, opRemove);
    } catch (...) {
        HandleException(this);
    }
}

}  // namespace qvx
