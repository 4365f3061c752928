// Lets the compiler check printf-style arguments against their format.
#pragma once

#if defined(__GNUC__)
#define FW_PRINTF_FORMAT(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define FW_PRINTF_FORMAT(f, a)
#endif
