# Flags for every target of ours: the signal path must round exactly as written,
# so no contraction into fused multiply-add and never fast-math.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)
if(DUVANT_WERROR)
  add_compile_options(-Werror)
endif()

if(DUVANT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "DUVANT_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
  endif()
  # Coverage for libFuzzer in every library; the fuzz targets add the fuzzer's own main.
  # Not clang's function-type check: the binary interface calls every table slot through its
  # base interface's pointer type (FUnknown*), exactly as hosts do.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
                      -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(DUVANT_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(DUVANT_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT DUVANT_SANITIZE STREQUAL "")
  message(FATAL_ERROR "DUVANT_SANITIZE must be empty, 'address' or 'thread'")
endif()
