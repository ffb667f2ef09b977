#include "enterprise/store/pg/Pg.h"

#include <filesystem>
#ifndef _WIN32
#include <unistd.h>
#endif
#include <fstream>

#include "automation/AutomationError.h"
#include "automation/Text.h"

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

PgTarget pgTargetFromUri(const std::string& uri) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
    if (!options) {
        std::string why = error ? error : "";
        PQfreemem(error);
        while (!why.empty() && (why.back() == '\n' || why.back() == ' '))
            why.pop_back();
        pg::fail("Неверный адрес базы данных PostgreSQL: " + why);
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
    PQconninfoFree(options);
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

std::string trimmed(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

bool contains(const std::string& s, std::string_view part) {
    return s.find(part) != std::string::npos;
}

// A Russian sentence for what went wrong, then what libpq said (it never holds the password).
std::string connectionError(const std::string& message, const std::string& db) {
    std::string head;
    // The server's own texts, in English or (lc_messages) Russian.
    if (contains(message, "password authentication failed") ||
        contains(message, "no password supplied") || contains(message, "fe_sendauth") ||
        contains(message, "пароль"))
        head = "Неверная роль или пароль для базы данных PostgreSQL «" + db + "»";
    else if ((contains(message, "role \"") && contains(message, "does not exist")) ||
             (contains(message, "роль") && contains(message, "не существует")))
        head = "Роль не найдена на сервере PostgreSQL";
    else if ((contains(message, "database \"") && contains(message, "does not exist")) ||
             (contains(message, "база данных") && contains(message, "не существует")))
        head = "База данных «" + db + "» не найдена на сервере PostgreSQL";
    else if (contains(message, "Connection refused") || contains(message, "No such file") ||
             contains(message, "could not translate host name") || contains(message, "timeout"))
        head = "Сервер PostgreSQL не отвечает";
    else
        head = "Не удалось подключиться к базе данных PostgreSQL «" + db + "»";
    return message.empty() ? head : head + ": " + message;
}

}  // namespace

Connection::Connection(const PgTarget& target) : database_(target.database()) {
    std::vector<const char*> keys, values;
    bool timeout = false;
    for (const auto& [k, v] : target.keywords) {
        if (k == "client_encoding")
            continue;  // every text below is UTF-8
        if (k == "connect_timeout")
            timeout = true;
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
    if (!timeout) {
        keys.push_back("connect_timeout");
        values.push_back("15");
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    conn_ = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!conn_)
        fail("Не удалось подключиться к базе данных PostgreSQL: недостаточно памяти");
    if (PQstatus(conn_) != CONNECTION_OK) {
        std::string message = trimmed(PQerrorMessage(conn_));
        PQfinish(conn_);
        conn_ = nullptr;
        fail(connectionError(message, database_));
    }
    exec("SET DateStyle = ISO");
    exec("SET bytea_output = hex");
    exec("SET extra_float_digits = 3");
    // A base being restructured holds its tables locked: say so rather than wait forever.
    exec("SET lock_timeout = '60s'");
    exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
}

Connection::~Connection() {
    if (conn_) {
        PGresult* r = PQexec(conn_, "ROLLBACK");
        if (r)
            PQclear(r);
        PQfinish(conn_);
    }
}

Result Connection::exec(const std::string& sql, const std::vector<std::string>& params,
                        bool binary) {
    std::vector<const char*> values;
    for (const auto& p : params)
        values.push_back(p.c_str());
    PGresult* r = PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                               values.data(), nullptr, nullptr, binary ? 1 : 0);
    Result out(r);
    auto status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        std::string message = trimmed(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
        if (message.empty())
            message = trimmed(PQerrorMessage(conn_));
        const char* code = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        const std::string state = code ? code : "";
        if (state == "42501")
            fail("Роли не хватает прав на чтение базы данных PostgreSQL «" + database_ +
                 "»: " + message);
        if (state == "55P03")
            fail("Таблицы базы данных PostgreSQL «" + database_ +
                 "» заняты другим сеансом (идёт обновление конфигурации?): " + message);
        fail("Ошибка при чтении базы данных PostgreSQL «" + database_ + "»: " + message);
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
    if (!file_) {
        file_ = std::tmpfile();  // removed by the system when closed
        if (!file_)
            pg::fail("Не удалось создать временный файл для строк таблицы");
    }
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
