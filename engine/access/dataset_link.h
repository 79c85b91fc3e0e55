// What the database and session components need of a dataset component that
// links to them. The dataset component implements it beside its framework
// base; the components find it among an owner's components by dynamic_cast.
#pragma once

#include <string>

namespace qvx {

class TQVXDataSetLink {
  public:
    virtual ~TQVXDataSetLink() = default;

    // Closes the dataset and gives its database component back; the dataset
    // leaves the database component's DataSets on the way
    // (TQVXDatabase::RemoveDataSet).
    virtual void Disconnect() = 0;

    virtual const std::string& SessionName() const = 0;
    // The property writer (with its checks).
    virtual void SetSessionName(const std::string& sessionName) = 0;
    // Stores the name as it is, without the writer: an automatically named
    // session hands its name to a dataset that joins its owner.
    virtual void AssignSessionNameDirectly(const std::string& sessionName) = 0;
};

}  // namespace qvx
