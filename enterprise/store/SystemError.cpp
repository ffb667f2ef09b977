/*
 * Maps errno values to fixed Russian phrases for messages about failed file operations. The
 * std::error_code overload passes on only codes whose values it can read as errno values and gives
 * the rest by number.
 */
#include "enterprise/store/SystemError.h"

#include <cerrno>

namespace enterprise {

std::string fileErrorText(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return "нет доступа";
        case ENOENT:
            return "файл не найден";
        case ENOTDIR:
            return "часть пути не является папкой";
        case EISDIR:
            return "это папка, а не файл";
        case ELOOP:
            return "слишком много символических ссылок в пути";
        case ENAMETOOLONG:
            return "слишком длинное имя";
        case ENOSPC:
            return "нет места на диске";
#ifdef EDQUOT
        // Guarded because not every platform defines this errno value.
        case EDQUOT:
            return "превышена дисковая квота";
#endif
        case EFBIG:
            return "превышен допустимый размер файла";
        case EROFS:
            return "файловая система доступна только для чтения";
        case EMFILE:
        case ENFILE:
            return "открыто слишком много файлов";
        case ENOMEM:
            return "недостаточно памяти";
        case EIO:
            return "ошибка ввода-вывода";
        case EBUSY:
        case ETXTBSY:
            return "файл занят";
        // Zero names no cause, so the text gives no number.
        case 0:
            return "неизвестная ошибка";
        default:
            return "системная ошибка " + std::to_string(error);
    }
}

std::string fileErrorText(const std::error_code& ec) {
    // The same number means something else in another category: std::io_errc::stream has the value
    // 1, which as an errno could read as EPERM. Such a code becomes "системная ошибка 1".
    if (ec.category() == std::generic_category() || ec.category() == std::system_category())
        return fileErrorText(ec.value());
    return "системная ошибка " + std::to_string(ec.value());
}

}  // namespace enterprise
