# The browser build (emcmake): SDL2 and its satellites, FreeType, libpng, zlib and pugixml as static
# libraries from the prefix that scripts/build-web-deps fills, linked by path (the toolchain's own
# ports would try to download); nlohmann-json from the system's headers. No curl: requests go
# through the browser's fetch.
set(SLIDEOUT_WEB_PREFIX "$ENV{HOME}/.cache/slideout-web/prefix" CACHE PATH "Prefix of the browser's libraries")
if(DEFINED ENV{SLIDEOUT_WEB_CACHE})
  set(SLIDEOUT_WEB_PREFIX "$ENV{SLIDEOUT_WEB_CACHE}/prefix" CACHE PATH "Prefix of the browser's libraries" FORCE)
endif()
set(P ${SLIDEOUT_WEB_PREFIX})
if(NOT EXISTS ${P}/lib/libSDL2.a)
  message(FATAL_ERROR "no browser libraries in ${P}: run scripts/build-web-deps")
endif()

function(slideout_web_lib name file)
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${P}/lib/${file}
    INTERFACE_INCLUDE_DIRECTORIES "${P}/include/SDL2;${P}/include;${P}/include/freetype2"
    INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()
slideout_web_lib(slideout_web_zlib libz.a)
slideout_web_lib(slideout_web_png libpng16.a slideout_web_zlib)
slideout_web_lib(slideout_web_freetype libfreetype.a slideout_web_png)
slideout_web_lib(SDL2::SDL2 libSDL2.a)
slideout_web_lib(SDL2_image::SDL2_image libSDL2_image.a SDL2::SDL2 slideout_web_png)
slideout_web_lib(SDL2_ttf::SDL2_ttf libSDL2_ttf.a SDL2::SDL2 slideout_web_freetype)
slideout_web_lib(SDL2_mixer::SDL2_mixer libSDL2_mixer.a SDL2::SDL2)
slideout_web_lib(pugixml::pugixml libpugixml.a)
# Only the header-only libraries' folders of the system's headers (nlohmann-json, CLI11), never
# /usr/include itself.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/system-headers)
file(CREATE_LINK /usr/include/nlohmann ${CMAKE_BINARY_DIR}/system-headers/nlohmann SYMBOLIC)
file(CREATE_LINK /usr/include/CLI ${CMAKE_BINARY_DIR}/system-headers/CLI SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/system-headers)

add_compile_options(-fexceptions)
add_link_options(-fexceptions)
# The game reads its install folder from the preloaded package.
set(SLIDEOUT_WEB_APPDIR_SOURCE ${SLIDEOUT_APPDIR})
set(SLIDEOUT_APPDIR /app)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The game's page: slideout.js/.wasm/.data with the app folder and the subset fonts at /app and
# /app/fonts, then index.html, the manifest, the icons and the service worker beside them.
function(slideout_web_page target)
  set(fonts ${CMAKE_BINARY_DIR}/fonts)
  set(fontStamp ${CMAKE_BINARY_DIR}/fonts.stamp)
  set(sources)
  foreach(dir runtime core shell coins ads services app)
    list(APPEND sources ${CMAKE_SOURCE_DIR}/${dir})
  endforeach()
  file(GLOB_RECURSE tables CONFIGURE_DEPENDS ${SLIDEOUT_WEB_APPDIR_SOURCE}/*.xml ${SLIDEOUT_WEB_APPDIR_SOURCE}/*.json
       ${SLIDEOUT_WEB_APPDIR_SOURCE}/*.txt ${CMAKE_SOURCE_DIR}/server/content/*.json)
  add_custom_command(OUTPUT ${fontStamp}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/web-fonts ${fonts} ${SLIDEOUT_WEB_APPDIR_SOURCE}
            ${CMAKE_SOURCE_DIR}/server/content ${sources}
    COMMAND ${CMAKE_COMMAND} -E touch ${fontStamp}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/web-fonts ${tables}
    COMMENT "Subsetting Noto Sans CJK to the game's characters")
  add_custom_target(slideout_web_fonts DEPENDS ${fontStamp})
  add_dependencies(${target} slideout_web_fonts)
  file(GLOB_RECURSE appFiles CONFIGURE_DEPENDS ${SLIDEOUT_WEB_APPDIR_SOURCE}/*)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${appFiles} ${fontStamp})
  # SDL's sound needs these two from the toolchain's JavaScript library (else it throws); from a
  # file, as their names hold "$".
  file(WRITE ${CMAKE_BINARY_DIR}/library-functions.json "[\"$autoResumeAudioContext\", \"$dynCall\"]\n")
  target_link_options(${target} PRIVATE
    "SHELL:--preload-file ${SLIDEOUT_WEB_APPDIR_SOURCE}@/app"
    "SHELL:--preload-file ${fonts}@/app/fonts"
    -lidbfs.js -lhtml5.js -sFETCH=1 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=0 -sMIN_WEBGL_VERSION=1
    -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_BINARY_DIR}/library-functions.json
    "-sEXPORTED_FUNCTIONS=[\"_main\",\"_malloc\",\"_free\"]"
    "-sEXPORTED_RUNTIME_METHODS=[\"UTF8ToString\",\"ccall\"]"
    -sMODULARIZE=0 -sENVIRONMENT=web)
  add_custom_target(slideout_web_page ALL
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/web-page ${CMAKE_BINARY_DIR}
            ${CMAKE_SOURCE_DIR}/runtime/web/page ${SLIDEOUT_WEB_APPDIR_SOURCE}
    DEPENDS ${target}
    COMMENT "Writing the page, the manifest and the service worker")
endfunction()
