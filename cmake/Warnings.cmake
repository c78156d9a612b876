# Every target of ours links corvana_options; third-party code never sees these flags.
add_library(corvana_options INTERFACE)
target_compile_options(corvana_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                                 -Wno-sign-conversion -Werror)
if(CORVANA_SANITIZE)
  target_compile_options(corvana_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                   -fno-sanitize-recover=undefined)
  target_link_options(corvana_options INTERFACE -fsanitize=address,undefined)
endif()
