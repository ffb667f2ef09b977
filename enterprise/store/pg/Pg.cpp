#include "enterprise/store/pg/Pg.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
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
#include <sys/mman.h>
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

// Gives the name that error messages show. libpq connects to a database named after the user when
// no dbname is given, so the user stands in here. If a keyword is repeated, the last value counts.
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
    // Three forms of server are told apart: "[::1]:5433" gives host ::1 and port 5433, "db:5433"
    // gives host db and port 5433, and a text with two or more colons outside brackets, such as
    // "::1", is taken whole as an IPv6 host.
    std::string host = server, port;
    if (!host.empty() && host.front() == '[') {
        auto close = host.find(']');
        if (close != std::string::npos) {
            // The port is cut out first, since the next statement shortens the host string that it
            // is taken from.
            if (close + 1 < host.size() && host[close + 1] == ':')
                port = host.substr(close + 2);
            host = host.substr(1, close - 1);
        }
    } else if (auto colon = host.find(':');
               colon != std::string::npos && host.find(':', colon + 1) == std::string::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    // An empty host or port is left out rather than passed as an empty string, so libpq applies
    // its own default.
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
    // The error functions of this namespace end here, Row::fail included, so callers see one
    // exception type whatever went wrong.
    throw automation::AutomationError::server(what);
}

namespace {

using Clock = std::chrono::steady_clock;

std::string trimmed(const char* text) {
    // Accepts null as an empty text. libpq ends its messages with a line break, which would
    // otherwise land inside the composed sentences.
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
    // Every pass over a table numbers its rows alike: a scan starting where another one is
    // would number them from the middle.
    exec("SET synchronize_seqscans = off");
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

// Reads and drops the rest of a COPY's rows; false when the deadline passes or the
// connection fails first.
bool skipCopy(PGconn* conn, Clock::time_point deadline) {
    for (;;) {
        char* buffer = nullptr;
        const int n = libpq().PQgetCopyData(conn, &buffer, 1);
        if (n > 0) {
            libpq().PQfreemem(buffer);
            continue;
        }
        if (n == -1)
            return true;
        if (n < -1 || waitSocket(conn, false, deadline, false) == Wait::Timeout ||
            !libpq().PQconsumeInput(conn))
            return false;
    }
}

// Reads the results of the statement sent, until libpq has no more (a COPY's rows
// dropped); false when the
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
        const bool copying = libpq().PQresultStatus(r) == PGRES_COPY_OUT;
        libpq().PQclear(r);
        if (copying && !skipCopy(conn, deadline))
            return false;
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
    send(sql, params, binary);
    return receive(false);
}

void Connection::send(const std::string& sql, const std::vector<std::string>& params, bool binary) {
    if (cancelSent_ && !lost_)
        settleStop();
    if (lost_)
        fail("Соединение с базой данных PostgreSQL «" + database_ +
             "» было прервано: подключитесь заново");
    // The rows of a COPY hold the connection until the last: a pass's callback that asked
    // the server anything would be a fault of this program, not a lost connection.
    if (copying_)
        fail("Внутренняя ошибка: запрос к базе данных PostgreSQL «" + database_ +
             "» во время чтения строк таблицы");
    checkLoadCancelled();
    std::vector<const char*> values;
    for (const auto& p : params)
        values.push_back(p.c_str());
    if (!libpq().PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                   values.data(), nullptr, nullptr, binary ? 1 : 0)) {
        lost_ = libpq().PQstatus(conn_) != CONNECTION_OK;
        fail(queryError("", database_));
    }
}

Result Connection::receive(bool copyStart) {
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
        // A COPY's rows follow its first result, which libpq gives again until they are read.
        if (copyStart && libpq().PQresultStatus(first) == PGRES_COPY_OUT)
            return Result(first);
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

namespace {

// Undoes COPY's text escapes in place; the new end.
char* unescape(char* from, char* end) {
    char* out = from;
    for (char* p = from; p < end; ++p) {
        if (*p != '\\' || p + 1 == end) {
            *out++ = *p;
            continue;
        }
        const char c = *++p;
        switch (c) {
            case 'b':
                *out++ = '\b';
                break;
            case 'f':
                *out++ = '\f';
                break;
            case 'n':
                *out++ = '\n';
                break;
            case 'r':
                *out++ = '\r';
                break;
            case 't':
                *out++ = '\t';
                break;
            case 'v':
                *out++ = '\v';
                break;
            default:
                if (c >= '0' && c <= '7') {
                    int v = c - '0';
                    for (int k = 0; k < 2 && p + 1 < end && p[1] >= '0' && p[1] <= '7'; ++k)
                        v = v * 8 + (*++p - '0');
                    *out++ = static_cast<char>(v);
                } else if (c == 'x' && p + 1 < end && automation::hexValue(p[1]) >= 0) {
                    int v = automation::hexValue(*++p);
                    if (p + 1 < end && automation::hexValue(p[1]) >= 0)
                        v = v * 16 + automation::hexValue(*++p);
                    *out++ = static_cast<char>(v);
                } else {
                    *out++ = c;  // the character itself, a backslash among them
                }
        }
    }
    return out;
}

// Splits a COPY text line (tab-separated, \N for NULL, ending in a newline) into values.
void splitCopyLine(char* line, std::size_t size, std::vector<Field>& out) {
    out.clear();
    char* end = line + size;
    if (end > line && end[-1] == '\n')
        --end;
    for (char* p = line;;) {
        char* tab = static_cast<char*>(std::memchr(p, '\t', static_cast<std::size_t>(end - p)));
        char* stop = tab ? tab : end;
        Field f;
        if (stop - p == 2 && p[0] == '\\' && p[1] == 'N') {
            f.null = true;
        } else if (char* b = static_cast<char*>(
                       std::memchr(p, '\\', static_cast<std::size_t>(stop - p)))) {
            // A bytea comes as \\x and digits: its one escape dropped, nothing moves.
            if (b == p && stop - p >= 3 && p[1] == '\\' && p[2] == 'x' &&
                !std::memchr(p + 2, '\\', static_cast<std::size_t>(stop - p - 2))) {
                f.data = p + 1;
                f.size = static_cast<std::uint32_t>(stop - p - 1);
            } else {
                f.data = p;
                f.size = static_cast<std::uint32_t>(unescape(p, stop) - p);
            }
        } else {
            f.data = p;
            f.size = static_cast<std::uint32_t>(stop - p);
        }
        out.push_back(f);
        if (!tab)
            break;
        p = tab + 1;
    }
}

}  // namespace

namespace {

// Rows in the compact form, as the thread that takes a COPY hands them over.
struct CopyBatch {
    std::string bytes;
    std::vector<std::size_t> ends;
};

enum class CopyEnd { Running, Done, Lost, Stopped, Quit, BadRow, Failed };

// What the reading thread and the caller's share.
struct CopyShared {
    std::mutex m;
    std::condition_variable cv;
    std::deque<CopyBatch> full, free;
    bool quit = false;  // the caller's: stop taking rows
    CopyEnd end = CopyEnd::Running;
    std::exception_ptr error;
    std::size_t fields = 0;  // of the row that had another number of them
};

constexpr std::size_t kCopyBatches = 4, kCopyBatchBytes = std::size_t(256) << 10;

// Takes a COPY's rows from libpq, splits, unescapes and encodes them, batch after batch.
// It never runs the wait hook (the caller's thread does) and leaves the statement as it is
// on any end but Done: the caller, once it has joined, cancels it.
CopyEnd readCopy(PGconn* conn, const std::vector<bool>& hex, CopyShared& sh) {
    CopyBatch batch;
    auto take = [&] {
        std::unique_lock lock(sh.m);
        sh.cv.wait(lock, [&] { return sh.quit || !sh.free.empty(); });
        if (sh.quit)
            return false;
        batch = std::move(sh.free.front());
        sh.free.pop_front();
        batch.bytes.clear();
        batch.ends.clear();
        return true;
    };
    auto give = [&] {
        std::lock_guard lock(sh.m);
        sh.full.push_back(std::move(batch));
        sh.cv.notify_all();
    };
    struct Buffer {
        char* p = nullptr;
        ~Buffer() {
            if (p)
                libpq().PQfreemem(p);
        }
    };
    if (!take())
        return CopyEnd::Quit;
    const std::size_t columns = std::max<std::size_t>(hex.size(), 1);
    std::vector<Field> fields;
    for (;;) {
        Buffer buffer;
        const int n = libpq().PQgetCopyData(conn, &buffer.p, 1);
        if (n > 0) {
            splitCopyLine(buffer.p, static_cast<std::size_t>(n), fields);
            if (fields.size() != columns) {
                sh.fields = fields.size();
                return CopyEnd::BadRow;
            }
            std::size_t most = 0;
            for (std::size_t c = 0; c < hex.size(); ++c)
                most += Row::encodedBound(fields[c]);
            const std::size_t at = batch.bytes.size();
            batch.bytes.resize(at + most);
            char* const begin = batch.bytes.data();
            char* end = begin + at;
            for (std::size_t c = 0; c < hex.size(); ++c)
                end = Row::encodeValue(end, fields[c], hex[c]);
            batch.bytes.resize(static_cast<std::size_t>(end - begin));
            batch.ends.push_back(batch.bytes.size());
            if (batch.bytes.size() >= kCopyBatchBytes) {
                give();
                if (!take())
                    return CopyEnd::Quit;
            }
            continue;
        }
        if (n == -1)
            break;
        if (n < -1)
            return CopyEnd::Lost;
        {
            std::lock_guard lock(sh.m);
            if (sh.quit)
                return CopyEnd::Quit;
        }
        if (stopRequested())
            return CopyEnd::Stopped;
        pollfd p{};
        p.fd = libpq().PQsocket(conn);
        p.events = POLLIN;
#ifdef _WIN32
        ::WSAPoll(&p, 1, 50);
#else
        ::poll(&p, 1, 50);
#endif
        if (!libpq().PQconsumeInput(conn))
            return CopyEnd::Lost;
    }
    if (!batch.ends.empty())
        give();
    return CopyEnd::Done;
}

}  // namespace

void Connection::copy(const std::string& select, const std::vector<bool>& hex,
                      const std::string& table,
                      const std::function<void(std::string_view record)>& each) {
    send("COPY (" + select + ") TO STDOUT", {}, false);
    receive(true);
    struct Copying {
        bool& flag;
        explicit Copying(bool& f) : flag(f) { flag = true; }
        ~Copying() { flag = false; }
    } copying(copying_);
    CopyShared sh;
    sh.free.resize(kCopyBatches);
    std::thread reader;
    auto quit = [&] {
        {
            std::lock_guard lock(sh.m);
            sh.quit = true;
        }
        sh.cv.notify_all();
        if (reader.joinable())
            reader.join();
    };
    try {
        PGconn* const conn = conn_;
        reader = std::thread([conn, &hex, &sh] {
            CopyEnd end = CopyEnd::Failed;
            try {
                end = readCopy(conn, hex, sh);
            } catch (...) {
                sh.error = std::current_exception();
            }
            std::lock_guard lock(sh.m);
            sh.end = end;
            sh.cv.notify_all();
        });
        for (;;) {
            CopyBatch batch;
            {
                std::unique_lock lock(sh.m);
                while (sh.full.empty() && sh.end == CopyEnd::Running) {
                    if (sh.cv.wait_for(lock, std::chrono::milliseconds(50)) ==
                        std::cv_status::timeout) {
                        lock.unlock();
                        runLoadWaitHook();
                        checkLoadCancelled();
                        lock.lock();
                    }
                }
                if (sh.full.empty())
                    break;
                batch = std::move(sh.full.front());
                sh.full.pop_front();
            }
            std::size_t from = 0;
            for (const std::size_t end : batch.ends) {
                each(std::string_view(batch.bytes.data() + from, end - from));
                from = end;
            }
            {
                std::lock_guard lock(sh.m);
                sh.free.push_back(std::move(batch));
            }
            sh.cv.notify_all();
        }
    } catch (...) {
        quit();
        stopStatement();
        throw;
    }
    reader.join();
    switch (sh.end) {
        case CopyEnd::Done:
            receive(false);  // the COPY's own end, or the error that cut it short
            return;
        case CopyEnd::Lost:
            lost_ = true;  // libpq could not read the stream
            fail(queryError("", database_));
        case CopyEnd::BadRow:
            stopStatement();
            fail("Таблица " + table + ": строка из " + std::to_string(sh.fields) +
                 " значений вместо " + std::to_string(hex.size()));
        case CopyEnd::Failed:
            stopStatement();
            std::rethrow_exception(sh.error);
        default:
            stopStatement();
            throw LoadCancelled();
    }
}

bool Connection::hasTable(const std::string& name) {
    // to_regclass yields NULL for an unknown name instead of an error, which would abort the
    // transaction. The name is quoted, so its case must match the stored one.
    Result r = exec("SELECT to_regclass($1) IS NOT NULL", {ident(name)});
    return r.rows() == 1 && r.text(0, 0) == "t";
}

// ---- values ----

namespace {

// A digit's value, or -1; by table, as a bytea's every digit goes through it.
const std::array<std::int16_t, 256> kHexDigits = [] {
    std::array<std::int16_t, 256> t{};
    for (std::size_t c = 0; c < t.size(); ++c)
        t[c] = static_cast<std::int16_t>(automation::hexValue(static_cast<char>(c)));
    return t;
}();

// A bytea's hex form ("\x0a0b...") decoded into `out` (of size / 2 - 1 bytes); false when
// it is not one.
bool decodeHex(std::string_view t, char* out) {
    if (t.size() < 2 || t[0] != '\\' || t[1] != 'x' || t.size() % 2)
        return false;
    for (std::size_t i = 2; i < t.size(); i += 2) {
        const int hi = kHexDigits[static_cast<unsigned char>(t[i])];
        const int lo = kHexDigits[static_cast<unsigned char>(t[i + 1])];
        if ((hi | lo) < 0)
            return false;
        *out++ = static_cast<char>(hi * 16 + lo);
    }
    return true;
}

char* putVarint(char* out, std::uint64_t v) {
    while (v >= 0x80) {
        *out++ = static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    *out++ = static_cast<char>(v);
    return out;
}

}  // namespace

Row::Row(const Result& r, int row, const std::string& table) {
    assign(r, row, table);
}

Row::Row(std::string_view record, const std::string& table) {
    parse(record, table);
}

void Row::assign(const Result& r, int row, const std::string& table) {
    table_ = &table;
    const int n = r.columns();
    values_.resize(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) {
        Field& f = values_[static_cast<std::size_t>(c)];
        f.null = r.isNull(row, c);
        const std::string_view t = r.text(row, c);
        f.data = t.data();
        f.size = static_cast<std::uint32_t>(t.size());
        f.raw = false;
    }
}

void Row::parse(std::string_view record, const std::string& table) {
    table_ = &table;
    values_.clear();
    const char* p = record.data();
    const char* const end = p + record.size();
    auto damaged = [&] { pg::fail("Временный файл строк таблицы " + table + " повреждён"); };
    while (p < end) {
        std::uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            if (p == end || shift > 63)
                damaged();
            const auto byte = static_cast<unsigned char>(*p++);
            v |= std::uint64_t(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                break;
        }
        Field f;
        if (v == 0) {
            f.null = true;
        } else {
            const std::uint64_t size = (v - 1) >> 1;
            if (size > static_cast<std::uint64_t>(end - p))
                damaged();
            f.data = p;
            f.size = static_cast<std::uint32_t>(size);
            f.raw = ((v - 1) & 1) != 0;
            p += size;
        }
        values_.push_back(f);
    }
}

char* Row::encodeValue(char* out, const Field& f, bool hex) {
    if (f.null) {
        *out++ = '\0';
        return out;
    }
    if (hex && !f.raw && f.size >= 2 && f.size % 2 == 0) {
        const std::size_t n = f.size / 2 - 1;
        char* bytes = putVarint(out, (std::uint64_t(n) << 1 | 1) + 1);
        if (decodeHex(f.text(), bytes))
            return bytes + n;
        // not a hex form: kept as it came, for bytes() to tell
    }
    out = putVarint(out, (std::uint64_t(f.size) << 1 | (f.raw ? 1 : 0)) + 1);
    if (f.size)
        std::memcpy(out, f.data, f.size);
    return out + f.size;
}

void Row::appendValue(std::string& out, const Field& f, bool hex) {
    const std::size_t at = out.size();
    out.resize(at + encodedBound(f));
    out.resize(static_cast<std::size_t>(encodeValue(out.data() + at, f, hex) - out.data()));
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

namespace {

char* newBlock(std::size_t size) {
    auto* p = static_cast<char*>(std::malloc(size));
    if (!p)
        throw std::bad_alloc();
    return p;
}

}  // namespace

void SpillFile::Free::operator()(char* p) const {
    std::free(p);
}

SpillFile::SpillFile(std::uint64_t memoryBudget) : budget_(std::make_shared<SpillBudget>()) {
    budget_->limit = memoryBudget;
}

SpillFile::SpillFile(std::shared_ptr<SpillBudget> shared) : budget_(std::move(shared)) {}

SpillFile::~SpillFile() {
    close();
    if (budget_)
        budget_->used -= memory_;
}

void SpillFile::close() {
#ifndef _WIN32
    if (map_)
        ::munmap(const_cast<char*>(map_), static_cast<std::size_t>(mapped_));
#endif
    map_ = nullptr;
    mapped_ = 0;
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

SpillFile::SpillFile(SpillFile&& o) noexcept {
    *this = std::move(o);
}

SpillFile& SpillFile::operator=(SpillFile&& o) noexcept {
    std::swap(budget_, o.budget_);
    std::swap(blocks_, o.blocks_);
    std::swap(at_, o.at_);
    std::swap(memory_, o.memory_);
    std::swap(fileSize_, o.fileSize_);
    std::swap(file_, o.file_);
    std::swap(map_, o.map_);
    std::swap(mapped_, o.mapped_);
    std::swap(ahead_, o.ahead_);
    std::swap(aheadPos_, o.aheadPos_);
    return *this;
}

void SpillFile::append(std::string_view record) {
    char* at = reserve(record.size());
    if (!record.empty())
        std::memcpy(at, record.data(), record.size());
    commit(record.size());
}

char* SpillFile::reserve(std::size_t most) {
    if (most > 0xFFFFFFFFu)
        pg::fail("Строка таблицы больше 4 ГБ");
    if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < most) {
        if (!blocks_.empty())
            finishBlock();
        if (blocks_.size() >= (std::size_t(1) << 31))
            pg::fail("Слишком много строк во временном файле");
        Block b;
        const std::size_t last = blocks_.empty() ? 0 : blocks_.back().capacity;
        b.capacity = std::max(std::clamp(last * 2, kFirstBlock, kBlock), most);
        b.data.reset(newBlock(b.capacity));
        memory_ += b.capacity;
        budget_->used += b.capacity;
        blocks_.push_back(std::move(b));
    }
    Block& b = blocks_.back();
    return b.data.get() + b.used;
}

void SpillFile::commit(std::size_t size) {
    Block& b = blocks_.back();
    at_.push_back(std::uint64_t(blocks_.size() - 1) << 32 | b.used);
    b.used += size;
}

// A block that takes no more records stays in memory while the budget allows, else goes
// to the file.
void SpillFile::finishBlock() {
    Block& b = blocks_.back();
    if (budget_->used <= budget_->limit)
        return;
    if (!file_)
        file_ = openSpill();
    if (std::fseek(file_, 0, SEEK_END) != 0 ||
        std::fwrite(b.data.get(), 1, b.used, file_) != b.used || std::fflush(file_) != 0)
        pg::fail("Не удалось записать временный файл строк таблицы (нет места на диске?)");
    b.fileAt = fileSize_;
    fileSize_ += b.used;
    b.data.reset();
    memory_ -= b.capacity;
    budget_->used -= b.capacity;
}

const char* SpillFile::base(const Block& b) {
    if (b.data)
        return b.data.get();
#ifndef _WIN32
    // The whole file, mapped again when it has grown since.
    if (b.fileAt + b.used > mapped_) {
        if (map_)
            ::munmap(const_cast<char*>(map_), static_cast<std::size_t>(mapped_));
        map_ = nullptr;
        mapped_ = 0;
        void* m = ::mmap(nullptr, static_cast<std::size_t>(fileSize_), PROT_READ, MAP_PRIVATE,
                         fileno(file_), 0);
        if (m == MAP_FAILED)
            pg::fail("Не удалось прочитать временный файл строк таблицы (" + fileErrorText(errno) +
                     ")");
        map_ = static_cast<const char*>(m);
        mapped_ = fileSize_;
    }
    return map_ + b.fileAt;
#else
    return nullptr;
#endif
}

std::string_view SpillFile::view(std::size_t n) {
    if (n == 0 || n > at_.size())
        pg::fail("Нет строки с номером " + std::to_string(n) + " во временном файле");
    const std::uint64_t at = at_[n - 1];
    const Block& b = blocks_[static_cast<std::size_t>(at >> 32)];
    const std::size_t begin = static_cast<std::uint32_t>(at);
    const std::size_t end = n < at_.size() && (at_[n] >> 32) == (at >> 32)
                                ? static_cast<std::uint32_t>(at_[n])
                                : b.used;
#ifdef _WIN32
    if (!b.data) {
        read_.resize(end - begin);
        if (_fseeki64(file_, static_cast<long long>(b.fileAt + begin), SEEK_SET) != 0 ||
            std::fread(read_.data(), 1, read_.size(), file_) != read_.size())
            pg::fail("Не удалось прочитать временный файл строк таблицы");
        return read_;
    }
#endif
    return {base(b) + begin, end - begin};
}

void SpillFile::prefetch(std::size_t n) {
    // In two steps: the record's place now, its bytes some calls later, once the place is
    // at hand; a walk in selection order otherwise waits on both, one after the other.
    if (n == 0 || n > at_.size())
        return;
    __builtin_prefetch(&at_[n - 1]);
    const std::size_t due = ahead_[aheadPos_];
    ahead_[aheadPos_] = n;
    aheadPos_ = (aheadPos_ + 1) % ahead_.size();
    if (due == 0 || due > at_.size())
        return;
    const std::uint64_t at = at_[due - 1];
    const Block& b = blocks_[static_cast<std::size_t>(at >> 32)];
    const char* p = b.data                                 ? b.data.get()
                    : map_ && b.fileAt + b.used <= mapped_ ? map_ + b.fileAt
                                                           : nullptr;
    if (!p)
        return;
    // A record is about a hundred bytes: its first two lines.
    p += static_cast<std::uint32_t>(at);
    __builtin_prefetch(p);
    __builtin_prefetch(p + 64);
}

automation::Decimal Row::number(int col) const {
    auto d = automation::Decimal::parse(text(col));
    if (!d)
        fail(col, "число «" + string(col) + "» не читается");
    return *d;
}

automation::DateTime Row::date(int col) const {
    const std::string_view t = text(col);
    char iso[19];
    const std::size_t n = std::min(t.size(), sizeof iso);
    std::memcpy(iso, t.data(), n);
    if (n == sizeof iso && iso[10] == ' ')
        iso[10] = 'T';
    auto d = automation::DateTime::parseIso(std::string_view(iso, n));
    if (!d || (t.size() > 19 && t[19] != '.'))
        fail(col, "дата «" + string(col) + "» не читается");
    return *d;
}

std::string Row::bytes(int col) const {
    const Field& f = at(col);
    if (f.raw)
        return std::string(f.data, f.size);
    std::string out;
    if (f.size >= 2)
        out.resize(f.size / 2 - 1);
    if (!decodeHex(f.text(), out.data()))
        fail(col, "двоичное значение не в шестнадцатеричном виде");
    return out;
}

Guid Row::guid(int col) const {
    Guid g{};
    const Field& f = at(col);
    if (f.null)
        return g;
    if (f.raw && f.size == 16) {
        std::memcpy(g.data(), f.data, 16);
        return g;
    }
    std::string b = bytes(col);
    if (b.size() != 16)
        fail(col, "ссылка длиной " + std::to_string(b.size()) + " байт вместо 16");
    std::memcpy(g.data(), b.data(), 16);
    return g;
}

long long Row::integer(int col) const {
    const std::string_view t = text(col);
    long long v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size() || t.empty())
        fail(col, "целое «" + string(col) + "» не читается");
    return v;
}

// Gives the bare digits without \x, as decode(..., 'hex') takes them: the byte AF becomes "af".
// The loop variable is unsigned so that the shift gives an index from 0 to 15.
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

// Doubles the quotes inside, so a"b becomes "a""b". A quoted name is case-sensitive in PostgreSQL,
// which is why callers pass lower-case names.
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
