/* The C program of c_api.c, called from the test runner. */
#ifndef KVSCOPE_TESTS_C_API_H
#define KVSCOPE_TESTS_C_API_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int c_api_capture(const char *address, const char *csv_path, char *why, size_t size);
int c_api_missing(const char *address, char *why, size_t size);

#ifdef __cplusplus
}
#endif

#endif
