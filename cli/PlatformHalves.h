#pragma once
// What each half of the platform layer (PlatformPosix.cpp, PlatformWindows.cpp) gives the
// part they share (Platform.cpp). Not for use outside these files.
#include <cstddef>

namespace cli::platform::detail {

enum class ReadStep { Data, End, Failed, Again };  // Again: interrupted, try once more

// Whether a stop signal has arrived (installStopSignals).
bool stopped();
// Reads at most `size` bytes into `buf`; `got` is set on Data.
ReadStep readSome(int fd, char* buf, std::size_t size, std::size_t& got);
// Back to the start of an open file.
bool rewind(int fd);

}  // namespace cli::platform::detail
