// Where a test's table lives, and the names the parameterised suites give it.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace qvx::testing {

enum class TableKind { Memory, Temporary, Disk, DiskEncrypted };

inline bool OnDisk(TableKind kind) {
    return kind == TableKind::Disk || kind == TableKind::DiskEncrypted;
}

inline std::string KindName(const ::testing::TestParamInfo<TableKind>& info) {
    switch (info.param) {
        case TableKind::Memory:
            return "Memory";
        case TableKind::Temporary:
            return "Temporary";
        case TableKind::Disk:
            return "Disk";
        case TableKind::DiskEncrypted:
            return "DiskEncrypted";
    }
    return "";
}

}  // namespace qvx::testing
