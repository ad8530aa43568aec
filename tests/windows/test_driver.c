/* Starts a program for the Windows tests and stops it the way a user or
 * the system would, under wine as on Windows.
 *
 *   test_driver.exe MODE WATCH PROGRAM [ARGUMENT...]
 *
 * starts PROGRAM with the arguments (each quoted so that it arrives as
 * one) in our console, waits until the file WATCH exists and is not empty
 * (a fake program writes its log there when it starts), and then
 *   ctrl-c      sends a Ctrl-C event to every process of the console,
 *   ctrl-break  sends a Ctrl-Break event to them,
 *   terminate   ends PROGRAM with TerminateProcess (no clean-up possible),
 *   run         does nothing (WATCH is not looked at: give "-"),
 * waits for PROGRAM to end and exits with its exit code. The driver
 * itself ignores the events it sends. When TEST_DRIVER_PATH is set, PROGRAM
 * gets it as its whole PATH (under wine the Linux PATH never reaches a
 * program, and WINEPATH only adds to the system's folders). When
 * TEST_DRIVER_NEW_CONSOLE is set, the driver makes a console of its own
 * for PROGRAM to share (a process started by wine without a terminal has
 * none, and console events need one); the standard handles stay ours. It waits at most 60 seconds for
 * WATCH and for the end; then it exits 98. Its own failures exit 99. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static void die(const char* what) {
    fprintf(stderr, "test driver: %s (error %lu)\n", what, (unsigned long)GetLastError());
    exit(99);
}

/* Appends arg to line as the C runtime's splitting gives it back. */
static void append_quoted(wchar_t* line, size_t capacity, const wchar_t* arg) {
    size_t n = wcslen(line);
#define PUT(c) do { if (n + 1 >= capacity) die("command line too long"); line[n++] = (c); } while (0)
    if (n > 0) PUT(L' ');
    if (*arg != L'\0' && wcspbrk(arg, L" \t\n\v\"") == NULL) {
        for (const wchar_t* p = arg; *p; ++p) PUT(*p);
    } else {
        PUT(L'"');
        size_t backslashes = 0;
        for (const wchar_t* p = arg; *p; ++p) {
            if (*p == L'\\') { ++backslashes; continue; }
            size_t k = *p == L'"' ? backslashes * 2 + 1 : backslashes;
            for (size_t i = 0; i < k; ++i) PUT(L'\\');
            backslashes = 0;
            PUT(*p);
        }
        for (size_t i = 0; i < backslashes * 2; ++i) PUT(L'\\');
        PUT(L'"');
    }
    line[n] = L'\0';
#undef PUT
}

/* True when a file of that name (which may hold wildcards) exists and is
 * not empty. */
static int watched_file_ready(const wchar_t* name) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(name, &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    int ready = 0;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && (found.nFileSizeLow != 0 || found.nFileSizeHigh != 0))
            ready = 1;
    } while (!ready && FindNextFileW(search, &found));
    FindClose(search);
    return ready;
}

static BOOL WINAPI ignore_event(DWORD event) {
    (void)event;
    return TRUE;
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: test_driver MODE WATCH PROGRAM [ARGUMENT...]\n");
        return 99;
    }
    const wchar_t* mode = argv[1];
    const wchar_t* watch = argv[2];
    static wchar_t line[32768];
    line[0] = L'\0';
    for (int i = 3; i < argc; ++i) append_quoted(line, sizeof line / sizeof line[0], argv[i]);

    /* Console events reach only the processes of a console. Under wine, and
     * when started by a service, there may be none: then the driver makes
     * one, and the program keeps our standard handles all the same. */
    HANDLE std_handles[3];
    DWORD ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 3; ++i) {
        HANDLE h = GetStdHandle(ids[i]);
        std_handles[i] = NULL;
        if (h != NULL && h != INVALID_HANDLE_VALUE &&
            !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &std_handles[i], 0, TRUE,
                             DUPLICATE_SAME_ACCESS))
            die("cannot pass the standard handles on");
    }
    if (getenv("TEST_DRIVER_NEW_CONSOLE") != NULL) {
        FreeConsole();
        if (!AllocConsole()) die("cannot make a console");
    }
    wchar_t* path = _wgetenv(L"TEST_DRIVER_PATH");
    if (path != NULL && !SetEnvironmentVariableW(L"PATH", path)) die("cannot set PATH");

    /* Ignore the events that we send ourselves, with a handler: ignoring
     * them with SetConsoleCtrlHandler(NULL, TRUE) would be inherited, and
     * the program would never see a Ctrl-C. */
    SetConsoleCtrlHandler(ignore_event, TRUE);

    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = std_handles[0];
    startup.hStdOutput = std_handles[1];
    startup.hStdError = std_handles[2];
    PROCESS_INFORMATION child;
    if (!CreateProcessW(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &child)) die("cannot start the program");
    CloseHandle(child.hThread);

    DWORD waited = 0;
    while (wcscmp(mode, L"run") != 0 && !watched_file_ready(watch)) {
        if (WaitForSingleObject(child.hProcess, 0) == WAIT_OBJECT_0) {
            fprintf(stderr, "test driver: the program ended before the watched file appeared\n");
            DWORD code = 0;
            GetExitCodeProcess(child.hProcess, &code);
            return (int)code;
        }
        if (waited >= 60000) {
            TerminateProcess(child.hProcess, 98);
            fprintf(stderr, "test driver: the watched file never appeared\n");
            return 98;
        }
        Sleep(20);
        waited += 20;
    }
    /* Give the program a moment to be waiting for its child (a console
     * event); a termination comes at once, to catch the program at work. */
    if (wcscmp(mode, L"ctrl-c") == 0 || wcscmp(mode, L"ctrl-break") == 0) Sleep(200);
    if (wcscmp(mode, L"run") == 0) {
        if (WaitForSingleObject(child.hProcess, 300000) != WAIT_OBJECT_0) {
            TerminateProcess(child.hProcess, 98);
            fprintf(stderr, "test driver: the program did not end within 300 seconds\n");
            return 98;
        }
    } else if (wcscmp(mode, L"ctrl-c") == 0) {
        if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) die("cannot send Ctrl-C");
    } else if (wcscmp(mode, L"ctrl-break") == 0) {
        if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) die("cannot send Ctrl-Break");
    } else if (wcscmp(mode, L"terminate") == 0) {
        if (!TerminateProcess(child.hProcess, 9)) die("cannot terminate the program");
    } else {
        die("unknown mode");
    }
    if (WaitForSingleObject(child.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(child.hProcess, 98);
        fprintf(stderr, "test driver: the program did not end within 60 seconds of the event\n");
        return 98;
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(child.hProcess, &code)) die("cannot read the exit code");
    return (int)code;
}
