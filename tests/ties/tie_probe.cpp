// A file that stands for one of a library's own files and includes the
// header that TIE_HEADER names. tests/ties/CMakeLists.txt compiles it with
// that library's include roots: a header of a library that must never be
// used is not found at all, and one that may be is.
#include TIE_HEADER
