/*
 * Reads the file into a local buffer and moves it into bytes_ as the last step, so an exception on
 * the way keeps the old picture.
 */
#include "app/reports/report_picture.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace qvx::app {

void TReportPicture::LoadFromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EFOpenError(path, std::strerror(errno));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw EFOpenError(path, std::strerror(errno));
    bytes_ = std::move(bytes);
}

}  // namespace qvx::app
