#pragma once

// libpq, loaded when a PostgreSQL base is first opened rather than linked: a command on a
// file never pays for loading libpq and the chain of libraries it pulls in (TLS, Kerberos,
// LDAP), which costs more than the whole command on a small file.

#include <libpq-fe.h>

namespace enterprise::pg {

#define TARNEL_LIBPQ_FUNCTIONS(X) \
    X(PQcancel)                   \
    X(PQclear)                    \
    X(PQconnectPoll)              \
    X(PQconnectStartParams)       \
    X(PQconninfoFree)             \
    X(PQconninfoParse)            \
    X(PQconsumeInput)             \
    X(PQerrorMessage)             \
    X(PQfinish)                   \
    X(PQfreeCancel)               \
    X(PQfreemem)                  \
    X(PQgetCancel)                \
    X(PQgetCopyData)              \
    X(PQgetisnull)                \
    X(PQgetlength)                \
    X(PQgetResult)                \
    X(PQgetvalue)                 \
    X(PQisBusy)                   \
    X(PQnfields)                  \
    X(PQntuples)                  \
    X(PQresultErrorField)         \
    X(PQresultStatus)             \
    X(PQsendQuery)                \
    X(PQsendQueryParams)          \
    X(PQsocket)                   \
    X(PQstatus)                   \
    X(PQtransactionStatus)

// The functions of libpq this store calls, under their own names.
struct LibPq {
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is a name, declared as a member
#define TARNEL_LIBPQ_MEMBER(name) decltype(&::name) name = nullptr;
    TARNEL_LIBPQ_FUNCTIONS(TARNEL_LIBPQ_MEMBER)
#undef TARNEL_LIBPQ_MEMBER
};

// libpq, loaded on the first call; fails (in Russian) when it is missing or lacks a function,
// and tries again on the next call.
const LibPq& libpq();

}  // namespace enterprise::pg
