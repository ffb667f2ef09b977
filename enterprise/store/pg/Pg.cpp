#include "enterprise/store/pg/Pg.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif
#include <fstream>

#include "automation/AutomationError.h"
#include "automation/Text.h"
#include "enterprise/store/Cancel.h"
#include "enterprise/store/SystemError.h"

namespace enterprise {

PgTarget::~PgTarget() {
    std::fill(password.begin(), password.end(), '\0');
}

std::string PgTarget::database() const {
    std::string db, user;
    for (const auto& [k, v] : keywords) {
        if (k == "dbname")
            db = v;
        else if (k == "user")
            user = v;
    }
    return db.empty() ? user : db;
}

namespace {

// What is wrong with an address libpq cannot parse, named without a word of the address:
// libpq's message quotes it whole, password included.
std::string uriFault(const std::string& message) {
    auto has = [&](std::string_view part) { return message.find(part) != std::string::npos; };
    if (has("IPv6"))
        return "не закрыта квадратная скобка адреса IPv6";
    if (has("percent-encoded") || has("%00"))
        return "неверная %-последовательность";
    if (has("invalid URI query parameter") || has("invalid connection option")) {
        // The option's name alone, when it is a plain name: a key, never a value.
        const auto open = message.find('"'), close = message.rfind('"');
        const std::string name = open != std::string::npos && close > open + 1
                                     ? message.substr(open + 1, close - open - 1)
                                     : std::string();
        const bool plain =
            !name.empty() && name.size() <= 40 && std::all_of(name.begin(), name.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
            });
        return plain ? "неизвестный параметр соединения " + name
                     : "неизвестный параметр соединения";
    }
    if (has("key/value separator"))
        return "неверный параметр после «?»";
    if (has("out of memory"))
        return "недостаточно памяти, чтобы его разобрать";
    return "адрес не разбирается";
}

}  // namespace

PgTarget pgTargetFromUri(const std::string& uri) {
    char* error = nullptr;
    PQconninfoOption* options = pg::libpq().PQconninfoParse(uri.c_str(), &error);
    if (!options) {
        const std::string why = error ? error : "";
        pg::libpq().PQfreemem(error);
        pg::fail("Неверный адрес базы данных PostgreSQL: " + uriFault(why));
    }
    PgTarget t;
    bool password = false;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        if (std::string_view(o->keyword) == "password")
            password = true;
        else
            t.keywords.emplace_back(o->keyword, o->val);
    }
    pg::libpq().PQconninfoFree(options);
    if (password)
        pg::fail(
            "Пароль не указывается в адресе базы данных: он вводится отдельно (или берётся из "
            "файла паролей PostgreSQL)");
    return t;
}

PgTarget pgTargetFromParameters(const std::string& server, const std::string& database,
                                const std::string& role) {
    PgTarget t;
    std::string host = server, port;
    if (!host.empty() && host.front() == '[') {
        auto close = host.find(']');
        if (close != std::string::npos) {
            if (close + 1 < host.size() && host[close + 1] == ':')
                port = host.substr(close + 2);
            host = host.substr(1, close - 1);
        }
    } else if (auto colon = host.find(':');
               colon != std::string::npos && host.find(':', colon + 1) == std::string::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    if (!host.empty())
        t.keywords.emplace_back("host", host);
    if (!port.empty())
        t.keywords.emplace_back("port", port);
    if (database.empty())
        pg::fail("Не указано имя базы данных (DB) информационной базы на сервере PostgreSQL");
    t.keywords.emplace_back("dbname", database);
    if (!role.empty())
        t.keywords.emplace_back("user", role);
    return t;
}

PgTarget pgTargetFromFolder(const std::string& folder) {
    std::ifstream in(pgConnectionFile(folder), std::ios::binary);
    std::string line;
    while (in && std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        line.erase(0, start);
        if (line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        if (!isPgUri(line))
            break;
        return pgTargetFromUri(line);
    }
    pg::fail(std::string("Файл ") + kPgConnectionFile +
             " не содержит адреса базы данных PostgreSQL (postgresql://роль@сервер:порт/база)");
}

}  // namespace enterprise

namespace enterprise::pg {

void fail(const std::string& what) {
    throw automation::AutomationError::server(what);
}

namespace {

using Clock = std::chrono::steady_clock;

std::string trimmed(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

bool contains(const std::string& s, std::string_view part) {
    return s.find(part) != std::string::npos;
}

bool stopRequested() {
    const std::atomic<bool>* flag = loadCancelFlag.load(std::memory_order_relaxed);
    return flag && flag->load(std::memory_order_relaxed);
}

// Why a connection failed, in our words: libpq's texts (English, several lines, naming
// sockets and addresses) and the server's own never reach the user. Known cases are told
// apart by what libpq or the server says (in English or, by lc_messages, in Russian).
std::string connectionError(const std::string& message, const std::string& db) {
    auto any = [&](std::initializer_list<std::string_view> parts) {
        for (auto part : parts)
            if (contains(message, part))
                return true;
        return false;
    };
    if (any({"password authentication failed", "no password supplied", "fe_sendauth", "пароль"}))
        return "Неверная роль или пароль для базы данных PostgreSQL «" + db + "»";
    if ((contains(message, "role \"") && contains(message, "does not exist")) ||
        (contains(message, "роль") && contains(message, "не существует")))
        return "Роль не найдена на сервере PostgreSQL";
    if ((contains(message, "database \"") && contains(message, "does not exist")) ||
        (contains(message, "база данных") && contains(message, "не существует")))
        return "База данных «" + db + "» не найдена на сервере PostgreSQL";
    if (any({"invalid integer value", "invalid port"}))
        return "Неверный номер порта или числовой параметр в адресе базы данных PostgreSQL";
    if (contains(message, "invalid ") && contains(message, " value"))
        return "Неверное значение параметра в адресе базы данных PostgreSQL";
    if (any({"Connection refused", "No such file or directory"}))
        return "Сервер PostgreSQL не отвечает: он не запущен или не принимает соединения по "
               "этому адресу";
    if (any({"could not translate host name", "Name or service not known"}))
        return "Сервер PostgreSQL не найден: неизвестное имя узла";
    if (any({"timeout expired", "Connection timed out"}))
        return "Сервер PostgreSQL не отвечает: время ожидания соединения истекло";
    if (any({"Network is unreachable", "No route to host"}))
        return "Сервер PostgreSQL недоступен: нет пути к узлу по сети";
    // Before SSL: the server's refusal names the encryption it was asked with.
    if (any({"pg_hba.conf"}))
        return "Сервер PostgreSQL не разрешает этой роли подключаться к базе данных «" + db +
               "» с этого узла";
    if (any({"SSL", "certificate"}))
        return "Не удалось установить защищённое соединение (SSL) с сервером PostgreSQL";
    if (any({"too many clients", "remaining connection slots"}))
        return "Сервер PostgreSQL не принимает новых подключений: их слишком много";
    if (any({"starting up", "shutting down", "in recovery mode", "not yet accepting"}))
        return "Сервер PostgreSQL запускается или останавливается: подключение пока невозможно";
    if (any({"server closed the connection", "terminat"}))
        return "Сервер PostgreSQL разорвал соединение при подключении к базе данных «" + db + "»";
    if (any({"out of memory"}))
        return "Не удалось подключиться к базе данных PostgreSQL «" + db + "»: недостаточно памяти";
    return "Не удалось подключиться к базе данных PostgreSQL «" + db + "»: ошибка сервера";
}

// Why a statement failed, in our words, by the server's SQLSTATE.
std::string queryError(const std::string& state, const std::string& db) {
    const std::string head = "Ошибка при чтении базы данных PostgreSQL «" + db + "»";
    auto cls = [&](std::string_view c) { return state.rfind(c, 0) == 0; };
    if (state == "42501")
        return "Роли не хватает прав на чтение базы данных PostgreSQL «" + db + "»";
    if (state == "55P03")
        return "Таблицы базы данных PostgreSQL «" + db +
               "» заняты другим сеансом (идёт обновление конфигурации?)";
    if (state == "57014")
        return head + ": запрос отменён на сервере";
    if (cls("57P"))
        return head + ": сервер остановлен или прервал сеанс";
    if (cls("08") || state.empty())
        return head + ": соединение с сервером потеряно";
    if (cls("53"))
        return head + ": серверу не хватает ресурсов (памяти или места на диске)";
    if (state == "42P01")
        return head + ": нет ожидаемой таблицы";
    if (state == "42703")
        return head + ": нет ожидаемого столбца";
    if (state == "40001" || state == "40P01")
        return head + ": чтение прервано конкурирующим сеансом";
    return head + ": ошибка сервера (код " + state + ")";
}

enum class Wait { Ready, Stop, Timeout };

constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

// Waits for the socket to be readable (or writable), running the wait hook every 50 ms
// meanwhile (not for an answer that comes sooner, as most do) and, when `watchStop`,
// giving up as soon as the stop flag is set.
Wait waitSocket(PGconn* conn, bool write, Clock::time_point deadline, bool watchStop) {
    for (bool first = true;; first = false) {
        if (watchStop && stopRequested())
            return Wait::Stop;
        if (!first) {
            runLoadWaitHook();
            if (watchStop && stopRequested())
                return Wait::Stop;
        }
        int ms = 50;
        if (deadline != kNoDeadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return Wait::Timeout;
            ms = static_cast<int>(std::min<long long>(ms, left));
        }
        pollfd p{};
        p.fd = libpq().PQsocket(conn);
        p.events = write ? POLLOUT : POLLIN;
#ifdef _WIN32
        const int r = ::WSAPoll(&p, 1, ms);
#else
        const int r = ::poll(&p, 1, ms);
#endif
        if (r > 0 || (r < 0 && errno != EINTR) || p.fd < 0)
            return Wait::Ready;  // or libpq tells what failed
    }
}

// When connecting must be done by, from the address's connect_timeout (which libpq's
// asynchronous calls leave to us): 15 s by default, no limit for zero or less.
Clock::time_point connectDeadline(const PgTarget& target) {
    for (const auto& [k, v] : target.keywords)
        if (k == "connect_timeout") {
            int seconds = 0;
            try {
                seconds = std::stoi(v);
            } catch (const std::exception&) {
                fail("Неверное значение connect_timeout в адресе базы данных PostgreSQL");
            }
            if (seconds <= 0)
                return kNoDeadline;
            return Clock::now() + std::chrono::seconds(std::max(seconds, 2));  // as libpq has it
        }
    return Clock::now() + std::chrono::seconds(15);
}

}  // namespace

std::vector<std::string> lookUpHost(const std::string& name) {
    std::vector<std::string> out;
#ifdef _WIN32
    WSADATA wsa;
    if (::WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return out;
    struct Cleanup {
        ~Cleanup() { ::WSACleanup(); }
    } cleanup;
#endif
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0)
        return out;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        char text[NI_MAXHOST];
        if (::getnameinfo(a->ai_addr, static_cast<socklen_t>(a->ai_addrlen), text, sizeof text,
                          nullptr, 0, NI_NUMERICHOST) == 0 &&
            std::find(out.begin(), out.end(), text) == out.end())
            out.emplace_back(text);
    }
    ::freeaddrinfo(found);
    return out;
}

namespace {

std::vector<std::string> splitList(const std::string& list) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        parts.push_back(list.substr(start, comma - start));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

std::string joinList(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t k = 0; k < parts.size(); ++k)
        out += (k ? "," : "") + parts[k];
    return out;
}

// A host that is a name to look up: not a socket folder, not an address.
bool isHostName(const std::string& host) {
    if (host.empty() || host.front() == '/' || host.front() == '@')
        return false;
#ifdef _WIN32
    if (host.size() > 1 && host[1] == ':')
        return false;  // a socket folder on a drive
#endif
    unsigned char address[16];
    return ::inet_pton(AF_INET, host.c_str(), address) != 1 &&
           ::inet_pton(AF_INET6, host.c_str(), address) != 1;
}

// The host names' addresses, looked up on a thread of its own: libpq looks them up itself
// synchronously, which a stop could not cut short. A stop or the deadline abandons the
// lookup, which then finishes on its own.
std::vector<std::vector<std::string>> lookUpHosts(const std::vector<std::string>& names,
                                                  Clock::time_point deadline) {
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::vector<std::vector<std::string>> addresses;
    };
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, names, look = hostLookup.load()] {
        std::vector<std::vector<std::string>> addresses;
        for (const std::string& name : names)
            addresses.push_back(look(name));
        {
            const std::lock_guard<std::mutex> lock(lookup->mutex);
            lookup->addresses = std::move(addresses);
            lookup->finished = true;
        }
        lookup->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(lookup->mutex);
    for (bool first = true;; first = false) {
        if (!first) {
            lock.unlock();
            runLoadWaitHook();
            lock.lock();
        }
        if (stopRequested())
            throw LoadCancelled();
        if (Clock::now() >= deadline)
            fail(connectionError("timeout expired", ""));
        const auto until = std::min(deadline, Clock::now() + std::chrono::milliseconds(50));
        if (lookup->done.wait_until(lock, until, [&] { return lookup->finished; }))
            return lookup->addresses;
    }
}

// libpq's address with the host names looked up: each name is handed over as `hostaddr`, one
// entry per address found, with `host` kept for the server's certificate, the password file
// and the messages. An address that sets `hostaddr` or a service of its own is left as it is.
std::vector<std::pair<std::string, std::string>> withHostAddresses(
    std::vector<std::pair<std::string, std::string>> keywords, Clock::time_point deadline) {
    auto find = [&](std::string_view key) {
        return std::find_if(keywords.begin(), keywords.end(),
                            [&](const auto& kv) { return kv.first == key; });
    };
    auto env = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string(v ? v : "");
    };
    if (find("hostaddr") != keywords.end() || find("service") != keywords.end() ||
        !env("PGHOSTADDR").empty() || !env("PGSERVICE").empty())
        return keywords;
    const auto host = find("host");
    const std::vector<std::string> hosts =
        splitList(host != keywords.end() ? host->second : env("PGHOST"));
    std::vector<std::string> names;
    for (const std::string& h : hosts)
        if (isHostName(h))
            names.push_back(h);
    if (names.empty())
        return keywords;
    const auto port = find("port");
    const std::vector<std::string> ports =
        splitList(port != keywords.end() ? port->second : env("PGPORT"));
    const bool portEach = ports.size() > 1;  // else one port, or none, for every host
    const std::vector<std::vector<std::string>> found = lookUpHosts(names, deadline);
    std::vector<std::string> newHosts, newAddresses, newPorts;
    std::size_t named = 0;
    for (std::size_t k = 0; k < hosts.size(); ++k) {
        const std::string p = portEach && k < ports.size() ? ports[k] : std::string();
        if (!isHostName(hosts[k])) {
            newHosts.push_back(hosts[k]);
            newAddresses.emplace_back();
            newPorts.push_back(p);
            continue;
        }
        for (const std::string& address : found[named]) {
            newHosts.push_back(hosts[k]);
            newAddresses.push_back(address);
            newPorts.push_back(p);
        }
        ++named;
    }
    if (newHosts.empty())
        fail(connectionError("could not translate host name", ""));
    keywords.erase(std::remove_if(keywords.begin(), keywords.end(),
                                  [&](const auto& kv) {
                                      return kv.first == "host" || (portEach && kv.first == "port");
                                  }),
                   keywords.end());
    keywords.emplace_back("host", joinList(newHosts));
    keywords.emplace_back("hostaddr", joinList(newAddresses));
    if (portEach)
        keywords.emplace_back("port", joinList(newPorts));
    return keywords;
}

}  // namespace

Connection::Connection(const PgTarget& target) : database_(target.database()) {
    const Clock::time_point deadline = connectDeadline(target);
    const std::vector<std::pair<std::string, std::string>> keywords =
        withHostAddresses(target.keywords, deadline);
    std::vector<const char*> keys, values;
    bool keepalives = false;
    for (const auto& [k, v] : keywords) {
        if (k == "client_encoding")
            continue;  // every text below is UTF-8
        if (k.rfind("keepalives", 0) == 0)
            keepalives = true;
        keys.push_back(k.c_str());
        values.push_back(v.c_str());
    }
    if (!target.password.empty()) {
        keys.push_back("password");
        values.push_back(target.password.c_str());
    }
    keys.push_back("client_encoding");
    values.push_back("UTF8");
    keys.push_back("fallback_application_name");
    values.push_back("tarnel");
    // A server gone from the network (a partition, a host switched off) is noticed within
    // about a minute of silence, unless the address says otherwise.
    if (!keepalives)
        for (const auto& [k, v] : kKeepalives) {
            keys.push_back(k);
            values.push_back(v);
        }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    conn_ = libpq().PQconnectStartParams(keys.data(), values.data(), 0);
    if (!conn_)
        fail("Не удалось подключиться к базе данных PostgreSQL: недостаточно памяти");
    auto refuse = [&](const std::string& message) {
        libpq().PQfinish(conn_);
        conn_ = nullptr;
        fail(connectionError(message, database_));
    };
    PostgresPollingStatusType state =
        libpq().PQstatus(conn_) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK) {
        if (state == PGRES_POLLING_FAILED)
            refuse(trimmed(libpq().PQerrorMessage(conn_)));
        const Wait w = waitSocket(conn_, state == PGRES_POLLING_WRITING, deadline, true);
        if (w == Wait::Stop) {
            libpq().PQfinish(conn_);
            conn_ = nullptr;
            throw LoadCancelled();
        }
        if (w == Wait::Timeout)
            refuse("timeout expired");
        state = libpq().PQconnectPoll(conn_);
    }
    exec("SET DateStyle = ISO");
    exec("SET bytea_output = hex");
    exec("SET extra_float_digits = 3");
    // A base being restructured holds its tables locked: say so rather than wait forever.
    exec("SET lock_timeout = '60s'");
    exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    // A statement stopped on the way is rolled back to here, keeping the snapshot.
    exec("SAVEPOINT tarnel_snapshot");
}

Connection::~Connection() {
    // Closing ends the read-only transaction on the server: nothing is waited for here.
    if (conn_)
        libpq().PQfinish(conn_);
}

namespace {

// Reads the results of the statement sent, until libpq has no more; false when the
// deadline passes or the connection fails first.
bool drain(PGconn* conn, Clock::time_point deadline) {
    for (;;) {
        while (libpq().PQisBusy(conn)) {
            if (waitSocket(conn, false, deadline, false) == Wait::Timeout ||
                !libpq().PQconsumeInput(conn))
                return false;
        }
        PGresult* r = libpq().PQgetResult(conn);
        if (!r)
            return libpq().PQstatus(conn) == CONNECTION_OK;
        libpq().PQclear(r);
    }
}

}  // namespace

namespace {

// Cancel requests on their way. Ending the program before one has gone out would leave its
// statement running on the server (waiting for a lock, say), so the exit waits for them,
// but a moment at most: an answering server takes one within milliseconds, a silent one
// never answers it. Never destroyed: a request may finish after the exit has stopped
// waiting.
class CancelsInFlight {
public:
    static CancelsInFlight& instance() {
        static CancelsInFlight* const cancels = [] {
            auto* c = new CancelsInFlight;
            std::atexit([] { instance().waitAtExit(); });
            return c;
        }();
        return *cancels;
    }
    void started() {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
    }
    void finished() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            --count_;
        }
        done_.notify_all();
    }

private:
    void waitAtExit() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait_for(lock, std::chrono::milliseconds(500), [this] { return count_ == 0; });
    }
    std::mutex mutex_;
    std::condition_variable done_;
    int count_ = 0;
};

}  // namespace

void Connection::stopStatement() {
    // PQcancel waits for the server to close its connection, which an unanswering server
    // never does: it runs on its own, owning its copy of the cancel key and of the flag.
    cancelSent_ = std::make_shared<std::atomic<bool>>(false);
    if (PGcancel* cancel = libpq().PQgetCancel(conn_)) {
        CancelsInFlight& cancels = CancelsInFlight::instance();
        cancels.started();
        std::thread([cancel, sent = cancelSent_, &cancels] {
            char error[256];
            libpq().PQcancel(cancel, error, sizeof error);
            libpq().PQfreeCancel(cancel);
            *sent = true;
            cancels.finished();
        }).detach();
    }
}

void Connection::settleStop() {
    const std::shared_ptr<std::atomic<bool>> sent = std::move(cancelSent_);
    // A server that answers has ended the statement by now, or does within a moment; the
    // session is then kept, rolled back to the savepoint. One that does not is given up for
    // good, as is one whose cancel is still on its way (it could stop a later statement).
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    bool usable = drain(conn_, deadline);
    while (usable && !*sent && Clock::now() < deadline) {
        runLoadWaitHook();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    usable = usable && *sent;
    if (usable && libpq().PQtransactionStatus(conn_) == PQTRANS_INERROR)
        usable = libpq().PQsendQuery(conn_, "ROLLBACK TO SAVEPOINT tarnel_snapshot") &&
                 drain(conn_, deadline) && libpq().PQtransactionStatus(conn_) == PQTRANS_INTRANS;
    if (!usable)
        lost_ = true;
}

Result Connection::exec(const std::string& sql, const std::vector<std::string>& params,
                        bool binary) {
    if (cancelSent_ && !lost_)
        settleStop();
    if (lost_)
        fail("Соединение с базой данных PostgreSQL «" + database_ +
             "» было прервано: подключитесь заново");
    checkLoadCancelled();
    std::vector<const char*> values;
    for (const auto& p : params)
        values.push_back(p.c_str());
    if (!libpq().PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                   values.data(), nullptr, nullptr, binary ? 1 : 0)) {
        lost_ = libpq().PQstatus(conn_) != CONNECTION_OK;
        fail(queryError("", database_));
    }
    PGresult* first = nullptr;
    for (;;) {
        while (libpq().PQisBusy(conn_)) {
            if (waitSocket(conn_, false, kNoDeadline, true) == Wait::Stop) {
                if (first)
                    libpq().PQclear(first);
                stopStatement();
                throw LoadCancelled();
            }
            if (!libpq().PQconsumeInput(conn_))
                break;  // the connection failed: PQgetResult says so
        }
        PGresult* r = libpq().PQgetResult(conn_);
        if (!r)
            break;
        if (first)
            libpq().PQclear(r);  // one statement, one result; anything after it is not ours
        else
            first = r;
        if (libpq().PQstatus(conn_) != CONNECTION_OK)
            break;
    }
    Result out(first);
    auto status = first ? libpq().PQresultStatus(first) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        if (libpq().PQstatus(conn_) != CONNECTION_OK) {
            lost_ = true;
            fail(queryError("", database_));
        }
        const char* code = first ? libpq().PQresultErrorField(first, PG_DIAG_SQLSTATE) : nullptr;
        fail(queryError(code ? code : "", database_));
    }
    return out;
}

void Connection::stream(const std::string& sql, const std::vector<std::string>& params,
                        const std::function<void(const Result&, int row)>& each) {
    const std::string name = "tarnel_c" + std::to_string(++cursors_);
    exec("DECLARE " + name + " NO SCROLL CURSOR FOR " + sql, params);
    for (;;) {
        Result chunk = exec("FETCH 20000 FROM " + name);
        if (chunk.rows() == 0)
            break;
        for (int i = 0; i < chunk.rows(); ++i)
            each(chunk, i);
    }
    exec("CLOSE " + name);
}

bool Connection::hasTable(const std::string& name) {
    Result r = exec("SELECT to_regclass($1) IS NOT NULL", {ident(name)});
    return r.rows() == 1 && r.text(0, 0) == "t";
}

// ---- values ----

Row::Row(const Result& r, int row, const std::string& table) : table_(&table) {
    const int n = r.columns();
    values_.reserve(static_cast<std::size_t>(n));
    nulls_.reserve(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) {
        nulls_.push_back(r.isNull(row, c) ? 1 : 0);
        values_.push_back(r.text(row, c));
    }
}

Row::Row(std::string_view record, const std::string& table) : table_(&table) {
    std::size_t at = 0;
    while (at < record.size()) {
        if (record.size() - at < 4)
            pg::fail("Временный файл строк таблицы " + table + " повреждён");
        std::uint32_t len = v8::readU32(reinterpret_cast<const std::uint8_t*>(record.data() + at));
        at += 4;
        if (len == 0xFFFFFFFFu) {
            nulls_.push_back(1);
            values_.emplace_back();
            continue;
        }
        if (record.size() - at < len)
            pg::fail("Временный файл строк таблицы " + table + " повреждён");
        nulls_.push_back(0);
        values_.push_back(record.substr(at, len));
        at += len;
    }
}

void Row::appendTo(std::string& out) const {
    for (std::size_t c = 0; c < values_.size(); ++c) {
        std::uint32_t len = nulls_[c] ? 0xFFFFFFFFu : static_cast<std::uint32_t>(values_[c].size());
        for (int k = 0; k < 4; ++k)
            out.push_back(static_cast<char>((len >> (8 * k)) & 0xFF));
        if (!nulls_[c])
            out.append(values_[c]);
    }
}

void Row::fail(int col, const std::string& what) const {
    pg::fail("Таблица " + *table_ + ", столбец " + std::to_string(col + 1) + ": " + what);
}

namespace {

// A file in TMPDIR (or /tmp) whose name is gone as soon as it is open, so that nothing is
// left behind whatever ends the program. glibc's tmpfile() ignores TMPDIR.
std::FILE* openSpill() {
#ifdef _WIN32
    std::FILE* f = std::tmpfile();
    if (!f)
        pg::fail("Не удалось создать временный файл для строк таблицы");
    return f;
#else
    const char* env = std::getenv("TMPDIR");
    std::string dir = env && *env ? env : "/tmp";
    std::string name = dir + (dir.back() == '/' ? "" : "/") + "tarnel-spill-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        pg::fail("Не удалось создать временный файл для строк таблицы в папке " + dir + " (" +
                 fileErrorText(errno) + ")");
    ::unlink(name.c_str());
    std::FILE* f = ::fdopen(fd, "w+b");
    if (!f) {
        ::close(fd);
        pg::fail("Не удалось открыть временный файл для строк таблицы: недостаточно памяти");
    }
    return f;
#endif
}

}  // namespace

SpillFile::SpillFile() : offsets_{0} {}

SpillFile::~SpillFile() {
    if (file_)
        std::fclose(file_);
}

SpillFile::SpillFile(SpillFile&& o) noexcept
    : file_(o.file_), offsets_(std::move(o.offsets_)), pending_(std::move(o.pending_)) {
    o.file_ = nullptr;
}

SpillFile& SpillFile::operator=(SpillFile&& o) noexcept {
    std::swap(file_, o.file_);
    std::swap(offsets_, o.offsets_);
    std::swap(pending_, o.pending_);
    return *this;
}

void SpillFile::append(const std::string& record) {
    pending_ += record;
    offsets_.push_back(offsets_.back() + record.size());
    if (pending_.size() >= (1u << 20))
        flush();
}

void SpillFile::flush() {
    if (pending_.empty())
        return;
    if (!file_)
        file_ = openSpill();
    if (std::fseek(file_, 0, SEEK_END) != 0 ||
        std::fwrite(pending_.data(), 1, pending_.size(), file_) != pending_.size())
        pg::fail("Не удалось записать временный файл строк таблицы (нет места на диске?)");
    pending_.clear();
}

void SpillFile::read(std::size_t n, std::string& out) {
    if (n == 0 || n >= offsets_.size())
        pg::fail("Нет строки с номером " + std::to_string(n) + " во временном файле");
    const std::uint64_t begin = offsets_[n - 1], end = offsets_[n];
    out.resize(static_cast<std::size_t>(end - begin));
    const std::uint64_t written = offsets_.back() - pending_.size();
    if (begin >= written) {  // still in memory
        out.assign(pending_, static_cast<std::size_t>(begin - written), out.size());
        return;
    }
    flush();
#ifdef _WIN32
    const bool ok = _fseeki64(file_, static_cast<long long>(begin), SEEK_SET) == 0 &&
                    std::fread(out.data(), 1, out.size(), file_) == out.size();
#else
    // One positioned read, past stdio's buffer: the records come in no useful order.
    std::fflush(file_);
    const bool ok = ::pread(fileno(file_), out.data(), out.size(), static_cast<off_t>(begin)) ==
                    static_cast<ssize_t>(out.size());
#endif
    if (!ok)
        pg::fail("Не удалось прочитать временный файл строк таблицы");
}

automation::Decimal Row::number(int col) const {
    auto d = automation::Decimal::parse(text(col));
    if (!d)
        fail(col, "число «" + string(col) + "» не читается");
    return *d;
}

automation::DateTime Row::date(int col) const {
    std::string t = string(col);
    if (t.size() >= 19 && t[10] == ' ')
        t[10] = 'T';
    auto d = automation::DateTime::parseIso(t.substr(0, 19));
    if (!d || (t.size() > 19 && t[19] != '.'))
        fail(col, "дата «" + string(col) + "» не читается");
    return *d;
}

std::string Row::bytes(int col) const {
    std::string_view t = text(col);
    if (t.size() < 2 || t[0] != '\\' || t[1] != 'x' || t.size() % 2)
        fail(col, "двоичное значение не в шестнадцатеричном виде");
    std::string out;
    out.reserve(t.size() / 2 - 1);
    for (std::size_t i = 2; i < t.size(); i += 2) {
        int hi = automation::hexValue(t[i]), lo = automation::hexValue(t[i + 1]);
        if (hi < 0 || lo < 0)
            fail(col, "двоичное значение не в шестнадцатеричном виде");
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

Guid Row::guid(int col) const {
    Guid g{};
    if (isNull(col))
        return g;
    std::string b = bytes(col);
    if (b.size() != 16)
        fail(col, "ссылка длиной " + std::to_string(b.size()) + " байт вместо 16");
    for (std::size_t k = 0; k < 16; ++k)
        g[k] = static_cast<std::uint8_t>(b[k]);
    return g;
}

long long Row::integer(int col) const {
    try {
        return std::stoll(string(col));
    } catch (const std::exception&) {
        fail(col, "целое «" + string(col) + "» не читается");
    }
}

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string hex(const Guid& g) {
    return hex(std::string(g.begin(), g.end()));
}

std::string ident(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace enterprise::pg
