# System libraries behind the Linux platform implementations.
# GIO implements the freedesktop.org Trash (home trash and per-volume trash folders with .trashinfo
# records), which desktop file managers read to restore items.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(lumereth_platform PRIVATE PkgConfig::GIO)
