# The shipped catalog: data/catalog.sql is the readable source, data.db is built
# from it with the sqlite3 tool beside the programs (build/bin/data.db) and
# installed in share/mirdo/, where the programs look relative to their own
# directory.
include(GNUInstallDirs)
find_program(MIRDO_SQLITE3 sqlite3 REQUIRED)

set(MIRDO_CATALOG_SQL ${CMAKE_CURRENT_SOURCE_DIR}/catalog.sql)
set(MIRDO_CATALOG_DB ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/data.db)

# Built under a temporary name and renamed only when every statement ran, so a
# faulty SQL text never leaves a half-filled data.db behind.
add_custom_command(
  OUTPUT ${MIRDO_CATALOG_DB}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${MIRDO_CATALOG_DB}.tmp
  COMMAND ${MIRDO_SQLITE3} -bail ${MIRDO_CATALOG_DB}.tmp ".read '${MIRDO_CATALOG_SQL}'"
  COMMAND ${CMAKE_COMMAND} -E rename ${MIRDO_CATALOG_DB}.tmp ${MIRDO_CATALOG_DB}
  DEPENDS ${MIRDO_CATALOG_SQL}
  COMMENT "Building the shipped catalog data.db from data/catalog.sql"
  VERBATIM)
add_custom_target(mirdo_catalog_db ALL DEPENDS ${MIRDO_CATALOG_DB})

install(FILES ${MIRDO_CATALOG_DB} DESTINATION ${CMAKE_INSTALL_DATADIR}/mirdo)
