// The form of the standard error report, whatever text a server, a store or the system
// hands it.

#include "FormsTestSupport.h"
#include "forms/Seams.h"

namespace {

using formstest::q;

// Each row pairs a raw message with the one line it must become, so a change to the formatter
// shows up here as a changed pair.
TEST(ErrorReport, IsOneLineBeginningWithACapitalAndEndingWithOneFullStop) {
    struct Case {
        const char* text;
        const char* shown;
    };
    // Lines are joined by ": " with the next one's first letter lowered, as in "не выполнена:
    // неправильное". After a line ending in ":" or "?" a plain space joins them and the capital
    // stays. A final "?" or "!" takes no full stop, and text with nothing but a "." gives an empty
    // report.
    const Case cases[] = {
        {"конфигурация базы данных пуста", "Конфигурация базы данных пуста."},
        {"Сбой сервера", "Сбой сервера."},
        {"Сбой сервера.", "Сбой сервера."},
        {"Сбой сервера...", "Сбой сервера."},
        {"Не удается открыть файл (Отказано в доступе)",
         "Не удается открыть файл (Отказано в доступе)."},
        // 1C's own two-line login failure.
        {"Идентификация пользователя не выполнена\nНеправильное имя или пароль пользователя",
         "Идентификация пользователя не выполнена: неправильное имя или пароль пользователя."},
        // A server's text as libpq words it: a tab-indented second line, then a lone ".".
        {"connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n"
         "\tIs the server running on that host and accepting TCP/IP connections?\n.\n",
         "Connection to server at \"127.0.0.1\", port 1 failed: Connection refused: is the "
         "server running on that host and accepting TCP/IP connections?"},
        {"timeout expired\n", "Timeout expired."},
        {"Сервер ответил:\r\n\r\nSSL не поддерживается", "Сервер ответил: SSL не поддерживается."},
        {"Повторить?\nДа", "Повторить? Да."},
        {"  много   пробелов\tи табуляций  ", "Много пробелов и табуляций."},
        {"Готово!", "Готово!"},
        {"ёлка", "Ёлка."},
        {"/tmp/база: нет таблицы CONFIG", "/tmp/база: нет таблицы CONFIG."},
        {"", ""},
        {"\n.\n", ""},
    };
    // The raw text is streamed because it alone tells which row failed, and the remaining rows
    // still run.
    for (const Case& c : cases)
        EXPECT_EQ(forms::errorReportText(q(c.text)), q(c.shown)) << c.text;
}

TEST(ErrorReport, AHandlersFailureReachesTheReportInThatForm) {
    // Created before the handlers run, since the reports checked below are read from it.
    controls::RecordedMessages messages;
    forms::runGuarded(
        [] { throw automation::AutomationError::server("конфигурация базы данных пуста\n\t."); });
    forms::runGuarded([] { throw std::runtime_error("timeout expired"); });
    // Fatal on a mismatch, so the indexing below cannot run past the end.
    ASSERT_EQ(messages.errors.size(), 2);
    EXPECT_EQ(messages.errors[0], q("Конфигурация базы данных пуста."));
    EXPECT_EQ(messages.errors[1], q("Timeout expired."));
}

}  // namespace
