# Every target of ours links corvana_options; third-party code never sees these flags.
add_library(corvana_options INTERFACE)
target_compile_options(corvana_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                                 -Wno-sign-conversion -Werror)
if(CORVANA_SANITIZE)
  target_compile_options(corvana_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                   -fno-sanitize-recover=undefined)
  target_link_options(corvana_options INTERFACE -fsanitize=address,undefined)
endif()
# The fuzz build (clang): our code carries libFuzzer's coverage hooks and both sanitizers; only the
# harnesses in fuzz/ link libFuzzer's own main().
if(CORVANA_FUZZ)
  target_compile_options(corvana_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                                   -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(corvana_options INTERFACE -fsanitize=address,undefined)
endif()

# GCC 12 reports a false -Wrestrict on std::string concatenation when it inlines at -O2 and above
# (GCC bug 105329, fixed in GCC 13). Drop this once the toolchain is GCC 13 or newer.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(corvana_options INTERFACE -Wno-restrict)
endif()
