#pragma once

#include <cstdint>
#include <string>

namespace cli {

// Reads back a zip archive that was just written (a workbook), as a reader would meet it:
// the end record (zip64 too) and the central directory, every member's local header, its
// data inflated with the sizes and the CRC-32 compared, every XML member closed by the end
// tag of its root element. When `countedMember` is not empty, that member must exist and
// hold `expectedRows` rows ("<row " elements). Returns "" for a whole archive, else what is
// wrong with it (in Russian). A library that lost a write to a full disk, or a copy that
// was cut, gives an archive that fails here even where the library reported success.
std::string checkZipArchive(const std::string& path, const std::string& countedMember,
                            std::uint64_t expectedRows);

}  // namespace cli
