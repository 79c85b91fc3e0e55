#include "engine/disk/data_items.h"

#include <utility>

#include "engine/foundation/exception.h"

namespace qvx {

TQVXDataItems::TQVXDataItems(TQVXTablePageMapsManager& pageMaps, std::string tableName)
    : Maps(pageMaps),
      Pages(pageMaps.PageManager()),
      Table(std::move(tableName)),
      DataSize(pageMaps.PageManager().PageDataSize) {}

TQVXDataItemRef TQVXDataItems::WriteDataItem(int32_t, const TQVXDataItemHeader&, bool,
                                             const void*) {
    throw EQVXException(10535, "not built yet");
}

TQVXDataItemHeader TQVXDataItems::ReadDataItem(int32_t, const TQVXDataItemRef&,
                                               const TQVXItemBufferSource&) {
    throw EQVXException(10537, "not built yet");
}

std::vector<uint8_t> TQVXDataItems::ReadDataItem(int32_t, const TQVXDataItemRef&,
                                                 TQVXDataItemHeader&) {
    throw EQVXException(10537, "not built yet");
}

TQVXDataItemHeader TQVXDataItems::ReadDataItemInto(int32_t, const TQVXDataItemRef&, void*,
                                                   int64_t) {
    throw EQVXException(10537, "not built yet");
}

void TQVXDataItems::DeleteDataItem(int32_t, const TQVXDataItemRef&, std::string_view) {
    throw EQVXException(10545, "not built yet");
}

void TQVXDataItems::WriteFieldItem(int32_t, const TQVXFieldDef&, uint8_t*, uint8_t*) {
    throw EQVXException(10535, "not built yet");
}

void TQVXDataItems::LoadFieldItem(int32_t, const TQVXFieldDef&, const uint8_t*, uint8_t*) {
    throw EQVXException(10537, "not built yet");
}

void TQVXDataItems::DeleteFieldItem(int32_t, const TQVXFieldDef&, const uint8_t*) {
    throw EQVXException(10545, "not built yet");
}

}  // namespace qvx
