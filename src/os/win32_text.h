// Text at the Win32 boundary, for the Windows files of os/, files/ and
// process/ only: names travel as UTF-8 inside the tools and as UTF-16 in every Win32
// call, and a Win32 error code becomes its message.
#pragma once

#include <string>

namespace reelpack::win32 {

// Throws std::runtime_error for text that the system cannot take (a name
// too long to measure; other bytes become U+FFFD).
std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& wide);
std::string narrow(const wchar_t* wide);
// The system's message for a Win32 error code, without the closing full
// stop and line end.
std::string error_text(unsigned long code);
// error_text(GetLastError()).
std::string last_error_text();

}  // namespace reelpack::win32
