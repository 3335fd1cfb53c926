# tralvento_wayland_protocol(SOURCES_VAR XML NAME)
# Generates a Wayland protocol's client header and C glue with
# wayland-scanner into the current binary folder, as NAME-client-protocol.h
# and NAME-protocol.c, and lists both in SOURCES_VAR. The C glue is compiled by a .cpp file of ours that
# includes it, so it is only a header to the target.
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)

function(tralvento_wayland_protocol sourcesVar xml name)
    set(header ${CMAKE_CURRENT_BINARY_DIR}/${name}-client-protocol.h)
    set(code ${CMAKE_CURRENT_BINARY_DIR}/${name}-protocol.c)
    add_custom_command(OUTPUT ${header}
        COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
        DEPENDS ${xml})
    add_custom_command(OUTPUT ${code}
        COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
        DEPENDS ${xml})
    set_source_files_properties(${code} PROPERTIES HEADER_FILE_ONLY ON)
    set(${sourcesVar} ${header} ${code} PARENT_SCOPE)
endfunction()
