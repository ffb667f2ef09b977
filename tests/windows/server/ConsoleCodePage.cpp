// Prints the console's output code page, for the Wine test to see it put back after a run.
#include <windows.h>

#include <cstdio>

int main() {
    char line[32];
    const int n = std::snprintf(line, sizeof line, "code-page:%u\n", GetConsoleOutputCP());
    DWORD written = 0;
    // One write: the C library would hand a console its text a character at a time.
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, DWORD(n), &written, nullptr);
    return 0;
}
