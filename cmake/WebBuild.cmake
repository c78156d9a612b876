# The web build (Vite) is a step of the C++ build: the asset table is generated from its output,
# so editing a page and running the build again rebuilds exactly the web bundle, the table and
# the programs that embed it.
find_program(NPM_EXECUTABLE npm REQUIRED)

set(CORVANA_WEB_DIST ${CMAKE_BINARY_DIR}/web-dist)
set(CORVANA_WEB_STAMP ${CMAKE_BINARY_DIR}/web.stamp)

file(GLOB_RECURSE CORVANA_WEB_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/*)
list(FILTER CORVANA_WEB_SOURCES EXCLUDE REGEX "/web/dist/|\\.test\\.ts$|/__fixtures__/")

add_custom_command(
  OUTPUT ${CORVANA_WEB_STAMP}
  COMMAND ${CMAKE_COMMAND} -E env VITE_DEFAULT_API_BASE=${CORVANA_DEFAULT_API_BASE}
          ${NPM_EXECUTABLE} run --silent build -- --outDir ${CORVANA_WEB_DIST} --emptyOutDir --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${CORVANA_WEB_STAMP}
  DEPENDS ${CORVANA_WEB_SOURCES} ${PROJECT_SOURCE_DIR}/package.json ${PROJECT_SOURCE_DIR}/package-lock.json
          ${PROJECT_SOURCE_DIR}/vite.config.ts
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Building the web interface"
  USES_TERMINAL
  VERBATIM)
add_custom_target(web DEPENDS ${CORVANA_WEB_STAMP})
