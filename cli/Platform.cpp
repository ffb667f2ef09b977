// What tarnel-cli's platform layer does the same on every system, over the few calls each
// half gives it (cli/PlatformHalves.h): PlatformPosix.cpp, PlatformWindows.cpp.
#include "cli/Platform.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cli/PlatformHalves.h"

namespace cli::platform {

using detail::ReadStep;

// One byte at a time, so that nothing past the line is taken from the input (a password is
// read so).
LineRead readLine(int fd, std::size_t limit, std::string& line) {
    line.clear();
    bool any = false;
    while (true) {
        if (detail::stopped())
            return LineRead::Interrupted;
        char c;
        std::size_t got = 0;
        const ReadStep r = detail::readSome(fd, &c, 1, got);
        if (r == ReadStep::Again)
            continue;
        if (r == ReadStep::Failed)
            return LineRead::Failed;
        if (r == ReadStep::End)
            break;
        any = true;
        if (c == '\n')
            break;
        if (line.size() == limit)
            return LineRead::TooLong;
        line += c;
    }
    if (!any)
        return LineRead::Empty;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return LineRead::Line;
}

bool copyContents(int from, int to) {
    if (!detail::rewind(from))
        return false;
    std::vector<char> buf(1 << 20);
    while (true) {
        std::size_t got = 0;
        const ReadStep r = detail::readSome(from, buf.data(), buf.size(), got);
        if (r == ReadStep::Again)
            continue;
        if (r == ReadStep::Failed)
            return false;
        if (r == ReadStep::End)
            return true;
        if (!writeAll(to, buf.data(), got))
            return false;
    }
}

std::string lastError() {
    // The common failures in the program's own language; the rest as the system puts them.
    switch (errno) {
        case ENOENT:
            return "нет такого файла или папки";
        case EACCES:
        case EPERM:
            return "нет доступа";
        case ENOSPC:
            return "нет места на устройстве";
        case EISDIR:
            return "это папка";
        case ENOTDIR:
            return "часть пути не папка";
        case EROFS:
            return "файловая система только для чтения";
        case ENAMETOOLONG:
            return "слишком длинное имя";
        case ELOOP:
            return "слишком много символических ссылок";
        case EINTR:
            return "прервано";
        case EBADF:
            return "поток закрыт";
        case EIO:
            return "ошибка ввода-вывода";
        case EFBIG:
            return "файл больше, чем разрешено (ограничение размера файла, ulimit -f)";
        case EEXIST:
            return "файл с этим именем уже есть";
        case ENOMEM:
            return "недостаточно памяти";
        default:
            return std::strerror(errno);
    }
}

}  // namespace cli::platform
