// Lets the compiler check printf-style arguments against their format.
#pragma once

#if defined(__clang__)
// clang knows no gnu_printf; its printf checks the same C99 formats.
#define FW_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#elif defined(__GNUC__)
#define FW_PRINTF_FORMAT(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define FW_PRINTF_FORMAT(f, a)
#endif
