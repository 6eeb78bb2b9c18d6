# bench_vm runs the same four programs as our bytecode and, in the same binary, as Lua 5.4 source through
# Debian's liblua5.4; the bytecode game is packed in memory with kxform's library.
pkg_check_modules(LUA54 REQUIRED IMPORTED_TARGET lua5.4)
target_link_libraries(bench_vm PRIVATE PkgConfig::LUA54 kxform_lib)
