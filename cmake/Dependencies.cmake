find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)

pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
# The X connection beneath GTK, to tell why a display does not open.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 javascriptcoregtk-4.1 libsoup-3.0)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
# The updater speaks HTTPS through the libsoup that WebKitGTK loads anyway.
pkg_check_modules(SOUP REQUIRED IMPORTED_TARGET libsoup-3.0)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)

if(TORNAVEL_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TORNAVEL_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
