#include "enterprise/Application.h"

#include "automation/CreateObject.h"
#include "enterprise/ConnectionString.h"
#include "enterprise/Object.h"
#include "enterprise/store/OpenStore.h"
#include "enterprise/store/Sha1.h"

namespace enterprise {

using automation::MemberTable;

namespace {

constexpr const char* kNotConnected = "Соединение с информационной базой не установлено";
constexpr const char* kBadLogin =
    "Идентификация пользователя не выполнена\nНеправильное имя или пароль пользователя";

// 1C's check: a base without users lets anyone in; otherwise the name must be one of its
// users and the password's digest must equal the stored one.
bool authenticate(const Configuration& config, const std::string& user,
                  const std::string& password) {
    if (config.users.empty())
        return true;
    for (const auto& u : config.users) {
        if (!automation::namesEqual(u.name, user))
            continue;
        // The first user whose name matches settles the result; a wrong password does not lead on
        // to later entries.
        return passwordHash(password) == u.passwordHash;
    }
    return false;
}

// "ИспользованиеТаблиц": the rows of an object's main table and the bytes of all its tables.
class TableUsageObject final : public Object {
public:
    explicit TableUsageObject(TableUsage u) : usage_(u) {}

protected:
    enum { kRows, kBytes };
    const MemberTable& members() const override {
        static const MemberTable t{{"Строк", "Rows", kRows}, {"Байт", "Bytes", kBytes}};
        return t;
    }
    Variant invoke(int id, std::span<const Variant> args) const override {
        expectArgs(args, 0);
        if (id == kBytes && !usage_.bytesKnown)
            return Variant();
        const std::uint64_t n = id == kRows ? usage_.rows : usage_.bytes;
        return automation::Decimal::parse(std::to_string(n)).value_or(automation::Decimal());
    }

private:
    TableUsage usage_;
};

class Application final : public Object {
protected:
    enum {
        kConnect,
        kCatalogs,
        kMetadata,
        kString,
        kDocuments,
        kEnums,
        kConstants,
        kInformationRegisters,
        kAccumulationRegisters,
        kXmlString,
        kTableUsage,
        kSelectionSize
    };
    const MemberTable& members() const override {
        static const MemberTable t{
            {"Connect", "", kConnect},
            {"Справочники", "Catalogs", kCatalogs},
            {"Метаданные", "Metadata", kMetadata},
            {"Строка", "String", kString},
            {"Документы", "Documents", kDocuments},
            {"Перечисления", "Enums", kEnums},
            {"Константы", "Constants", kConstants},
            {"РегистрыСведений", "InformationRegisters", kInformationRegisters},
            {"РегистрыНакопления", "AccumulationRegisters", kAccumulationRegisters},
            {"XMLСтрока", "XMLString", kXmlString},
            // Tarnel's own, which a real 1C lacks: the caller takes its absence as unknown.
            {"ИспользованиеТаблиц", "TableUsage", kTableUsage},
            {"РазмерВыборки", "SelectionSize", kSelectionSize}};
        return t;
    }
    Variant invoke(int id, std::span<const Variant> args) const override {
        switch (id) {
            case kConnect:
                expectArgs(args, 1);
                return connect(args[0].toText());
            case kString:
                expectArgs(args, 1);
                return presentationOf(args[0]);
            case kXmlString:
                expectArgs(args, 1);
                return xmlTextOf(args[0]);
            case kCatalogs:
                expectArgs(args, 0);
                return catalogsManager(session());
            case kMetadata:
                expectArgs(args, 0);
                return metadataRoot(session());
            case kDocuments:
                expectArgs(args, 0);
                return documentsManager(session());
            case kEnums:
                expectArgs(args, 0);
                return enumsManager(session());
            case kConstants:
                expectArgs(args, 0);
                return constantsManager(session());
            case kInformationRegisters:
                expectArgs(args, 0);
                return informationRegistersManager(session());
            case kAccumulationRegisters:
                expectArgs(args, 0);
                return accumulationRegistersManager(session());
            case kSelectionSize: {
                // How many items a selection walks in all; Undefined where it is not known.
                expectArgs(args, 1);
                const auto* selection = args[0].isObject()
                                            ? dynamic_cast<const Object*>(args[0].getObject().get())
                                            : nullptr;
                const auto size = selection ? selection->selectionSize() : std::nullopt;
                if (!size)
                    return {};
                return automation::Decimal::parse(std::to_string(*size))
                    .value_or(automation::Decimal());
            }
            case kTableUsage: {
                expectArgs(args, 1);
                const auto usage = session()->store->usage(args[0].toText());
                if (!usage)
                    return {};
                return makeObject<TableUsageObject>(*usage);
            }
        }
        return {};
    }

private:
    const OpenInfobasePtr& session() const {
        if (!session_)
            fail(kNotConnected);
        return session_;
    }

    Variant connect(std::string text) const {
        auto parsed = ConnectionString::parse(text);
        std::fill(text.begin(), text.end(), '\0');
        if (!parsed)
            fail("Неверные или отсутствующие параметры соединения с информационной базой");
        if (auto server =
                openServerStore([&](std::string_view key) { return parsed->value(key); })) {
            // The database role has authenticated; the 1C user list is not consulted.
            auto session = std::make_shared<OpenInfobase>();
            session->store = std::move(server);
            session_ = std::move(session);
            return true;
        }
        if (parsed->value("Srvr") || parsed->value("Ref"))
            fail(
                "Клиент-серверный вариант информационной базы не поддерживается: "
                "укажите каталог файловой информационной базы (File=)");
        auto folder = parsed->value("File");
        if (!folder || folder->empty())
            fail("Неверные или отсутствующие параметры соединения с информационной базой");
        auto session = std::make_shared<OpenInfobase>();
        session->store = openStore(*folder);
        std::string user = parsed->value("Usr").value_or("");
        std::string password = parsed->value("Pwd").value_or("");
        const bool ok = authenticate(session->config(), user, password);
        std::fill(password.begin(), password.end(), '\0');
        if (!ok)
            fail(kBadLogin);
        session_ = std::move(session);
        return true;
    }

    mutable OpenInfobasePtr session_;
};

}  // namespace

automation::DispatchPtr createV82Application() {
    return std::make_shared<Application>();
}

void registerV82Application() {
    // The factory makes a new Application for each request, so each starts unconnected and holds
    // its own session.
    automation::registerServer("V82.Application", [] { return createV82Application(); });
}

}  // namespace enterprise
