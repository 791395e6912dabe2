# The app's terminal screens draw with ncursesw (wide characters, so names and paths in any script
# show as they are).
find_package(PkgConfig REQUIRED)
pkg_check_modules(NCURSESW REQUIRED IMPORTED_TARGET ncursesw)
target_link_libraries(vantiro-app_units PRIVATE PkgConfig::NCURSESW)
