# Sourced by scripts/setup, scripts/format and scripts/tidy. The clang tools' major version is set
# here and nowhere else, so that the formatter that wrote the code is the one that checks it.
clang_major=14
clang_format=clang-format-$clang_major
clang_tidy=clang-tidy-$clang_major
run_clang_tidy=run-clang-tidy-$clang_major

# Our C++ files, relative to the repository root (generated sources live in the build directory).
cxx_sources() {
  find assets bench fuzz server shell -type f \( -name '*.cpp' -o -name '*.hpp' \) | sort
}
