#include "enterprise/store/OpenStore.h"

#include <filesystem>

#include "automation/AutomationError.h"
#include "enterprise/store/json/JsonStore.h"
#include "enterprise/store/onecd/OneCdStore.h"

namespace enterprise {

std::unique_ptr<Store> openStore(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir(std::u8string(folder.begin(), folder.end()));
    if (isOneCdInfobase(folder))
        return openOneCdStore(folder);
    if (fs::is_regular_file(dir / "infobase.json", ec)) {
        auto file = (dir / "infobase.json").u8string();
        return openJsonStore(std::string(file.begin(), file.end()));
    }
    // A folder the user may not look into is no missing infobase.
    if (ec == std::errc::permission_denied)
        throw automation::AutomationError::server("Нет доступа к каталогу информационной базы " +
                                                  folder);
    throw automation::AutomationError::server("Информационная база не обнаружена");
}

}  // namespace enterprise
