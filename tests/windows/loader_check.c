/* Loads each SDK library the way an application does (LoadLibraryA), finds
 * every name of its export list with GetProcAddress and calls one harmless
 * export through a standard-calling-convention pointer. On 32-bit Windows the
 * call runs in a small assembly frame that measures the stack pointer across
 * it: a callee that pops its own arguments leaves it unchanged, a mismatched
 * convention leaves it off by the argument bytes.
 *
 * usage: loader_check EXPORTS_DIR   (reads EXPORTS_DIR/NAME.exports) */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#define MAX_ARGS 8
#define NAME_SIZE 128

typedef struct {
  const char* library;      /* DLL and its export list */
  const char* function;     /* the harmless export called */
  uintptr_t args[MAX_ARGS]; /* its argument slots */
  uint32_t arg_count;
  uint32_t expected;        /* low 16 bits of the result */
} LibraryCase;

static uint16_t g_table[8];
static const char g_bad_address[] = "127.0.0.1";

/* Calls fn(args...) as __stdcall; *imbalance gets the stack pointer change. */
static uint32_t CallStdcall(FARPROC fn, const uintptr_t* args, uint32_t count, int32_t* imbalance) {
  uint32_t result;
#if defined(__i386__)
  int32_t delta;
  __asm__ volatile(
      "movl %%esp, %%esi\n\t"
      "1:\n\t"
      "testl %%ecx, %%ecx\n\t"
      "jz 2f\n\t"
      "pushl -4(%%edi,%%ecx,4)\n\t"
      "decl %%ecx\n\t"
      "jmp 1b\n"
      "2:\n\t"
      "call *%%ebx\n\t"
      "movl %%esp, %%edx\n\t"
      "subl %%esi, %%edx\n\t"
      "movl %%esi, %%esp\n\t"
      : "=a"(result), "=d"(delta), "+c"(count)
      : "b"(fn), "D"(args)
      : "esi", "memory", "cc");
  *imbalance = delta;
#else
  /* One calling convention: the first slots travel in registers. */
  typedef uint64_t (*Call6)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
  uint64_t a[6] = {0};
  for (uint32_t i = 0; i < count && i < 6; ++i) a[i] = args[i];
  result = (uint32_t)((Call6)(void*)fn)(a[0], a[1], a[2], a[3], a[4], a[5]);
  *imbalance = 0;
#endif
  return result;
}

/* Every name of DIR/LIBRARY.exports must be found. Returns the failures. */
static int CheckExports(HMODULE module, const char* dir, const char* library) {
  char path[MAX_PATH];
  snprintf(path, sizeof path, "%s/%s.exports", dir, library);
  FILE* list = fopen(path, "r");
  if (list == NULL) {
    printf("FAIL %s: cannot read %s\n", library, path);
    return 1;
  }
  int failures = 0, found = 0;
  char line[NAME_SIZE];
  while (fgets(line, sizeof line, list) != NULL) {
    line[strcspn(line, " \t\r\n")] = '\0';
    if (line[0] == '\0' || line[0] == '#') continue;
    if (GetProcAddress(module, line) == NULL) {
      printf("FAIL %s: no export %s\n", library, line);
      ++failures;
    } else {
      ++found;
    }
  }
  fclose(list);
  if (found == 0) {
    printf("FAIL %s: export list %s is empty\n", library, path);
    ++failures;
  }
  printf("%s: %d exports found by name\n", library, found);
  return failures;
}

static int CheckCall(HMODULE module, const LibraryCase* c) {
  FARPROC fn = GetProcAddress(module, c->function);
  if (fn == NULL) {
    printf("FAIL %s: no %s\n", c->library, c->function);
    return 1;
  }
  int32_t imbalance = 0;
  uint32_t result = CallStdcall(fn, c->args, c->arg_count, &imbalance) & 0xFFFF;
  int failures = 0;
  if (imbalance != 0) {
    printf("FAIL %s: %s left the stack off by %ld bytes\n", c->library, c->function,
           (long)imbalance);
    ++failures;
  }
  if (result != c->expected) {
    printf("FAIL %s: %s returned %lu, expected %lu\n", c->library, c->function,
           (unsigned long)result, (unsigned long)c->expected);
    ++failures;
  }
  if (failures == 0) printf("%s: %s balanced, result %lu\n", c->library, c->function,
                            (unsigned long)result);
  return failures;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    printf("usage: loader_check EXPORTS_DIR\n");
    return 2;
  }
  /* Instrument 31 is absent and LAN slot 40 out of range: both answer 0
   * without touching anything. A zero-length merge answers 1. */
  const LibraryCase cases[] = {
      {"KVSoftDll", "dsoSFProcessALTData",
       {(uintptr_t)g_table, (uintptr_t)g_table, (uintptr_t)g_table,
        0, 50, 0}, 6, 1},
      {"KVHardDll", "dsoKVReadCalibrationData", {31, (uintptr_t)g_table, 4}, 3, 0},
      {"KVLANDll", "dsoLANInit", {40, (uintptr_t)g_bad_address, 9}, 3, 0},
  };
  int failures = 0;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const LibraryCase* c = &cases[i];
    HMODULE module = LoadLibraryA(c->library);
    if (module == NULL) {
      printf("FAIL %s: LoadLibraryA error %lu\n", c->library, (unsigned long)GetLastError());
      ++failures;
      continue;
    }
    failures += CheckExports(module, argv[1], c->library);
    failures += CheckCall(module, c);
    FreeLibrary(module);
  }
  printf("%s\n", failures == 0 ? "loader check passed" : "loader check FAILED");
  return failures == 0 ? 0 : 1;
}
