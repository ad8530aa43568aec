/* A stand-in for convert.exe, gzip.exe or magick.exe in the Windows tests.
 *
 * Copied under the name of the program it replaces, it works out that name
 * from its own file name (convert.exe -> "convert", env prefix FAKE_CONVERT_)
 * and then:
 *   1. appends the argument vector it received, as the standard command-line
 *      rules split it (CommandLineToArgvW, the rules a real program's runtime
 *      follows), to the file named by FAKE_LOG, if set. The entry has the
 *      layout of the POSIX fakes' log so that one reader serves both:
 *      "@name\n<count>\n" and then "<bytes>:<argument>" for every argument
 *      after the program name, in UTF-8, so that any character (a newline, a
 *      quote, a space) survives. The entry is appended with one write, so that
 *      fakes running at once do not mix their entries.
 *   2. if FAKE_<NAME>_HANG is set and the last argument contains it, sleeps
 *      for ten minutes (for interrupt and timeout tests).
 *   3. if FAKE_<NAME>_FAIL is set and the last argument contains it, says so
 *      on standard error and exits with FAKE_<NAME>_EXIT (a decimal number),
 *      or 7 when that is unset.
 *   4. if FAKE_<NAME>_REAL names a program, runs it with exactly the command
 *      line this program got after its own name (the same bytes, not
 *      re-quoted), with the same console, and exits with its exit code.
 *   5. otherwise exits 0 having written nothing.
 * Any failure of the fake itself exits 99 with a line on standard error. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#define FAKE_BROKEN 99

static void die(const char* what) {
    fprintf(stderr, "fake program: %s (error %lu)\n", what, (unsigned long)GetLastError());
    exit(FAKE_BROKEN);
}

/* The value of an environment variable, or NULL when it is unset or empty.
 * The caller frees it. */
static wchar_t* get_env(const wchar_t* name) {
    DWORD size = GetEnvironmentVariableW(name, NULL, 0);
    if (size == 0) return NULL;
    wchar_t* value = malloc(size * sizeof(wchar_t));
    if (value == NULL) die("out of memory");
    DWORD got = GetEnvironmentVariableW(name, value, size);
    if (got == 0 || got >= size) {
        free(value);
        return NULL;
    }
    return value;
}

/* "FAKE_" + name in capitals + "_" + suffix. */
static wchar_t* env_name(const wchar_t* upper, const wchar_t* suffix) {
    size_t n = 5 + wcslen(upper) + 1 + wcslen(suffix) + 1;
    wchar_t* out = malloc(n * sizeof(wchar_t));
    if (out == NULL) die("out of memory");
    swprintf(out, n, L"FAKE_%ls_%ls", upper, suffix);
    return out;
}

/* The UTF-8 form of a wide string; *length gets its size in bytes. */
static char* to_utf8(const wchar_t* text, size_t* length) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    if (n <= 0) die("cannot convert an argument to UTF-8");
    char* out = malloc((size_t)n);
    if (out == NULL) die("out of memory");
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, out, n, NULL, NULL) != n) die("cannot convert an argument to UTF-8");
    *length = (size_t)n - 1;
    return out;
}

/* A growing byte buffer for the log entry. */
struct buffer {
    char* data;
    size_t size;
    size_t capacity;
};

static void append(struct buffer* b, const char* bytes, size_t n) {
    if (b->size + n > b->capacity) {
        size_t capacity = b->capacity ? b->capacity : 256;
        while (capacity < b->size + n) capacity *= 2;
        char* grown = realloc(b->data, capacity);
        if (grown == NULL) die("out of memory");
        b->data = grown;
        b->capacity = capacity;
    }
    memcpy(b->data + b->size, bytes, n);
    b->size += n;
}

static void append_text(struct buffer* b, const char* text) { append(b, text, strlen(text)); }

static void write_log(const wchar_t* log_path, const char* name, int argc, wchar_t** argv) {
    struct buffer entry = {NULL, 0, 0};
    char number[32];
    append_text(&entry, "@");
    append_text(&entry, name);
    snprintf(number, sizeof number, "\n%d\n", argc - 1);
    append_text(&entry, number);
    for (int i = 1; i < argc; ++i) {
        size_t length;
        char* arg = to_utf8(argv[i], &length);
        snprintf(number, sizeof number, "%zu:", length);
        append_text(&entry, number);
        append(&entry, arg, length);
        free(arg);
    }
    /* FILE_APPEND_DATA alone makes every write land at the end of the file,
     * whoever else appends at the same time. */
    HANDLE log = CreateFileW(log_path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (log == INVALID_HANDLE_VALUE) die("cannot open the log file");
    DWORD written = 0;
    if (entry.size > 0xFFFFFFFFu) die("log entry too large");
    if (!WriteFile(log, entry.data, (DWORD)entry.size, &written, NULL) || written != entry.size)
        die("cannot write the log file");
    if (!CloseHandle(log)) die("cannot close the log file");
    free(entry.data);
}

/* The part of the raw command line after the program's own name, as the
 * runtime skips it: a quoted name ends at the next quote, an unquoted one at
 * the first space or tab; the blanks after it go too. */
static const wchar_t* arguments_after_name(const wchar_t* line) {
    const wchar_t* p = line;
    if (*p == L'"') {
        ++p;
        while (*p != L'\0' && *p != L'"') ++p;
        if (*p == L'"') ++p;
    } else {
        while (*p != L'\0' && *p != L' ' && *p != L'\t') ++p;
    }
    while (*p == L' ' || *p == L'\t') ++p;
    return p;
}

static int run_real(const wchar_t* real, const wchar_t* arguments) {
    size_t n = wcslen(real) + wcslen(arguments) + 4;
    wchar_t* line = malloc(n * sizeof(wchar_t));
    if (line == NULL) die("out of memory");
    swprintf(line, n, L"\"%ls\"%ls%ls", real, *arguments ? L" " : L"", arguments);
    STARTUPINFOW startup;
    PROCESS_INFORMATION process;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    fflush(stdout);
    fflush(stderr);
    if (!CreateProcessW(real, line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process))
        die("cannot start the real program");
    CloseHandle(process.hThread);
    if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0) die("cannot wait for the real program");
    DWORD code = 0;
    if (!GetExitCodeProcess(process.hProcess, &code)) die("cannot read the real program's exit code");
    CloseHandle(process.hProcess);
    free(line);
    return (int)code;
}

/* Whether the environment variable is set and the last argument contains it. */
static int triggered(const wchar_t* upper, const wchar_t* suffix, int argc, wchar_t** argv) {
    wchar_t* name = env_name(upper, suffix);
    wchar_t* text = get_env(name);
    free(name);
    int hit = text != NULL && argc > 1 && wcsstr(argv[argc - 1], text) != NULL;
    free(text);
    return hit;
}

int main(void) {
    /* The program's name comes from its own file, so one build serves as
     * every fake. */
    wchar_t self[MAX_PATH];
    DWORD got = GetModuleFileNameW(NULL, self, MAX_PATH);
    if (got == 0 || got >= MAX_PATH) die("cannot read the program's own file name");
    wchar_t* base = self;
    for (wchar_t* p = self; *p; ++p)
        if (*p == L'\\' || *p == L'/') base = p + 1;
    size_t base_length = wcslen(base);
    if (base_length > 4 && _wcsicmp(base + base_length - 4, L".exe") == 0) base[base_length - 4] = L'\0';
    wchar_t upper[MAX_PATH];
    wchar_t lower[MAX_PATH];
    size_t i = 0;
    for (; base[i] != L'\0'; ++i) {
        upper[i] = towupper(base[i]);
        lower[i] = towlower(base[i]);
    }
    upper[i] = lower[i] = L'\0';
    size_t name_length;
    char* name = to_utf8(lower, &name_length);

    const wchar_t* line = GetCommandLineW();
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(line, &argc);
    if (argv == NULL) die("cannot split the command line");

    wchar_t* log_path = get_env(L"FAKE_LOG");
    if (log_path != NULL) write_log(log_path, name, argc, argv);

    if (triggered(upper, L"HANG", argc, argv)) Sleep(600 * 1000);

    if (triggered(upper, L"FAIL", argc, argv)) {
        wchar_t* exit_name = env_name(upper, L"EXIT");
        wchar_t* exit_text = get_env(exit_name);
        int code = exit_text ? (int)wcstol(exit_text, NULL, 10) : 7;
        fprintf(stderr, "fake %s: failing on purpose\n", name);
        return code;
    }

    wchar_t* real_name = env_name(upper, L"REAL");
    wchar_t* real = get_env(real_name);
    if (real != NULL) return run_real(real, arguments_after_name(line));
    return 0;
}
