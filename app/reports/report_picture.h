// The picture of a layout's picture object as the replacement handler fills
// it: the bytes of an image file (a BMP, JPEG or PNG as stored), taken from a
// stored logo or flag or loaded from a placeholder file beside the program.
// The report engine draws whatever the bytes hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/platform_errors.h"

namespace qvx::app {

class TReportPicture {
  public:
    // The picture's bytes; empty for no picture.
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    void Assign(std::vector<uint8_t> bytes) { bytes_ = std::move(bytes); }
    // Replaces the picture by the file's bytes; the platform's EFOpenError
    // (Cannot open file "<path>". <reason>) when the file cannot be read,
    // the picture left as it was.
    void LoadFromFile(const std::string& path);

  private:
    std::vector<uint8_t> bytes_;
};

}  // namespace qvx::app
