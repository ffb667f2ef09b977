#include "enterprise/store/Configuration.h"

#include "automation/Names.h"

namespace enterprise {

template <typename T>
static int findByName(const std::vector<T>& items, std::string_view name) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (automation::namesEqual(items[i].name, name))
            return static_cast<int>(i);
    return -1;
}

int Configuration::findCatalog(std::string_view name) const {
    return findByName(catalogs, name);
}
int Configuration::findEnum(std::string_view name) const {
    return findByName(enums, name);
}
int Configuration::findDocument(std::string_view name) const {
    return findByName(documents, name);
}

}  // namespace enterprise
