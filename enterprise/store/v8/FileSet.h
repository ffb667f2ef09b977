#pragma once

// What the CONFIG and PARAMS file tables share wherever they are stored (a 1Cv8.1CD file,
// a database server): which stored file a name reads once dynamic updates apply, and how
// a stored file is unpacked.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "enterprise/store/v8/Brace.h"

namespace enterprise::v8 {

// Limit on one unpacked configuration file.
inline constexpr std::size_t kMaxFileSize = 64u << 20;

// ASCII letters lower-cased, the rest as it is: how stored file and table names compare.
std::string lowerAscii(std::string_view s);
// Whether the bytes are brace text (after an optional BOM and white space).
bool looksLikeText(std::string_view s);

// The update GUIDs listed in DynamicallyUpdated, lower-cased, in order.
std::vector<std::string> dynamicUpdates(const BraceNode& dynamicallyUpdated);

// For every name a reader may ask for, the stored file it reads: "<name>_dynupdate_<guid>
// [.ext]" replaces "<name>[.ext]" when its update is listed, the one listed last winning;
// each variant also stays readable under its own name. Names are lower-cased ASCII.
std::map<std::string, std::string> effectiveFiles(const std::vector<std::string>& stored,
                                                  const std::vector<std::string>& updates);

// The stored bytes inflated when they are raw deflate (twice when once gives neither brace
// text nor a container), else as stored.
std::string unpackFile(std::string bytes);

}  // namespace enterprise::v8
