# System libraries behind the Linux platform implementations.
# GIO implements the freedesktop.org Trash (home trash and per-volume trash folders with .trashinfo
# records), which desktop file managers read to restore items.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(lumereth_platform PRIVATE PkgConfig::GIO)
# libplist reads the property lists of application bundles and launch agents for the cleaner's
# leftover search (core/cleaner/PropertyList). It is a shared library only, so it joins the
# programs that link the platform layer; the static gate never reaches the cleaner.
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
target_link_libraries(lumereth_platform PUBLIC PkgConfig::PLIST)
