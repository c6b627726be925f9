#pragma once
// Where a log line was written: the function's name, as the caller spells it
// for the reader of the log, then the source line. Every engine log line that
// names its place starts with "%ls. %ld" and passes LOG_AT(name) for them.
#define LOG_AT(function) (function), static_cast<long>(__LINE__)
