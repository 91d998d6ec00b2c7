# Doubles that are truncated to integers (level words, read windows, trigger
# lengths, DDS dividers) must give the same integers on every target. 32-bit
# x86 compilers keep doubles in the x87 unit's 80-bit registers unless told to
# use SSE2; there 16711425 * 0.00392156862745098 stays 65534.99999... and
# truncates to 65534 where every other target rounds the product to 65535.
# The build requires each operation rounded to its own type (FLT_EVAL_METHOD
# 0) and asks for SSE2 arithmetic where the compiler's default is the x87 unit.
# Nor may a multiply and an add be fused into one rounding where the target
# has FMA instructions (arm64, and KVSoftDll's x86-64-v3 clone that the
# loader picks on CPUs with FMA): every other target rounds twice.
include(CheckCXXSourceCompiles)
include(CheckCXXCompilerFlag)
set(KV_EVAL_METHOD_TEST [=[
#include <cfloat>
static_assert(FLT_EVAL_METHOD == 0, "doubles are evaluated in extended precision");
int main() { return 0; }
]=])
set(KV_SSE2_MATH -msse2 -mfpmath=sse)

check_cxx_source_compiles("${KV_EVAL_METHOD_TEST}" KV_DOUBLES_ROUNDED)
if(NOT KV_DOUBLES_ROUNDED)
  list(JOIN KV_SSE2_MATH " " CMAKE_REQUIRED_FLAGS)
  check_cxx_source_compiles("${KV_EVAL_METHOD_TEST}" KV_DOUBLES_ROUNDED_WITH_SSE2)
  unset(CMAKE_REQUIRED_FLAGS)
  if(NOT KV_DOUBLES_ROUNDED_WITH_SSE2)
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} evaluates doubles in extended precision even "
      "with ${KV_SSE2_MATH}: results truncated to integers would differ from other targets")
  endif()
  add_compile_options(${KV_SSE2_MATH})
endif()

check_cxx_compiler_flag(-ffp-contract=off KV_HAVE_FP_CONTRACT_OFF)
if(KV_HAVE_FP_CONTRACT_OFF)
  add_compile_options(-ffp-contract=off)
endif()
